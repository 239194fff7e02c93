#pragma once
// What the server console prints: every line kept for readers (tests, rcon answers, tesmar-sim's
// printer) and, when the process runs as a program, echoed to standard output with control bytes made
// visible.
#include <functional>
#include <string>

namespace sim
{

// Text for a terminal: bytes below 0x20 (but line end and tab) and DEL written as \xNN, so a player's
// name cannot move the cursor or recolour the admin's console.
std::string EscapeForTerminal(const std::string& text);

class ConsoleOutput
{
public:
    // echo: copy every print to standard output (through the echo sink when one is set).
    explicit ConsoleOutput(bool echo) : m_echo(echo) {}
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    // Appends text to the console (and echoes it).
    void Print(const std::string& text);
    // Everything printed and not yet trimmed.
    const std::string& Text() const { return m_text; }
    void Clear() { m_text.clear(); }
    // Keeps the output within its bound (record_limits.h), cut at a line's start; between frames only.
    void Trim();

    // Where echoed text goes instead of standard output (already escaped for a terminal); an interactive
    // console uses it to keep its prompt apart from the output. Null: standard output.
    using EchoSink = std::function<void(const std::string&)>;
    void SetEchoSink(EchoSink sink) { m_sink = std::move(sink); }

private:
    bool m_echo;
    std::string m_text;
    EchoSink m_sink;
};

} // namespace sim
