// A server plugin for the simulator's own tests. It writes one console line for every engine callback
// and every game event it receives ("cb: ..." and "event: ..."), so a test reads the engine's call order
// from the server console, and it offers console commands that make the engine call back into it.
#include "eiface.h"
#include "igameevents.h"
#include "iplayerinfo.h"
#include "iserverplugin.h"
#include "tier0/platform.h"
#include "tier1/convar.h"
#include "tier1/interface.h"
#include "tier1/tier1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
IVEngineServer* g_engine = nullptr;
IServerPluginHelpers* g_helpers = nullptr;
IGameEventManager2* g_events = nullptr;
IPlayerInfoManager* g_playerInfo = nullptr;
CGlobalVars* g_globals = nullptr;

// Events the plugin listens to from every level start on.
const char* const EVENTS[] = {"server_spawn",     "player_connect", "player_disconnect", "player_team",
                              "player_spawn",     "player_death",   "player_say",        "round_start",
                              "round_freeze_end", "round_end"};

int IndexOf(const edict_t* edict)
{
    return g_engine ? g_engine->IndexOfEdict(edict) : -1;
}

class TestPlugin : public IServerPluginCallbacks, public IGameEventListener2
{
public:
    bool Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory) override
    {
        g_engine = static_cast<IVEngineServer*>(interfaceFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
        g_helpers = static_cast<IServerPluginHelpers*>(
            interfaceFactory(INTERFACEVERSION_ISERVERPLUGINHELPERS, nullptr));
        g_events =
            static_cast<IGameEventManager2*>(interfaceFactory(INTERFACEVERSION_GAMEEVENTSMANAGER2, nullptr));
        g_playerInfo =
            static_cast<IPlayerInfoManager*>(gameServerFactory(INTERFACEVERSION_PLAYERINFOMANAGER, nullptr));
        g_globals = g_playerInfo ? g_playerInfo->GetGlobalVars() : nullptr;
        if (!g_engine || !g_helpers || !g_events || !g_globals ||
            !ConnectTier1Libraries(&interfaceFactory, 1))
        {
            Msg("cb: Load refused: missing interface\n");
            return false;
        }
        // Like a plugin that insists on being loaded at start-up.
        if (g_globals->framecount > 0)
        {
            Msg("cb: Load refused: server already running\n");
            return false;
        }
        ConVar_Register(0);
        Msg("cb: Load\n");
        return true;
    }
    void Unload() override
    {
        Msg("cb: Unload\n");
        if (g_events)
            g_events->RemoveListener(this);
        ConVar_Unregister();
        DisconnectTier1Libraries();
    }
    void Pause() override { Msg("cb: Pause\n"); }
    void UnPause() override { Msg("cb: UnPause\n"); }
    const char* GetPluginDescription() override { return "Simulator test plugin"; }
    void LevelInit(const char* mapName) override
    {
        Msg("cb: LevelInit %s\n", mapName);
        for (const char* name : EVENTS)
            g_events->AddListener(this, name, true);
    }
    void ServerActivate(edict_t* edictList, int edictCount, int clientMax) override
    {
        Msg("cb: ServerActivate %d\n", clientMax);
    }
    void GameFrame(bool simulating) override
    {
        // One line per frame would drown everything else; frames are summarised by count.
        ++(simulating ? m_simulatedFrames : m_idleFrames);
    }
    void LevelShutdown() override
    {
        Msg("cb: LevelShutdown frames=%d/%d\n", m_simulatedFrames, m_idleFrames);
        // Between levels only the next level's address is of interest.
        g_events->RemoveListener(this);
        g_events->AddListener(this, "server_spawn", true);
    }
    void ClientActive(edict_t* entity) override { Msg("cb: ClientActive %d\n", IndexOf(entity)); }
    void ClientDisconnect(edict_t* entity) override { Msg("cb: ClientDisconnect %d\n", IndexOf(entity)); }
    void ClientPutInServer(edict_t* entity, const char* playername) override
    {
        Msg("cb: ClientPutInServer %d %s\n", IndexOf(entity), playername);
    }
    void SetCommandClient(int index) override
    {
        m_commandClient = index;
        Msg("cb: SetCommandClient %d\n", index);
    }
    void ClientSettingsChanged(edict_t* edict) override
    {
        Msg("cb: ClientSettingsChanged %d\n", IndexOf(edict));
    }
    PLUGIN_RESULT ClientConnect(bool* bAllowConnect, edict_t* entity, const char* name, const char* address,
                                char* reject, int maxrejectlen) override
    {
        Msg("cb: ClientConnect %d %s %s\n", IndexOf(entity), name, address);
        if (std::strncmp(name, "Refuse", 6) == 0)
        {
            *bAllowConnect = false;
            std::snprintf(reject, static_cast<size_t>(maxrejectlen), "refused by the test plugin");
            return PLUGIN_STOP;
        }
        // The engine hands a writable buffer; '#' becomes '_' to show the engine keeps the cleaned name.
        for (char* p = const_cast<char*>(name); *p; ++p)
            if (*p == '#')
                *p = '_';
        return PLUGIN_CONTINUE;
    }
    PLUGIN_RESULT ClientCommand(edict_t* entity, const CCommand& args) override
    {
        Msg("cb: ClientCommand %d %s\n", IndexOf(entity), args.GetCommandString());
        if (std::strcmp(args.Arg(0), "tp_swallow") == 0)
            return PLUGIN_STOP;
        if (std::strcmp(args.Arg(0), "tp_queue") == 0)
        {
            // Queued from a callback outside command processing: runs with the next frame.
            char line[256];
            std::snprintf(line, sizeof(line), "%s\n", args.ArgS());
            g_engine->ServerCommand(line);
            Msg("cb: ClientCommand tp_queue returned\n");
            return PLUGIN_STOP;
        }
        if (std::strcmp(args.Arg(0), "tp_queue_exec") == 0)
        {
            char line[256];
            std::snprintf(line, sizeof(line), "%s\n", args.ArgS());
            g_engine->ServerCommand(line);
            g_engine->ServerExecute();
            Msg("cb: ClientCommand tp_queue_exec returned\n");
            return PLUGIN_STOP;
        }
        if (std::strcmp(args.Arg(0), "tp_kickme") == 0)
        {
            // Kick the issuing client and run the buffer now: the engine disconnects him before
            // ServerExecute returns.
            char line[128];
            std::snprintf(line, sizeof(line), "kickid %d \"kicked from ClientCommand\"\n",
                          g_engine->GetPlayerUserId(entity));
            g_engine->ServerCommand(line);
            g_engine->ServerExecute();
            Msg("cb: ClientCommand tp_kickme returned\n");
            return PLUGIN_STOP;
        }
        return PLUGIN_CONTINUE;
    }
    PLUGIN_RESULT NetworkIDValidated(const char* userName, const char* networkID) override
    {
        Msg("cb: NetworkIDValidated %s %s\n", userName, networkID);
        return PLUGIN_CONTINUE;
    }
    void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* player, EQueryCvarValueStatus status,
                                  const char* cvarName, const char* cvarValue) override
    {
        Msg("cb: OnQueryCvarValueFinished cookie=%d client=%d status=%d %s=%s frame=%d\n", cookie,
            IndexOf(player), static_cast<int>(status), cvarName, cvarValue, g_globals->framecount);
    }
    void OnEdictAllocated(edict_t* edict) override { Msg("cb: OnEdictAllocated %d\n", IndexOf(edict)); }
    void OnEdictFreed(const edict_t* edict) override { Msg("cb: OnEdictFreed %d\n", IndexOf(edict)); }

    void FireGameEvent(IGameEvent* event) override
    {
        Msg("event: %s userid=%d team=%d oldteam=%d disconnect=%d text=%s address=%s port=%s\n",
            event->GetName(), event->GetInt("userid", 0), event->GetInt("team", -1),
            event->GetInt("oldteam", -1), event->GetInt("disconnect", -1), event->GetString("text", ""),
            event->GetString("address", ""), event->GetString("port", ""));
    }

    int CommandClient() const { return m_commandClient; }

