// Clients: connecting, validation, console variables and queries, commands, leaving.
#include "client_manager.h"

#include "console.h"
#include "edict_table.h"
#include "engine_log.h"
#include "engine_records.h"
#include "events.h"
#include "game_clock.h"
#include "game_module.h"
#include "plugin_host.h"
#include "record_limits.h"
#include "voice_server.h"

#include "igamemovement.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sim
{

namespace
{
// Infinity as the next validation time means no client waits, so Think's comparison against it is
// never true until a client sets a real time.
const double NOTHING_DUE_TIME = std::numeric_limits<double>::infinity();
// The int maximum plays the same role for query answers: no frame count reaches it.
const int NOTHING_DUE_FRAME = std::numeric_limits<int>::max();

// How many user commands the client's movement pattern sends in the tick now being simulated.
int CommandsDueThisTick(ClientRecord& client, float tickInterval)
{
    const MovementPattern& pattern = client.movement;
    // moveTicks counts ticks since SetMovement reset it, and it advances on the fixed-count branch
    // too.
    ++client.moveTicks;
    // A rate of zero or less selects the fixed number of commands per tick.
    if (pattern.commandsPerSecond <= 0.0)
        return pattern.commandsPerTick;
    // Whole commands due by the end of this tick, counted from the start so no fraction is ever lost. The
    // tick interval is a float (0.015 is a hair short), hence the allowance of a thousandth of a command.
    // The count is positive, so the conversion's truncation is the floor.
    double seconds = static_cast<double>(client.moveTicks) * tickInterval;
    // For example, at 100 commands a second with a 0.015 tick, tick 1 gives 1.5, so due 1 and 1 is
    // sent. Tick 2 gives about 2.9999999 plus the allowance, so due 3 and 2 are sent. Over two
    // ticks that is 3, with nothing lost to rounding.
    long long due = static_cast<long long>(seconds * pattern.commandsPerSecond + 1e-3);
    int now = static_cast<int>(due - client.moveSent);
    client.moveSent = due;
    return now;
}
} // namespace

// Both due marks start at "nothing due" and only drop as clients wait for validation or queries
// start.
ClientManager::ClientManager(const ServerProfile& profile, ClientTable& table, EdictTable& edicts,
                             GameClock& clock, Console& console, PluginHost& plugins,
                             GameEventManager& events, EngineRecords& records, EngineLog& log,
                             GameModule& game, std::function<void()> startLevel)
    : m_profile(profile), m_table(table), m_edicts(edicts), m_clock(clock), m_console(console),
      m_plugins(plugins), m_events(events), m_records(records), m_log(log), m_game(game),
      m_startLevel(std::move(startLevel)), m_nextValidation(NOTHING_DUE_TIME),
      m_nextAnswerFrame(NOTHING_DUE_FRAME)
{
}

// ---- connecting ----

int ClientManager::Connect(const ClientOptions& options, std::string* reject)
{
    // Ordinary clients never take the SourceTV path; a refusal reason goes into *reject when it is
    // given.
    return ConnectClient(options, false, reject);
}

int ClientManager::AddBot(const std::string& name, int team)
{
    // Bots start with no client variables, and the team is joined only after the bot is put in the
    // server.
    ClientOptions bot;
    bot.name = name;
    bot.bot = true;
    bot.team = team;
    bot.cvars.clear();
    return ConnectClient(bot, false, nullptr);
}

void ClientManager::ConnectSourceTv()
{
    // Does nothing unless the profile wants SourceTV and no SourceTV client already holds a slot.
    if (!m_profile.sourceTv || m_table.SourceTvIndex())
        return;
    ClientOptions tv;
    tv.name = "SourceTV";
    tv.bot = true;
    tv.cvars.clear();
    // A failed connect returns 0, which leaves the SourceTV index unset.
    m_table.SetSourceTvIndex(ConnectClient(tv, true, nullptr));
}

int ClientManager::ConnectClient(const ClientOptions& options, bool hltv, std::string* reject)
{
    // The start-level callback runs before any slot is chosen, for every kind of client.
    m_startLevel();
    int index = 0;
    // SourceTV always uses the last slot, the one FreeSlot keeps back for it.
    if (hltv)
        index = m_table.MaxClients();
    else
        // The SourceTV slot is the last one; players never take it.
        index = m_table.FreeSlot(m_profile.sourceTv && !m_table.SourceTvIndex());
    ClientRecord* client = Client(index);
    // A missing record or an occupied slot rejects with "Server is full." and returns 0, which is
    // never a valid slot.
    if (!client || client->connected)
    {
        if (reject)
            *reject = "Server is full.";
        return 0;
    }

    // Fresh state for the slot; the previous occupant's transcript goes with it.
    client->inServer = client->active = client->alive = client->validated = client->moving = false;
    client->inVehicle = false;
    client->fake = options.bot || hltv;
    client->hltv = hltv;
    client->team = 0;
    client->transcript.clear();
    client->transcriptDropped = 0;
    client->queries.clear();
    client->cvars.Clear();
    // Entries are set in the order given, so a later duplicate name in options.cvars overwrites an
    // earlier one.
    for (const auto& entry : options.cvars)
        client->cvars.Set(entry.first, entry.second);
    client->queryOverrides.assign(options.queryOverrides.begin(), options.queryOverrides.end());
    client->queryDelayFrames = options.queryDelayFrames;
    client->address = options.bot || hltv ? "none" : options.address;
    client->validation = options.validation;
    client->steamId = options.steamId;
    client->lastMove = MovementResult();
    client->mutedMask = 0;
    // The network ID stays a placeholder until ValidateDue swaps in steamId; bots and LAN clients
    // keep theirs.
    if (client->fake)
        client->networkId = "BOT";
    else if (options.validation == Validation::LAN)
        client->networkId = "STEAM_ID_LAN";
    else
        client->networkId = "STEAM_ID_PENDING";
    client->validateAt = m_clock.GameTime() + options.validateAfter;
    // Only non-fake clients validated after a delay lower the cached next validation time, which
    // lets Think skip ValidateDue until then.
    if (!client->fake && client->validation == Validation::AFTER_DELAY)
        m_nextValidation = std::min(m_nextValidation, client->validateAt);
    client->userId = m_table.NextUserId();
    client->connectedAt = m_clock.GameTime();
    client->connected = true;
    client->frags = 0;
    client->ping = client->fake ? 0 : options.ping;
    client->loss = client->fake ? 0 : options.loss;

    // The edict is made to look like a live player before ClientConnect, so plugins see a valid
    // player edict.
    edict_t* edict = m_edicts.Edict(index);
    edict->m_fStateFlags = 0;
    edict->m_pszClassName = "player";
    edict->m_pUnk = nullptr;

    // The plugin may clean the name in this buffer; the engine keeps what it finds there afterwards.
    char name[MAX_PLAYER_NAME_LENGTH];
    // A name longer than the buffer is cut to MAX_PLAYER_NAME_LENGTH - 1 characters.
    std::strncpy(name, options.name.c_str(), sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    char rejectText[256] = "";
    bool allow = true;
    std::string address = client->address;
    // Bots and SourceTV skip ClientConnect and cannot be refused by plugins.
    if (!client->fake)
    {
        m_plugins.ForEachUntilStop(
            [&](IServerPluginCallbacks* p) {
                return p->ClientConnect(&allow, edict, name, address.c_str(), rejectText, sizeof(rejectText));
            });
    }
    // On refusal the slot and edict go back to free and no connect event or log line is produced.
    if (!allow)
    {
        client->connected = false;
        edict->m_fStateFlags = FL_EDICT_FREE;
        edict->m_pszClassName = "";
        // An empty reject buffer from the plugin falls back to a generic reason.
        std::string text = rejectText[0] ? rejectText : "Connection rejected by game";
        m_console.Print("Client \"" + options.name + "\" connect refused: " + text + "\n");
        client->Show(MessageKind::KICKED, text);
        if (reject)
            *reject = text;
        return 0;
    }
    // The name is read back from the buffer, so any change a plugin made there is what the client
    // keeps.
    client->name = name;
    client->SetCvar("name", client->name);

    GameEvent connect("player_connect");
    // Events carry the 0-based entity index, one less than the 1-based slot.
    connect.Set("name", client->name)
        .Set("index", index - 1)
        .Set("userid", client->userId)
        .Set("networkid", client->networkId)
        .Set("address", client->address);
    m_events.Fire(connect);
    m_log.Print("\"" + LogPlayer(*client) + "\" connected, address \"" + client->address + "\"");

    // A held client stays connected but not in the server until CompleteConnect is called for his
    // index.
    if (options.holdBeforePutInServer)
        return index;
    PutInServerAndActivate(*client);
    // Plugins or the game may have dropped him while he was put in the server, so the team is
    // joined only if he is still connected.
    if (client->connected && options.team != 0)
        m_game.JoinTeam(index, options.team);
    // Returns 0 when he was dropped during activation, even though the slot was taken for a
    // moment.
    return client->connected ? index : 0;
}

bool ClientManager::CompleteConnect(int index)
{
    ClientRecord* client = Client(index);
    // Refused for a free slot or for a client already put in the server, so activation runs once
    // per connection.
    if (!client || !client->connected || client->inServer)
        return false;
    PutInServerAndActivate(*client);
    return client->connected;
}

void ClientManager::PutInServerAndActivate(ClientRecord& client)
{
    int index = client.index;
    edict_t* edict = m_edicts.Edict(index);
    // The game's ClientPutInServer runs before the plugins hear of it, and the class name is set
    // again afterwards.
    m_game.ClientPutInServer(index, edict);
    edict->m_pszClassName = "player";
    client.inServer = true;
    client.alive = false;
    std::string name = client.name;
    m_plugins.ForEach([edict, &name](IServerPluginCallbacks* p)
                      { p->ClientPutInServer(edict, name.c_str()); });
    // A plugin may kick him from ClientPutInServer; the rest of activation then stops here.
    if (!client.connected)
        return;
    client.active = true;
    m_plugins.ForEach([edict](IServerPluginCallbacks* p) { p->ClientActive(edict); });
    if (!client.connected)
        return;
    GameEvent activate("player_activate");
    activate.Set("userid", client.userId);
    m_events.Fire(activate);
    m_log.Print("\"" + LogPlayer(client) + "\" entered the game");
    // The game asks the new client for his voice state; his client answers at once.
    SendVoiceState(index);
    // The game is told last, after the activate event and the voice state.
    m_game.ClientActive(client);
}

// ---- leaving ----

void ClientManager::DropAll(const std::string& reason)
{
    // Every connected record is removed with the same reason; free slots are skipped.
    for (auto& client : m_table)
        if (client->connected)
            RemoveClient(*client, reason);
}

void ClientManager::Disconnect(int index, const std::string& reason)
{
    ClientRecord* client = Client(index);
    if (client && client->connected)
        RemoveClient(*client, reason);
}

bool ClientManager::Kick(int index, const std::string& reason)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected)
        return false;
    // The kick is recorded, logged, shown to the client and printed before the removal fires the
    // disconnect events.
    m_records.RecordKick(KickRecord{client->userId, client->name, reason});
    m_log.Print("Kick: \"" + LogPlayer(*client) + "\" was kicked by \"Console\" (message \"" + reason +
                "\")");
    client->Show(MessageKind::KICKED, reason);
    m_console.Print("Dropped " + client->name + " from server (" + reason + ")\n");
    RemoveClient(*client, reason);
    return true;
}

