#pragma once
// Everything the plugin says to players in game; the log (tsLog) comes with it.
#include "edict.h"
#include "messaging/ts_log.h"

// The game's user message numbers (Counter-Strike: Source).
#define USERMESSAGE_SAY 3
#define USERMESSAGE_CENTER_CSS 5
#define USERMESSAGE_SHOWMENU 10
#define USERMESSAGE_HINT 22

// Chat lines, hint boxes, centre texts and menus. The text is sent unchanged; every operation does nothing
// while the engine interfaces are missing. Bots and SourceTV never receive anything.
class Messaging
{
public:
    static void SendAllMessage(const char* text);
    static void SendSingleMessage(edict_t* player, const char* text);
    // Every human player on the same team as the given one, himself included.
    static void SendTeamMessage(edict_t* player, const char* text);
    static void SendAllHintMessage(const char* text);
    static void SendSingleHintMessage(edict_t* player, const char* text);
    static void SendAllCenteredMessage(const char* text);
    static void SendSingleCenteredMessage(edict_t* player, const char* text);
    // The game's menu box, shown for displaySeconds; every key closes it.
    static void SendAllMenu(int displaySeconds, const char* text);
    static void SendSingleMenu(edict_t* player, int displaySeconds, const char* text);
    // A chat line to the SourceTV client, so that it lands in the demo being recorded; nothing when the
    // entity is not SourceTV. (SendSingleMessage leaves SourceTV out with the bots.)
    static void SendSourceTVMessage(edict_t* sourceTV, const char* text);
    // A report line into the player's console; with no player, onto the server console (which is also
    // what an rcon client gets back for the command he ran).
    static void PrintTo(edict_t* player, const char* text);
};
