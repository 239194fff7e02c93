// What players see: user messages decoded into transcripts, recipients exactly as the filter lists
// them, console prints.
#include "sim_test_util.h"

#include "engine/messages.h"

#include <gtest/gtest.h>

using namespace sim;

TEST(UserMessages, EachKindIsDecodedForItsRecipient)
{
    struct Case
    {
        const char* type;
        MessageKind kind;
        const char* text;
    };
    const Case cases[] = {
        // Console lines end at a line end, so the texts here carry none.
        {"chat", MessageKind::CHAT, "\x03Tesmar:\x04 hello"},
        {"center", MessageKind::CENTER, "LIVE"},
        {"hint", MessageKind::HINT, "TESMAR HAS BEEN DISABLED"},
        {"menu", MessageKind::MENU, "[Tesmar] menu text"},
        {"menu2", MessageKind::MENU, "second part"},
    };
    for (const Case& c : cases)
    {
        TestServer s;
        ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
        int alice = s.Connect("Alice");
        int bob = s.Connect("Bob");
        std::string line = std::string("tp_msg ") + c.type + " \"" + c.text + "\" " + std::to_string(alice);
        s.Command(line);
        std::string expected = c.text;
        // In the menu2 case the one entry is expected to read "part one, " followed by the case
        // text, so the transcript joins both menu parts into a single entry.
        if (std::string(c.type) == "menu2")
            expected = std::string("part one, ") + c.text;
        // ASSERT ends the test on a wrong count, so the [0] index below never reads past the end
        // of an empty transcript.
        ASSERT_EQ(s.Transcript(alice).size(), 1u) << c.type;
        EXPECT_EQ(s.Transcript(alice)[0], (TranscriptEntry{c.kind, expected})) << c.type;
        // Bob is connected but never listed, so anything in his transcript would mean the message
        // reached more than its recipient.
        EXPECT_TRUE(s.Transcript(bob).empty()) << c.type;
    }
}

TEST(UserMessages, RecipientsExactlyAsListedAndStrangersDropped)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int alice = s.Connect("Alice");
    int bob = s.Connect("Bob");
    int bot = s.AddBot("Bot01");
    int carol = s.Connect("Carol");
    // 0, 99 and -3 are no client slots; 7 is a free slot; Alice is listed twice.
    s.Command("tp_msg chat hi 0 " + std::to_string(alice) + " 99 -3 7 " + std::to_string(bot) + " " +
              std::to_string(alice));
    // Alice is listed twice and gets two entries, so recipients are not deduplicated. The bot
    // receives like a client, and the slots that hold no client are passed over without stopping
    // the rest of the list.
    EXPECT_EQ(s.Texts(alice, MessageKind::CHAT), (std::vector<std::string>{"hi", "hi"}));
    EXPECT_EQ(s.Texts(bot, MessageKind::CHAT), (std::vector<std::string>{"hi"}));
    // Bob and Carol are connected but unlisted, and neither gets anything.
    EXPECT_TRUE(s.Transcript(bob).empty());
    EXPECT_TRUE(s.Transcript(carol).empty());
}

TEST(UserMessages, TruncatedPayloadIsNotShown)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int alice = s.Connect("Alice");
    // The "short" kind sends a payload too short to decode: nothing reaches the transcript, yet
    // the last recorded action is still the usermessage, so the send happened and only its display
    // was refused.
    s.Command("tp_msg short x " + std::to_string(alice));
    EXPECT_TRUE(s.Transcript(alice).empty());
    ASSERT_FALSE(s.Actions().empty());
    EXPECT_EQ(s.Actions().back().command, "usermessage");
}

TEST(UserMessages, ConsolePrintsAndServerSay)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int alice = s.Connect("Alice");
    // Prints without a line end run on into the next print, as on the player's console.
    s.Command("tp_print 1 \"line \"");
    s.Command("tp_print 1 \"one\"");
    // Slot 9 holds no client, so this print leaves nothing in Alice's transcript.
    s.Command("tp_print 9 \"nobody\"");
    // The say arrives as a chat entry with its line end kept. It sits between the two console
    // entries, which places it in order of arrival.
    s.Command("say hello all");
    s.Command("tp_print 1 \"after\"");
    EXPECT_EQ(s.Transcript(alice),
              (std::vector<TranscriptEntry>{{MessageKind::CONSOLE, "line one"},
                                            {MessageKind::CHAT, "Console: hello all\n"},
                                            {MessageKind::CONSOLE, "after"}}));
}

TEST(UserMessages, DecoderReadsTheMenuFieldsAndStopsAtTheEnd)
{
    // keys 0x03FF, time 6, more 0, "abc"
    const unsigned char menu[] = {0xFF, 0x03, 6, 0, 'a', 'b', 'c', 0};
    // The bytes trace as keys 0xFF,0x03 read little-endian to 0x03FF, then 6 for the seconds, 0
    // for no continuation, then "abc" with its NUL.
    DecodedMessage decoded = DecodeUserMessage(USERMSG_SHOWMENU, menu, sizeof(menu));
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.kind, MessageKind::MENU);
    EXPECT_EQ(decoded.text, "abc");
    EXPECT_FALSE(decoded.menuContinues);
    EXPECT_EQ(decoded.menuKeys, 0x03FF);
    EXPECT_EQ(decoded.menuSeconds, 6);
    // The same fields are read signed: 0xFF,0xFF becomes -1, and 0xF6 (246) becomes 246-256 = -10.
    // The 1 means the menu continues, and the closing 0 is an empty string.
    const unsigned char allKeys[] = {0xFF, 0xFF, 0xF6, 1, 0};
    DecodedMessage signedFields = DecodeUserMessage(USERMSG_SHOWMENU, allKeys, sizeof(allKeys));
    EXPECT_EQ(signedFields.menuKeys, -1);
    EXPECT_EQ(signedFields.menuSeconds, -10);
    EXPECT_TRUE(signedFields.menuContinues);
    // The string's terminator is missing.
    EXPECT_FALSE(DecodeUserMessage(USERMSG_SHOWMENU, menu, sizeof(menu) - 1).valid);
    const unsigned char console[] = {HUD_PRINTCONSOLE, 'x', 0};
    EXPECT_EQ(DecodeUserMessage(USERMSG_TEXTMSG, console, sizeof(console)).kind, MessageKind::CONSOLE);
    // Type 99 is no known message, so the decoder marks even a well-formed payload invalid.
    EXPECT_FALSE(DecodeUserMessage(99, console, sizeof(console)).valid);
    // Control bytes become \xNN text, while the line end stays a real newline.
    EXPECT_EQ(EscapeControlBytes("\x03Tesmar:\x04 hi\n"), "\\x03Tesmar:\\x04 hi\n");
}