void ClientManager::RemoveClient(ClientRecord& client, const std::string& reason)
{
    if (!client.connected)
        return;
    int index = client.index;
    edict_t* edict = m_edicts.Edict(index);
    // Marked first: a plugin that kicks again from inside ClientDisconnect finds him gone.
    client.connected = false;
    m_plugins.ForEach([edict](IServerPluginCallbacks* p) { p->ClientDisconnect(edict); });

    // Only a client on a team gets a player_team event moving him to team 0 with the disconnect
    // field set.
    if (client.team != 0)
    {
        GameEvent team("player_team");
        team.Set("userid", client.userId).Set("team", 0).Set("oldteam", client.team).Set("disconnect", 1);
        m_events.Fire(team);
    }
    GameEvent leave("player_disconnect");
    leave.Set("userid", client.userId)
        .Set("reason", reason)
        .Set("name", client.name)
        .Set("networkid", client.networkId);
    m_events.Fire(leave);
    m_log.Print("\"" + LogPlayer(client) + "\" disconnected (reason \"" + reason + "\")");

    // The flags are cleared only after the events, so the handlers still see his team, name and
    // ID.
    client.inServer = client.active = client.alive = client.moving = false;
    client.team = 0;
    client.queries.clear();
    // The game removes the player before the edict is freed and the plugins are told.
    m_game.RemovePlayer(index);
    edict->m_fStateFlags = FL_EDICT_FREE;
    edict->m_pUnk = nullptr;
    edict->m_pszClassName = "";
    // The game removed the player's entity: the engine frees its edict and tells the plugins.
    m_edicts.NotifyFreed(edict);
    // When SourceTV leaves, its demo is closed and the slot index goes back to 0, so
    // ConnectSourceTv can connect it again.
    if (index == m_table.SourceTvIndex())
    {
        StopSourceTvDemo();
        m_table.SetSourceTvIndex(0);
    }
    m_game.ClientDisconnected(index);
}

