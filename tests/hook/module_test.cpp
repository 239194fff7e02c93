// A hook on an object whose module leaves the process (another plugin unloaded while its commands are
// hooked): removing the hook afterwards must not write into the memory that held the module's vtable.
#include "hook/hook.h"
#include "targets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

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

// Read from the process's map rather than probed with a system call: a 32-bit build run under qemu's user
// mode sits in address space the emulator keeps reserved, where every probe succeeds; the map it shows the
// program lists only what the program has mapped.
bool PageMapped(const void* address)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return true;
    bool mapped = false;
    unsigned long long start = 0;
    unsigned long long end = 0;
    char line[512];
    while (!mapped && std::fgets(line, sizeof line, maps) != nullptr)
        mapped = std::sscanf(line, "%llx-%llx", &start, &end) == 2 && at >= start && at < end;
    std::fclose(maps);
    return mapped;
}

struct Counter
{
    int calls = 0;
    int OnAdd(int, int)
    {
        ++calls;
        return 0;
    }
};

// Runs `write` with the page of `entry` writable, as another module's patcher would have it.
template <class F> void WithEntryWritable(void** entry, F write)
{
    const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(entry) & ~(size - 1));
    ASSERT_EQ(0, mprotect(page, size, PROT_READ | PROT_WRITE));
    write();
    ASSERT_EQ(0, mprotect(page, size, PROT_READ));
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
        ASSERT_FALSE(PageMapped(entry)) << "the module's vtable is still mapped";

        LoadedModule again;
        void* freshEntry = nullptr;
        if (c.reload)
        {
            ASSERT_TRUE(again.Load()) << dlerror();
            freshEntry = *EntryAddress(again.calc);
        }
        // A write into the unmapped page would crash here; into a reloaded module's page, change its entry.
        EXPECT_TRUE(moduleHook.Remove());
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

// Another module's hook over ours, as a simple patcher writes it: our removal leaves our thunk forwarding
// under it, and adding ours again takes that thunk back into use instead of writing a second one on top,
// which would call the layer, which calls ours, and round again.
TEST(HookModules, AHookUnderAnotherModulesHookForwardsAndComesBackInPlace)
{
    LoadedModule module;
    ASSERT_TRUE(module.Load()) << dlerror();
    auto install = reinterpret_cast<void (*)(void**)>(dlsym(module.library, "InstallModuleLayer"));
    auto layerCalls = reinterpret_cast<int (*)()>(dlsym(module.library, "ModuleLayerCalls"));
    ASSERT_NE(nullptr, install);
    ASSERT_NE(nullptr, layerCalls);
    std::unique_ptr<ICalc> local = hooktest::MakeCalc();
    Counter counter;
    hook::Handle<AddHook> handle;
    ASSERT_TRUE(handle.Add(local.get(), hook::PRE, &counter, &Counter::OnAdd)) << hook::GetLastError();
    void** entry = EntryAddress(local.get());
    void* thunk = *entry;
    WithEntryWritable(entry, [&] { install(entry); });
    void* layer = *entry;
    EXPECT_FALSE(AddHook::IsBypassed(local.get())) << "the layer calls on into ours";

    struct Step
    {
        const char* what;
        int ours;  // our handler's calls so far
        int layer; // the layer's
        std::size_t forwarding;
    };
    auto check = [&](const Step& step)
    {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(local->Add(1, 2), 3);
        EXPECT_EQ(counter.calls, step.ours);
        EXPECT_EQ(layerCalls(), step.layer);
        EXPECT_EQ(hook::ForwardingEntries(), step.forwarding);
        EXPECT_EQ(*entry, layer);
    };
    check({"both hooks", 1, 1, 0});
    handle.Remove();
    check({"ours removed under the layer", 1, 2, 1});
    ASSERT_TRUE(handle.Add(local.get(), hook::PRE, &counter, &Counter::OnAdd)) << hook::GetLastError();
    check({"ours added again", 2, 3, 0});
    EXPECT_FALSE(AddHook::IsBypassed(local.get()));

    // The layer leaves as it came, putting back what it found: our thunk, which then gives the entry back.
    WithEntryWritable(entry, [&] { *entry = thunk; });
    handle.Remove();
    EXPECT_EQ(local->Add(1, 2), 3);
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(hook::ForwardingEntries(), 0u);
}

} // namespace
