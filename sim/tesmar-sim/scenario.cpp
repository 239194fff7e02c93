// Scenario file parser: one directive a line, "at T" and "wait N" move the clock, "#" starts a comment
// line. Every error names the file and the line so that a long scenario is fixed without guessing.
#include "scenario.h"

#include "const.h"
#include "game/entities.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <strings.h>

namespace simcli
{

namespace
{

// One word of a directive line, with its quotes already removed.
struct Token
{
    std::string text;
    size_t start; // offset of the token in the line, for "the rest of the line"
};

// Splits on blanks; a double-quoted part is one token without its quotes (names with spaces). Inside
// quotes \" stands for a double quote and \\ for a backslash, so that any name can be written.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error)
{
    // Example: `say bob "hi there"` gives "say" at 0, "bob" at 4 and "hi there" at 8. A quote may
    // sit inside a word, so ab"c d"e is the single token "abc de".
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        // start is where the token begins, opening quote included, so that RestFrom can return the
        // raw text with its quotes.
        Token token{"", i};
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
        {
            if (line[i] == '"')
            {
                for (++i; i < line.size() && line[i] != '"'; ++i)
                {
                    // A backslash before any other character is kept as written, so "C:\dir" keeps
                    // its backslash.
                    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                        ++i;
                    token.text += line[i];
                }
                // Reaching the line end inside quotes is the only error that tokenizing reports.
                if (i >= line.size())
                {
                    error = "unterminated quote";
                    return false;
                }
                ++i;
            }
            else
                token.text += line[i++];
        }
        tokens.push_back(token);
    }
    return true;
}

std::string Trim(const std::string& text)
{
    // \r is trimmed as well, so files with CRLF line ends parse the same as others.
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Largest values a scenario may give; past them the conversions to the engine's float and integer
// types would overflow. A scenario clock of 10^7 s is four months of game time.
const double MAX_SCENARIO_SECONDS = 1e7;
const double MAX_COMMAND_RATE = 10000.0; // user commands a second
const double MAX_VECTOR_COMPONENT = 1e6; // coordinates, angles, velocities, speeds

// strtod must consume the whole text. Infinities and NaN are refused here and are let through only
// by ParseCommandNumber.
bool ParseNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

// A whole number from 0 to most ("800" and "800.0" alike).
bool ParseWholeNumber(const std::string& text, double most, int& out)
{
    double number = 0.0;
    // Example: "800" and "800.0" both give 800, while "800.5" and "-1" fail. The range check comes
    // before the cast, so the cast cannot overflow int.
    if (!ParseNumber(text, number) || number < 0.0 || number > most || number != std::floor(number))
        return false;
    out = static_cast<int>(number);
    return true;
}

bool ParseTime(const std::string& text, double& out)
{
    // Used for at, wait, pending: and validate=. It accepts 0 to 10000000 seconds.
    return ParseNumber(text, out) && out >= 0.0 && out <= MAX_SCENARIO_SECONDS;
}

// A number of a user command, which a client may send as well without being a number: "nan", "inf",
// "-inf".
bool ParseCommandNumber(const std::string& text, double& out)
{
    // Only these exact lowercase spellings pass, and strtod turns them into NaN or the infinities.
    // Every other number must stay within MAX_VECTOR_COMPONENT.
    if (text == "nan" || text == "inf" || text == "-inf")
    {
        out = std::strtod(text.c_str(), nullptr);
        return true;
    }
    return ParseNumber(text, out) && std::fabs(out) <= MAX_VECTOR_COMPONENT;
}

// Three numbers X,Y,Z; with nonFinite, each may also be "nan", "inf" or "-inf".
bool ParseVector(const std::string& text, float out[3], bool nonFinite = false)
{
    // Example: "1,2,3" gives 1, 2 and 3. "1,2" fails for lack of a second comma, "1,2,3,4" fails
    // because the third part still holds a comma, and "1,,3" fails on its empty part.
    std::string rest = text;
    for (int i = 0; i < 3; ++i)
    {
        size_t comma = rest.find(',');
        std::string part = i < 2 ? rest.substr(0, comma) : rest;
        if ((i < 2 && comma == std::string::npos) || (i == 2 && rest.find(',') != std::string::npos))
            return false;
        double value = 0.0;
        if (nonFinite ? !ParseCommandNumber(part, value)
                      : !ParseNumber(part, value) || std::fabs(value) > MAX_VECTOR_COMPONENT)
            return false;
        out[i] = static_cast<float>(value);
        if (i < 2)
            rest = rest.substr(comma + 1);
    }
    return true;
}

// Maps a word a scenario may write to the number the engine uses.
struct NamedValue
{
    const char* name;
    int value;
};

// Team numbers of the game: 0 none, 1 spectators, 2 terrorists, 3 counter-terrorists.
const NamedValue TEAMS[] = {{"0", 0},    {"1", 1},    {"2", 2}, {"3", 3},
                            {"none", 0}, {"spec", 1}, {"t", 2}, {"ct", 3}};

const NamedValue BUTTONS[] = {
    {"attack", IN_ATTACK}, {"jump", IN_JUMP}, {"duck", IN_DUCK}, {"forward", IN_FORWARD}, {"use", IN_USE},
};

// EQueryCvarValueStatus values a client can answer with.
const NamedValue QUERY_STATUSES[] = {{"value", 0}, {"notfound", 1}, {"notacvar", 2}, {"protected", 3}};

// The match ignores case, so "CT" and "Spec" work. The first matching entry wins.
template <size_t N> bool Lookup(const NamedValue (&table)[N], const std::string& name, int& out)
{
    for (const NamedValue& entry : table)
    {
        if (strcasecmp(entry.name, name.c_str()) == 0)
        {
            out = entry.value;
            return true;
        }
    }
    return false;
}

// Example: "attack,jump" gives IN_ATTACK | IN_JUMP, and "none" gives 0. An empty name, as in "" or
// "attack,", fails the lookup. A repeated name only sets its bit again.
bool ParseButtons(const std::string& text, int& out)
{
    out = 0;
    if (strcasecmp(text.c_str(), "none") == 0)
        return true;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int bit = 0;
        if (!Lookup(BUTTONS, name, bit))
            return false;
        out |= bit;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Splits at the first '=', so "value=a=b" gives the key "value" and the value "a=b". A token with
// no '=', or one that starts with '=', is not an option. The value may be empty.
bool SplitOption(const std::string& token, std::string& key, std::string& value)
{
    size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    key = token.substr(0, eq);
    value = token.substr(eq + 1);
    return true;
}

// Parses a single directive. ParseScenario makes a new parser for each line, but the set of player
// names and the join counter belong to the caller and last for the whole file. Name checks and
// generated IDs therefore depend on the lines above.
class LineParser
{
public:
    LineParser(std::set<std::string>& players, int& joins) : m_players(players), m_joins(joins) {}

    // Parses the directive in tokens[first..] of line into d; false with m_error set.
    bool Parse(const std::string& line, const std::vector<Token>& tokens, size_t first, Directive& d)
    {
        m_line = &line;
        m_tokens = &tokens;
        m_first = first;
        // Directive words are matched case-sensitively, unlike team, button and query words.
        const std::string& word = tokens[first].text;
        struct Kind
        {
            const char* word;
            DirectiveType type;
            bool (LineParser::*parse)(Directive&);
        };
        // say and say_team share ParseSay, and mute and unmute share ParseMute. d.type is set
        // before the parse method runs, and ParseMute reads it to choose its usage text.
        static const Kind KINDS[] = {
            {"join", DirectiveType::JOIN, &LineParser::ParseJoin},
            {"bot", DirectiveType::BOT, &LineParser::ParseBot},
            {"leave", DirectiveType::LEAVE, &LineParser::ParseLeave},
            {"say", DirectiveType::SAY, &LineParser::ParseSay},
            {"say_team", DirectiveType::SAY_TEAM, &LineParser::ParseSay},
            {"cmd", DirectiveType::CMD, &LineParser::ParseCmd},
            {"cvar", DirectiveType::CVAR, &LineParser::ParseCvar},
            {"query", DirectiveType::QUERY, &LineParser::ParseQuery},
            {"team", DirectiveType::TEAM, &LineParser::ParseTeam},
            {"kill", DirectiveType::KILL, &LineParser::ParseKill},
            {"move", DirectiveType::MOVE, &LineParser::ParseMove},
            {"stop", DirectiveType::STOP, &LineParser::ParseStop},
            {"console", DirectiveType::CONSOLE, &LineParser::ParseConsole},
            {"plant", DirectiveType::PLANT, &LineParser::ParsePlant},
            {"wall", DirectiveType::WALL, &LineParser::ParseWall},
            {"teleport", DirectiveType::TELEPORT, &LineParser::ParseTeleport},
            {"use", DirectiveType::USE, &LineParser::ParseUse},
            {"cash", DirectiveType::CASH, &LineParser::ParseCash},
            {"give", DirectiveType::GIVE, &LineParser::ParseGive},
            {"mute", DirectiveType::MUTE, &LineParser::ParseMute},
            {"unmute", DirectiveType::UNMUTE, &LineParser::ParseMute},
            {"voice", DirectiveType::VOICE, &LineParser::ParseVoice},
        };
        for (const Kind& kind : KINDS)
        {
            if (word == kind.word)
            {
                d.type = kind.type;
                return (this->*kind.parse)(d);
            }
        }
        m_error = "unknown directive \"" + word + "\"";
        return false;
    }

    const std::string& Error() const { return m_error; }

private:
    // Count includes the directive word, so Arg(0) is the word itself and Arg(1) is the first
    // argument.
    size_t Count() const { return m_tokens->size() - m_first; }
    const std::string& Arg(size_t i) const { return (*m_tokens)[m_first + i].text; }
    // The raw text from argument i to the end of the line (quotes kept), or "".
    std::string RestFrom(size_t i) const
    {
        // Example: for `leave bob was "kicked"`, RestFrom(2) gives `was "kicked"` with its quotes
        // and inner spacing as written.
        if (m_first + i >= m_tokens->size())
            return "";
        return Trim(m_line->substr((*m_tokens)[m_first + i].start));
    }

    bool Fail(const std::string& error)
    {
        m_error = error;
        return false;
    }

    // Demands at least args arguments after the directive word. Each parse method checks for too
    // many itself.
    bool Need(size_t args, const char* usage)
    {
        if (Count() < args + 1)
            return Fail(std::string("usage: ") + usage);
        return true;
    }

    // The player named by argument 1 must have joined earlier in the file: catches misspelt names.
    bool KnownPlayer(Directive& d)
    {
        d.player = Arg(1);
        if (m_players.count(d.player) == 0)
            return Fail("no player named \"" + d.player + "\" joins before this line");
        return true;
    }

    bool NewPlayer(Directive& d)
    {
        d.player = Arg(1);
        if (d.player.empty())
            return Fail("a player needs a name");
        // Bots and human players share one set. A name that joins again is not an error and stays
        // in the set once.
        m_players.insert(d.player);
        return true;
    }

    bool ParseSteam(const std::string& value, Directive& d)
    {
        // m_joins counts every call, so the generated IDs and addresses differ from join to join.
        // Example: the first join gets "STEAM_0:1:1001" and the second "STEAM_0:0:1002".
        ++m_joins;
        // Every pending client still needs an ID to validate to; make one that differs per join.
        d.steamId = "STEAM_0:" + std::to_string(m_joins % 2) + ":" + std::to_string(1000 + m_joins);
        // lan, never and pending: keep the generated ID. An explicit ID replaces it and leaves
        // d.validation unchanged.
        if (strcasecmp(value.c_str(), "lan") == 0)
        {
            d.validation = sim::Validation::LAN;
            return true;
        }
        if (strcasecmp(value.c_str(), "never") == 0 || strcasecmp(value.c_str(), "pending:never") == 0)
        {
            d.validation = sim::Validation::NEVER;
            return true;
        }
        // 8 is the length of "pending:", which matches regardless of case.
        if (strncasecmp(value.c_str(), "pending:", 8) == 0)
        {
            if (!ParseTime(value.substr(8), d.validateAfter))
                return Fail("steam=pending:SECONDS needs a number of seconds, not \"" + value.substr(8) +
                            "\"");
            return true;
        }
        if (value.empty())
            return Fail("steam= needs an ID, pending:SECONDS, pending:never or lan");
        d.steamId = value;
        return true;
    }

    bool ParseJoin(Directive& d)
    {
        if (!Need(1, "join NAME [steam=ID|pending:SECONDS|pending:never|lan] [team=N] [validate=SECONDS] "
                     "[address=IP:PORT] [ping=MS] [loss=PERCENT]") ||
            !NewPlayer(d))
            return false;
        d.address = "127.0.0.1:" + std::to_string(27005 + m_joins);
        bool haveSteam = false;
        // A negative value marks validate= as not given.
        double validate = -1.0;
        for (size_t i = 2; i < Count(); ++i)
        {
            std::string key, value;
            if (!SplitOption(Arg(i), key, value))
                return Fail("expected KEY=VALUE, found \"" + Arg(i) + "\"");
            if (key == "steam")
            {
                if (!ParseSteam(value, d))
                    return false;
                haveSteam = true;
            }
            else if (key == "team")
            {
                if (!Lookup(TEAMS, value, d.team))
                    return Fail("team must be 0-3, none, spec, t or ct, not \"" + value + "\"");
            }
            else if (key == "validate")
            {
                if (!ParseTime(value, validate))
                    return Fail("validate= needs a number of seconds, not \"" + value + "\"");
            }
            else if (key == "address")
                d.address = value;
            else if (key == "ping" || key == "loss")
            {
                // What status shows for his connection: milliseconds (0-999) and percent (0-100).
                double most = key == "ping" ? 999.0 : 100.0;
                if (!ParseWholeNumber(value, most, key == "ping" ? d.ping : d.loss))
                    return Fail(key + "= needs a whole number from 0 to " +
                                std::to_string(static_cast<int>(most)) + ", not \"" + value + "\"");
            }
            else
                return Fail("join has no option \"" + key + "\"");
        }
        // Without steam=, the player gets a generated ID that validates after half a second.
        if (!haveSteam && !ParseSteam("pending:0.5", d))
            return false;
        // validate= is applied after all options, so it overrides a pending: delay whichever order
        // they were written in. It is refused when the validation is not AFTER_DELAY, for example
        // with lan or never.
        if (validate >= 0.0)
        {
            if (d.validation != sim::Validation::AFTER_DELAY)
                return Fail("validate= only goes with a Steam ID that validates");
            d.validateAfter = validate;
        }
        return true;
    }

    bool ParseBot(Directive& d)
    {
        if (!Need(1, "bot NAME [team=N]") || !NewPlayer(d))
            return false;
        for (size_t i = 2; i < Count(); ++i)
        {
            std::string key, value;
            if (!SplitOption(Arg(i), key, value) || key != "team")
                return Fail("bot takes only team=N, found \"" + Arg(i) + "\"");
            if (!Lookup(TEAMS, value, d.team))
                return Fail("team must be 0-3, none, spec, t or ct, not \"" + value + "\"");
        }
        return true;
    }

    bool ParseLeave(Directive& d)
    {
        if (!Need(1, "leave NAME [reason]") || !KnownPlayer(d))
            return false;
        // The reason is optional; without one, text stays empty.
        d.text = RestFrom(2);
        return true;
    }

    bool ParseSay(Directive& d)
    {
        if (!Need(2, "say NAME TEXT") || !KnownPlayer(d))
            return false;
        // The inner spacing of the text is kept as written. With more than one text token, quotes
        // stay too, so `say bob "hi" now` keeps both quotes.
        d.text = RestFrom(2);
        // The whole text in quotes is the same text: the chat box quotes it anyway.
        if (Count() == 3 && d.text.size() >= 2 && d.text.front() == '"' && d.text.back() == '"')
            d.text = Arg(2);
        return true;
    }

    bool ParseCmd(Directive& d)
    {
        if (!Need(2, "cmd NAME COMMAND [ARGS]") || !KnownPlayer(d))
            return false;
        d.text = RestFrom(2);
        return true;
    }

    bool ParseCvar(Directive& d)
    {
        if (!Need(3, "cvar NAME VARIABLE VALUE") || !KnownPlayer(d))
            return false;
        // Extra value tokens are refused rather than joined.
        if (Count() > 4)
            return Fail("cvar takes one value; quote a value with spaces");
        d.var = Arg(2);
        d.value = Arg(3);
        return true;
    }

    bool ParseQuery(Directive& d)
    {
        if (!Need(3, "query NAME VARIABLE value[=TEXT]|notfound|notacvar|protected|never") || !KnownPlayer(d))
            return false;
        if (Count() > 4)
            return Fail("query takes one answer; quote a value with spaces");
        d.var = Arg(2);
        std::string answer = Arg(3);
        // key starts as the whole answer, so an answer without '=' is looked up as written.
        std::string key = answer, value;
        bool hasValue = SplitOption(answer, key, value);
        // Example answers: "never" gives no reply at all, and "value" answers with status 0 and
        // keeps the value. "value=5" answers 5, and "notfound" gives status 1. "notfound=x" and
        // "never=x" are refused.
        if (strcasecmp(key.c_str(), "never") == 0 && !hasValue)
        {
            d.answer.never = true;
            d.answerKeepsValue = false;
            return true;
        }
        if (!Lookup(QUERY_STATUSES, key, d.answer.status) || (hasValue && d.answer.status != 0))
            return Fail("a query is answered with value, value=TEXT, notfound, notacvar, protected or never, "
                        "not \"" +
                        answer + "\"");
        d.answerKeepsValue = d.answer.status == 0 && !hasValue;
        d.answer.value = value;
        return true;
    }

    bool ParseTeam(Directive& d)
    {
        if (!Need(2, "team NAME N") || !KnownPlayer(d))
            return false;
        // Only one team token is allowed after the name.
        if (Count() > 3 || !Lookup(TEAMS, Arg(2), d.team))
            return Fail("team must be 0-3, none, spec, t or ct, not \"" + RestFrom(2) + "\"");
        return true;
    }

    bool ParseKill(Directive& d)
    {
        if (!Need(1, "kill NAME [by ATTACKER]") || !KnownPlayer(d))
            return false;
        if (Count() == 2)
            return true;
        // The attacker must have joined earlier in the file too. The name is stored in d.text.
        if (Count() != 4 || Arg(2) != "by")
            return Fail("usage: kill NAME [by ATTACKER]");
        d.text = Arg(3);
        if (m_players.count(d.text) == 0)
            return Fail("no player named \"" + d.text + "\" joins before this line");
        return true;
    }

    bool ParseMove(Directive& d)
    {
        if (!Need(
                1,
                "move NAME [rate=N] [buttons=a,b] [angles=P,Y,R] [speed=N] [velocity=X,Y,Z] [maxspeed=N]") ||
            !KnownPlayer(d))
            return false;
        MoveSpec& m = d.move;
        for (size_t i = 2; i < Count(); ++i)
        {
            std::string key, value;
            double number = 0.0;
            if (!SplitOption(Arg(i), key, value))
                return Fail("expected KEY=VALUE, found \"" + Arg(i) + "\"");
            // Options left out keep MoveSpec's defaults. A key given twice takes its last value,
            // since each parse overwrites the field.
            bool ok = true;
            // rate is user commands a second, more than 0 and at most 10000.
            if (key == "rate")
            {
                ok = ParseNumber(value, number) && number > 0.0 && number <= MAX_COMMAND_RATE;
                m.commandsPerSecond = number;
            }
            else if (key == "buttons")
                ok = ParseButtons(value, m.buttons);
            else if (key == "angles")
                ok = ParseVector(value, m.angles, true);
            else if (key == "velocity")
                ok = m.hasVelocity = ParseVector(value, m.velocity, true);
            else if (key == "speed" || key == "maxspeed")
            {
                ok = ParseNumber(value, number) && number >= 0.0 && number <= MAX_VECTOR_COMPONENT;
                (key == "speed" ? m.speed : m.maxSpeed) = ok ? static_cast<float>(number) : 0.0f;
            }
            else
                return Fail("move has no option \"" + key + "\"");
            if (!ok)
                return Fail("bad value for " + key + ": \"" + value + "\"" + MoveValueHint(key));
        }
        return true;
    }

    // The hint is appended to the error so the writer sees the accepted form. Any key that reaches
    // the last return is angles or velocity.
    static std::string MoveValueHint(const std::string& key)
    {
        if (key == "buttons")
            return " (buttons: attack, jump, duck, forward, use, none)";
        if (key == "rate")
            return " (more than 0, at most 10000)";
        if (key == "speed" || key == "maxspeed")
            return " (0 to 1000000)";
        return " (three numbers X,Y,Z, each -1000000 to 1000000, nan, inf or -inf)";
    }

    bool ParseStop(Directive& d)
    {
        if (!Need(1, "stop NAME") || !KnownPlayer(d))
            return false;
        return Count() == 2 || Fail("usage: stop NAME");
    }

    bool ParseConsole(Directive& d)
    {
        if (!Need(1, "console COMMAND [ARGS]"))
            return false;
        // The whole rest of the line, quotes kept, is the console command.
        d.text = RestFrom(1);
        return true;
    }

    bool ParsePlant(Directive& d)
    {
        // plant and wall name no player, and take plain numbers only, so nan and inf are refused.
        if (Count() != 2 || !ParseVector(Arg(1), d.origin))
            return Fail("usage: plant X,Y,Z");
        return true;
    }

    bool ParseWall(Directive& d)
    {
        if (Count() != 3 || !ParseVector(Arg(1), d.origin) || !ParseVector(Arg(2), d.corner))
            return Fail("usage: wall X,Y,Z X,Y,Z (two opposite corners)");
        return true;
    }

    bool ParseTeleport(Directive& d)
    {
        if (!Need(2, "teleport NAME X,Y,Z") || !KnownPlayer(d))
            return false;
        if (Count() != 3 || !ParseVector(Arg(2), d.origin))
            return Fail("usage: teleport NAME X,Y,Z");
        return true;
    }

    bool ParseUse(Directive& d)
    {
        if (!Need(1, "use NAME") || !KnownPlayer(d))
            return false;
        return Count() == 2 || Fail("usage: use NAME");
    }

    bool ParseCash(Directive& d)
    {
        if (!Need(2, "cash NAME N") || !KnownPlayer(d))
            return false;
        // The amount is a whole number from 0 to 16000.
        if (Count() != 3 || !ParseWholeNumber(Arg(2), 16000.0, d.amount))
            return Fail("cash must be a whole number from 0 to 16000, not \"" + RestFrom(2) + "\"");
        return true;
    }

    bool ParseGive(Directive& d)
    {
        if (!Need(2, "give NAME weapon_CLASS") || !KnownPlayer(d))
            return false;
        // A negative slot from WeaponSlotOfClass means the game does not know the class.
        if (Count() != 3 || sim::WeaponSlotOfClass(Arg(2).c_str()) < 0)
            return Fail("give needs a weapon class the game knows (weapon_ak47, ...), not \"" + RestFrom(2) +
                        "\"");
        d.text = Arg(2);
        return true;
    }

    bool ParseVoice(Directive&) { return Count() == 1 || Fail("usage: voice"); }

    bool ParseMute(Directive& d)
    {
        const char* usage = d.type == DirectiveType::MUTE ? "mute NAME OTHER" : "unmute NAME OTHER";
        if (!Need(2, usage) || !KnownPlayer(d))
            return false;
        if (Count() != 3)
            return Fail(std::string("usage: ") + usage);
        // The other player must have joined earlier in the file too. The name is stored in d.text.
        d.text = Arg(2);
        if (m_players.count(d.text) == 0)
            return Fail("no player named \"" + d.text + "\" joins before this line");
        return true;
    }

    std::set<std::string>& m_players;
    int& m_joins;
    // m_line and m_tokens point at the caller's line and tokens, and are valid only during Parse.
    const std::string* m_line = nullptr;
    const std::vector<Token>* m_tokens = nullptr;
    size_t m_first = 0;
    std::string m_error;
};

} // namespace

// On failure, error names the source and line, and out keeps the directives of the lines before
// the bad one.
bool ParseScenario(std::istream& in, const std::string& source, Scenario& out, std::string& error)
{
    out.directives.clear();
    std::set<std::string> players;
    int joins = 0;
    // The scenario time stamped on each directive. wait moves it forward by a span, and at sets it
    // to an absolute time.
    double clock = 0.0;
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw))
    {
        // Blank and comment lines are counted too, so reported line numbers match the file.
        ++lineNumber;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        auto fail = [&](const std::string& what)
        {
            error = source + ":" + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        std::vector<Token> tokens;
        std::string tokenError;
        if (!Tokenize(line, tokens, tokenError))
            return fail(tokenError);

        size_t first = 0;
        // tokens[0] always exists, because a trimmed line that is not empty yields a token.
        // Example: "at 5" alone sets the clock, and "at 5 say bob hi" also parses "say bob hi"
        // from token 2. "wait 2" adds 2 and never carries a directive.
        if (tokens[0].text == "wait" || tokens[0].text == "at")
        {
            double value = 0.0;
            if (tokens.size() < 2 || !ParseTime(tokens[1].text, value))
                return fail(tokens[0].text + " needs a number of seconds (0 to 10000000)");
            if (tokens[0].text == "wait")
            {
                if (tokens.size() > 2)
                    return fail("wait takes only a number of seconds");
                if (clock + value > MAX_SCENARIO_SECONDS)
                    return fail("wait takes the clock past 10000000 seconds");
                clock += value;
                continue;
            }
            // Times only go forward, so the file reads in the order things happen.
            if (value + 1e-9 < clock)
                return fail("at " + tokens[1].text + " is earlier than the time already reached (" +
                            std::to_string(clock) + " s)");
            // Reached when value is no more than 1e-9 below the clock, so "at 3" after "wait 1.5"
            // twice is accepted despite rounding.
            clock = value;
            if (tokens.size() == 2)
                continue;
            first = 2;
        }

        Directive d;
        d.time = clock;
        d.line = lineNumber;
        // source is the directive's own text, without any leading "at T".
        d.source = Trim(line.substr(tokens[first].start));
        LineParser parser(players, joins);
        if (!parser.Parse(line, tokens, first, d))
            return fail(parser.Error());
        out.directives.push_back(d);
    }
    // bad() tells a read failure apart from the normal end of file that ends the loop.
    if (in.bad())
    {
        error = source + ": read error";
        return false;
    }
    return true;
}

bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error)
{
    std::ifstream in(path);
    // An open failure is reported with the path and the system's reason.
    if (!in)
    {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    return ParseScenario(in, path, out, error);
}

} // namespace simcli
