// Clients: connecting, validation, console variables and queries, commands, leaving.
#include "clients.h"

#include "game_side.h"
#include "server.h"

#include "game/entities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim
{

// ---- ClientRecord ----

const char* ClientRecord::CvarValue(const std::string& cvar) const
{
    const std::string* value = cvars.Find(cvar);
    return value ? value->c_str() : nullptr;
}

void ClientRecord::SetCvar(const std::string& cvar, const std::string& value)
{
    cvars.Set(cvar, value);
}

bool ClientRecord::AnswerQuery(const std::string& cvar, int& status, std::string& value) const
{
    for (const auto& entry : queryOverrides)
    {
        if (SameText(entry.first, cvar))
        {
            if (entry.second.never)
                return false;
            status = entry.second.status;
            value = entry.second.value;
            return true;
        }
    }
    const char* current = CvarValue(cvar);
    status = current ? 0 : 1; // value intact, or variable not found
    value = current ? current : "";
    return true;
}

// ---- PlayerInfo ----

const char* PlayerInfo::GetName()
{
    return m_record.name.c_str();
}
int PlayerInfo::GetUserID()
{
    return m_record.userId;
}
const char* PlayerInfo::GetNetworkIDString()
{
    return m_record.networkId.c_str();
}
int PlayerInfo::GetTeamIndex()
{
    return m_record.team;
}
bool PlayerInfo::IsConnected()
{
    return m_record.connected;
}
bool PlayerInfo::IsHLTV()
{
    return m_record.hltv;
}
bool PlayerInfo::IsPlayer()
{
    return m_record.connected;
}
bool PlayerInfo::IsFakeClient()
{
    return m_record.fake;
}
bool PlayerInfo::IsDead()
{
    return !m_record.alive;
}
bool PlayerInfo::IsInAVehicle()
{
    return m_record.inVehicle;
}
bool PlayerInfo::IsObserver()
{
    return !m_record.alive && m_record.team != 0;
}

// ---- Server: slots ----

ClientRecord* Server::Client(int index)
{
    return m_clients.Get(index);
}

const ClientRecord* Server::Client(int index) const
{
    return m_clients.Get(index);
}

int Server::ClientByUserId(int userId) const
{
    return m_clients.ByUserId(userId);
}

int Server::ClientByName(const std::string& name) const
{
    return m_clients.ByName(name);
}

edict_t* Server::Edict(int index)
{
    if (index < 0 || index >= MAX_EDICTS)
        return nullptr;
    return &m_edicts[index];
}

int Server::IndexOf(const edict_t* edict) const
{
    if (!edict || edict < m_edicts || edict >= m_edicts + MAX_EDICTS)
        return 0;
    return static_cast<int>(edict - m_edicts);
}

CCSPlayer* Server::Player(int index)
{
    return m_game ? m_game->Rules().Player(index) : nullptr;
}

// ---- Server: connecting ----

int Server::Connect(const ClientOptions& options, std::string* reject)
{
    return ConnectClient(options, false, reject);
}

int Server::AddBot(const std::string& name, int team)
{
    ClientOptions bot;
    bot.name = name;
    bot.bot = true;
    bot.team = team;
    bot.cvars.clear();
    return ConnectClient(bot, false, nullptr);
}

int Server::ConnectClient(const ClientOptions& options, bool hltv, std::string* reject)
{
    if (!m_inLevel)
        StartLevel();
    int index = 0;
    if (hltv)
        index = m_globals.maxClients;
    else
        // The SourceTV slot is the last one; players never take it.
        index = m_clients.FreeSlot(m_profile.sourceTv && !m_sourceTvIndex);
    ClientRecord* client = Client(index);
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
    for (const auto& entry : options.cvars)
        client->cvars.Set(entry.first, entry.second);
    client->queryOverrides.assign(options.queryOverrides.begin(), options.queryOverrides.end());
    client->queryDelayFrames = options.queryDelayFrames;
    client->address = options.bot || hltv ? "none" : options.address;
    client->validation = options.validation;
    client->steamId = options.steamId;
    client->lastMove = MovementResult();
    client->mutedMask = 0;
    if (client->fake)
        client->networkId = "BOT";
    else if (options.validation == Validation::LAN)
        client->networkId = "STEAM_ID_LAN";
    else
        client->networkId = "STEAM_ID_PENDING";
    client->validateAt = m_time + options.validateAfter;
    client->userId = m_clients.NextUserId();
    client->connectedAt = m_time;
    client->connected = true;
    client->frags = 0;
    client->ping = client->fake ? 0 : options.ping;
    client->loss = client->fake ? 0 : options.loss;

    edict_t* edict = &m_edicts[index];
    edict->m_fStateFlags = 0;
    edict->m_pszClassName = "player";
    edict->m_pUnk = nullptr;

    // The plugin may clean the name in this buffer; the engine keeps what it finds there afterwards.
    char name[MAX_PLAYER_NAME_LENGTH];
    std::strncpy(name, options.name.c_str(), sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    char rejectText[256] = "";
    bool allow = true;
    std::string address = client->address;
    if (!client->fake)
    {
        m_plugins->ForEachUntilStop(
            [&](IServerPluginCallbacks* p) {
                return p->ClientConnect(&allow, edict, name, address.c_str(), rejectText, sizeof(rejectText));
            });
    }
    if (!allow)
    {
        client->connected = false;
        edict->m_fStateFlags = FL_EDICT_FREE;
        edict->m_pszClassName = "";
        std::string text = rejectText[0] ? rejectText : "Connection rejected by game";
        ConsolePrint("Client \"" + options.name + "\" connect refused: " + text + "\n");
        client->transcript.push_back(TranscriptEntry{MessageKind::KICKED, text});
        if (reject)
            *reject = text;
        return 0;
    }
    client->name = name;
    client->SetCvar("name", client->name);

    GameEvent connect("player_connect");
    connect.Set("name", client->name)
        .Set("index", index - 1)
        .Set("userid", client->userId)
        .Set("networkid", client->networkId)
        .Set("address", client->address);
    m_events.Fire(connect);

    if (options.holdBeforePutInServer)
        return index;
    PutInServerAndActivate(*client);
    if (client->connected && options.team != 0)
        m_game->Rules().JoinTeam(index, options.team);
    return client->connected ? index : 0;
}

bool Server::CompleteConnect(int index)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected || client->inServer)
        return false;
    PutInServerAndActivate(*client);
    return client->connected;
}

