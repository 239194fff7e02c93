/*
 * Gives each new player a deadline by which his network ID must be validated, then either hands
 * him on through m_beginAuth or kicks him. OnGameFrame checks the waiting list on a fixed
 * interval, and disconnects and resets remove entries from it.
 */
#include "net/TSPlayerManager.h"

#include <cstdio>
#include <strings.h>

#include "services/KickQueue.h"
#include "services/PlayerQueries.h"
#include "eiface.h"
#include "icvar.h"
#include "messaging/Messaging.h"

static const char* const UNAUTHED_KICK_REASON = "Tesmar - STEAM Auth Timeout, Restart Steam";

void TSPlayerManager::OnClientActive(edict_t* player)
{
    if (!gpGlobals || !m_players.IsPlayer(player))
        return;
    // Only players are tracked; each one's deadline is the game time plus
    // PLAYER_MANAGER_UNAUTHEDTIMEOUT.
    m_waiting.emplace_back(player, gpGlobals->curtime + PLAYER_MANAGER_UNAUTHEDTIMEOUT);
}

void TSPlayerManager::OnClientDisconnect(edict_t* player)
{
    // Only the first entry for the player is removed.
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
    {
        if (it->getpEntity() == player)
        {
            m_waiting.erase(it);
            return;
        }
    }
}

void TSPlayerManager::Reset()
{
    m_waiting.clear();
    m_flNextTick = 0.0f;
}

void TSPlayerManager::OnGameFrame()
{
    if (!gpGlobals || !engine)
        return;
    const float now = gpGlobals->curtime;
    if (now < m_flNextTick)
        return;
    m_flNextTick = now + PLAYERMANAGER_RUN_INTERVAL;
    if (m_waiting.empty())
        return;

    // Decide first, act afterwards: acting calls into the engine, which may disconnect somebody and so
    // edit this list from OnClientDisconnect. The actions keep list order.
    std::vector<std::pair<edict_t*, bool>> verdicts; // player, validated
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
    {
        edict_t* player = it->getpEntity();
        // The deadline is inclusive: an entry whose time equals now waits for the next tick.
        if (now <= it->getTimeOut())
        {
            ++it;
            continue;
        }
        const char* networkId = engine->GetPlayerNetworkIDString(player);
        // A missing ID is handled like UNKNOWN, so the player is kicked as unvalidated.
        if (!networkId)
            networkId = "UNKNOWN";
        const bool pending =
            strcasecmp(networkId, "STEAM_ID_PENDING") == 0 || strcasecmp(networkId, "UNKNOWN") == 0;
        // With sv_lan on, a LAN ID counts as validated. With it off, the entry stays past its
        // deadline and is checked again on each tick until the player leaves.
        if (!pending && strcasecmp(networkId, "STEAM_ID_LAN") == 0 &&
            !(cvar_sv_lan && cvar_sv_lan->GetBool()))
        {
            ++it; // a LAN client on an internet server: neither greeted nor removed
            continue;
        }
        verdicts.emplace_back(player, !pending);
        it = m_waiting.erase(it);
    }

    for (const auto& verdict : verdicts)
    {
        edict_t* player = verdict.first;
        if (verdict.second)
        {
            // A validated player leaves the waiting list and is handed on.
            m_beginAuth(player);
            continue;
        }
        char text[TS_REPORT_LINE_LENGTH];
        std::snprintf(text, sizeof(text), "\x03Tesmar:\x04 Removing [ %s ] No STEAM Auth\n",
                      ClientName(player));
        Messaging::SendAllMessage(text);
        tsLog(false, "%s", text);
        m_kicks.Kick(player, UNAUTHED_KICK_REASON, {"protection", protection::STEAM_VALIDATION});
    }
}
