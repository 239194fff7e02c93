#include "protect/EngineCommandGuards.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "services/KickQueue.h"
#include "services/EventLog.h"
#include "services/PluginSettings.h"
#include "services/PluginState.h"
#include "services/SvTagsAccessor.h"
#include "eiface.h"
#include "icvar.h"
#include "messaging/Messaging.h"
#include "tier0/platform.h"

namespace
{
// Names an alias may not take: an alias runs in place of the command or variable it shadows, so one of
// these would let a configuration file or a client quietly replace a security setting or admin command.
// Every setting of the plugin's own is refused as well (services/PluginSettings).
const char* const PROTECTED_ALIAS_NAMES[] = {
    "kickid",
    "banid",
    "changelevel",
    "log",
    "map",
    "exec",
    "sv_allow_wait_command",
    "sv_allow_color_correction",
    "sv_allow_voice_from_file",
    "sv_cheats",
    "sv_pure",
    "sv_pure_kick_clients",
    "mp_restartgame",
    "mp_startmoney",
    "phys_timescale",
    "sv_consistency",
    "sv_client_predict",
    "sv_client_cmdrate_difference",
    "sv_client_min_interp_ratio",
    "sv_client_max_interp_ratio",
    "sv_minrate",
    "sv_maxrate",
    "sv_mincmdrate",
    "sv_maxcmdrate",
    "sv_minupdaterate",
    "sv_nostats",
    "sv_nonemesis",
    "sv_nomvp",
    "sv_disablefreezecam",
    "mp_round_restart_delay",
    "status",
    "password",
    "rcon_password",
    "sv_password",
    "tv_delay",
    "tv_enable",
    "tv_record",
    "tv_stoprecord",
    "tv_password",
    "quit",
};

// Entity classes that run server or client console commands, or fire them on a timer.
const char* const BLOCKED_ENTITY_CLASSES[] = {"point_servercommand", "point_clientcommand", "logic_timer"};

const int PURE_COMMAND_LENGTH = 32;
const int PURE_NOTICE_LENGTH = 256;

template <size_t N> bool InList(const char* const (&list)[N], const char* name)
{
    for (const char* entry : list)
    {
        if (strcasecmp(entry, name) == 0)
            return true;
    }
    return false;
}

// The level an "sv_pure" invocation sets, read as the engine reads it (the number the first argument
// starts with, further arguments ignored); -1 when it sets none of 0, 1 and 2. Reading only an exact "0"
// would let "sv_pure 00" or "sv_pure 0 x" lower the level past the refusal below.
int PureLevelOf(const CCommand& command)
{
    if (command.ArgC() < 2)
        return -1;
    const int level = std::atoi(command.Arg(1));
    return level >= 0 && level <= 2 ? level : -1;
}
} // namespace

bool IsProtectedAliasName(const char* name)
{
    return name && (InList(PROTECTED_ALIAS_NAMES, name) || FindPluginSetting(name));
}

void CServerCommandHook::Init()
{
    m_pUnderlying = nullptr;
    if (CvarIface)
    {
        for (ConCommandBase* entry = CvarIface->GetCommands(); entry; entry = entry->GetNext())
        {
            if (entry != this && entry->IsCommand() && std::strcmp(entry->GetName(), GetName()) == 0)
            {
                m_pUnderlying = static_cast<ConCommand*>(entry);
                break;
            }
        }
    }
    if (m_pUnderlying)
        Msg("[Tesmar] Hooked Server ConCommand '%s'\n", GetName());
    else
        tsLog(true, "[Tesmar] WARNING: Could not hook Server ConCommand '%s'\n", GetName());
    ConCommand::Init();
}

void CServerCommandHook::PassOn(const CCommand& command)
{
    if (m_pUnderlying)
        m_pUnderlying->Dispatch(command);
}

CAliasHook::CAliasHook() : CServerCommandHook("alias", "Alias a command. [Tesmar]", 0) {}

void CAliasHook::Dispatch(const CCommand& command)
{
    if (command.ArgC() >= 2 && IsProtectedAliasName(command.Arg(1)))
    {
        Msg("[Tesmar] Secure warning: Alias could not be applied\n");
        if (EngineCommandGuards* hooks = ConsoleTarget<EngineCommandGuards>::Get())
            hooks->LogRefusal(protection::ALIAS, command);
        return;
    }
    PassOn(command);
}

