#include "hook/vtable_patch.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace hook
{
namespace detail
{
namespace
{

// The protection of the mapping that holds `address`, read from the kernel's map of this process; -1 if the
// address is not mapped. Restoring exactly this (rather than assuming read-only) keeps a vtable that lives
// in writable memory writable for whatever else shares its page.
int ProtectionOf(std::uintptr_t address)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return -1;
    int protection = -1;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr)
    {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char perms[5] = "";
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3)
            continue;
        if (address < start || address >= end)
            continue;
        protection = PROT_NONE;
        if (perms[0] == 'r')
            protection |= PROT_READ;
        if (perms[1] == 'w')
            protection |= PROT_WRITE;
        if (perms[2] == 'x')
            protection |= PROT_EXEC;
        break;
    }
    std::fclose(maps);
    return protection;
}

} // namespace

bool WriteVtableEntry(void** entry, void* value, const char** error)
{
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(entry);
    int protection = ProtectionOf(address);
    if (protection < 0)
    {
        *error = "the entry is not in any mapping of this process";
        return false;
    }
    if ((protection & PROT_WRITE) != 0)
    {
        *entry = value;
        return true;
    }
    std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    // An aligned pointer never straddles two pages, so one page is enough.
    if (mprotect(page, pageSize, protection | PROT_WRITE) != 0)
    {
        *error = std::strerror(errno);
        return false;
    }
    *entry = value;
    // The store is done; if the page cannot be made read-only again it merely stays writable, which is no
    // reason to report the patch as failed (the caller would then forget a thunk that is in place).
    mprotect(page, pageSize, protection);
    return true;
}

} // namespace detail
} // namespace hook
