// Scenario directives applied to the simulated server, the way players and an admin would act.
#include "scenario_runner.h"

#include "live_output.h"

#include "dedicated/dedicated_server.h"

#include <cmath>
#include <cstdio>

namespace simcli
{

namespace
{
// A directive is due when game time is within this of its time; frames land on multiples of the tick.
const double DUE_SLACK = 1e-4;
// Converts the move directive's yaw from degrees to radians for cos and sin; for example, a yaw of
// 90 becomes about 1.5708.
const float DEGREES_TO_RADIANS = 3.14159265f / 180.0f;
} // namespace

// Only references are kept, so the server, scenario, live output and notes stream must all outlive
// the runner.
ScenarioRunner::ScenarioRunner(sim::DedicatedServer& server, const Scenario& scenario, LiveOutput& output,
                               std::ostream& notes)
    : m_server(server), m_scenario(scenario), m_output(output), m_notes(notes)
{
}

void ScenarioRunner::RunDue(double now)
{
    // Stops at the end of the list, at the first directive later than now plus the slack, or once
    // the console asks to quit. A directive at 1.0 still runs on a frame whose clock reads
    // 0.99995. After a quit, the rest stay pending and m_next does not move past them.
    while (m_next < m_scenario.directives.size() && m_scenario.directives[m_next].time <= now + DUE_SLACK &&
           !m_server.GetConsole().QuitRequested())
    {
        // m_next advances before the directive runs, so each directive runs at most once, even if
        // running it fails.
        const Directive& d = m_scenario.directives[m_next++];
        m_output.Poll();
        char when[32];
        // Game time is printed with three decimals; for example, 2.5 shows as "2.500".
        std::snprintf(when, sizeof(when), "%.3f", now);
        m_notes << "[tesmar-sim] t=" << when << " line " << d.line << ": " << d.source << '\n';
        Run(d);
        m_output.Poll();
    }
}

void ScenarioRunner::Note(const Directive& d, const std::string& text)
{
    m_notes << "[tesmar-sim] scenario line " << d.line << ": " << text << '\n';
    m_notes.flush();
}

int ScenarioRunner::Find(const Directive& d, const std::string& name)
{
    auto found = m_userIds.find(name);
    // A name that never joined gives 0 without asking the server. Otherwise the stored user id is
    // mapped back to its current client index, and a 0 from that lookup is noted the same way.
    int index = found == m_userIds.end() ? 0 : m_server.Clients().ClientByUserId(found->second);
    if (!index)
        Note(d, "\"" + name + "\" is not on the server");
    return index;
}

void ScenarioRunner::Join(const Directive& d)
{
    sim::ClientOptions options;
    options.name = d.player;
    options.steamId = d.steamId;
    options.validation = d.validation;
    options.validateAfter = d.validateAfter;
    options.address = d.address;
    options.ping = d.ping;
    options.loss = d.loss;
    options.team = d.team;
    std::string reject;
    // A zero index means the client is not on the server. Any reason for that comes back in
    // reject.
    int index = m_server.Clients().Connect(options, &reject);
    if (index)
    {
        // A later join under the same scenario name overwrites the stored user id, so the name
        // then refers to the newer client.
        m_userIds[d.player] = m_server.Clients().Client(index)->userId;
        return;
    }
    // Refused outright, or let in and removed at once (that kick shows in his transcript).
    if (!reject.empty())
        m_output.ConnectRefused(d.player, reject);
}

void ScenarioRunner::Move(const Directive& d, int index)
{
    const MoveSpec& m = d.move;
    sim::MovementPattern pattern;
    // The engine spreads the rate over the ticks, so 69 a second at 66 ticks is exactly that.
    if (m.commandsPerSecond > 0.0)
        pattern.commandsPerSecond = m.commandsPerSecond;
    pattern.buttons = m.buttons;
    pattern.viewAngles = QAngle(m.angles[0], m.angles[1], m.angles[2]);
    if (m.hasVelocity)
        pattern.velocity = Vector(m.velocity[0], m.velocity[1], m.velocity[2]);
    else
    {
        // Without an explicit velocity, speed points along the yaw in the horizontal plane, and
        // pitch and roll are ignored. For example, yaw 90 and speed 250 give about (0, 250, 0).
        float yaw = m.angles[1] * DEGREES_TO_RADIANS;
        pattern.velocity = Vector(m.speed * std::cos(yaw), m.speed * std::sin(yaw), 0.0f);
    }
    pattern.maxSpeed = m.maxSpeed;
    m_server.Clients().SetMovement(index, pattern);
}

void ScenarioRunner::PrintVoice()
{
    sim::VoiceServer& voice = m_server.Game().Voice();
    // Listeners are client indices 1 to MaxClients that are connected and not fake, so bots never
    // get a line. Bots can still be heard as speakers. Each listener prints one line, such as
    // "Alice hears Bob (dead), Carl", or "nobody" when the list is empty.
    for (int receiver = 1; receiver <= m_server.Clients().MaxClients(); ++receiver)
    {
        const sim::ClientRecord* listener = m_server.Clients().Client(receiver);
        if (!listener || !listener->connected || listener->fake)
            continue;
        std::string heard;
        for (int sender = 1; sender <= m_server.Clients().MaxClients(); ++sender)
        {
            const sim::ClientRecord* speaker = m_server.Clients().Client(sender);
            if (sender != receiver && speaker && speaker->connected &&
                voice.GetClientListening(receiver, sender))
                heard += (heard.empty() ? "" : ", ") + speaker->name + (speaker->alive ? "" : " (dead)");
        }
        m_notes << "[tesmar-sim] voice: " << listener->name << (listener->alive ? "" : " (dead)") << " hears "
                << (heard.empty() ? "nobody" : heard) << '\n';
    }
}

void ScenarioRunner::Run(const Directive& d)
{
    // Directives that name no player are handled first and return early. This keeps them clear of
    // Find and its not-on-the-server note.
    if (d.type == DirectiveType::JOIN)
        return Join(d);
    if (d.type == DirectiveType::BOT)
    {
        int index = m_server.Clients().AddBot(d.player, d.team);
        if (index)
            m_userIds[d.player] = m_server.Clients().Client(index)->userId;
        else
            Note(d, "bot \"" + d.player + "\" could not join");
        return;
    }
    if (d.type == DirectiveType::CONSOLE)
        return m_server.GetConsole().Run(d.text);
    if (d.type == DirectiveType::VOICE)
        return PrintVoice();
    if (d.type == DirectiveType::WALL)
        return m_server.Rules().AddWall(Vector(d.origin[0], d.origin[1], d.origin[2]),
                                        Vector(d.corner[0], d.corner[1], d.corner[2]));
    if (d.type == DirectiveType::PLANT)
    {
        if (!m_server.Rules().PlantBomb(Vector(d.origin[0], d.origin[1], d.origin[2])))
            Note(d, "no free entity slot for the bomb");
        return;
    }

    // Every remaining directive needs its player on the server. When he is missing, Find has
    // already written the note and the directive is dropped.
    int index = Find(d, d.player);
    if (!index)
        return;
    switch (d.type)
    {
    case DirectiveType::LEAVE:
        // A leave without a reason gets the default disconnect text.
        m_server.Clients().Disconnect(index, d.text.empty() ? "Disconnect by user." : d.text);
        break;
    case DirectiveType::SAY:
    case DirectiveType::SAY_TEAM:
        m_server.Clients().Say(index, d.text, d.type == DirectiveType::SAY_TEAM);
        break;
    case DirectiveType::CMD:
        m_server.Clients().ClientCommand(index, d.text);
        break;
    case DirectiveType::CVAR:
        m_server.Clients().SetClientCvar(index, d.var, d.value);
        break;
    case DirectiveType::QUERY:
        // When the query directive names no fixed answer, the client goes back to answering with
        // the variable's live value.
        if (d.answerKeepsValue)
            m_server.Clients().ResetQueryAnswer(index, d.var);
        else
            m_server.Clients().SetQueryAnswer(index, d.var, d.answer);
        break;
    case DirectiveType::TEAM:
        m_server.Rules().JoinTeam(index, d.team);
        break;
    case DirectiveType::KILL:
    {
        // A named attacker who is not on the server cancels the kill altogether. It is not turned
        // into a kill with no attacker; only an empty attacker name gives attacker 0.
        int attacker = d.text.empty() ? 0 : Find(d, d.text);
        if (d.text.empty() || attacker)
            m_server.Rules().Kill(index, attacker);
        break;
    }
    case DirectiveType::MOVE:
        Move(d, index);
        break;
    case DirectiveType::STOP:
        m_server.Clients().StopMoving(index);
        break;
    case DirectiveType::TELEPORT:
        m_server.Rules().SetPlayerOrigin(index, Vector(d.origin[0], d.origin[1], d.origin[2]));
        break;
    case DirectiveType::USE:
        if (!m_server.Rules().PlayerUse(index))
            Note(d, "\"" + d.player + "\" used nothing");
        break;
    case DirectiveType::CASH:
        m_server.Rules().SetPlayerCash(index, d.amount);
        break;
    case DirectiveType::GIVE:
        m_server.Rules().GiveWeapon(index, d.text);
        break;
    case DirectiveType::MUTE:
    case DirectiveType::UNMUTE:
    {
        // If the other player is missing, the mute or unmute is skipped after Find's note.
        int other = Find(d, d.text);
        if (other)
            m_server.Clients().SetMute(index, other, d.type == DirectiveType::MUTE);
        break;
    }
    default:
        break;
    }
}

} // namespace simcli
