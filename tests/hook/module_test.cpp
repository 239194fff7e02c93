// A hook on an object whose module leaves the process (another plugin unloaded while its commands are
// hooked): removing the hook afterwards must not write into the memory that held the module's vtable.
#include "hook/hook.h"
#include "targets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{

using hooktest::ICalc;
using AddHook = hook::Declare<&ICalc::Add>;

struct Superseder
{
    int value;
    int OnAdd(int a, int b)
    {
        hook::SetResult(MRES_SUPERCEDE);
        return value;
    }
};

void** EntryAddress(ICalc* object)
{
    return *reinterpret_cast<void***>(object) + AddHook::Slot();
}

// The test module, loaded; its object is built in storage of the test's, which outlives the module.
struct LoadedModule
{
    void* library = nullptr;
    ICalc* calc = nullptr;
    alignas(16) unsigned char storage[256];

    bool Load()
    {
        library = dlopen(HOOK_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        auto construct = reinterpret_cast<ICalc* (*)(void*)>(dlsym(library, "ConstructModuleCalc"));
        calc = construct != nullptr ? construct(storage) : nullptr;
        return calc != nullptr;
    }
    // The object is dropped without its destructor, which left with the module.
    void Unload()
    {
        dlclose(library);
        library = nullptr;
        calc = nullptr;
    }
    ~LoadedModule()
    {
        if (library != nullptr)
            dlclose(library);
    }
};

// Whether the process may read `address`, as its map says; the map and not a probe of the page: under
// qemu's user-mode emulator a page the program gave back can stay reserved on the host while the program
// may no longer touch it, and /proc/self/maps is the program's own view.
bool Readable(const void* address)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return false;
    bool readable = false;
    char line[512];
    while (!readable && std::fgets(line, sizeof line, maps) != nullptr)
    {
        char* cursor = line;
        const std::uintptr_t start = std::strtoull(cursor, &cursor, 16);
        const std::uintptr_t end = *cursor == '-' ? std::strtoull(cursor + 1, &cursor, 16) : 0;
        readable = at >= start && at < end && cursor[0] == ' ' && cursor[1] == 'r';
    }
    std::fclose(maps);
    return readable;
}

struct LeavingCase
{
    const char* name;
    bool reload;       // the module is loaded again (often in the same place) before the removal
    bool localHookToo; // an object of the test's own class is hooked by the same declaration meanwhile
};

TEST(HookModules, AnEntryWhoseModuleLeftIsNeverWrittenBack)
{
    const LeavingCase cases[] = {
        {"unloaded", false, false},
        {"unloaded, another object still hooked", false, true},
        {"unloaded and loaded again", true, false},
        {"unloaded and loaded again, another object still hooked", true, true},
    };
    for (const LeavingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ICalc> local = hooktest::MakeCalc();
        Superseder onModule{50};
        Superseder onLocal{60};
        hook::Handle<AddHook> moduleHook;
        hook::Handle<AddHook> localHook;
        LoadedModule module;
        ASSERT_TRUE(module.Load()) << dlerror();
        ASSERT_TRUE(moduleHook.Add(module.calc, hook::PRE, &onModule, &Superseder::OnAdd))
            << hook::GetLastError();
        if (c.localHookToo)
        {
            ASSERT_TRUE(localHook.Add(local.get(), hook::PRE, &onLocal, &Superseder::OnAdd));
        }
        EXPECT_EQ(module.calc->Add(1, 2), 50);
        void** entry = EntryAddress(module.calc);

        module.Unload();
        ASSERT_EQ(dlopen(HOOK_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the module stayed loaded";
        // A loader may leave an unloaded library's pages mapped: then the entry must still hold what it held
        // at the unload.
        const bool stillMapped = !c.reload && Readable(entry);
        void* const entryAtUnload = stillMapped ? *entry : nullptr;

        LoadedModule again;
        void* freshEntry = nullptr;
        if (c.reload)
        {
            ASSERT_TRUE(again.Load()) << dlerror();
            freshEntry = *EntryAddress(again.calc);
        }
        // A write into an unmapped page would crash here; into a reloaded module's page, change its entry.
        EXPECT_TRUE(moduleHook.Remove());
        if (stillMapped)
        {
            EXPECT_EQ(*entry, entryAtUnload) << "the entry of the module that left was written back";
        }
        if (c.reload)
        {
            EXPECT_EQ(*EntryAddress(again.calc), freshEntry);
            EXPECT_EQ(again.calc->Add(1, 2), 103);
        }
        // The declaration goes on working for objects whose module is here.
        if (!c.localHookToo)
        {
            ASSERT_TRUE(localHook.Add(local.get(), hook::PRE, &onLocal, &Superseder::OnAdd));
        }
        EXPECT_EQ(local->Add(1, 2), 60);
        localHook.Remove();
        EXPECT_EQ(local->Add(1, 2), 3);
    }
}

} // namespace