void ClientManager::StartSourceTvDemo(const std::string& file)
{
    // The start is kept as curtime so StopSourceTvDemo can print how long the recording ran.
    m_demoFile = file;
    m_demoStart = m_clock.Globals().curtime;
}

void ClientManager::StopSourceTvDemo()
{
    // An empty file name means no demo is recording, so nothing is printed.
    if (m_demoFile.empty())
        return;
    char line[512];
    std::snprintf(line, sizeof(line), "Completed SourceTV demo \"%s\", recording time %.1f\n",
                  m_demoFile.c_str(), m_clock.Globals().curtime - m_demoStart);
    m_console.Print(line);
    m_demoFile.clear();
}

// ---- per-frame client work ----

void ClientManager::Think()
{
    // The 1e-9 allowance lets a client due at exactly this time be validated despite
    // floating-point error in the game time.
    if (m_clock.GameTime() + 1e-9 >= m_nextValidation)
        ValidateDue();
    if (m_clock.Globals().framecount >= m_nextAnswerFrame)
        AnswerDueQueries();
}

void ClientManager::ValidateDue()
{
    // Recomputed over the clients still waiting; one connecting from inside a plugin's callback below
    // lowers it again.
    m_nextValidation = NOTHING_DUE_TIME;
    for (auto& record : m_table)
    {
        ClientRecord& client = *record;
        if (!client.connected || client.fake || client.validated ||
            client.validation != Validation::AFTER_DELAY)
            continue;
        // A client not yet due keeps the next validation time at his own due time or earlier.
        if (m_clock.GameTime() + 1e-9 < client.validateAt)
        {
            m_nextValidation = std::min(m_nextValidation, client.validateAt);
            continue;
        }
        client.validated = true;
        // Validation replaces the pending placeholder with the client's Steam ID.
        client.networkId = client.steamId;
        // The name and ID are copied because a plugin's callback may kick or reconnect this slot
        // while the loop still uses them.
        std::string name = client.name;
        std::string id = client.networkId;
        m_log.Print("\"" + LogPlayer(client) + "\" STEAM USERID validated");
        m_plugins.ForEach([&](IServerPluginCallbacks* p)
                          { p->NetworkIDValidated(name.c_str(), id.c_str()); });
    }
}

