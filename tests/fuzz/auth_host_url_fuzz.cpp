// The text an admin gives ts_authhost (and a redirect's address a peer sends): read for its host and its
// login, which is never to be shown.
#include "fuzz_check.h"
#include "util/HttpUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const HttpUrl url(text);
    const std::string shown = url.WithoutLogin();
    FUZZ_CHECK(shown.size() <= text.size(), "removing the login never adds to the text");
    FUZZ_CHECK(HttpUrl(shown).WithoutLogin() == shown, "a URL shown carries no login left to remove");
    FUZZ_CHECK(!url.IsConfigured() || !url.Host().empty(), "a URL that names someone has a host");
    const std::string host = url.Host();
    const std::string invalid = ".invalid";
    if (host.size() > invalid.size() &&
        host.compare(host.size() - invalid.size(), invalid.size(), invalid) == 0)
        FUZZ_CHECK(!url.IsConfigured(), "a host under .invalid names nobody");
    return 0;
}
