// What clients tell the game about their voice, and the game's use key.
#include "game_side.h"
#include "server.h"

#include "game/entities.h"
#include "game/voice_game_manager.h"

#include <algorithm>

namespace sim
{

void Server::SendVoiceState(int index)
{
    ClientRecord* client = Client(index);
    // Fake clients and clients not yet active get no voice state.
    if (!client || !client->connected || !client->active || client->fake)
        return;
    const char* enabled = client->CvarValue(VOICE_MODENABLE_CVAR);
    // A missing voice_modenable or one that reads as zero sends VModEnable 0; a value of 1 sends
    // VModEnable 1.
    RunClientCommand(index, std::string("VModEnable ") + (enabled && std::atoi(enabled) != 0 ? "1" : "0"));
    // The record is fetched and checked again rather than reusing client, in case the first
    // command left the slot without a connected client.
    if (Client(index) && Client(index)->connected)
        RunClientCommand(index, VbanCommand(Client(index)->mutedMask));
}

void Server::SetMute(int index, int other, bool muted)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected || other < 1 || other > VOICE_MAX_CLIENTS)
        return;
    // Bit other-1 marks the muted sender: other 3 gives bit 0b100. Since other is 1..64, the shift
    // stays inside the 64-bit mask.
    const unsigned long long bit = 1ull << (other - 1);
    client->mutedMask = muted ? client->mutedMask | bit : client->mutedMask & ~bit;
    SendVoiceState(index);
}

void Server::AddWall(const Vector& corner, const Vector& opposite)
{
    m_game->Trace().AddWall(corner, opposite);
}

void Server::SetPlayerCash(int index, int cash)
{
    if (CCSPlayer* player = Player(index))
        player->SetAccount(cash);
}

bool Server::UseBomb(int index)
{
    if (!m_bomb)
        return false;
    // Taking the defuse state before the use means only a use that starts a defuse fires
    // bomb_begindefuse.
    const bool wasDefusing = m_bomb->IsBeingDefused();
    if (!UseEntity(index, m_bomb->GetEdict()))
        return false;
    const ClientRecord* client = Client(index);
    // m_bomb is checked again in case the use cleared it.
    if (!wasDefusing && m_bomb && m_bomb->IsBeingDefused() && client)
    {
        GameEvent event("bomb_begindefuse");
        event.Set("userid", client->userId).Set("haskit", 0);
        m_events.Fire(event);
    }
    return true;
}

bool Server::PlayerUse(int index)
{
    CCSPlayer* player = Player(index);
    if (!player)
        return false;
    std::vector<edict_t*> candidates;
    if (m_bomb && m_bomb->GetEdict())
        candidates.push_back(m_bomb->GetEdict());
    for (const auto& entity : m_worldEntities)
        if (entity->GetEdict())
            candidates.push_back(entity->GetEdict());
    const Vector eyes = player->EyePosition();
    auto distance = [&eyes](edict_t* e)
    {
        const Vector d = e->GetUnknown()->GetBaseEntity()->GetAbsOrigin() - eyes;
        return d.Dot(d);
    };
    // Sorted by squared distance from the eyes, nearest first; a stable sort keeps equally near
    // candidates in list order, the bomb before world entities.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&distance](edict_t* a, edict_t* b) { return distance(a) < distance(b); });
    for (edict_t* target : candidates)
    {
        const bool bomb = m_bomb && target == m_bomb->GetEdict();
        if (bomb ? UseBomb(index) : UseEntity(index, target))
            return true;
        // A use that removed the player ends the search.
        if (!Player(index))
            return false;
    }
    return false;
}

} // namespace sim