void Server::PutInServerAndActivate(ClientRecord& client)
{
    int index = client.index;
    edict_t* edict = &m_edicts[index];
    m_game->Rules().CreatePlayer(index, edict);
    edict->m_pszClassName = "player";
    client.inServer = true;
    client.alive = false;
    std::string name = client.name;
    m_plugins->ForEach([edict, &name](IServerPluginCallbacks* p)
                       { p->ClientPutInServer(edict, name.c_str()); });
    if (!client.connected)
        return;
    client.active = true;
    m_plugins->ForEach([edict](IServerPluginCallbacks* p) { p->ClientActive(edict); });
    if (!client.connected)
        return;
    GameEvent activate("player_activate");
    activate.Set("userid", client.userId);
    m_events.Fire(activate);
    m_game->Rules().ClientActivated(client);
}

// ---- Server: leaving ----

void Server::Disconnect(int index, const std::string& reason)
{
    ClientRecord* client = Client(index);
    if (client && client->connected)
        RemoveClient(*client, reason);
}

bool Server::Kick(int index, const std::string& reason)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected)
        return false;
    m_kicks.push_back(KickRecord{client->userId, client->name, reason});
    client->transcript.push_back(TranscriptEntry{MessageKind::KICKED, reason});
    ConsolePrint("Dropped " + client->name + " from server (" + reason + ")\n");
    RemoveClient(*client, reason);
    return true;
}

void Server::RemoveClient(ClientRecord& client, const std::string& reason)
{
    if (!client.connected)
        return;
    int index = client.index;
    edict_t* edict = &m_edicts[index];
    // Marked first: a plugin that kicks again from inside ClientDisconnect finds him gone.
    client.connected = false;
    m_plugins->ForEach([edict](IServerPluginCallbacks* p) { p->ClientDisconnect(edict); });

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

    client.inServer = client.active = client.alive = client.moving = false;
    client.team = 0;
    client.queries.clear();
    m_game->Rules().RemovePlayer(index);
    edict->m_fStateFlags = FL_EDICT_FREE;
    edict->m_pUnk = nullptr;
    edict->m_pszClassName = "";
    // The game removed the player's entity: the engine frees its edict and tells the plugins.
    m_plugins->ForEach([edict](IServerPluginCallbacks* p) { p->OnEdictFreed(edict); });
    if (index == m_sourceTvIndex)
        m_sourceTvIndex = 0;
    m_game->OnClientGone(index);
    m_game->Rules().CheckRoundWin();
}

