// The update server's answer to a check. An offer names the file the download is saved as (beside the
// running module, in addons/) and the text the VDF files are rewritten with, so an accepted offer must
// keep both inside addons/: a plain file name there, and VDF entries that point at that file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz_check.h"
#include "net/TSUpdater.h"
#include "net/UpdateAnswer.h"

namespace
{
const std::filesystem::path ADDONS = "/srv/cstrike/addons";

bool OnlyOf(const std::string& text, const char* extra)
{
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string(extra).find(c) != std::string::npos))
            return false;
    return true;
}

// The lines of the shipped VDF files that name the module.
std::vector<std::string> ShippedVdfLines()
{
    std::vector<std::string> lines;
    for (const char* name :
         {"tesmar.vdf", "tesmar_css.vdf", "tesmar_dods.vdf", "tesmar_tf2.vdf", "tesmar_hl2mp.vdf"})
    {
        std::ifstream in(std::string(TESMAR_ADDONS_SOURCE_DIR) + "/" + name);
        for (std::string line; std::getline(in, line);)
            if (line.find("tesmar") != std::string::npos)
                lines.push_back(line + "\n");
    }
    FUZZ_CHECK(!lines.empty(), "the shipped VDF files are readable");
    return lines;
}

// The quoted value that ends a VDF line ("file" "<value>").
std::string LastQuotedValue(const std::string& line)
{
    const size_t close = line.rfind('"');
    const size_t open =
        close == std::string::npos || close == 0 ? std::string::npos : line.rfind('"', close - 1);
    return open == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<std::string> vdfLines = ShippedVdfLines();
    const std::string body(reinterpret_cast<const char*>(data), size);
    const UpdateAnswer answer = UpdateAnswer::Parse(body);
    if (answer.kind != UpdateAnswer::OFFER)
    {
        FUZZ_CHECK(answer.id.empty() && answer.version.empty(), "only an offer carries an id and a version");
        return 0;
    }

    // The download's file: a plain name, so the file lands in addons/ and nowhere else.
    const std::string name = TSUpdater::ModuleFileName(TSUpdater::ParseVersionNumber(answer.version));
    FUZZ_CHECK(OnlyOf(name, "_."), "the module file name is plain");
    FUZZ_CHECK(name.find("..") == std::string::npos, "the module file name has no \"..\"");
    const std::filesystem::path target = (ADDONS / name).lexically_normal();
    FUZZ_CHECK(target.parent_path() == ADDONS, "the download is saved in addons/");
    FUZZ_CHECK(name.compare(0, 6, "tesmar") == 0 && name.size() > 8 &&
                   name.compare(name.size() - 8, 8, "_i486.so") == 0,
               "the download is named as a module");
    FUZZ_CHECK(TSUpdater::IsValidTesmarFile(name), "the module can be removed again after the next update");

    // The id goes into the download URL's query and may not add to it or leave it.
    FUZZ_CHECK(OnlyOf(answer.id, "ABCDEFGHIJKLMNOPQRSTUVWXYZ-_"), "the id is URL-safe");
    FUZZ_CHECK(answer.digest.size() == 32 && OnlyOf(answer.digest, ""), "the digest is 32 hex digits");

    // The rewritten VDF files point at exactly that file, where the old entry pointed.
    const std::string tag = TSUpdater::ParseVersionNumber(answer.version) + "_i486";
    const std::string loaded = name.substr(0, name.size() - 3); // the engine adds ".so"
    for (const std::string& original : vdfLines)
    {
        std::string line = original;
        if (!TSUpdater::RewriteVdfLine(line, tag))
            continue;
        const std::string before = LastQuotedValue(original);
        const std::string after = LastQuotedValue(line);
        const size_t word = before.rfind("tesmar");
        FUZZ_CHECK(word != std::string::npos, "the shipped entry names the module");
        FUZZ_CHECK(after == before.substr(0, word) + loaded, "the VDF entry points at the downloaded module");
        FUZZ_CHECK(std::count(line.begin(), line.end(), '"') ==
                           std::count(original.begin(), original.end(), '"') &&
                       std::count(line.begin(), line.end(), '\n') == 1,
                   "the rewrite adds no quote and no line");
    }
    return 0;
}
