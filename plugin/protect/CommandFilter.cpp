#include "protect/CommandFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "services/EventLog.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "hook/hook.h"
#include "icvar.h"
#include "messaging/Messaging.h"
#include "tier0/platform.h"

static void onTSCrashBlockChange(IConVar* var, const char* oldValue, float oldFloat);

ConVar ts_crashblock("ts_crashblock", "1", 0, "Protect the server from several known crash exploits", true,
                     0.0f, true, 1.0f, onTSCrashBlockChange);
ConVar
    ts_antispam_max_cmds_per_sec("ts_antispam_max_cmds_per_sec", "5", 0,
                                 "Protect the server from lag induced by command spam (0=Disable / >0=Allow "
                                 "this many commands per second from a player)",
                                 true, 0.0f, false, 0.0f);

namespace
{
// Seconds of game time one rate window lasts.
const float ANTISPAM_WINDOW = 1.0f;
} // namespace

static void onTSCrashBlockChange(IConVar* var, const char* oldValue, float oldFloat)
{
    if (CommandFilter* crashBlock = ConsoleTarget<CommandFilter>::Get())
        crashBlock->OnCrashBlockChange(oldValue);
}

void CommandFilter::OnCrashBlockChange(const char* oldValue)
{
    if (IsSameConVarText(ts_crashblock, oldValue) || !m_state.IsActive())
        return;
    if (Configure(true))
        Msg("ts_crashblock changed now \"%s\"\n", ts_crashblock.GetString());
}

using DispatchHook = hook::Declare<&ConCommand::Dispatch>;

struct CommandFilter::DispatchHooks
{
    std::vector<hook::Handle<DispatchHook>> handles;
};

CommandFilter::CommandFilter(const PluginState& state, EventLog& events)
    : m_state(state), m_events(events), m_pHooks(std::make_unique<DispatchHooks>())
{
}

CommandFilter::~CommandFilter()
{
    Release();
}

bool CommandFilter::Configure(bool active)
{
    if (active && ts_crashblock.GetBool())
    {
        if (m_bConfigured)
            return false;
        HookConCommands(true);
        ProtectRcon(true);
        m_bConfigured = true;
        return true;
    }
    if (!m_bConfigured)
        return false;
    HookConCommands(false);
    ProtectRcon(false);
    m_bConfigured = false;
    return true;
}

void CommandFilter::Release()
{
    // The last resort of a library closed without Unload: the engine may be gone, so its registry is not
    // read.
    m_pHooks->handles.clear();
    ForgetRegistry();
    m_bCommandsHooked = false;
    m_bConfigured = false;
}

void CommandFilter::HookConCommands(bool hook)
{
    if (hook == m_bCommandsHooked || !CvarIface)
        return;
    if (hook)
    {
        ForgetRegistry();
        FollowRegistry(true);
        Msg("[Tesmar] Hooked ConCommands\n");
    }
    else
    {
        // The hooks of commands that left the registry go first, without their commands being touched.
        FollowRegistry(false);
        m_pHooks->handles.clear();
        ForgetRegistry();
        Msg("[Tesmar] Unhooked ConCommands\n");
    }
    m_bCommandsHooked = hook;
}

void CommandFilter::OnGameFrame()
{
    if (m_bCommandsHooked)
        FollowRegistry(true);
}

namespace
{
const void* VtableOf(const ConCommandBase* entry)
{
    const void* vtable;
    std::memcpy(&vtable, static_cast<const void*>(entry), sizeof vtable);
    return vtable;
}

// What a command's vtable holds for Dispatch: the hook's thunk while the command is guarded.
const void* DispatchEntryOf(const void* vtable)
{
    return static_cast<const void* const*>(vtable)[DispatchHook::Slot()];
}
} // namespace

void CommandFilter::ForgetRegistry()
{
    m_registered.clear();
    m_seen.clear();
    m_seenDispatch.clear();
}

bool CommandFilter::RegistryAsLastRead()
{
    if (m_seen.empty())
        return false;
    // The list ends with a null entry, which no entry of the registry matches: a longer registry stops there.
    const SeenEntry* seen = m_seen.data();
    for (const ConCommandBase* entry = CvarIface->GetCommands(); entry; entry = entry->GetNext(), ++seen)
    {
        if (seen->entry != entry || seen->vtable != VtableOf(entry))
            return false;
    }
    if (seen->entry != nullptr)
        return false;
    // One vtable a frame, in turn: a few frames at most for a change that needs an admin's reload.
    if (m_seenDispatch.empty())
        return true;
    if (m_nextDispatchCheck >= m_seenDispatch.size())
        m_nextDispatchCheck = 0;
    const SeenDispatch& dispatch = m_seenDispatch[m_nextDispatchCheck++];
    return DispatchEntryOf(dispatch.vtable) == dispatch.entry;
}

bool CommandFilter::ReadRegistry()
{
    if (RegistryAsLastRead())
        return false;
    m_seen.clear();
    m_seenDispatch.clear();
    m_registered.clear();
    for (ConCommandBase* entry = CvarIface->GetCommands(); entry; entry = entry->GetNext())
    {
        const void* vtable = VtableOf(entry);
        m_seen.push_back(SeenEntry{entry, vtable});
        if (!entry->IsCommand())
            continue;
        m_registered.push_back(static_cast<ConCommand*>(entry));
        if (std::none_of(m_seenDispatch.begin(), m_seenDispatch.end(),
                         [vtable](const SeenDispatch& seen) { return seen.vtable == vtable; }))
            m_seenDispatch.push_back(SeenDispatch{vtable, DispatchEntryOf(vtable)});
    }
    m_seen.push_back(SeenEntry{nullptr, nullptr});
    return true;
}

