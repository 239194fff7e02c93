#pragma once
// Decoding the game's user messages into what a player sees.
#include "types.h"

#include <string>

namespace sim
{

// The game's user message ids the server decodes.
enum UserMessageId
{
    USERMSG_SAYTEXT = 3,   // byte sender, string text, byte chat flag
    USERMSG_TEXTMSG = 5,   // byte destination, string text, then up to four parameter strings
    USERMSG_SHOWMENU = 10, // short valid keys, char display time, byte more to come, string text
    USERMSG_HINTTEXT = 22, // byte, string text
};

// TextMsg destinations.
enum TextMsgDest
{
    HUD_PRINTNOTIFY = 1,
    HUD_PRINTCONSOLE = 2,
    HUD_PRINTTALK = 3,
    HUD_PRINTCENTER = 4,
};

struct DecodedMessage
{
    bool valid = false; // false: unknown id or a payload too short for its fields
    MessageKind kind = MessageKind::CHAT;
    std::string text;
    bool menuContinues = false; // ShowMenu with more to come: the text is the first part
    int menuKeys = 0;           // ShowMenu valid-keys mask, as the signed 16-bit value sent
    int menuSeconds = 0;        // ShowMenu display time (signed 8-bit)
};

DecodedMessage DecodeUserMessage(int type, const unsigned char* data, int length);

// Text with bytes below 0x20 written as \xNN, line ends too unless keepLineEnds.
std::string EscapeControlBytes(const std::string& text, bool keepLineEnds = true);

} // namespace sim
