// A client slot's record and the player info plugins read from it.
#include "clients.h"

#include <cstdio>

namespace sim
{

std::string VbanCommand(std::uint64_t mutedMask)
{
    char line[64];
    // Room for 128 clients in the protocol; the upper two words are always 0 here.
    std::snprintf(line, sizeof(line), "vban %x %x 0 0", static_cast<unsigned>(mutedMask & 0xFFFFFFFFu),
                  static_cast<unsigned>(mutedMask >> 32));
    return line;
}

// ---- ClientRecord ----

const char* ClientRecord::CvarValue(const std::string& cvar) const
{
    const std::string* value = cvars.Find(cvar);
    return value ? value->c_str() : nullptr;
}

void ClientRecord::SetCvar(const std::string& cvar, const std::string& value)
{
    cvars.Set(cvar, value);
}

bool ClientRecord::AnswerQuery(const std::string& cvar, int& status, std::string& value) const
{
    for (const auto& entry : queryOverrides)
    {
        if (SameText(entry.first, cvar))
        {
            if (entry.second.never)
                return false;
            status = entry.second.status;
            value = entry.second.value;
            return true;
        }
    }
    const char* current = CvarValue(cvar);
    status = current ? 0 : 1; // value intact, or variable not found
    value = current ? current : "";
    return true;
}

void ClientRecord::Show(MessageKind kind, const std::string& text)
{
    // A client console is a stream: prints without a line end run on into the next print, so
    // "Tesmar WarMode: " followed by "ENABLED\n" reads as one line, as the player sees it.
    if (kind == MessageKind::CONSOLE && !transcript.empty() &&
        transcript.back().kind == MessageKind::CONSOLE && !transcript.back().text.empty() &&
        transcript.back().text.back() != '\n')
    {
        transcript.back().text += text;
        return;
    }
    transcript.push_back(TranscriptEntry{kind, text});
    ++m_shownCount;
}

// ---- PlayerInfo ----

const char* PlayerInfo::GetName()
{
    return m_record.name.c_str();
}
int PlayerInfo::GetUserID()
{
    return m_record.userId;
}
const char* PlayerInfo::GetNetworkIDString()
{
    return m_record.networkId.c_str();
}
int PlayerInfo::GetTeamIndex()
{
    return m_record.team;
}
bool PlayerInfo::IsConnected()
{
    return m_record.connected;
}
bool PlayerInfo::IsHLTV()
{
    return m_record.hltv;
}
bool PlayerInfo::IsPlayer()
{
    return m_record.connected;
}
bool PlayerInfo::IsFakeClient()
{
    return m_record.fake;
}
bool PlayerInfo::IsDead()
{
    return !m_record.alive;
}
bool PlayerInfo::IsInAVehicle()
{
    return m_record.inVehicle;
}
bool PlayerInfo::IsObserver()
{
    return !m_record.alive && m_record.team != 0;
}

} // namespace sim