void ClientManager::AnswerDueQueries()
{
    // Answers due now; collected first because a plugin may kick the client it is told about. The next
    // due frame is recomputed over the queries left; one a plugin starts while told of an answer lowers it.
    struct Answer
    {
        int index;
        int userId;
        PendingQuery query;
    };
    std::vector<Answer> due;
    m_nextAnswerFrame = NOTHING_DUE_FRAME;
    for (auto& record : m_table)
    {
        ClientRecord& client = *record;
        if (!client.connected)
            continue;
        // i advances only when a query stays; after an erase, the same index holds the next query.
        for (size_t i = 0; i < client.queries.size();)
        {
            if (client.queries[i].dueFrame <= m_clock.Globals().framecount)
            {
                due.push_back(Answer{client.index, client.userId, client.queries[i]});
                client.queries.erase(client.queries.begin() + static_cast<long>(i));
            }
            else
                m_nextAnswerFrame = std::min(m_nextAnswerFrame, client.queries[i++].dueFrame);
        }
    }
    for (const Answer& answer : due)
    {
        ClientRecord* client = Client(answer.index);
        // The user ID check skips an answer whose slot was freed and taken by a new client while
        // earlier answers went to plugins.
        if (!client || !client->connected || client->userId != answer.userId)
            continue;
        int status = 0;
        std::string value;
        if (!client->AnswerQuery(answer.query.name, status, value))
            continue; // this client never answers
        // The query name is copied out, and plugins are told with the status and value the
        // client's AnswerQuery chose.
        edict_t* edict = m_edicts.Edict(answer.index);
        std::string name = answer.query.name;
        m_plugins.ForEach(
            [&](IServerPluginCallbacks* p)
            {
                p->OnQueryCvarValueFinished(answer.query.cookie, edict,
                                            static_cast<EQueryCvarValueStatus>(status), name.c_str(),
                                            value.c_str());
            });
    }
}

