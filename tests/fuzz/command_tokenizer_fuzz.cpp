// tier1's command tokenizer, which splits every console line, client command and rcon line into
// arguments. Its results must stay inside its buffers, and splitting is undone by joining: the line
// SetArgs builds from the arguments splits back into the same arguments.
// Input: the line.
#include <cstring>

#include "fuzz_check.h"
#include "tier1/convar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CCommand command;
    const bool complete = command.Tokenize(text.c_str());

    FUZZ_CHECK(command.ArgC() >= 0 && command.ArgC() <= CCommand::COMMAND_MAX_ARGC,
               "the argument count is bounded");
    const char* line = command.GetCommandString();
    const size_t lineLength = std::strlen(line);
    FUZZ_CHECK(lineLength < CCommand::COMMAND_MAX_LENGTH, "the line fits its buffer");
    FUZZ_CHECK(std::strncmp(line, text.c_str(), lineLength) == 0, "the line is the start of the text");
    const char* rest = command.ArgS();
    FUZZ_CHECK(command.ArgC() == 0 || (rest >= line && rest <= line + lineLength), "ArgS lies in the line");
    if (complete && command.ArgC() > 0)
        FUZZ_CHECK(std::strspn(text.c_str() + lineLength, "\r\n") == std::strlen(text.c_str() + lineLength),
                   "a complete line lost nothing but its line end");

    // Joined and split again: the same arguments, unless one holds a quote (a quote cannot be written
    // inside a quoted argument) or the joined line had to be cut.
    bool quoted = false;
    for (int i = 0; i < command.ArgC(); ++i)
        quoted = quoted || std::strchr(command.Arg(i), '"') != nullptr;
    CCommand joined;
    if (quoted || !joined.SetArgs(command.ArgC(), command.ArgV()))
        return 0;
    CCommand again;
    again.Tokenize(joined.GetCommandString());
    FUZZ_CHECK(again.ArgC() == command.ArgC(), "joining and splitting keeps the argument count");
    for (int i = 0; i < command.ArgC(); ++i)
        FUZZ_CHECK(std::strcmp(again.Arg(i), command.Arg(i)) == 0,
                   "joining and splitting keeps each argument");
    const CCommand copy(command);
    for (int i = 0; i < command.ArgC(); ++i)
        FUZZ_CHECK(std::strcmp(copy.Arg(i), command.Arg(i)) == 0, "a copy has the same arguments");
    return 0;
}