private:
    int m_simulatedFrames = 0;
    int m_idleFrames = 0;
    int m_commandClient = -1;
};

TestPlugin g_plugin;

// A filter over an explicit list of indices, kept exactly as given (duplicates, strangers and all).
class ListFilter : public IRecipientFilter
{
public:
    bool IsReliable() const override { return false; }
    bool IsInitMessage() const override { return false; }
    int GetRecipientCount() const override { return m_count; }
    int GetRecipientIndex(int slot) const override
    {
        return slot >= 0 && slot < m_count ? m_indices[slot] : -1;
    }
    void Add(int index)
    {
        if (m_count < 64)
            m_indices[m_count++] = index;
    }

private:
    int m_indices[64] = {};
    int m_count = 0;
};

// tp_msg <type> <text> <index>...: one user message of the given kind to the listed indices.
void SendMessageCommand(const CCommand& args)
{
    if (args.ArgC() < 4)
        return;
    ListFilter filter;
    for (int i = 3; i < args.ArgC(); ++i)
        filter.Add(std::atoi(args.Arg(i)));
    const char* type = args.Arg(1);
    const char* text = args.Arg(2);
    if (std::strcmp(type, "chat") == 0)
    {
        bf_write* msg = g_engine->UserMessageBegin(&filter, 3);
        msg->WriteByte(0);
        msg->WriteString(text);
        msg->WriteByte(0);
    }
    else if (std::strcmp(type, "center") == 0)
    {
        bf_write* msg = g_engine->UserMessageBegin(&filter, 5);
        msg->WriteByte(4);
        msg->WriteString(text);
    }
    else if (std::strcmp(type, "hint") == 0)
    {
        bf_write* msg = g_engine->UserMessageBegin(&filter, 22);
        msg->WriteByte(1);
        msg->WriteString(text);
    }
    else if (std::strcmp(type, "menu") == 0 || std::strcmp(type, "menu2") == 0)
    {
        // menu2 sends the text in two parts, the first flagged "more to come".
        bool twoParts = std::strcmp(type, "menu2") == 0;
        bf_write* msg = g_engine->UserMessageBegin(&filter, 10);
        msg->WriteShort(-1);
        msg->WriteChar(6);
        msg->WriteByte(twoParts ? 1 : 0);
        msg->WriteString(twoParts ? "part one, " : text);
        if (twoParts)
        {
            g_engine->MessageEnd();
            msg = g_engine->UserMessageBegin(&filter, 10);
            msg->WriteShort(-1);
            msg->WriteChar(6);
            msg->WriteByte(0);
            msg->WriteString(text);
        }
    }
    else if (std::strcmp(type, "short") == 0)
    {
        // A SayText without its closing byte: the engine must not read past the payload.
        bf_write* msg = g_engine->UserMessageBegin(&filter, 3);
        msg->WriteByte(0);
    }
    else
        return;
    g_engine->MessageEnd();
}
ConCommand tp_msg("tp_msg", SendMessageCommand,
                  "tp_msg <chat|center|hint|menu|menu2|short> <text> <index>...");

