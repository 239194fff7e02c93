#pragma once
// What tesmar-sim prints while the server runs, besides the server console: what human players are
// shown, one line per line of text ("[<name>] <kind>: <text>"), and optionally the game events fired.
//
// The engine keeps a transcript per client slot and offers no notice when an entry arrives, so this
// printer polls: after every frame and every scenario step it prints the entries that are new since the
// last look. A slot is known by the user id of its occupant, so a reconnect into the same slot starts
// over instead of being mistaken for more lines of the previous player.
#include "engine/events.h"
#include "engine/types.h"

#include <ostream>
#include <string>
#include <vector>

namespace sim
{
class Server;
}

namespace simcli
{

// "[event] <name> key=value ...", keys in name order, values escaped like transcript text.
std::string FormatEvent(const sim::FiredEvent& event);

// The output lines of one transcript entry: one per line of its text, with a trailing line end dropped,
// bytes below 0x20 written as \xNN (in the name too).
std::vector<std::string> FormatTranscriptEntry(const std::string& player, const char* kind,
                                               const std::string& text);

class LiveOutput
{
public:
    LiveOutput(sim::Server& server, std::ostream& out, bool transcripts, bool events);

    // Prints the events fired since the last call, then every new transcript entry, slot by slot.
    void Poll();
    // As Poll, and also prints a console line that is still open (at the end of the run).
    void Flush();
    // A connect the server just refused: printed as "[<name>] refused: <reason>". The refused slot keeps
    // the reject text under its previous occupant's name, so Poll must not print it again.
    void ConnectRefused(const std::string& name, const std::string& reason);

private:
    struct SlotState
    {
        int userId = -1;
        size_t printed = 0;
    };

    void Print(const std::string& name, const char* kind, const std::string& text);
    void PollTranscripts(bool flush);
    void PollEvents();

    sim::Server& m_server;
    std::ostream& m_out;
    bool m_transcripts;
    bool m_events;
    std::vector<SlotState> m_slots; // index - 1
    size_t m_eventsPrinted = 0;
};

} // namespace simcli
