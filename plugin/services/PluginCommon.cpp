/*
 * Defines the shared globals: the game type, which starts as CSS, and the server variable
 * pointers, which stay null until something sets them. Small helpers over the engine interfaces
 * sit beside them: Steam ID trimming, client names, the join announcement, console-command lookup,
 * variable text comparison and tick-rate conversion.
 */
#include "services/PluginCommon.h"

#include <cstdio>
#include <strings.h>

#include "eiface.h"
#include "icvar.h"
#include "messaging/Messaging.h"
#include "tier1/convar.h"

GameType currentGame = GAMETYPE_CSS;

ConVar* cvar_sv_client_predict = nullptr;
ConVar* cvar_sv_client_cmdrate_difference = nullptr;
ConVar* cvar_sv_client_min_interp_ratio = nullptr;
ConVar* cvar_sv_client_max_interp_ratio = nullptr;
ConVar* cvar_sv_lan = nullptr;
ConVar* cvar_sv_cheats = nullptr;
ConVar* cvar_sv_consistency = nullptr;
ConVar* cvar_sv_pure_kick_clients = nullptr;
ConVar* cvar_sv_pausable = nullptr;
ConVar* cvar_tv_delay = nullptr;
ConVar* cvar_mp_startmoney = nullptr;
ConVar* cvar_sv_minrate = nullptr;
ConVar* cvar_sv_maxrate = nullptr;
ConVar* cvar_sv_mincmdrate = nullptr;
ConVar* cvar_sv_maxcmdrate = nullptr;
ConVar* cvar_sv_minupdaterate = nullptr;
ConVar* cvar_sv_maxupdaterate = nullptr;

void TrimSteamID(std::string& steamId)
{
    // Example: "STEAM_0:1:234" becomes "0:1:234". The first six characters are dropped whatever
    // they are.
    steamId = steamId.size() > 6 ? steamId.substr(6) : std::string();
}

std::string ShortSteamId(edict_t* entity)
{
    // The engine pointer is not checked here, unlike in AnnouncePlayer, so callers need the engine
    // interface in place.
    const char* networkId = engine->GetPlayerNetworkIDString(entity);
    std::string steamId = networkId ? networkId : "";
    TrimSteamID(steamId);
    return steamId;
}

const char* ClientName(edict_t* entity)
{
    const char* name = engine->GetClientConVarValue(engine->IndexOfEdict(entity), "name");
    return name ? name : "";
}

void AnnouncePlayer(edict_t* entity)
{
    if (!engine || !entity || entity->IsFree())
        return;
    char text[TS_REPORT_LINE_LENGTH];
    // snprintf cuts the line at TS_REPORT_LINE_LENGTH - 1 characters when the name and ID are
    // long.
    std::snprintf(text, sizeof(text), "\x03Tesmar %s [\x04 %s - %s \x03]\n", TESMAR_VERSION,
                  ClientName(entity), ShortSteamId(entity).c_str());
    Messaging::SendAllMessage(text);
}

ConCommand* GetConCommand(const char* name)
{
    if (!CvarIface || !name)
        return nullptr;
    // Walks the engine's list of every registered command and variable. IsCommand skips variables,
    // so a variable of the same name never matches.
    for (ConCommandBase* entry = CvarIface->GetCommands(); entry; entry = entry->GetNext())
    {
        if (entry->IsCommand() && entry->GetName() && strcasecmp(entry->GetName(), name) == 0)
            return static_cast<ConCommand*>(entry);
    }
    return nullptr;
}

bool IsSameConVarText(const ConVar& var, const char* oldValue)
{
    // A null old value compares as empty, so it matches only a variable whose text is empty.
    return strcasecmp(var.GetString(), oldValue ? oldValue : "") == 0;
}

int TicksPerSecond(float tickInterval)
{
    // Example: an interval of 0.015 gives 1/0.015, about 66.67, which is cut to 66. An interval of
    // 0 or less gives 0 instead of dividing by zero.
    return tickInterval > 0.0f ? static_cast<int>(1.0f / tickInterval) : 0;
}