CPureHook::CPureHook() : CServerCommandHook("sv_pure", "Show user data. [Tesmar]", 0) {}

void CPureHook::Dispatch(const CCommand& command)
{
    if (EngineCommandGuards* hooks = ConsoleTarget<EngineCommandGuards>::Get())
        hooks->PureDispatch(*this, command);
    else
        PassOn(command);
}

void EngineCommandGuards::LogRefusal(const char* protection, const CCommand& command,
                                     const LogProperties& details)
{
    LogProperties properties{{"protection", protection}, {"command", command.GetCommandString()}};
    properties.insert(properties.end(), details.begin(), details.end());
    m_events.CommandEvent("refused_command", properties);
}

bool EngineCommandGuards::ClientCommandWhileActive() const
{
    return m_state.IsActive() && m_state.GetCommandIndex() >= 0;
}

void EngineCommandGuards::PureDispatch(CPureHook& hook, const CCommand& command)
{
    const int oldLevel = m_state.GetPure();
    const int newLevel = PureLevelOf(command);
    if (newLevel < 0 || newLevel == oldLevel)
    {
        hook.PassOn(command);
        return;
    }
    m_state.SetPure(newLevel);
    if (!m_state.IsActive())
    {
        hook.PassOn(command);
        return;
    }

    if (newLevel == 0)
    {
        // Lowering to no consistency checking is refused: the old level is put back at once and the
        // "sv_pure 0" itself never reaches the engine, so the level players are told of is the real one.
        char restore[PURE_COMMAND_LENGTH];
        std::snprintf(restore, sizeof(restore), "sv_pure %i\n", oldLevel);
        m_state.SetPure(oldLevel);
        if (engine)
        {
            engine->ServerCommand(restore);
            engine->ServerExecute();
        }
        char notice[PURE_NOTICE_LENGTH];
        std::snprintf(notice, sizeof(notice), "\x03Tesmar:\x04 sv_pure forced to %i\n", oldLevel);
        Messaging::SendAllMessage(notice);
        tsLog(false, "%s", notice);
        LogRefusal(protection::SV_PURE, command, {{"forced", std::to_string(oldLevel)}});
        return;
    }

    m_tags.RemoveTag(newLevel == 1 ? TAG_SVPURE2 : TAG_SVPURE1);
    m_tags.AddTag(newLevel == 1 ? TAG_SVPURE1 : TAG_SVPURE2);
    // Set before any player could connect (a configuration at start-up, the level's own activation, the
    // first level of a reload some other command began): the level applies to everyone without a reload.
    if (!m_state.IsLevelStarted())
    {
        hook.PassOn(command);
        return;
    }
    Messaging::SendAllMessage("\x03Tesmar:\x04 sv_pure changed, Removing all players\n");
    tsLog(false, "Tesmar: sv_pure change, Removing all players\n");
    m_kicks.KickAllPlayers("sv_pure changed, retry your connection to the server", true, "sv_pure");
    hook.PassOn(command);
}

CEntCreateHook::CEntCreateHook()
    : CServerCommandHook("ent_create",
                         "Creates an entity of the given type where the player is looking. (Tesmar)",
                         FCVAR_CHEAT)
{
}

void CEntCreateHook::Dispatch(const CCommand& command)
{
    EngineCommandGuards* hooks = ConsoleTarget<EngineCommandGuards>::Get();
    if (hooks && hooks->ClientCommandWhileActive() && command.ArgC() >= 2 &&
        InList(BLOCKED_ENTITY_CLASSES, command.Arg(1)))
    {
        hooks->LogRefusal(protection::ENT_CREATE, command);
        return;
    }
    PassOn(command);
}

CEntFireHook::CEntFireHook()
    : CServerCommandHook("ent_fire", "Usage:\nent_fire <target> [action] [value] [delay] (Tesmar)",
                         FCVAR_CHEAT)
{
}

void CEntFireHook::Dispatch(const CCommand& command)
{
    EngineCommandGuards* hooks = ConsoleTarget<EngineCommandGuards>::Get();
    if (hooks && hooks->ClientCommandWhileActive())
    {
        hooks->LogRefusal(protection::ENT_FIRE, command);
        return;
    }
    PassOn(command);
}

// One of each for the plugin's life; ConVar_Register hands them to the engine with the other commands.
static CAliasHook s_aliasHook;
static CPureHook s_pureHook;
static CEntCreateHook s_entCreateHook;
static CEntFireHook s_entFireHook;
