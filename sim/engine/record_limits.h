#pragma once
// Bounds on what the engine records for readers (console output, transcripts, events, executed lines),
// so a server left running for a week does not grow without end. A record is trimmed at the end of a
// frame, never during a command, once it holds more than its limit: the oldest entries go until the
// window behind remains. Readers that poll every frame (tesmar-sim's printer) never lose an unread entry;
// a reader that keeps positions across frames counts them from the start, through the dropped counts.
#include <cstddef>
#include <string>
#include <vector>

namespace sim
{

const size_t MAX_CONSOLE_OUTPUT_BYTES = 4 * 1024 * 1024;
const size_t CONSOLE_OUTPUT_WINDOW_BYTES = 1024 * 1024;
const size_t MAX_RECORD_ENTRIES = 16384; // transcripts (per client), events, executed lines, kicks
const size_t RECORD_WINDOW_ENTRIES = 4096;
// Records of command lines (executed lines, rcon commands) have a byte bound as well: a line can be
// kilobytes long, and a monitoring bot sending such lines all day would otherwise keep tens of MB in
// entries the count alone allows.
const size_t MAX_RECORD_LINE_BYTES = 1024 * 1024;
const size_t RECORD_LINE_WINDOW_BYTES = 256 * 1024;

// Drops the oldest entries of a record over MAX_RECORD_ENTRIES down to the window; how many went.
template <typename T> size_t TrimOldest(std::vector<T>& record)
{
    if (record.size() <= MAX_RECORD_ENTRIES)
        return 0;
    size_t drop = record.size() - RECORD_WINDOW_ENTRIES;
    record.erase(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(drop));
    return drop;
}

// A record of lines: bytes is the running total of its lines' sizes, kept by the owner as it appends. Over
// either bound, the oldest entries go until both windows hold; how many went.
template <typename T, typename LineOf>
size_t TrimOldestLines(std::vector<T>& record, size_t& bytes, LineOf lineOf)
{
    if (record.size() <= MAX_RECORD_ENTRIES && bytes <= MAX_RECORD_LINE_BYTES)
        return 0;
    size_t drop = 0;
    while (drop < record.size() &&
           (record.size() - drop > RECORD_WINDOW_ENTRIES || bytes > RECORD_LINE_WINDOW_BYTES))
        bytes -= lineOf(record[drop++]).size();
    record.erase(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(drop));
    return drop;
}

} // namespace sim