QueryCvarCookie_t ClientManager::StartQuery(edict_t* edict, const char* name)
{
    ClientRecord* client = Client(m_edicts.IndexOf(edict));
    // Bots, unknown edicts and null names get the invalid cookie and no pending query.
    if (!client || !client->connected || client->fake || !name)
        return InvalidQueryCvarCookie;
    // Cookies come from one counter on the manager, so no two queries share one.
    int cookie = m_nextCookie++;
    client->queries.push_back(
        PendingQuery{cookie, name, m_clock.Globals().framecount + client->queryDelayFrames});
    m_nextAnswerFrame = std::min(m_nextAnswerFrame, client->queries.back().dueFrame);
    return cookie;
}

void ClientManager::SetQueryAnswer(int index, const std::string& cvar, const QueryAnswer& answer)
{
    ClientRecord* client = Client(index);
    if (!client)
        return;
    // Matching uses SameText, so setting an existing cvar replaces its answer rather than adding a
    // second entry.
    for (auto& entry : client->queryOverrides)
    {
        if (SameText(entry.first, cvar))
        {
            entry.second = answer;
            return;
        }
    }
    // Works on a slot that is not connected too, but ConnectClient replaces the overrides from the
    // options at the next connect.
    client->queryOverrides.emplace_back(cvar, answer);
}

void ClientManager::ResetQueryAnswer(int index, const std::string& cvar)
{
    ClientRecord* client = Client(index);
    if (!client)
        return;
    auto& overrides = client->queryOverrides;
    // Removes every entry SameText matches, so a reset leaves no stale duplicate.
    overrides.erase(std::remove_if(overrides.begin(), overrides.end(),
                                   [&cvar](const std::pair<std::string, QueryAnswer>& entry)
                                   { return SameText(entry.first, cvar); }),
                    overrides.end());
}

void ClientManager::SetClientCvar(int index, const std::string& name, const std::string& value)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected)
        return;
    // The voice cvar resends the voice state, which runs client commands that plugins may stop or
    // answer with a kick.
    client->SetCvar(name, value);
    if (SameText(name, VOICE_MODENABLE_CVAR))
        SendVoiceState(index);
    // Plugins and the game hear of the change only while he is still connected.
    if (!client->connected)
        return;
    edict_t* edict = m_edicts.Edict(index);
    m_plugins.ForEach([edict](IServerPluginCallbacks* p) { p->ClientSettingsChanged(edict); });
    if (client->connected)
        m_game.ClientSettingsChanged(edict);
}

// ---- commands from clients ----

void ClientManager::ClientCommand(int index, const std::string& line)
{
    // A line holding several commands runs them one by one, each through the plugins separately.
    for (const std::string& one : Console::SplitLines(line))
        RunClientCommand(index, one);
}

void ClientManager::Say(int index, const std::string& text, bool teamOnly)
{
    // The client's chat box sends the whole text quoted; a quote inside it cannot be typed.
    std::string clean;
    for (char c : text)
        if (c != '"')
            clean += c;
    // Quotes are removed and the text wrapped in one pair, so it stays a single argument: hi "all"
    // becomes say "hi all".
    RunClientCommand(index, std::string(teamOnly ? "say_team" : "say") + " \"" + clean + "\"");
}

void ClientManager::RunClientCommand(int index, const std::string& line)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected)
        return;
    CCommand args;
    args.Tokenize(line.c_str());
    if (args.ArgC() == 0)
        return;
    // Every command a client sends reaches the plugins first; one that stops it goes no further.
    edict_t* edict = m_edicts.Edict(index);
    // The console's command client is 0-based, one less than the slot.
    m_console.SetCommandClient(index - 1);
    PLUGIN_RESULT result = m_plugins.ForEachUntilStop([edict, &args](IServerPluginCallbacks* p)
                                                      { return p->ClientCommand(edict, args); });
    // Looked up again because a plugin may have kicked him while handling the command.
    client = Client(index);
    if (result == PLUGIN_STOP || !client || !client->connected)
        return;
    // Console commands of the game module ("say", "ent_create", ...) run through their command object,
    // so hooks on its Dispatch see them with this client as the issuer; the rest is the game's.
    if (m_console.ExecuteClientLine(args, index - 1))
        return;
    // Anything the console does not run as a game-module command goes to the game.
    m_game.ClientCommand(*client, args);
}

