// The line rule of the VDF rewrite against a second implementation written from the rule alone: the
// last "tesmar" of the line (letter case counts); when at least one character follows it, the first
// double quote at or after the position right behind the word; the characters between the two are
// replaced by the extended tag. Lines without such a place stay as they are.
// Input: the extended tag, a NUL, then the line.
#include <cstring>

#include "fuzz_check.h"
#include "net/TSUpdater.h"

namespace
{
bool RewriteByTheRule(std::string& line, const std::string& tag)
{
    const char word[] = "tesmar";
    const size_t length = sizeof(word) - 1;
    size_t last = std::string::npos;
    for (size_t i = 0; i + length <= line.size(); ++i)
        if (std::memcmp(line.data() + i, word, length) == 0)
            last = i;
    if (last == std::string::npos || last + length >= line.size())
        return false;
    size_t quote = last + length;
    while (quote < line.size() && line[quote] != '"')
        ++quote;
    if (quote == line.size())
        return false;
    line = line.substr(0, last + length) + tag + line.substr(quote);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const std::string tag = input.Until('\0');
    const std::string line = input.Rest();
    std::string plugin = line;
    std::string rule = line;
    const bool pluginChanged = TSUpdater::RewriteVdfLine(plugin, tag);
    const bool ruleChanged = RewriteByTheRule(rule, tag);
    FUZZ_CHECK(pluginChanged == ruleChanged, "the rewrite and the rule agree on whether the line changes");
    FUZZ_CHECK(plugin == rule, "the rewrite and the rule give the same line");
    FUZZ_CHECK(pluginChanged || plugin == line, "a line without a place for the tag stays as it is");
    return 0;
}
