#pragma once
// Writing one entry of a vtable. Vtables sit in relocated read-only data (RELRO), so the page is made
// writable for the store and given back the protection it had. A vtable belongs to a module that can leave
// the process (another plugin unloaded) while an entry of it is patched: the memory is then gone or holds
// something else, and must not be written.

#include <cstdint>

#pragma GCC visibility push(hidden)

namespace hook
{
namespace detail
{

// Where a patched entry lives, learned once when it is first written.
struct PatchSite
{
    int protection = -1; // of the entry's page, to give back after a store
    const void* moduleBase =
        nullptr; // load address of the module holding the entry; null: no module's memory
    // The module's loadable segment that holds the entry: with the base, what tells another module
    // loaded at the same place apart.
    std::uintptr_t segmentStart = 0;
    std::uintptr_t segmentEnd = 0;
    std::uint64_t unloads = 0; // modules unloaded from the process when the site was last checked
};

// Learns the protection and the module of the page holding `entry`, from the loaded modules' program
// headers (memory of no module: from the kernel's map of the process). False, with `error` pointed at a
// static description, if the entry is in no mapping.
bool LocateEntry(void** entry, PatchSite* site, const char** error);

// Whether `entry` is still mapped as when `site` was learned: no module was unloaded since, or the module
// that held it is still loaded at the same place. Only then may the entry be read or written.
bool StillMapped(void** entry, PatchSite* site);

// Stores `value` at `entry` with the page made writable for the store; on failure returns false and points
// `error` at a static description.
bool WriteVtableEntry(void** entry, void* value, const PatchSite& site, const char** error);

// The load address of the module whose loadable segments hold `address`, or null when no module's do
// (memory some code allocated, a trampoline).
const void* ModuleBaseOf(const void* address);

// Keeps the module that holds this library loaded for the rest of the process (a dlclose no longer unmaps
// it), so a thunk of it that another module still calls stays valid. True once pinned, or when the library
// sits in the main program, which never leaves; false, with `error` set, when the loader refused.
bool PinOwnModule(const char** error);

} // namespace detail
} // namespace hook

#pragma GCC visibility pop