// ---- voice ----

void ClientManager::SendVoiceState(int index)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected || !client->active || client->fake)
        return;
    const char* enabled = client->CvarValue(VOICE_MODENABLE_CVAR);
    // Any value whose atoi is non-zero counts as enabled: "1" sends 1, while "abc" or a missing
    // cvar sends 0.
    ClientCommand(index, std::string("VModEnable ") + (enabled && std::atoi(enabled) != 0 ? "1" : "0"));
    // A plugin may have kicked him on the first line; his slot's record stays for the server's life.
    if (client->connected)
        ClientCommand(index, VbanCommand(client->mutedMask));
}

void ClientManager::SetMute(int index, int other, bool muted)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected || !IsVoiceClientIndex(other))
        return;
    // Slot "other" maps to bit other - 1, so muting slot 3 sets bit 2 (value 4); unmuting clears
    // only that bit.
    const unsigned long long bit = 1ull << (other - 1);
    client->mutedMask = muted ? client->mutedMask | bit : client->mutedMask & ~bit;
    SendVoiceState(index);
}

// ---- movement ----

void ClientManager::SetMovement(int index, const MovementPattern& pattern)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected)
        return;
    client->movement = pattern;
    client->moving = true;
    // Both counters restart so CommandsDueThisTick counts the new pattern from its own start, with
    // no commands owed from the old one.
    client->moveTicks = 0;
    client->moveSent = 0;
}

void ClientManager::StopMoving(int index)
{
    ClientRecord* client = Client(index);
    // Works even for a disconnected slot; RemoveClient clears the flag as well.
    if (client)
        client->moving = false;
}

void ClientManager::ThinkMovement()
{
    for (auto& record : m_table)
    {
        ClientRecord& client = *record;
        if (!client.connected || !client.moving)
            continue;
        // The count is taken once per tick; the loop stops early when he leaves, stops moving, or
        // the game refuses a command.
        for (int commands = CommandsDueThisTick(client, m_clock.Globals().interval_per_tick); commands > 0;
             --commands)
        {
            if (!client.connected || !client.moving)
                break;
            CMoveData move;
            move.m_vecViewAngles = client.movement.viewAngles;
            move.m_nButtons = client.movement.buttons;
            // The old buttons come from the last processed command, so the game can see presses
            // and releases between commands.
            move.m_nOldButtons = client.lastMove.buttons;
            move.m_flClientMaxSpeed = client.movement.maxSpeed;
            move.m_vecVelocity = client.movement.velocity;
            // The plugin may have kicked him from inside the movement hook or the use.
            if (!m_game.PlayerRunCommand(client, move) || !client.connected)
                break;
            // The stored result is the move after the game ran it, so changes made by the game or
            // a plugin carry into the next command's old buttons.
            client.lastMove.buttons = move.m_nButtons;
            client.lastMove.viewAngles = move.m_vecViewAngles;
            client.lastMove.velocity = move.m_vecVelocity;
            ++client.lastMove.commandsProcessed;
        }
    }
}

// ---- transcripts ----

const std::vector<TranscriptEntry>& ClientManager::Transcript(int index) const
{
    const ClientRecord* client = Client(index);
    // An index with no record gets an empty member vector, so callers always receive a valid
    // reference.
    return client ? client->transcript : m_noTranscript;
}

void ClientManager::AddTranscript(int index, MessageKind kind, const std::string& text)
{
    ClientRecord* client = Client(index);
    if (!client)
        return;
    // Shown even to a disconnected slot; the transcript is cleared when the next client connects
    // there.
    client->Show(kind, text);
}

void ClientManager::TrimTranscripts()
{
    // Runs every frame; most frames show nobody anything, and a transcript only goes over its bound by
    // growing.
    if (m_table.ShownCount() == m_shownAtTrim)
        return;
    // Each client's TrimOldest returns how many of the oldest entries it dropped, and that count
    // is added to transcriptDropped.
    m_shownAtTrim = m_table.ShownCount();
    for (auto& client : m_table)
        client->transcriptDropped += TrimOldest(client->transcript);
}

} // namespace sim
