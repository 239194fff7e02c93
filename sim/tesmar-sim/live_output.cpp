// Transcript lines of tesmar-sim: what each human player was shown, as it arrives.
#include "live_output.h"

#include <algorithm>

#include "engine/messages.h"
#include "engine/server.h"

namespace simcli
{

namespace
{
// One output line: no byte below 0x20 may stay raw, line ends included.
std::string Escape(const std::string& text)
{
    return sim::EscapeControlBytes(text, false);
}
} // namespace

std::vector<std::string> FormatTranscriptEntry(const std::string& player, const char* kind,
                                               const std::string& text)
{
    std::string prefix = "[" + Escape(player) + "] " + kind + ": ";
    std::vector<std::string> lines;
    // A final line end closes the last line; it does not open an empty one.
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    size_t start = 0;
    for (;;)
    {
        size_t end = body.find('\n', start);
        std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(prefix + Escape(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string FormatEvent(const sim::FiredEvent& event)
{
    std::string line = "[event] " + Escape(event.name);
    for (const auto& key : event.keys)
        line += " " + Escape(key.first) + "=" + Escape(key.second);
    return line;
}

LiveOutput::LiveOutput(sim::Server& server, std::ostream& out, bool transcripts, bool events)
    : m_server(server), m_out(out), m_transcripts(transcripts), m_events(events)
{
}

void LiveOutput::Print(const std::string& name, const char* kind, const std::string& text)
{
    if (!m_transcripts)
        return;
    for (const std::string& line : FormatTranscriptEntry(name, kind, text))
        m_out << line << '\n';
    m_out.flush();
}

void LiveOutput::Poll()
{
    // Events first: what the plugin shows players is mostly its answer to one.
    PollEvents();
    PollTranscripts(false);
}

void LiveOutput::Flush()
{
    PollEvents();
    PollTranscripts(true);
}

void LiveOutput::PollEvents()
{
    // Positions count from the first event; the engine may have trimmed the oldest.
    const std::vector<sim::FiredEvent>& fired = m_server.Events().Fired();
    const size_t dropped = m_server.Events().FiredDropped();
    if (m_events)
        for (size_t i = std::max(m_eventsPrinted, dropped); i < dropped + fired.size(); ++i)
            m_out << FormatEvent(fired[i - dropped]) << '\n';
    m_eventsPrinted = dropped + fired.size();
    m_out.flush();
}

void LiveOutput::PollTranscripts(bool flush)
{
    // Runs after every frame: without --transcripts there is nothing to print and no position to keep.
    if (!m_transcripts)
        return;
    int maxClients = m_server.Clients().MaxClients();
    if (static_cast<int>(m_slots.size()) < maxClients)
        m_slots.resize(static_cast<size_t>(maxClients));
    for (int index = 1; index <= maxClients; ++index)
    {
        const sim::ClientRecord* client = m_server.Clients().Client(index);
        if (!client)
            continue;
        SlotState& slot = m_slots[static_cast<size_t>(index - 1)];
        if (slot.userId != client->userId)
            slot = SlotState{client->userId, 0};
        const std::vector<sim::TranscriptEntry>& transcript = client->transcript;
        // Positions count from the slot's first entry; the engine may have trimmed the oldest.
        const size_t dropped = client->transcriptDropped;
        if (slot.printed > dropped + transcript.size())
            slot.printed = 0; // the engine started this slot over
        slot.printed = std::max(slot.printed, dropped);
        // Bots and SourceTV see nothing a person would read.
        size_t end = dropped + transcript.size();
        // A console line still open may run on with the next print; it is printed once it is complete
        // or something else follows it (or at Flush).
        if (!flush && end > slot.printed && transcript[end - 1 - dropped].kind == sim::MessageKind::CONSOLE &&
            !transcript[end - 1 - dropped].text.empty() && transcript[end - 1 - dropped].text.back() != '\n')
            --end;
        if (!client->fake)
            for (size_t i = slot.printed; i < end; ++i)
                Print(client->name, sim::MessageKindName(transcript[i - dropped].kind),
                      transcript[i - dropped].text);
        slot.printed = end;
    }
}

void LiveOutput::ConnectRefused(const std::string& name, const std::string& reason)
{
    PollEvents();
    int maxClients = m_server.Clients().MaxClients();
    if (static_cast<int>(m_slots.size()) < maxClients)
        m_slots.resize(static_cast<size_t>(maxClients));
    // The refused client's slot has a user id not seen before and nobody in it; what it holds is the
    // reject text printed below, under the previous occupant's name.
    for (int index = 1; index <= maxClients; ++index)
    {
        const sim::ClientRecord* client = m_server.Clients().Client(index);
        SlotState& slot = m_slots[static_cast<size_t>(index - 1)];
        if (client && !client->connected && slot.userId != client->userId)
            slot = SlotState{client->userId, client->transcriptDropped + client->transcript.size()};
    }
    Print(name, "refused", reason);
}

} // namespace simcli
