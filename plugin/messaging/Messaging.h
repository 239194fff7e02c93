#pragma once
// The plugin's own log file and everything it says to players in game.
#include "edict.h"
#include "filesystem.h"

// Where a notice goes; the flags combine.
#define LOGFLAGS_NONE 0
#define LOGFLAGS_MSG 1
#define LOGFLAGS_SERVER 2
#define LOGFLAGS_TSLOG 4
#define LOGFLAGS_ALL 7

// A log file this large or larger is moved aside before the next line.
#define MAX_LOG_SIZE 409600

// The game's user message numbers (Counter-Strike: Source).
#define USERMESSAGE_SAY 3
#define USERMESSAGE_CENTER_CSS 5
#define USERMESSAGE_SHOWMENU 10
#define USERMESSAGE_HINT 22

// Formats a message (cut to 1022 characters), prints it to the console when echo is set, and appends
// it with a "[DD/MM/YY-HH:MM] " prefix to ts_logs/tesmar.log beside the library. A line that cannot be
// written reaches the console instead, never both twice. Adds no line end.
void tsLog(bool echo, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens the current log for appending, creating the directory and moving a full log aside first.
// The caller writes and closes the handle; null when it cannot be opened.
FileHandle_t openLog();

// Chat lines, hint boxes and centre texts. The text is sent unchanged; every operation does nothing
// while the engine interfaces are missing. Bots and SourceTV never receive anything.
namespace Messaging
{
void SendAllMessage(const char* text);
void SendSingleMessage(edict_t* player, const char* text);
// Every human player on the same team as the given one, himself included.
void SendTeamMessage(edict_t* player, const char* text);
void SendAllHintMessage(const char* text);
void SendSingleHintMessage(edict_t* player, const char* text);
void SendAllCenteredMessage(const char* text);
void SendSingleCenteredMessage(edict_t* player, const char* text);
// A chat line to the SourceTV client, so that it lands in the demo being recorded; nothing when the entity
// is not SourceTV. (SendSingleMessage leaves SourceTV out with the bots.)
void SendSourceTVMessage(edict_t* sourceTV, const char* text);
} // namespace Messaging
