#pragma once
// The client slots one user message goes to. Lives on the stack of the function sending the message.
#include <vector>

#include "irecipientfilter.h"

class RecipientFilter : public IRecipientFilter
{
public:
    RecipientFilter() = default;
    ~RecipientFilter() override = default;

    // Messages go on the unreliable stream.
    bool IsReliable() const override { return false; }
    bool IsInitMessage() const override { return false; }
    int GetRecipientCount() const override { return static_cast<int>(m_recipients.size()); }
    int GetRecipientIndex(int slot) const override;

    // Replaces the list by every human slot 1..maxClients (bots and SourceTV left out).
    void AddAllPlayers(int maxClients);
    // The same; SourceTV is also tested for by itself, in case a game reports it as a real client.
    void AddAllPlayersNoTV(int maxClients);
    // Appends a slot unless it is already listed; the index is not validated.
    void AddRecipient(int index);

private:
    void Fill(int maxClients, bool excludeTV);

    std::vector<int> m_recipients;
};
