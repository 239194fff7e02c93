#pragma once
// The engine and game interfaces the plugin acquires at load, shared by every subsystem. They are set by
// the plugin object's Load (null before it and after a refusal at an earlier step); this header is what
// lets messaging reach the engine without depending on the plugin object.
#include "edict.h"

class IVEngineServer;
class ICvar;
class IFileSystem;
class IServerGameDLL;
class IServerPluginHelpers;
class IPlayerInfoManager;
class IPlayerInfo;
class IGameEventManager2;
class IUniformRandomStream;
class IGameMovement;
class IServerGameEnts;
class IEngineTrace;
class IServerGameClients;
class IVoiceServer;

// Hidden as they are declared, not only where they are defined: code in other files then reaches them
// directly instead of through the global offset table.
#pragma GCC visibility push(hidden)
extern IVEngineServer* engine;
extern ICvar* CvarIface;
extern IFileSystem* filesystem;
extern IServerGameDLL* serverdll;
extern IServerPluginHelpers* helpers;
extern IPlayerInfoManager* playerinfomanager;
extern IGameEventManager2* gameeventmanager;
extern IUniformRandomStream* randomStr;
extern IGameMovement* gameMovement;
extern IServerGameEnts* gameEnts;
extern IEngineTrace* enginetrace;
extern IServerGameClients* servergameclients;
extern IVoiceServer* voiceserver;
extern CGlobalVars* gpGlobals;

// The player info of a slot that holds a live entity, or null (no interfaces, null or free edict).
IPlayerInfo* GetLivePlayerInfo(edict_t* entity);
// A human player: a live entity whose player info reports a player that is neither a bot nor SourceTV.
bool IsHumanClient(edict_t* entity);
#pragma GCC visibility pop
