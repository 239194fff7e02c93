// Another server plugin beside ours, for the coexistence tests only (never installed). It hooks the entries
// our plugin hooks (voice listening, a command's Dispatch, the engine's receive entry, player movement),
// either with its own copy of the project's hook library or by writing its own function straight into the
// entry, keeping what was there as its original. It counts the calls its hooks see, and hooks, unhooks and
// reports on console commands:
//   op_hook <lib|raw> <voice|cmd|recv|move>   op_unhook   op_stats   op_ping (a command players may run)
// Built twice (OTHER_PLUGIN_BUILD "a" and "b"), so a test can update it in place with a changed build.
#include "eiface.h"
#include "hook/hook.h"
#include "icvar.h"
#include "igamemovement.h"
#include "iserverplugin.h"
#include "ivoiceserver.h"
#include "tier0/platform.h"
#include "tier0/vcr.h"
#include "tier1/convar.h"
#include "tier1/interface.h"
#include "tier1/tier1.h"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
IVoiceServer* g_voice = nullptr;
IGameMovement* g_movement = nullptr;

// Calls each hook saw since load.
struct Counts
{
    int voice = 0;
    int cmd = 0;
    int recv = 0;
    int move = 0;
} g_counts;

// ---- raw patching: a function of ours in the entry, the previous one kept as our original ----

// Leaves the page writable, as simple patchers do: giving back a protection they never read could take
// the write access away from data that shares the page.
bool WriteEntry(void** entry, void* value)
{
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(entry) & ~(pageSize - 1));
    if (mprotect(page, pageSize, PROT_READ | PROT_WRITE) != 0)
        return false;
    *entry = value;
    return true;
}

// A careful patcher: it puts the entry back only while it still holds ours; under somebody else's hook,
// ours stays, forwarding, and this module stays loaded.
void KeepLoaded()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&KeepLoaded), &info) != 0 && info.dli_fname != nullptr)
    {
        if (void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(self);
    }
    Msg("op: left forwarding\n");
}

struct RawPatch
{
    void** entry = nullptr;
    void* original = nullptr;
    void* mine = nullptr;
    bool active = false; // the function counts; off, it only forwards

    bool Put(void** at, void* fn)
    {
        if (entry == at && !active && *at != original)
        {
            active = true; // still in the chain from an earlier hook
            return true;
        }
        void* previous = *at;
        if (!WriteEntry(at, fn))
            return false;
        entry = at;
        original = previous;
        mine = fn;
        active = true;
        return true;
    }
    void Take()
    {
        if (!active)
            return;
        active = false;
        if (*entry == mine)
            WriteEntry(entry, original);
        else
            KeepLoaded();
    }
};

RawPatch g_rawVoice;
RawPatch g_rawCmd;
RawPatch g_rawMove;
RawPatch g_recv; // a function pointer, not a vtable entry: the same in both modes

ConCommand* g_echo = nullptr;

bool RawSetClientListening(IVoiceServer* self, int receiver, int sender, bool listen)
{
    g_counts.voice += g_rawVoice.active ? 1 : 0;
    return reinterpret_cast<bool (*)(IVoiceServer*, int, int, bool)>(g_rawVoice.original)(self, receiver,
                                                                                          sender, listen);
}

void RawDispatch(ConCommand* self, const CCommand& args)
{
    g_counts.cmd += g_rawCmd.active && self == g_echo ? 1 : 0;
    reinterpret_cast<void (*)(ConCommand*, const CCommand&)>(g_rawCmd.original)(self, args);
}

void RawProcessMovement(IGameMovement* self, CBasePlayer* player, CMoveData* move)
{
    g_counts.move += g_rawMove.active ? 1 : 0;
    reinterpret_cast<void (*)(IGameMovement*, CBasePlayer*, CMoveData*)>(g_rawMove.original)(self, player,
                                                                                             move);
}

int Recv(int socket, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength)
{
    const int n =
        reinterpret_cast<VCRRecvFromFn>(g_recv.original)(socket, buffer, length, flags, from, fromLength);
    g_counts.recv += g_recv.active && n >= 0 ? 1 : 0;
    return n;
}

template <class T> void** EntryOf(T* object, int slot)
{
    return *reinterpret_cast<void***>(object) + slot;
}

// ---- the project's hook library ----

using VoiceHook = hook::Declare<&IVoiceServer::SetClientListening>;
using DispatchHook = hook::Declare<&ConCommand::Dispatch>;
using MoveHook = hook::Declare<&IGameMovement::ProcessMovement>;

struct LibraryHooks
{
    hook::Handle<VoiceHook> voice;
    hook::Handle<DispatchHook> cmd;
    hook::Handle<MoveHook> move;

    bool OnVoice(int, int, bool)
    {
        ++g_counts.voice;
        return false;
    }
    void OnDispatch(const CCommand&) { ++g_counts.cmd; }
    void OnMove(CBasePlayer*, CMoveData*) { ++g_counts.move; }
} g_library;

