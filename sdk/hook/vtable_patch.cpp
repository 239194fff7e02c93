#include "hook/vtable_patch.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace hook
{
namespace detail
{
namespace
{

std::uintptr_t PageSize()
{
    static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// What the dynamic loader's walk over the loaded modules finds for one address.
struct ModuleSearch
{
    std::uintptr_t address;
    bool stopAtFirst; // only the unload count is wanted
    bool found;
    int protection;
    const void* base;
    std::uintptr_t segmentStart;
    std::uintptr_t segmentEnd;
    std::uint64_t unloads;
};

int ProtectionOfFlags(ElfW(Word) flags)
{
    int protection = PROT_NONE;
    if ((flags & PF_R) != 0)
        protection |= PROT_READ;
    if ((flags & PF_W) != 0)
        protection |= PROT_WRITE;
    if ((flags & PF_X) != 0)
        protection |= PROT_EXEC;
    return protection;
}

// The loader maps each loadable segment with its flags, then makes the pages wholly inside the RELRO range
// read-only once relocation is done (the range's last partial page keeps the segment's protection).
int SearchModule(struct dl_phdr_info* info, size_t size, void* data)
{
    ModuleSearch& search = *static_cast<ModuleSearch*>(data);
    search.unloads = info->dlpi_subs;
    if (search.stopAtFirst)
        return 1;
    const std::uintptr_t base = info->dlpi_addr;
    const std::uintptr_t page = search.address & ~(PageSize() - 1);
    int protection = -1;
    std::uintptr_t segmentStart = 0;
    std::uintptr_t segmentEnd = 0;
    bool relro = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const std::uintptr_t start = base + header.p_vaddr;
        const std::uintptr_t end = start + header.p_memsz;
        if (header.p_type == PT_LOAD && search.address >= start && search.address < end)
        {
            protection = ProtectionOfFlags(header.p_flags);
            segmentStart = start;
            segmentEnd = end;
        }
        if (header.p_type == PT_GNU_RELRO)
        {
            const std::uintptr_t relroStart = start & ~(PageSize() - 1);
            const std::uintptr_t relroEnd = end & ~(PageSize() - 1);
            relro = page >= relroStart && page + PageSize() <= relroEnd;
        }
    }
    if (protection < 0)
        return 0;
    search.found = true;
    search.protection = relro ? protection & ~PROT_WRITE : protection;
    search.base = reinterpret_cast<const void*>(base);
    search.segmentStart = segmentStart;
    search.segmentEnd = segmentEnd;
    return 1;
}

ModuleSearch FindModule(std::uintptr_t address, bool stopAtFirst)
{
    ModuleSearch search{address, stopAtFirst, false, -1, nullptr, 0, 0, 0};
    dl_iterate_phdr(&SearchModule, &search);
    return search;
}

// The protection of the mapping that holds `address`, read from the kernel's map of this process; -1 if the
// address is not mapped. Only for memory that belongs to no module (a vtable some other code built on the
// heap), which is rare: every vtable of a compiled class lives in its module.
int ProtectionFromMaps(std::uintptr_t address)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return -1;
    int protection = -1;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr)
    {
        // "start-end perms ...", both addresses in hexadecimal.
        char* cursor = line;
        const std::uintptr_t start = std::strtoull(cursor, &cursor, 16);
        if (*cursor != '-')
            continue;
        const std::uintptr_t end = std::strtoull(cursor + 1, &cursor, 16);
        if (*cursor != ' ' || address < start || address >= end || std::strlen(cursor + 1) < 3)
            continue;
        const char* perms = cursor + 1;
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

bool LocateEntry(void** entry, PatchSite* site, const char** error)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(entry);
    const ModuleSearch search = FindModule(address, false);
    site->unloads = search.unloads;
    if (search.found)
    {
        site->protection = search.protection;
        site->moduleBase = search.base;
        site->segmentStart = search.segmentStart;
        site->segmentEnd = search.segmentEnd;
        return true;
    }
    site->moduleBase = nullptr;
    site->protection = ProtectionFromMaps(address);
    if (site->protection < 0)
    {
        *error = "the entry is not in any mapping of this process";
        return false;
    }
    return true;
}

bool StillMapped(void** entry, PatchSite* site)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(entry);
    if (site->moduleBase == nullptr)
        return ProtectionFromMaps(address) == site->protection;
    // A module's memory stays mapped as it is while the module is loaded, and the loader counts every
    // unload: with none since the last look, nothing can have changed.
    if (FindModule(address, true).unloads == site->unloads)
        return true;
    const ModuleSearch search = FindModule(address, false);
    if (!search.found || search.base != site->moduleBase || search.segmentStart != site->segmentStart ||
        search.segmentEnd != site->segmentEnd)
        return false;
    site->unloads = search.unloads;
    return true;
}

bool WriteVtableEntry(void** entry, void* value, const PatchSite& site, const char** error)
{
    if (site.protection < 0)
    {
        *error = "the entry is not in any mapping of this process";
        return false;
    }
    if ((site.protection & PROT_WRITE) != 0)
    {
        *entry = value;
        return true;
    }
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(entry);
    void* page = reinterpret_cast<void*>(address & ~(PageSize() - 1));
    // An aligned pointer never straddles two pages, so one page is enough.
    if (mprotect(page, PageSize(), site.protection | PROT_WRITE) != 0)
    {
        *error = std::strerror(errno);
        return false;
    }
    *entry = value;
    // The store is done; if the page cannot be made read-only again it merely stays writable, which is no
    // reason to report the patch as failed (the caller would then forget a thunk that is in place).
    mprotect(page, PageSize(), site.protection);
    return true;
}

const void* ModuleBaseOf(const void* address)
{
    const ModuleSearch search = FindModule(reinterpret_cast<std::uintptr_t>(address), false);
    return search.found ? search.base : nullptr;
}

bool PinOwnModule(const char** error)
{
    static bool pinned = false;
    if (pinned)
        return true;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&PinOwnModule), &info) == 0 || info.dli_fname == nullptr)
    {
        *error = "the loader does not know this library's module";
        return false;
    }
    // The main program comes first in the loader's list; it never leaves, and is not found by its name.
    ModuleSearch program{0, true, false, -1, nullptr, 0, 0, 0};
    dl_iterate_phdr(
        [](struct dl_phdr_info* module, size_t, void* data)
        {
            static_cast<ModuleSearch*>(data)->base = reinterpret_cast<const void*>(module->dlpi_addr);
            return 1;
        },
        &program);
    if (ModuleBaseOf(reinterpret_cast<const void*>(&PinOwnModule)) == program.base)
    {
        pinned = true;
        return true;
    }
    // RTLD_NOLOAD finds the module already loaded without loading anything; RTLD_NODELETE marks it to stay.
    // The reference taken here is given back at once: the mark alone keeps the module.
    void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (self == nullptr)
    {
        *error = "the loader refused to keep this library's module loaded";
        return false;
    }
    dlclose(self);
    pinned = true;
    return true;
}

} // namespace detail
} // namespace hook