// ---- Server: per-frame client work ----

void Server::ThinkClients()
{
    for (auto& record : m_clients)
    {
        ClientRecord& client = *record;
        if (!client.connected || client.fake || client.validated)
            continue;
        if (client.validation == Validation::AFTER_DELAY && m_time + 1e-9 >= client.validateAt)
        {
            client.validated = true;
            client.networkId = client.steamId;
            std::string name = client.name;
            std::string id = client.networkId;
            m_plugins->ForEach([&](IServerPluginCallbacks* p)
                               { p->NetworkIDValidated(name.c_str(), id.c_str()); });
        }
    }

    // Answers due now; collected first because a plugin may kick the client it is told about.
    struct Answer
    {
        int index;
        int userId;
        PendingQuery query;
    };
    std::vector<Answer> due;
    for (auto& record : m_clients)
    {
        ClientRecord& client = *record;
        if (!client.connected)
            continue;
        for (size_t i = 0; i < client.queries.size();)
        {
            if (client.queries[i].dueFrame <= m_globals.framecount)
            {
                due.push_back(Answer{client.index, client.userId, client.queries[i]});
                client.queries.erase(client.queries.begin() + static_cast<long>(i));
            }
            else
                ++i;
        }
    }
    for (const Answer& answer : due)
    {
        ClientRecord* client = Client(answer.index);
        if (!client || !client->connected || client->userId != answer.userId)
            continue;
        int status = 0;
        std::string value;
        if (!client->AnswerQuery(answer.query.name, status, value))
            continue; // this client never answers
        edict_t* edict = &m_edicts[answer.index];
        std::string name = answer.query.name;
        m_plugins->ForEach(
            [&](IServerPluginCallbacks* p)
            {
                p->OnQueryCvarValueFinished(answer.query.cookie, edict,
                                            static_cast<EQueryCvarValueStatus>(status), name.c_str(),
                                            value.c_str());
            });
    }
}

QueryCvarCookie_t Server::StartQuery(edict_t* edict, const char* name)
{
    ClientRecord* client = Client(IndexOf(edict));
    if (!client || !client->connected || client->fake || !name)
        return InvalidQueryCvarCookie;
    int cookie = m_nextCookie++;
    client->queries.push_back(PendingQuery{cookie, name, m_globals.framecount + client->queryDelayFrames});
    return cookie;
}

void Server::SetQueryAnswer(int index, const std::string& cvar, const QueryAnswer& answer)
{
    ClientRecord* client = Client(index);
    if (!client)
        return;
    for (auto& entry : client->queryOverrides)
    {
        if (SameText(entry.first, cvar))
        {
            entry.second = answer;
            return;
        }
    }
    client->queryOverrides.emplace_back(cvar, answer);
}

void Server::ResetQueryAnswer(int index, const std::string& cvar)
{
    ClientRecord* client = Client(index);
    if (!client)
        return;
    auto& overrides = client->queryOverrides;
    overrides.erase(std::remove_if(overrides.begin(), overrides.end(),
                                   [&cvar](const std::pair<std::string, QueryAnswer>& entry)
                                   { return SameText(entry.first, cvar); }),
                    overrides.end());
}

void Server::SetClientCvar(int index, const std::string& name, const std::string& value)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected)
        return;
    client->SetCvar(name, value);
    if (SameText(name, VOICE_MODENABLE_CVAR))
        m_game->Rules().SendVoiceState(index);
    if (!client->connected)
        return;
    edict_t* edict = &m_edicts[index];
    m_plugins->ForEach([edict](IServerPluginCallbacks* p) { p->ClientSettingsChanged(edict); });
    if (client->connected)
        m_game->ClientSettingsChanged(edict);
}

// ---- Server: commands from clients ----

void Server::ClientCommand(int index, const std::string& line)
{
    for (const std::string& one : Console::SplitLines(line))
        RunClientCommand(index, one);
}

void Server::Say(int index, const std::string& text, bool teamOnly)
{
    // The client's chat box sends the whole text quoted; a quote inside it cannot be typed.
    std::string clean;
    for (char c : text)
        if (c != '"')
            clean += c;
    RunClientCommand(index, std::string(teamOnly ? "say_team" : "say") + " \"" + clean + "\"");
}

