/*
 * Composes one user message at a time. Begin checks that no message is open, keeps the filter's
 * connected recipients and points the writer at the fixed 256-byte buffer. End closes the message,
 * drops it if the writer overflowed, decodes it and shows it on each recipient's transcript. Begin
 * and End must alternate: a second Begin before End returns null and leaves the open message as it
 * was.
 */
#include "user_messages.h"

#include "client_table.h"
#include "console.h"
#include "engine_records.h"
#include "messages.h"

namespace sim
{

bf_write* UserMessages::Begin(IRecipientFilter* filter, int type)
{
    // A refused Begin changes no state, so a message already open can still be ended normally.
    if (m_open || !filter)
    {
        m_console.Print(
            "UserMessageBegin: " + std::string(filter ? "a message is already open" : "no filter") + "\n");
        return nullptr;
    }
    m_open = true;
    m_type = type;
    m_recipients.clear();
    int count = filter->GetRecipientCount();
    for (int slot = 0; slot < count; ++slot)
    {
        int index = filter->GetRecipientIndex(slot);
        const ClientRecord* client = m_clients.Get(index);
        // Indices outside the client slots and slots without a client are dropped, as the engine does.
        if (client && client->connected)
            m_recipients.push_back(index);
    }
    m_writer.StartWriting(m_data, sizeof(m_data));
    return &m_writer;
}

void UserMessages::End()
{
    if (!m_open)
    {
        m_console.Print("MessageEnd: no message open\n");
        return;
    }
    // Cleared before any check, so an overflowed or undecodable message still lets the next Begin
    // through.
    m_open = false;
    if (m_writer.IsOverflowed())
    {
        m_console.Print("User message " + std::to_string(m_type) + " overflowed, dropped\n");
        return;
    }
    DecodedMessage message = DecodeUserMessage(m_type, m_writer.GetData(), m_writer.GetNumBytesWritten());
    if (!message.valid)
    {
        m_records.RecordAction("usermessage", std::to_string(m_type));
        return;
    }
    for (int index : m_recipients)
    {
        // Looked up again because a recipient kept at Begin may no longer have a record by End.
        ClientRecord* client = m_clients.Get(index);
        if (!client)
            continue;
        if (message.kind == MessageKind::MENU)
        {
            // A long menu arrives in parts; the player sees it once the last part is in.
            client->menuParts += message.text;
            if (message.menuContinues)
                continue;
            client->Show(MessageKind::MENU, client->menuParts);
            client->transcript.back().menuKeys = message.menuKeys;
            client->transcript.back().menuSeconds = message.menuSeconds;
            client->menuParts.clear();
            continue;
        }
        client->Show(message.kind, message.text);
    }
}

} // namespace sim
