#pragma once
// Keeps an interactive console's prompt apart from the output: while the prompt is shown, whatever the
// server prints goes above it (the prompt line is erased, the output written, and the prompt redrawn
// with what the admin had typed and the cursor where it was). Only whole lines are printed above the
// prompt; a partial line waits for its end.
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace simcli
{

class PromptKeeper
{
public:
    // What the admin has typed so far and the cursor's place in it.
    struct TypedLine
    {
        std::string text;
        size_t cursor = 0;
    };
    using TypedSource = std::function<TypedLine()>;

    PromptKeeper(std::ostream& out, std::string prompt, TypedSource typed);
    PromptKeeper(const PromptKeeper&) = delete;
    PromptKeeper& operator=(const PromptKeeper&) = delete;

    // Whether the prompt is on the screen (the line editor drew it); output goes above it only then.
    void SetPromptShown(bool shown) { m_shown = shown; }
    // Output of the server (already escaped for a terminal).
    void Write(const std::string& text);
    // A partial line still waiting is printed (above the prompt, ended there).
    void Flush();
    // The console stops reading: the prompt line is erased and output goes straight out from now on.
    void TakeDown();

private:
    void Emit(const std::string& lines);

    std::ostream& m_out;
    std::string m_prompt;
    TypedSource m_typed;
    bool m_shown = false;
    std::string m_partial;
};

// A stream buffer that hands what is written to a PromptKeeper, so code that prints to an ostream
// (transcripts, events, scenario notes) keeps the prompt apart too.
class PromptKeeperBuf : public std::streambuf
{
public:
    explicit PromptKeeperBuf(PromptKeeper& keeper) : m_keeper(keeper) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    PromptKeeper& m_keeper;
};

} // namespace simcli