void Server::RunClientCommand(int index, const std::string& line)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected)
        return;
    CCommand args;
    args.Tokenize(line.c_str());
    if (args.ArgC() == 0)
        return;
    // Every command a client sends reaches the plugins first; one that stops it goes no further.
    edict_t* edict = &m_edicts[index];
    SetCommandClient(index - 1);
    PLUGIN_RESULT result = m_plugins->ForEachUntilStop([edict, &args](IServerPluginCallbacks* p)
                                                       { return p->ClientCommand(edict, args); });
    client = Client(index);
    if (result == PLUGIN_STOP || !client || !client->connected)
        return;
    // Console commands of the game module ("say", "ent_create", ...) run through their command object,
    // so hooks on its Dispatch see them with this client as the issuer; the rest is the game's.
    if (m_console->ExecuteClientLine(args, index - 1))
        return;
    m_game->Rules().ClientCommand(*client, args);
}

// ---- Server: movement ----

void Server::SetMovement(int index, const MovementPattern& pattern)
{
    ClientRecord* client = Client(index);
    if (!client || !client->connected)
        return;
    client->movement = pattern;
    client->moving = true;
    client->moveTicks = 0;
    client->moveSent = 0;
}

void Server::StopMoving(int index)
{
    ClientRecord* client = Client(index);
    if (client)
        client->moving = false;
}

int Server::CommandsDueThisTick(ClientRecord& client) const
{
    const MovementPattern& pattern = client.movement;
    ++client.moveTicks;
    if (pattern.commandsPerSecond <= 0.0)
        return pattern.commandsPerTick;
    // Whole commands due by the end of this tick, counted from the start so no fraction is ever lost. The
    // tick interval is a float (0.015 is a hair short), hence the allowance of a thousandth of a command.
    double seconds = static_cast<double>(client.moveTicks) * m_globals.interval_per_tick;
    long long due = static_cast<long long>(std::floor(seconds * pattern.commandsPerSecond + 1e-3));
    int now = static_cast<int>(due - client.moveSent);
    client.moveSent = due;
    return now;
}

void Server::ThinkMovement()
{
    for (auto& record : m_clients)
    {
        ClientRecord& client = *record;
        if (!client.connected || !client.moving)
            continue;
        int commands = CommandsDueThisTick(client);
        for (int n = 0; n < commands; ++n)
        {
            CCSPlayer* player = m_game->Rules().Player(client.index);
            if (!client.connected || !client.moving || !player)
                break;
            CMoveData move;
            move.m_vecViewAngles = client.movement.viewAngles;
            move.m_nButtons = client.movement.buttons;
            move.m_nOldButtons = client.lastMove.buttons;
            move.m_flClientMaxSpeed = client.movement.maxSpeed;
            move.m_vecVelocity = client.movement.velocity;
            m_game->ProcessMovement(player, &move);
            // The plugin may have kicked him from inside the movement hook.
            if (!client.connected)
                break;
            if ((move.m_nButtons & IN_USE) != 0)
                m_game->Rules().PlayerUse(client.index);
            if (!client.connected)
                break;
            client.lastMove.buttons = move.m_nButtons;
            client.lastMove.viewAngles = move.m_vecViewAngles;
            client.lastMove.velocity = move.m_vecVelocity;
            ++client.lastMove.commandsProcessed;
        }
    }
}

// ---- Server: transcripts ----

const std::vector<TranscriptEntry>& Server::Transcript(int index) const
{
    const ClientRecord* client = Client(index);
    return client ? client->transcript : m_noTranscript;
}

void Server::AddTranscript(int index, MessageKind kind, const std::string& text)
{
    ClientRecord* client = Client(index);
    if (!client)
        return;
    // A client console is a stream: prints without a line end run on into the next print, so
    // "Tesmar WarMode: " followed by "ENABLED\n" reads as one line, as the player sees it.
    std::vector<TranscriptEntry>& transcript = client->transcript;
    if (kind == MessageKind::CONSOLE && !transcript.empty() &&
        transcript.back().kind == MessageKind::CONSOLE && !transcript.back().text.empty() &&
        transcript.back().text.back() != '\n')
    {
        transcript.back().text += text;
        return;
    }
    transcript.push_back(TranscriptEntry{kind, text});
}

} // namespace sim
