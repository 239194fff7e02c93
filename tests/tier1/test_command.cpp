/*
 * Tests of CCommand's console tokenizer. A table of lines with their expected arguments and ArgS
 * text is run through Tokenize and checked by ExpectArgs through three accessors plus out-of-range
 * indices. Further tests cover the kept command string, truncation at COMMAND_MAX_LENGTH and
 * COMMAND_MAX_ARGC with a false return, copies that outlive their source, and building a command
 * from split arguments that then reparses to the same arguments.
 */
#include "tier1/convar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// argS is the text from the start of the second argument to the end of the line, quotes and blanks
// kept, so it is "" when there is only a name.
struct TokenizeCase
{
    const char* label;
    const char* line;
    std::vector<std::string> args;
    const char* argS;
};

// Blanks and tabs separate; quotes group and may be empty; a quote inside a word is an ordinary
// character; line ends are dropped; punctuation does not split.
const TokenizeCase TOKENIZE_CASES[] = {
    {"blanks", "say hello world", {"say", "hello", "world"}, "hello world"},
    {"runs of blanks kept in ArgS", "  say   hello  there  ", {"say", "hello", "there"}, "hello  there  "},
    {"tabs", "say\thello\tworld", {"say", "hello", "world"}, "hello\tworld"},
    {"quoted keeps blanks", "say \"hello  world\" x", {"say", "hello  world", "x"}, "\"hello  world\" x"},
    {"empty quotes are an argument", "say \"\" x", {"say", "", "x"}, "\"\" x"},
    {"unterminated quote runs to the end", "say \"open quote ", {"say", "open quote "}, "\"open quote "},
    {"only the name", "status", {"status"}, ""},
    {"only the name with blanks", "status   ", {"status"}, ""},
    {"line end dropped", "say hi\n", {"say", "hi"}, "hi"},
    {"CR LF dropped", "say hi\r\n", {"say", "hi"}, "hi"},
    {"quoted name", "\"say\" hi there", {"say", "hi", "there"}, "hi there"},
    {"no break characters",
     "connect http://x:1/y;z,(a)",
     {"connect", "http://x:1/y;z,(a)"},
     "http://x:1/y;z,(a)"},
    {"quote inside a word is a character", "a\"b c\"", {"a\"b", "c\""}, "c\""},
    {"closing quote ends the argument", "say \"ab\"cd", {"say", "ab", "cd"}, "\"ab\"cd"},
    {"high bytes are not blanks", "say h\xc3\xa9llo", {"say", "h\xc3\xa9llo"}, "h\xc3\xa9llo"},
    {"empty line", "", {}, ""},
    {"blank line", " \t ", {}, ""},
};

// ASSERT on the count stops the loop before args is indexed past its end.
void ExpectArgs(const CCommand& command, const std::vector<std::string>& args, const char* label)
{
    ASSERT_EQ(command.ArgC(), static_cast<int>(args.size())) << label;
    for (int i = 0; i < command.ArgC(); ++i)
    {
        EXPECT_EQ(args[i], command.Arg(i)) << label << ", argument " << i;
        EXPECT_STREQ(command[i], command.Arg(i)) << label;
        EXPECT_STREQ(command.ArgV()[i], command.Arg(i)) << label;
    }
    // Indices below 0 or at ArgC read as an empty string, not as an error.
    EXPECT_STREQ(command.Arg(-1), "") << label;
    EXPECT_STREQ(command.Arg(command.ArgC()), "") << label;
}
} // namespace

TEST(CCommandTest, TokenizesLikeTheConsole)
{
    for (const TokenizeCase& row : TOKENIZE_CASES)
    {
        CCommand command;
        EXPECT_TRUE(command.Tokenize(row.line)) << row.label;
        ExpectArgs(command, row.args, row.label);
        EXPECT_STREQ(command.ArgS(), row.argS) << row.label;
    }
}

TEST(CCommandTest, CommandStringIsTheLineWithoutItsLineEnd)
{
    CCommand command;
    ASSERT_TRUE(command.Tokenize("  kickid 2 \"bye now\"\n"));
    // Leading blanks stay in the command string; only the line end goes.
    EXPECT_STREQ(command.GetCommandString(), "  kickid 2 \"bye now\"");

    // A second Tokenize forgets the first line completely.
    ASSERT_TRUE(command.Tokenize("status"));
    EXPECT_STREQ(command.GetCommandString(), "status");
    ExpectArgs(command, {"status"}, "retokenised");
}

