// Names and client settings used against other players or the server: control characters in a name
// (chat colour codes, the bell, line breaks that forge extra lines in chat and in the log), an empty
// name, and a command rate written with a leading plus sign.
#include <cstdio>
#include <cstring>
#include <string>

#include "protect/PlayerNameCheck.h"

#include "eiface.h"
#include "services/EventLog.h"
#include "services/KickQueue.h"
#include "services/PlayerQueries.h"
#include "services/PluginCommon.h"
#include "util/TextUtils.h"

namespace
{
// Removed from names in this order.
const char* const badList[] = {
    "\x07", // bell
    "\x01", // chat colour: default
    "\x03", // chat colour: team
    "\x04", // chat colour: green
    "\n",   // a line break in a name starts a forged line in the log and in other players' chat
    "\r",
};

const char ILLEGAL_NAME_REASON[] = "Tesmar - Illegal character in player name";
const char EMPTY_NAME_REASON[] = "Tesmar - Name Exploit";
const char ILLEGAL_CMDRATE_REASON[] = "Tesmar - Illegal character in cl_cmdrate";
} // namespace

bool PlayerNameCheck::FixPlayerName(char* name)
{
    if (!name)
        return false;
    const std::string original(name);
    std::string cleaned = original;
    for (const char* bad : badList)
        cleaned = TextUtils::replaceStr(cleaned, bad, "");
    if (cleaned == original)
        return false;
    // The cleaned name is never longer than the given one, so it fits where that one was.
    const size_t room =
        original.size() + 1 < MAX_PLAYERNAME_LENGTH ? original.size() + 1 : MAX_PLAYERNAME_LENGTH;
    std::snprintf(name, room, "%s", cleaned.c_str());
    return true;
}

PLUGIN_RESULT PlayerNameCheck::CheckConnectingName(bool* bAllowConnect, const char* name, char* reject,
                                                   int maxrejectlen)
{
    const std::string original = name ? name : "";
    // The engine hands the name in its own writable buffer and keeps what it finds there afterwards.
    if (!FixPlayerName(const_cast<char*>(name)))
        return PLUGIN_CONTINUE;
    m_events.ServerEvent("refused_connect", {{"protection", protection::NAME}, {"name", original}});
    if (bAllowConnect)
        *bAllowConnect = false;
    if (reject && maxrejectlen > 0)
        std::snprintf(reject, static_cast<size_t>(maxrejectlen), "%s", ILLEGAL_NAME_REASON);
    return PLUGIN_STOP;
}

void PlayerNameCheck::CheckPlayerSettings(edict_t* entity)
{
    if (!engine || !m_players.IsPlayerAndConnected(entity))
        return;
    // Checked on a copy: the engine's own storage of the client's variable is not ours to write.
    std::string nameCopy = ClientName(entity);
    if (nameCopy.empty())
        m_kicks.Kick(entity, EMPTY_NAME_REASON, {"protection", protection::NAME});
    else if (FixPlayerName(&nameCopy[0]))
        m_kicks.Kick(entity, ILLEGAL_NAME_REASON, {"protection", protection::NAME});

    const char* cmdRate = engine->GetClientConVarValue(engine->IndexOfEdict(entity), "cl_cmdrate");
    if (cmdRate && cmdRate[0] == '+')
        m_kicks.Kick(entity, ILLEGAL_CMDRATE_REASON, {"protection", protection::CMDRATE},
                     {{"cvar", "cl_cmdrate"}, {"value", cmdRate}});
}
