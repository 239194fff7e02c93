#pragma once
// The engine's user messages: one message at a time is composed (UserMessageBegin ... MessageEnd), then
// decoded and delivered to the transcript of each recipient still connected.
#include "bitbuf.h"
#include "irecipientfilter.h"

#include <vector>

namespace sim
{

class ClientTable;
class Console;
class EngineRecords;

class UserMessages
{
public:
    UserMessages(ClientTable& clients, Console& console, EngineRecords& records)
        : m_clients(clients), m_console(console), m_records(records)
    {
    }
    UserMessages(const UserMessages&) = delete;
    UserMessages& operator=(const UserMessages&) = delete;

    // The writer for a message to the filter's recipients; null (with a console line) while another
    // message is open or without a filter.
    bf_write* Begin(IRecipientFilter* filter, int type);
    // Decodes the open message and shows it to its recipients; a message the client could not decode is
    // recorded as an engine action, an overflowed one dropped.
    void End();

private:
    ClientTable& m_clients;
    Console& m_console;
    EngineRecords& m_records;
    bool m_open = false;
    int m_type = 0;
    std::vector<int> m_recipients;
    unsigned char m_data[256];
    bf_write m_writer;
};

} // namespace sim
