/*
 * Keeps a list of client slot indexes to send a user message to, each at most once, filled one at
 * a time or from every live non-fake slot.
 */
#include "messaging/RecipientFilter.h"

#include <algorithm>

#include "eiface.h"
#include "engine/EngineInterfaces.h"
#include "iplayerinfo.h"

int RecipientFilter::GetRecipientIndex(int slot) const
{
    // Out-of-range slots return -1 instead of reading past the list.
    if (slot < 0 || slot >= GetRecipientCount())
        return -1;
    return m_recipients[static_cast<size_t>(slot)];
}

void RecipientFilter::AddRecipient(int index)
{
    if (std::find(m_recipients.begin(), m_recipients.end(), index) == m_recipients.end())
        m_recipients.push_back(index);
}

void RecipientFilter::Fill(int maxClients, bool excludeTV)
{
    // Fill replaces the whole list; without an engine it stays empty.
    m_recipients.clear();
    if (!engine)
        return;
    for (int i = 1; i <= maxClients; ++i)
    {
        IPlayerInfo* info = GetLivePlayerInfo(engine->PEntityOfEntIndex(i));
        if (!info || !info->IsPlayer() || info->IsFakeClient())
            continue;
        if (excludeTV && info->IsHLTV())
            continue;
        AddRecipient(i);
    }
}

void RecipientFilter::AddAllPlayers(int maxClients)
{
    Fill(maxClients, false);
}

void RecipientFilter::AddAllPlayersNoTV(int maxClients)
{
    Fill(maxClients, true);
}