TEST(CCommandTest, OverlongInputIsCutAndReported)
{
    CCommand command;
    const std::string longWord(700, 'a');
    // "say " plus 700 letters is 704 characters; the line is cut to COMMAND_MAX_LENGTH - 1
    // characters and the 4 of "say " come off the second argument.
    EXPECT_FALSE(command.Tokenize(("say " + longWord).c_str()));
    ASSERT_EQ(command.ArgC(), 2);
    EXPECT_EQ(std::string(command.GetCommandString()).size(), CCommand::COMMAND_MAX_LENGTH - 1u);
    EXPECT_EQ(std::string(command.Arg(1)), longWord.substr(0, CCommand::COMMAND_MAX_LENGTH - 1 - 4));

    // A quoted argument cut in the middle.
    EXPECT_FALSE(command.Tokenize(("say \"" + longWord + "\"").c_str()));
    ASSERT_EQ(command.ArgC(), 2);
    // Here the opening quote takes a fifth character from the room left for the argument.
    EXPECT_EQ(std::string(command.Arg(1)).size(), CCommand::COMMAND_MAX_LENGTH - 1u - 5u);

    // Too many arguments: the first COMMAND_MAX_ARGC are kept.
    std::string many = "cmd";
    for (int i = 0; i < 100; ++i)
        many += " " + std::to_string(i);
    EXPECT_FALSE(command.Tokenize(many.c_str()));
    ASSERT_EQ(command.ArgC(), CCommand::COMMAND_MAX_ARGC);
    // Argument k holds k - 1 after "cmd", so "62" at index COMMAND_MAX_ARGC - 1 means 64 arguments
    // kept.
    EXPECT_STREQ(command.Arg(CCommand::COMMAND_MAX_ARGC - 1), "62");

    // Exactly at the limit still fits.
    const std::string fits(CCommand::COMMAND_MAX_LENGTH - 1, 'b');
    // COMMAND_MAX_LENGTH - 1 characters is the longest line accepted without a false return.
    EXPECT_TRUE(command.Tokenize(fits.c_str()));
    EXPECT_EQ(std::string(command.Arg(0)), fits);

    // Null input fails and leaves no arguments from the earlier line.
    EXPECT_FALSE(command.Tokenize(nullptr));
    EXPECT_EQ(command.ArgC(), 0);
}

TEST(CCommandTest, CopiesOwnTheirArguments)
{
    CCommand copy;
    {
        CCommand original;
        ASSERT_TRUE(original.Tokenize("say \"hello world\" again"));
        copy = original;
        CCommand constructed(original);
        // Retokenising the source must not change the copy made from it.
        original.Tokenize("something else entirely");
        ExpectArgs(constructed, {"say", "hello world", "again"}, "copy-constructed");
    }
    // The assigned copy outlives the original's scope, so its strings are its own.
    ExpectArgs(copy, {"say", "hello world", "again"}, "assigned");
    EXPECT_STREQ(copy.ArgS(), "\"hello world\" again");
}

TEST(CCommandTest, BuildsFromSplitArguments)
{
    const char* argv[] = {"say", "hello world", "", "x"};
    CCommand command(4, argv);
    ExpectArgs(command, {"say", "hello world", "", "x"}, "argv");
    // Arguments with blanks, and empty ones, are quoted when the line is rebuilt, which is what
    // lets the reparse below give them back.
    EXPECT_STREQ(command.GetCommandString(), "say \"hello world\" \"\" x");
    EXPECT_STREQ(command.ArgS(), "\"hello world\" \"\" x");

    // The rebuilt line reads back as the same arguments.
    CCommand reparsed;
    ASSERT_TRUE(reparsed.Tokenize(command.GetCommandString()));
    ExpectArgs(reparsed, {"say", "hello world", "", "x"}, "reparsed");

    const char* name[] = {"status"};
    CCommand single(1, name);
    EXPECT_STREQ(single.ArgS(), "");

    const std::string longArg(600, 'z');
    const char* tooLong[] = {"say", "short", longArg.c_str()};
    CCommand cut;
    // Fails when the joined line is too long and keeps the arguments that fitted before the long
    // one.
    EXPECT_FALSE(cut.SetArgs(3, tooLong));
    ExpectArgs(cut, {"say", "short"}, "cut argv");
}
