#pragma once
// Writing one entry of a vtable. Vtables sit in relocated read-only data (RELRO), so the page is made
// writable for the store and given back the protection it had.

#pragma GCC visibility push(hidden)

namespace hook
{
namespace detail
{

// Stores `value` at `entry`; on failure returns false and points `error` at a static description.
bool WriteVtableEntry(void** entry, void* value, const char** error);

} // namespace detail
} // namespace hook

#pragma GCC visibility pop