void CommandFilter::RememberDispatchEntries()
{
    for (SeenDispatch& seen : m_seenDispatch)
        seen.entry = DispatchEntryOf(seen.vtable);
}

void CommandFilter::FollowRegistry(bool hookNewcomers)
{
    if (!CvarIface || !ReadRegistry())
        return;
    m_sorted.assign(m_registered.begin(), m_registered.end());
    std::sort(m_sorted.begin(), m_sorted.end());
    std::vector<hook::Handle<DispatchHook>>& handles = m_pHooks->handles;

    // Only the address of a command that left is compared: its memory may be gone. A command still there
    // whose hook calls no longer reach came back with its library: hooked again below.
    size_t kept = 0;
    for (size_t i = 0; i < handles.size(); ++i)
    {
        ConCommand* command = handles[i].GetObject();
        if (!std::binary_search(m_sorted.begin(), m_sorted.end(), command) ||
            DispatchHook::IsBypassed(command))
        {
            handles[i].Remove();
            continue;
        }
        if (kept != i)
            handles[kept] = std::move(handles[i]);
        ++kept;
    }
    handles.resize(kept);
    if (!hookNewcomers)
        return;

    // Both lists are ordered by address: one pass finds the commands without a hook.
    const size_t hooked = handles.size();
    size_t next = 0;
    for (ConCommand* command : m_sorted)
    {
        while (next < hooked && handles[next].GetObject() < command)
            ++next;
        if (next == hooked || handles[next].GetObject() != command)
            HookCommand(command);
    }
    if (handles.size() != hooked)
    {
        std::sort(handles.begin(), handles.end(),
                  [](const hook::Handle<DispatchHook>& a, const hook::Handle<DispatchHook>& b)
                  { return a.GetObject() < b.GetObject(); });
    }
    RememberDispatchEntries();
}

void CommandFilter::HookCommand(ConCommand* command)
{
    hook::Handle<DispatchHook> handle;
    if (handle.Add(command, hook::PRE, this, &CommandFilter::OnConCommandDispatch))
        m_pHooks->handles.push_back(std::move(handle));
    else
        tsLog(true, "[Tesmar] Unable to guard ConCommand \"%s\": %s\n", command->GetName(),
              hook::GetLastError());
}

void CommandFilter::ProtectRcon(bool protect)
{
    if (!CvarIface)
        return;
    if (!m_pRconMinFailures)
        m_pRconMinFailures = CvarIface->FindVar("sv_rcon_minfailures");
    if (!m_pRconMaxFailures)
        m_pRconMaxFailures = CvarIface->FindVar("sv_rcon_maxfailures");
    if (!m_pRconMinFailureTime)
        m_pRconMinFailureTime = CvarIface->FindVar("sv_rcon_minfailuretime");
    if (!m_pRconMinFailures || !m_pRconMaxFailures || !m_pRconMinFailureTime)
    {
        tsLog(true,
              "[Tesmar] Unable to protect RCON from crash attempts, one or more required cvars not found\n");
        return;
    }
    // Raising the limits would leave the rcon password open to unlimited guessing: the engine's failure
    // ban is what stops that, so it keeps its limits whether the protection is on or off.
    (void)protect;
}

CommandFilter::PlayerRecord* CommandFilter::RecordOf(edict_t* player)
{
    if (!player || !engine)
        return nullptr;
    const int index = engine->IndexOfEdict(player);
    if (index < 1 || index > MAX_PLAYERS)
        return nullptr;
    return &m_players[index - 1];
}

void CommandFilter::OnClientPutInServer(edict_t* player)
{
    if (PlayerRecord* record = RecordOf(player))
        record->inGame = true;
}

void CommandFilter::OnClientDisconnect(edict_t* player)
{
    if (PlayerRecord* record = RecordOf(player))
        *record = PlayerRecord();
}

bool CommandFilter::IsPEntityInGame(edict_t* player)
{
    if (!player || player->IsFree())
        return false;
    PlayerRecord* record = RecordOf(player);
    return record && record->inGame;
}

bool CommandFilter::AllowCommand()
{
    // Commands run before the first frame come from the command line and configuration files.
    if (!gpGlobals || !engine || gpGlobals->framecount == 0)
        return true;
    const int client = m_state.GetCommandIndex();
    if (client < 0)
        return true;
    edict_t* player = engine->PEntityOfEntIndex(client + 1);
    if (!IsPEntityInGame(player))
        return false;
    const int limit = ts_antispam_max_cmds_per_sec.GetInt();
    if (limit <= 0)
        return true;
    // In game, so the player's slot is in range: his record needs no second question to the engine.
    PlayerRecord& record = m_players[client];
    const float now = gpGlobals->curtime;
    // A window that starts in the future belongs to a game clock that has since started over (a new
    // level): it must not hold the player's commands until the clock catches up.
    if (record.windowStart > now - ANTISPAM_WINDOW && record.windowStart <= now)
    {
        ++record.commandCount;
    }
    else
    {
        record.windowStart = now;
        record.commandCount = 1;
    }
    if (record.commandCount > limit)
    {
        if (record.commandCount == limit + 1)
            m_events.PlayerEvent(player, "blocked_commands", {{"protection", protection::ANTISPAM}});
        engine->ClientPrintf(player, "[Tesmar] Command blocked due to anti-spam settings\n");
        return false;
    }
    return true;
}

void CommandFilter::OnConCommandDispatch(const CCommand& command)
{
    hook::SetResult(AllowCommand() ? MRES_IGNORED : MRES_SUPERCEDE);
}