// tp_print <index> <text>: ClientPrintf.
void PrintCommand(const CCommand& args)
{
    g_engine->ClientPrintf(g_engine->PEntityOfEntIndex(std::atoi(args.Arg(1))), args.Arg(2));
}
ConCommand tp_print("tp_print", PrintCommand, "tp_print <index> <text>");

// tp_query <index> <cvar>: starts a client variable query and reports the cookie and the frame.
void QueryCommand(const CCommand& args)
{
    edict_t* edict = g_engine->PEntityOfEntIndex(std::atoi(args.Arg(1)));
    int cookie = g_helpers->StartQueryCvarValue(edict, args.Arg(2));
    Msg("tp_query cookie=%d frame=%d\n", cookie, g_globals->framecount);
}
ConCommand tp_query("tp_query", QueryCommand, "tp_query <index> <cvar>");

// tp_whoami: which client slot the engine said issued this command.
void WhoAmICommand(const CCommand& args)
{
    Msg("tp_whoami %d\n", g_plugin.CommandClient());
}
ConCommand tp_whoami("tp_whoami", WhoAmICommand, "tp_whoami", FCVAR_GAMEDLL);

// A later registration of an engine command's name takes its place.
void ShadowEchoCommand(const CCommand& args)
{
    Msg("tp echo: %s\n", args.ArgS());
}
ConCommand tp_echo("echo", ShadowEchoCommand, "echo, as the test plugin does it");
} // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(TestPlugin, IServerPluginCallbacks, INTERFACEVERSION_ISERVERPLUGINCALLBACKS,
                                  g_plugin);