bool Hook(bool library, const char* entry)
{
    if (std::strcmp(entry, "voice") == 0)
    {
        return g_voice != nullptr &&
               (library ? g_library.voice.Add(g_voice, hook::PRE, &g_library, &LibraryHooks::OnVoice)
                        : g_rawVoice.Put(EntryOf(g_voice, VoiceHook::Slot()),
                                         reinterpret_cast<void*>(&RawSetClientListening)));
    }
    if (std::strcmp(entry, "cmd") == 0)
    {
        g_echo = g_pCVar != nullptr ? g_pCVar->FindCommand("echo") : nullptr;
        return g_echo != nullptr &&
               (library ? g_library.cmd.Add(g_echo, hook::PRE, &g_library, &LibraryHooks::OnDispatch)
                        : g_rawCmd.Put(EntryOf(g_echo, DispatchHook::Slot()),
                                       reinterpret_cast<void*>(&RawDispatch)));
    }
    if (std::strcmp(entry, "move") == 0)
    {
        return g_movement != nullptr &&
               (library ? g_library.move.Add(g_movement, hook::PRE, &g_library, &LibraryHooks::OnMove)
                        : g_rawMove.Put(EntryOf(g_movement, MoveHook::Slot()),
                                        reinterpret_cast<void*>(&RawProcessMovement)));
    }
    if (std::strcmp(entry, "recv") == 0)
        return g_pVCR != nullptr &&
               g_recv.Put(reinterpret_cast<void**>(&g_pVCR->Hook_recvfrom), reinterpret_cast<void*>(&Recv));
    return false;
}

void Unhook()
{
    g_library.voice.Remove();
    g_library.cmd.Remove();
    g_library.move.Remove();
    g_rawVoice.Take();
    g_rawCmd.Take();
    g_rawMove.Take();
    g_recv.Take();
    if (hook::ForwardingEntries() != 0)
        Msg("op: library hooks left forwarding\n");
}

void HookCommand(const CCommand& args)
{
    const bool library = std::strcmp(args.Arg(1), "lib") == 0;
    if (!library && std::strcmp(args.Arg(1), "raw") != 0)
    {
        Msg("op_hook <lib|raw> <voice|cmd|recv|move>\n");
        return;
    }
    if (Hook(library, args.Arg(2)))
        Msg("op: hooked %s %s\n", args.Arg(1), args.Arg(2));
    else
        Msg("op: cannot hook %s %s: %s\n", args.Arg(1), args.Arg(2), hook::GetLastError());
}
ConCommand op_hook("op_hook", HookCommand, "op_hook <lib|raw> <voice|cmd|recv|move>");

void UnhookCommand(const CCommand&)
{
    Unhook();
}
ConCommand op_unhook("op_unhook", UnhookCommand, "takes the other plugin's hooks out");

void StatsCommand(const CCommand&)
{
    Msg("op " OTHER_PLUGIN_BUILD ": voice=%d cmd=%d recv=%d move=%d\n", g_counts.voice, g_counts.cmd,
        g_counts.recv, g_counts.move);
}
ConCommand op_stats("op_stats", StatsCommand, "the calls the other plugin's hooks saw");

void PingCommand(const CCommand&)
{
    Msg("op_ping " OTHER_PLUGIN_BUILD "\n");
}
ConCommand op_ping("op_ping", PingCommand, "op_ping", FCVAR_GAMEDLL);

#ifdef OTHER_PLUGIN_CHANGED
// The changed build: code of its own ahead of the linked libraries moves their functions, while the data
// (the vtables among it) stays where it was.
extern "C" __attribute__((used, noinline)) void OtherPluginChangedBuild()
{
    __asm__ volatile(".skip 512, 0x90");
}
#endif

class OtherPlugin : public IServerPluginCallbacks
{
public:
    bool Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory) override
    {
        g_voice = static_cast<IVoiceServer*>(interfaceFactory(INTERFACEVERSION_VOICESERVER, nullptr));
        g_movement = static_cast<IGameMovement*>(gameServerFactory(INTERFACENAME_GAMEMOVEMENT, nullptr));
        if (!ConnectTier1Libraries(&interfaceFactory, 1))
            return false;
        g_counts = Counts();
        ConVar_Register(0);
        Msg("op: Load " OTHER_PLUGIN_BUILD "\n");
        return true;
    }
    void Unload() override
    {
        Unhook();
        ConVar_Unregister();
        DisconnectTier1Libraries();
        Msg("op: Unload\n");
    }
    void Pause() override {}
    void UnPause() override {}
    const char* GetPluginDescription() override { return "Other plugin (build " OTHER_PLUGIN_BUILD ")"; }
    void LevelInit(const char*) override {}
    void ServerActivate(edict_t*, int, int) override {}
    void GameFrame(bool) override {}
    void LevelShutdown() override {}
    void ClientActive(edict_t*) override {}
    void ClientDisconnect(edict_t*) override {}
    void ClientPutInServer(edict_t*, const char*) override {}
    void SetCommandClient(int) override {}
    void ClientSettingsChanged(edict_t*) override {}
    PLUGIN_RESULT ClientConnect(bool*, edict_t*, const char*, const char*, char*, int) override
    {
        return PLUGIN_CONTINUE;
    }
    PLUGIN_RESULT ClientCommand(edict_t*, const CCommand&) override { return PLUGIN_CONTINUE; }
    PLUGIN_RESULT NetworkIDValidated(const char*, const char*) override { return PLUGIN_CONTINUE; }
    void OnQueryCvarValueFinished(QueryCvarCookie_t, edict_t*, EQueryCvarValueStatus, const char*,
                                  const char*) override
    {
    }
    void OnEdictAllocated(edict_t*) override {}
    void OnEdictFreed(const edict_t*) override {}
};

OtherPlugin g_plugin;
} // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(OtherPlugin, IServerPluginCallbacks,
                                  INTERFACEVERSION_ISERVERPLUGINCALLBACKS, g_plugin);
