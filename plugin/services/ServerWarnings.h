#pragma once
// The configuration issues players are warned about, as one table of rules: whether a rule is critical,
// when it holds, the line ts_warnings prints for it, and the chat line (if any) that announces it at a
// round start in war mode. ts_warnings, the greeting of a joining player and the round start all read the
// same rules, so a rule cannot be counted by one and missed by another.
#include "edict.h"

class PluginState;

class ServerWarnings
{
public:
    explicit ServerWarnings(const PluginState& state) : m_state(state) {}

    // True when a rule of that grade (critical, or a notice) holds.
    bool Exist(bool critical) const;
    // The ts_warnings report: the holding rules by grade, or that there are none (null: the console).
    void PrintTo(edict_t* entity) const;
    // A joining player's warning: a chat line by grade, the report in his console and a menu.
    void ShowTo(edict_t* entity) const;
    // The round start's chat lines of the holding rules that have one.
    void AnnounceAtRoundStart() const;

    // False when the server runs without VAC (-insecure on the command line).
    static bool IsSecureServer();

private:
    const PluginState& m_state;
};
