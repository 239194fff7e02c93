#include "services/KickQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "eiface.h"
#include "iplayerinfo.h"
#include "util/TextUtils.h"

// "kickid " + up to 11 characters of user id + " " + the reason + line end + terminator.
static const int KICK_COMMAND_LENGTH = 220;

bool KickQueue::IsOnKickQueue(edict_t* player) const
{
    for (const kickInfo_t& info : m_kicks)
    {
        if (info.pEntity == player)
            return true;
    }
    return false;
}

void KickQueue::Kick(edict_t* player, const char* reason, const LogProperty& cause,
                     const LogProperties& details)
{
    if (!engine || !playerinfomanager)
        return;
    if (!player || player->IsFree())
        return;
    if (IsOnKickQueue(player))
        return;
    IPlayerInfo* info = playerinfomanager->GetPlayerInfo(player);
    if (!info || !info->IsPlayer() || info->IsHLTV() || !info->IsConnected())
        return;

    kickInfo_t entry;
    entry.pEntity = player;
    std::snprintf(entry.reason, sizeof(entry.reason), "%s", reason ? reason : "");
    // Reasons written as console lines end in a line break; the engine shows the reason as one line, and
    // the logged reason must read as the engine's.
    size_t length = std::strlen(entry.reason);
    while (length > 0 && (entry.reason[length - 1] == '\n' || entry.reason[length - 1] == '\r'))
        entry.reason[--length] = '\0';
    m_kicks.push_back(entry);

    LogProperties properties{cause, {"reason", entry.reason}};
    properties.insert(properties.end(), details.begin(), details.end());
    m_events.PlayerEvent(player, "kick", properties);
}

void KickQueue::OnGameFrame()
{
    if (m_kicks.empty())
        return;
    // The kick runs inside ServerExecute and the engine may report the disconnect before it returns,
    // which removes entries under us: copy each entry first and re-read the size on every step. When the
    // kicked entry is gone its successor has moved into its place, so the index stays; skipping that
    // successor would leave him for a next walk that a map reload (which resets the queue) never runs.
    for (size_t i = 0; i < m_kicks.size();)
    {
        const kickInfo_t entry = m_kicks[i];
        // The reason travels inside a console line; it must not be able to end it and start another.
        char safeReason[MAX_REASON_LENGTH];
        TextUtils::cleanCommandText(entry.reason, safeReason, sizeof(safeReason));
        char command[KICK_COMMAND_LENGTH];
        std::snprintf(command, sizeof(command), "kickid %d %s\n", engine->GetPlayerUserId(entry.pEntity),
                      safeReason);
        engine->ServerCommand(command);
        engine->ServerExecute();
        if (i < m_kicks.size() && m_kicks[i].pEntity == entry.pEntity)
            ++i;
    }
}

void KickQueue::OnDisconnect(edict_t* player)
{
    m_kicks.erase(std::remove_if(m_kicks.begin(), m_kicks.end(),
                                 [player](const kickInfo_t& info) { return info.pEntity == player; }),
                  m_kicks.end());
}

void KickQueue::KickAllPlayers(const char* reason, bool reload, const char* cause)
{
    if (!engine || !gpGlobals)
        return;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        if (IsHumanClient(entity))
            Kick(entity, reason, {"cause", cause});
    }
    if (!reload)
        return;
    ActionAll();
    // The map name travels inside a console line: it must not be able to end it and start another.
    static const char CHANGELEVEL_FORMAT[] = "changelevel %s\n";
    char command[TS_CHAT_LINE_LENGTH];
    char map[sizeof(command) - (sizeof(CHANGELEVEL_FORMAT) - 3)];
    TextUtils::cleanCommandText(gpGlobals->mapname, map, sizeof(map));
    std::snprintf(command, sizeof(command), CHANGELEVEL_FORMAT, map);
    engine->ServerCommand(command);
}
