#pragma once
// The checks of a player's name and client settings while the plugin is active: a name with a character
// used against other players or the log is refused at connect and kicked later, as are an empty name and a
// cl_cmdrate written with a leading plus sign.
#include "services/Feature.h"
#include "edict.h"
#include "iserverplugin.h"

class EventLog;
class KickQueue;
class PlayerQueries;

class PlayerNameCheck : public IFeature
{
public:
    PLUGIN_RESULT ClientConnect(bool* allow, const char* name, char* reject, int maxrejectlen) override
    {
        return CheckConnectingName(allow, name, reject, maxrejectlen);
    }
    void ClientSettingsChanged(edict_t* player) override { CheckPlayerSettings(player); }
    PlayerNameCheck(const PlayerQueries& players, KickQueue& kicks, EventLog& events)
        : m_players(players), m_kicks(kicks), m_events(events)
    {
    }

    // True when the name held a forbidden character; the cleaned name is then written over it.
    static bool FixPlayerName(char* name);
    // ClientConnect's check: refuses a name with a forbidden character.
    PLUGIN_RESULT CheckConnectingName(bool* bAllowConnect, const char* name, char* reject, int maxrejectlen);
    // ClientSettingsChanged's checks: kicks for an empty or illegal name and a cl_cmdrate starting with '+'.
    void CheckPlayerSettings(edict_t* entity);

private:
    const PlayerQueries& m_players;
    KickQueue& m_kicks;
    EventLog& m_events;
};
