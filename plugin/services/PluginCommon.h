#pragma once
// What every part of the plugin shares: the engine interfaces acquired at load, the server variables
// looked up once, the game and status numbers, and the sizes of the fixed buffers.
#include <string>

#include "edict.h"
#include "engine/EngineInterfaces.h"

class ConCommand;
class ConVar;

// For change callbacks: true when the variable reads as its old text, letter case aside. The engine calls
// back on every set, and a set that leaves the text as it was must change nothing.
bool IsSameConVarText(const ConVar& var, const char* oldValue);

#define TESMAR_VERSION "4.5RC1"
#define TESMAR_DESCRIPTION "Tesmar Server Plugin [" TESMAR_VERSION "]"

#define MAX_PLAYERS 64
#define MAX_PLAYERNAME_LENGTH 32
#define MAX_REASON_LENGTH 200

// Fixed buffer sizes; texts are cut to these, never overflowed.
#define TS_REPORT_LINE_LENGTH 1024
#define TS_LIST_ROW_LENGTH 512
#define TS_MENU_TEXT_LENGTH 256
#define TS_CHAT_LINE_LENGTH 128

// The only server tick rate the plugin runs at (whole ticks per second).
#define TS_SUPPORTED_TICKRATE 66

enum GameType
{
    GAMETYPE_CSS = 0,
    GAMETYPE_DODS = 1,
    GAMETYPE_HL2DM = 2,
    GAMETYPE_TF2 = 3,
};

// A game type is the bit index of its mask; 0 stands for every game.
#define GAMEFLAGS_ALL 0
#define GAMEFLAGS_CSS (1 << GAMETYPE_CSS)
#define GAMEFLAGS_DODS (1 << GAMETYPE_DODS)
#define GAMEFLAGS_HL2DM (1 << GAMETYPE_HL2DM)
#define GAMEFLAGS_TF2 (1 << GAMETYPE_TF2)

enum TSState
{
    TS_STATE_ERROR = 0,
    TS_STATE_OK = 1,
    TS_STATE_UPDATE_FOUND = 2,
    TS_STATE_DOWNLOADING = 3,
    TS_STATE_UPDATE_READY = 4,
    TS_STATE_NO_MODULE_INFO = 5,
    TS_STATE_MODULE_CHECK_FAILED = 6,
    TS_STATE_SITE_UNREACHABLE = 7,
    TS_STATE_SERVER_MODIFIED = 8,
};

enum TeamIndex
{
    UNDEFINED_TEAM = 0,
    SPEC_TEAM = 1,
    T_TEAM = 2,
    CT_TEAM = 3,
    TEAM_ONE = T_TEAM,
    TEAM_TWO = CT_TEAM,
};

// Hidden where declared too, as in engine_globals.h.
#pragma GCC visibility push(hidden)
extern GameType currentGame;

extern ConVar* cvar_sv_client_predict;
extern ConVar* cvar_sv_client_cmdrate_difference;
extern ConVar* cvar_sv_client_min_interp_ratio;
extern ConVar* cvar_sv_client_max_interp_ratio;
extern ConVar* cvar_sv_lan;
extern ConVar* cvar_sv_cheats;
extern ConVar* cvar_sv_consistency;
extern ConVar* cvar_sv_pure_kick_clients;
extern ConVar* cvar_sv_pausable;
extern ConVar* cvar_tv_delay; // may stay null: a server without SourceTV has no tv_delay
extern ConVar* cvar_mp_startmoney;
extern ConVar* cvar_sv_minrate;
extern ConVar* cvar_sv_maxrate;
extern ConVar* cvar_sv_mincmdrate;
extern ConVar* cvar_sv_maxcmdrate;
extern ConVar* cvar_sv_minupdaterate;
extern ConVar* cvar_sv_maxupdaterate;
#pragma GCC visibility pop

// Drops the "STEAM_" prefix in place; six characters or fewer leave nothing.
void TrimSteamID(std::string& steamId);
// A client's Steam ID without the "STEAM_" prefix, as the reports and the league host show it; "" when the
// engine has none.
std::string ShortSteamId(edict_t* entity);
// A client's name as the engine knows it; "" when it has none.
const char* ClientName(edict_t* entity);
// Tells everybody in chat who the player is: the plugin's version, his name and short Steam ID.
void AnnouncePlayer(edict_t* entity);
// A registered console command (not a variable) by name, case-insensitive; null if none.
ConCommand* GetConCommand(const char* name);
// Whole ticks per second of a tick interval (cut, not rounded); 0 for an interval that is not positive.
int TicksPerSecond(float tickInterval);
