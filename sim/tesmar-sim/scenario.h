#pragma once
// Scenario files for tesmar-sim: timed directives, one a line, that say who joins, talks, types, moves
// and what the server console runs. Parsing is separate from running so that a broken file is refused
// as a whole before the server starts.
#include "engine/types.h"

#include <istream>
#include <string>
#include <vector>

namespace simcli
{

enum class DirectiveType
{
    JOIN,     // join NAME [steam=...] [team=N] [validate=SECONDS] [address=IP:PORT]
    BOT,      // bot NAME [team=N]
    LEAVE,    // leave NAME [reason...]
    SAY,      // say NAME text...
    SAY_TEAM, // say_team NAME text...
    CMD,      // cmd NAME console line...
    CVAR,     // cvar NAME variable value
    QUERY,    // query NAME variable value[=TEXT]|notfound|notacvar|protected|never
    TEAM,     // team NAME N
    KILL,     // kill NAME [by ATTACKER]
    MOVE,     // move NAME [rate=N] [buttons=a,b] [angles=p,y,r] [speed=N] [velocity=x,y,z] [maxspeed=N]
    STOP,     // stop NAME
    CONSOLE,  // console line...
    PLANT,    // plant x,y,z
    WALL,     // wall x,y,z x,y,z
    TELEPORT, // teleport NAME x,y,z
    USE,      // use NAME
    CASH,     // cash NAME N
    GIVE,     // give NAME weapon_class
    MUTE,     // mute NAME OTHER
    UNMUTE,   // unmute NAME OTHER
    VOICE,    // voice
};

// What a "move" directive asks of a client's user commands.
struct MoveSpec
{
    double commandsPerSecond = 0.0; // 0: one command per tick
    int buttons = 0;
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float speed = 0.0f; // along the view's yaw, unless a velocity is given
    bool hasVelocity = false;
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float maxSpeed = 250.0f;
};

struct Directive
{
    double time = 0.0;  // absolute game time in seconds
    int line = 0;       // line number in the file, for messages while running
    std::string source; // the directive as written, without its "at T"
    DirectiveType type = DirectiveType::CONSOLE;
    std::string player; // the player named by the directive (join, say, ...)
    std::string text;   // chat text, console line, leave reason, attacker of kill
    std::string var;    // cvar and query: the client variable
    std::string value;  // cvar: its new value
    sim::QueryAnswer answer;
    bool answerKeepsValue = true; // query ... value: answer with whatever the variable holds then
    int team = 0;
    std::string steamId;
    sim::Validation validation = sim::Validation::AFTER_DELAY;
    double validateAfter = 0.5;
    std::string address;
    int ping = 0; // join: milliseconds status shows
    int loss = 0; // join: percent status shows
    MoveSpec move;
    float origin[3] = {0.0f, 0.0f, 0.0f};
    float corner[3] = {0.0f, 0.0f, 0.0f}; // wall: the opposite corner
    int amount = 0;                       // cash
};

struct Scenario
{
    std::vector<Directive> directives; // in the order of their times
};

// Parses a whole scenario. On failure returns false with "<source>:<line>: <what is wrong>" in error.
bool ParseScenario(std::istream& in, const std::string& source, Scenario& out, std::string& error);
bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error);

} // namespace simcli
