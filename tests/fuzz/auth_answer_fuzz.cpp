// The body an auth host answers with: whatever the host, or whoever answers in its place, sends back.
#include "services/PluginCommon.h"
#include "fuzz_check.h"
#include "net/AuthAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const AuthAnswer answer = AuthAnswer::Parse(body);

    // Other forms of a page ("<!DOCTYPE html>", "<HTML lang=...>") count too; the bare marker always does.
    if (body.find("<html>") != std::string::npos)
        FUZZ_CHECK(answer.kind == AuthAnswer::HOST_DOWN, "a web page means the host is down");
    if (answer.kind != AuthAnswer::HOST_DOWN)
        FUZZ_CHECK((answer.kind == AuthAnswer::REFUSED) == (body.compare(0, 2, "1,") == 0),
                   "only an answer starting with \"1,\" refuses the player");
    if (answer.kind == AuthAnswer::ACCEPTED)
        FUZZ_CHECK(!answer.lines.empty() && body != "0", "an accepted player has lines to show");
    if (answer.kind == AuthAnswer::REFUSED)
        FUZZ_CHECK(answer.lines.size() <= 1, "a refusal shows one reason at most");
    if (answer.kind == AuthAnswer::HOST_DOWN || answer.kind == AuthAnswer::NOT_UNDERSTOOD)
        FUZZ_CHECK(answer.lines.empty(), "an answer not understood shows nothing of the host's");
    for (const std::string& line : answer.lines)
        FUZZ_CHECK(line.size() < TS_CHAT_LINE_LENGTH, "every line fits one chat message");
    return 0;
}
