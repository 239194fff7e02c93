#pragma once
// Who receives a user message: a list of client indices (1..maxClients).
// The slot order is the engine's: destructor, IsReliable, IsInitMessage, GetRecipientCount,
// GetRecipientIndex.
class IRecipientFilter
{
public:
    virtual ~IRecipientFilter() {}
    // True to send on the reliable stream.
    virtual bool IsReliable() const = 0;
    // True for a message that belongs to the connection's initial state.
    virtual bool IsInitMessage() const = 0;
    virtual int GetRecipientCount() const = 0;
    // Client index at position slot, or -1 when slot is out of range.
    virtual int GetRecipientIndex(int slot) const = 0;
};
