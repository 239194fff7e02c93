// The transcript line format outside scripts read: one line per line of text, control bytes visible.
#include "live_output.h"

#include <gtest/gtest.h>

namespace
{

TEST(TranscriptFormat, OneLinePerLineWithControlBytesShown)
{
    struct Case
    {
        const char* name;
        const char* kind;
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"alice",
         "chat",
         "\x03Tesmar:\x04 Removing [ bob ] No STEAM Auth\n",
         {"[alice] chat: \\x03Tesmar:\\x04 Removing [ bob ] No STEAM Auth"}},
        {"alice",
         "console",
         "\n[Tesmar] NOTICE\n\n",
         {"[alice] console: ", "[alice] console: [Tesmar] NOTICE", "[alice] console: "}},
        {"bob", "console", "a\tb\r\nc", {"[bob] console: a\\x09b", "[bob] console: c"}},
        {"bob", "hint", "", {"[bob] hint: "}},
        {"ev\x01l", "kicked", "Bye", {"[ev\\x01l] kicked: Bye"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(simcli::FormatTranscriptEntry(c.name, c.kind, c.text), c.expected) << c.text;
}

TEST(TranscriptFormat, EventLine)
{
    sim::FiredEvent event{"round_end", {{"winner", "2"}, {"message", "#Terrorists_Win"}}};
    EXPECT_EQ(simcli::FormatEvent(event), "[event] round_end message=#Terrorists_Win winner=2");
}

} // namespace
