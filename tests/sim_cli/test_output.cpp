// The transcript line format outside scripts read: one line per line of text, control bytes visible.
#include "live_output.h"
#include "prompt_keeper.h"

#include "dedicated/dedicated_server.h"
#include "engine/record_limits.h"

#include <gtest/gtest.h>

#include <sstream>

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

namespace
{

// A server left running: transcripts, events and console output stay within their bounds, and the
// printer, polling every frame as tesmar-sim does, still prints every entry once and in order.
TEST(LongRuns, RecordsStayBoundedAndThePrinterLosesNothing)
{
    sim::ServerProfile profile;
    profile.udpPort = -1;
    profile.rconPort = -1;
    sim::DedicatedServer server(profile);
    ASSERT_TRUE(server.IsReady()) << server.Error();
    server.Levels().StartLevel();
    sim::ClientOptions alice;
    alice.name = "alice";
    int index = server.Clients().Connect(alice);
    ASSERT_GT(index, 0);
    std::ostringstream printed;
    simcli::LiveOutput output(server, printed, true, true);
    output.Poll();
    printed.str("");

    const int lines = 3 * static_cast<int>(sim::MAX_RECORD_ENTRIES);
    const std::string filler(300, 'c');
    for (int i = 0; i < lines; ++i)
    {
        server.Clients().AddTranscript(index, sim::MessageKind::CHAT, "line " + std::to_string(i) + "\n");
        sim::GameEvent event("tesmar_test");
        event.Set("n", i);
        server.Events().Fire(event);
        server.Output().Print(filler + "\n");
        if (i % 100 == 99)
        {
            server.RunFrame(true);
            output.Poll();
        }
    }
    server.RunFrame(true);
    output.Flush();

    EXPECT_LE(server.Clients().Transcript(index).size(), sim::MAX_RECORD_ENTRIES);
    EXPECT_GT(server.Clients().Client(index)->transcriptDropped, 0u);
    EXPECT_LE(server.Events().Fired().size(), sim::MAX_RECORD_ENTRIES);
    EXPECT_LE(server.GetConsole().Output().size(), sim::MAX_CONSOLE_OUTPUT_BYTES);
    EXPECT_EQ(server.GetConsole().Output().compare(0, filler.size(), filler), 0)
        << "the window starts at a line";

    std::istringstream in(printed.str());
    std::string line;
    int chat = 0, events = 0;
    while (std::getline(in, line))
    {
        if (line.rfind("[alice] chat: line ", 0) == 0)
        {
            EXPECT_EQ(line, "[alice] chat: line " + std::to_string(chat++));
        }
        else if (line.rfind("[event] tesmar_test ", 0) == 0)
        {
            EXPECT_EQ(line, "[event] tesmar_test n=" + std::to_string(events++));
        }
    }
    EXPECT_EQ(chat, lines);
    EXPECT_EQ(events, lines);
}

} // namespace

TEST(PromptKeeper, OutputGoesAboveThePromptWhichIsRedrawnWithWhatWasTyped)
{
    std::ostringstream screen;
    simcli::PromptKeeper::TypedLine typed{"status", 2};
    simcli::PromptKeeper keeper(screen, "] ", [&typed] { return typed; });
    const std::string erase = "\r\x1b[K";

    // No prompt on the screen: output goes straight out, partial lines too.
    keeper.Write("loading\n");
    keeper.Write("half ");
    EXPECT_EQ(screen.str(), "loading\nhalf ");
    screen.str("");

    keeper.SetPromptShown(true);
    const struct
    {
        const char* write;
        std::string shown;
    } steps[] = {
        {"Dropped alice from server (Kicked)\n",
         erase + "Dropped alice from server (Kicked)\n] status\x1b[4D"},
        {"two ", ""}, // a partial line waits for its end
        {"lines\nthree\nrest", erase + "two lines\nthree\n] status\x1b[4D"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.write);
        keeper.Write(step.write);
        EXPECT_EQ(screen.str(), step.shown);
        screen.str("");
    }
    typed = {"st", 2}; // the cursor at the end: nothing to move back
    keeper.Flush();
    EXPECT_EQ(screen.str(), erase + "rest\n] st");
    screen.str("");

    // Through an ostream, as the transcripts and events are printed.
    simcli::PromptKeeperBuf buf(keeper);
    std::ostream out(&buf);
    out << "[alice] chat: hi" << '\n';
    EXPECT_EQ(screen.str(), erase + "[alice] chat: hi\n] st");
    screen.str("");

    // The console stops reading: the prompt goes, output is plain again.
    keeper.Write("last");
    keeper.TakeDown();
    keeper.Write("bye\n");
    EXPECT_EQ(screen.str(), erase + "last\n] st" + erase + "bye\n");
}
