// Clients: the re-entrant kick, refusals and cleaned names, network ID validation, cvar queries,
// client variables and commands, and the factories' answers.
#include "sim_test_util.h"

#include "eiface.h"
#include "engine/IEngineTrace.h"
#include "filesystem.h"
#include "icvar.h"
#include "igameevents.h"
#include "igamemovement.h"
#include "iplayerinfo.h"
#include "ivoiceserver.h"
#include "vstdlib/random.h"

#include <gtest/gtest.h>

using namespace sim;

// A plugin command kicks its own issuer, and the whole disconnect, ClientDisconnect included, must
// finish before the plugin's ClientCommand gets control back and prints that it returned.
TEST(Kick, DisconnectRunsBeforeTheExecutingCallReturns)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int p = s.Connect("Alice", "STEAM_0:1:7");
    // Taken before the kick, to compare with the user ID in the kick record.
    int userId = s.Engine().Clients().Client(p)->userId;
    size_t mark = s.ConsoleOutput().size();
    s.ClientCommand(p, "tp_kickme");
    std::string since = s.ConsoleSince(mark);
    size_t disconnect = since.find("cb: ClientDisconnect 1");
    ASSERT_NE(disconnect, std::string::npos);
    EXPECT_LT(disconnect, since.find("cb: ClientCommand tp_kickme returned"));
    ASSERT_EQ(s.Kicks().size(), 1u);
    EXPECT_EQ(s.Kicks()[0].userId, userId);
    EXPECT_EQ(s.Kicks()[0].name, "Alice");
    EXPECT_EQ(s.Kicks()[0].reason, "kicked from ClientCommand");
    // The kick reaches the client as his last message with the same reason, and his client record
    // and edict are both released.
    ASSERT_FALSE(s.Transcript(p).empty());
    EXPECT_EQ(s.Transcript(p).back(), (TranscriptEntry{MessageKind::KICKED, "kicked from ClientCommand"}));
    EXPECT_FALSE(s.Engine().Clients().Client(p)->connected);
    EXPECT_TRUE(s.Engine().Edicts().Edict(p)->IsFree());
}

TEST(Kick, KickidBySteamIdWithAnUnquotedReason)
{
    TestServer s;
    int p = s.Connect("Alice", "STEAM_0:1:7");
    // One second of game time lets the ID validate before kickid looks the client up by it.
    s.AdvanceSeconds(1.0);
    // The reason is not quoted; the words after the ID together make it.
    s.Command("kickid STEAM_0:1:7 Bye now");
    ASSERT_EQ(s.Kicks().size(), 1u);
    EXPECT_EQ(s.Kicks()[0].reason, "Bye now");
    EXPECT_FALSE(s.Engine().Clients().Client(p)->connected);
    // An ID no player has is reported rather than passed over quietly.
    s.Command("kickid 999");
    EXPECT_NE(s.ConsoleOutput().find("no player with id 999"), std::string::npos);
}

TEST(Connect, RefusalWithReasonAndCleanedName)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    std::string reject;
    ClientOptions refused;
    refused.name = "Refuse me";
    // A refused connection returns index 0 and fills in the reason. The plugin refuses this name,
    // and no ClientPutInServer runs for it.
    EXPECT_EQ(s.Connect(refused, &reject), 0);
    EXPECT_EQ(reject, "refused by the test plugin");
    EXPECT_EQ(s.ConsoleOutput().find("cb: ClientPutInServer"), std::string::npos);

    int p = s.Connect("A#b");
    ASSERT_EQ(p, 1); // the refused client's slot is free again
    // The '#' in the name becomes '_' before the plugin or the game sees it.
    EXPECT_EQ(s.Engine().Clients().Client(p)->name, "A_b");
    EXPECT_NE(s.ConsoleOutput().find("cb: ClientPutInServer 1 A_b"), std::string::npos);
}

TEST(Connect, NetworkIdsValidateAsChosen)
{
    // Each case connects one client whose ID is due two seconds after connecting and reads it at 1
    // s and again at 3 s. A delayed ID is pending and then real, NEVER stays pending, and LAN
    // clients and bots get fixed strings from the start.
    struct Case
    {
        const char* label;
        Validation validation;
        bool bot;
        const char* at1s;
        const char* at3s;
    };
    const Case cases[] = {
        {"after two seconds", Validation::AFTER_DELAY, false, "STEAM_ID_PENDING", "STEAM_0:0:42"},
        {"never", Validation::NEVER, false, "STEAM_ID_PENDING", "STEAM_ID_PENDING"},
        {"lan", Validation::LAN, false, "STEAM_ID_LAN", "STEAM_ID_LAN"},
        {"bot", Validation::AFTER_DELAY, true, "BOT", "BOT"},
    };
    for (const Case& c : cases)
    {
        // A fresh server per case, so the clients of one case cannot affect another.
        TestServer s;
        auto* engine =
            static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
        ClientOptions options;
        options.steamId = "STEAM_0:0:42";
        options.validation = c.validation;
        options.validateAfter = 2.0;
        options.bot = c.bot;
        int p = s.Connect(options);
        edict_t* edict = engine->PEntityOfEntIndex(p);
        s.AdvanceSeconds(1.0);
        EXPECT_STREQ(engine->GetPlayerNetworkIDString(edict), c.at1s) << c.label;
        s.AdvanceSeconds(2.0);
        EXPECT_STREQ(engine->GetPlayerNetworkIDString(edict), c.at3s) << c.label;
    }
}

TEST(Connect, EachNetworkIdValidatesAtItsOwnTimeWhoeverComesAndGoes)
{
    TestServer s;
    auto* engine =
        static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
    // Connects at the current game time, so the delay counts from this call.
    auto connect = [&s](const char* name, const char* steamId, double after)
    {
        ClientOptions options;
        options.name = name;
        options.steamId = steamId;
        options.validateAfter = after;
        return s.Connect(options);
    };
    auto id = [&](int index)
    { return std::string(engine->GetPlayerNetworkIDString(engine->PEntityOfEntIndex(index))); };
    // Due times: Late at 3.0 s, Early at 1.0 s, Leaver at 0.5 s.
    const int late = connect("Late", "STEAM_0:0:3", 3.0);
    const int early = connect("Early", "STEAM_0:0:1", 1.0);
    const int leaver = connect("Leaver", "STEAM_0:0:2", 0.5);
    s.AdvanceSeconds(0.3);
    s.Disconnect(leaver); // the earliest one to validate goes first
    // At about 0.9 s Early is still pending, and at about 1.1 s it is validated, so removing the
    // leaver did not move Early's due time.
    s.AdvanceSeconds(0.6);
    EXPECT_EQ(id(early), "STEAM_ID_PENDING");
    s.AdvanceSeconds(0.2);
    EXPECT_EQ(id(early), "STEAM_0:0:1");
    EXPECT_EQ(id(late), "STEAM_ID_PENDING");
    s.AdvanceSeconds(1.0);
    // Quick connects at about 2.1 s and is due at about 2.3 s, before Late at 3.0 s. Validation
    // kept in arrival order would still show Quick pending at 2.4 s.
    const int quick = connect("Quick", "STEAM_0:0:4", 0.2); // due before the one still waiting
    s.AdvanceSeconds(0.3);
    EXPECT_EQ(id(quick), "STEAM_0:0:4");
    EXPECT_EQ(id(late), "STEAM_ID_PENDING");
    // The clock reaches about 3.0 s, Late's due time.
    s.AdvanceSeconds(0.6);
    EXPECT_EQ(id(late), "STEAM_0:0:3");
}

TEST(Queries, AnswersArriveFramesLaterOrNever)
{
    // Each case queries one cvar of a client that answers four frames later. Without an override,
    // the client's own values answer: 81 for mat_dxlevel, and status 1 with an empty value for an
    // unknown name. An override sets status and value, and a case whose third field is true gets
    // no answer at all.
    struct Case
    {
        const char* cvar;
        bool override;
        QueryAnswer answer;
        const char* expected;         // null: no answer at all
        bool resetAfterwards = false; // the override is dropped again before the query
    };
    const Case cases[] = {
        {"mat_dxlevel", false, {}, "status=0 mat_dxlevel=81"},
        {"no_such_var", false, {}, "status=1 no_such_var="},
        {"fps_max", true, {3, "", false}, "status=3 fps_max="},
        {"net_graph", true, {0, "3", false}, "status=0 net_graph=3"},
        {"net_graph", true, {0, "", true}, nullptr},
        {"fps_max", true, {0, "", true}, "status=0 fps_max=300", true},
    };
    for (const Case& c : cases)
    {
        TestServer s;
        ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
        ClientOptions options;
        options.queryDelayFrames = 4;
        int p = s.Connect(options);
        if (c.override)
            s.Engine().Clients().SetQueryAnswer(p, c.cvar, c.answer);
        if (c.resetAfterwards)
            s.Engine().Clients().ResetQueryAnswer(p, "FPS_MAX");
        s.AdvanceTicks(2);
        // Client 1 is queried at frame 2 and gets cookie 1.
        s.Command(std::string("tp_query 1 ") + c.cvar);
        EXPECT_NE(s.ConsoleOutput().find("tp_query cookie=1 frame=2"), std::string::npos) << c.cvar;
        // At frame 5 the answer, due at 2 + 4 = 6, must not have come yet.
        s.AdvanceTicks(3);
        EXPECT_EQ(s.ConsoleOutput().find("OnQueryCvarValueFinished"), std::string::npos) << c.cvar;
        // Fifty more frames are ample, and the checked line still names frame 6, so the answer
        // comes at exactly its due frame.
        s.AdvanceTicks(50);
        if (c.expected)
            EXPECT_NE(s.ConsoleOutput().find(std::string("cookie=1 client=1 ") + c.expected + " frame=6"),
                      std::string::npos)
                << c.cvar << "\n"
                << s.ConsoleOutput();
        else
            EXPECT_EQ(s.ConsoleOutput().find("OnQueryCvarValueFinished"), std::string::npos) << c.cvar;
    }
}

TEST(Queries, EachAnswerArrivesAtItsOwnFrame)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    ClientOptions slow;
    slow.name = "Slow";
    slow.queryDelayFrames = 10;
    ClientOptions fast;
    fast.name = "Fast";
    fast.queryDelayFrames = 3;
    const int slowIndex = s.Connect(slow);
    const int fastIndex = s.Connect(fast);
    s.AdvanceTicks(2);
    // Both queries go out at frame 2: Slow gets cookie 1, then Fast gets cookie 2.
    s.Command("tp_query " + std::to_string(slowIndex) + " fps_max");
    s.Command("tp_query " + std::to_string(fastIndex) + " fps_max");
    ASSERT_NE(s.ConsoleOutput().find("tp_query cookie=2 frame=2"), std::string::npos);
    // Fast answers at 2 + 3 = 5 and Slow at 2 + 10 = 12, so answers come in due order, not in the
    // order they were asked.
    s.AdvanceTicks(20);
    // Sent at frame 22, it is answered at 22 + 3 = 25 with cookie 3.
    s.Command("tp_query " + std::to_string(fastIndex) + " mat_dxlevel"); // after both answers
    s.AdvanceTicks(20);
    const std::vector<std::string> answers =
        simtest::LinesWith(s.ConsoleOutput(), "cb: OnQueryCvarValueFinished");
    ASSERT_EQ(answers.size(), 3u) << s.ConsoleOutput();
    EXPECT_NE(answers[0].find("cookie=2 client=2 status=0 fps_max=300 frame=5"), std::string::npos)
        << answers[0];
    EXPECT_NE(answers[1].find("cookie=1 client=1 status=0 fps_max=300 frame=12"), std::string::npos)
        << answers[1];
    EXPECT_NE(answers[2].find("cookie=3 client=2 status=0 mat_dxlevel=81 frame=25"), std::string::npos)
        << answers[2];
}

TEST(Queries, BotsCannotBeQueried)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    s.AddBot("Bot01", 2);
    s.Command("tp_query 1 fps_max");
    // A cookie of -1 tells the plugin that no query was started for the bot in slot 1.
    EXPECT_NE(s.ConsoleOutput().find("tp_query cookie=-1"), std::string::npos);
}

TEST(ClientSettings, ChangesReachThePluginAndTheGame)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int p = s.Connect("Alice");
    auto* engine =
        static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
    // The client's default cl_cmdrate, and null for a cvar he does not have.
    EXPECT_STREQ(engine->GetClientConVarValue(p, "cl_cmdrate"), "66");
    EXPECT_EQ(engine->GetClientConVarValue(p, "no_such_var"), nullptr);
    s.SetClientCvar(p, "cl_cmdrate", "100");
    // Changing name renames the client and makes player_changename the latest event.
    s.SetClientCvar(p, "name", "Alicia");
    EXPECT_STREQ(engine->GetClientConVarValue(p, "cl_cmdrate"), "100");
    EXPECT_NE(s.ConsoleOutput().find("cb: ClientSettingsChanged 1"), std::string::npos);
    EXPECT_EQ(s.Engine().Clients().Client(p)->name, "Alicia");
    EXPECT_EQ(s.Events().back().name, "player_changename");
}

TEST(ClientCommands, PluginFirstThenTheGame)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int p = s.Connect("Alice");
    // The plugin takes tp_swallow, which prints nothing. bogus passes to the game and draws the
    // only console text the client gets, jointeam changes his team, and vban reaches the game as
    // its latest action.
    s.ClientCommand(p, "tp_swallow");
    s.ClientCommand(p, "bogus arg");
    s.ClientCommand(p, "jointeam 3");
    s.ClientCommand(p, "vban 0 0 0 0");
    EXPECT_EQ(s.Texts(p, MessageKind::CONSOLE), std::vector<std::string>{"Unknown command: bogus\n"});
    EXPECT_EQ(s.Engine().Clients().Client(p)->team, 3);
    ASSERT_FALSE(s.Actions().empty());
    EXPECT_EQ(s.Actions().back().command, "vban");
}

TEST(ClientCommands, GameModuleCommandsReachThePluginFirstThenTheirCommandObject)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int p = s.Connect("Alice");
    // A command object registered later takes the name, as a plugin's replacement does; the client's
    // chat must run through it, issued by his slot, after the plugin's ClientCommand saw it.
    std::vector<int> issuers;
    // Registered after the game's say, this command object takes the name and records the slot the
    // console names as issuer.
    s.Engine().GetConsole().AddCommand("say", "", 0,
                                       [&](const CCommand& args)
                                       { issuers.push_back(s.Engine().GetConsole().CommandClient()); });
    size_t mark = s.ConsoleOutput().size();
    s.Say(p, "hello there");
    // The plugin swallows tp_swallow, yet the say after the semicolon still runs as its own
    // command.
    s.ClientCommand(p, "tp_swallow; say swallowed");
    // A slot is one below the client index, so index 1 is slot 0.
    ASSERT_EQ(issuers, std::vector<int>({p - 1, p - 1}));
    std::string out = s.ConsoleSince(mark);
    EXPECT_NE(out.find("cb: ClientCommand 1 say \"hello there\""), std::string::npos) << out;
    EXPECT_NE(out.find("cb: ClientCommand 1 tp_swallow"), std::string::npos);
}

TEST(ClientCommands, ChatFromAClientIsThePlayerSayEventTheConsoleSaysToEverybody)
{
    TestServer s;
    int p = s.Connect("Alice");
    s.Say(p, "gl hf");
    ASSERT_FALSE(s.Events().empty());
    EXPECT_EQ(s.Events().back().name, "player_say");
    EXPECT_EQ(s.Events().back().keys.at("text"), "gl hf");
    EXPECT_EQ(s.Events().back().keys.at("userid"), std::to_string(s.Engine().Clients().Client(p)->userId));
    // The player's own chat reaches no client as chat text; it exists only as the player_say
    // event.
    EXPECT_TRUE(s.Texts(p, MessageKind::CHAT).empty());
    // Console chat goes to every client prefixed with "Console: " and fires no player_say, so the
    // latest event is still Alice's.
    s.Command("say server here");
    EXPECT_EQ(s.Texts(p, MessageKind::CHAT), std::vector<std::string>{"Console: server here\n"});
    EXPECT_EQ(s.Events().back().name, "player_say");
    EXPECT_EQ(s.Events().back().keys.at("text"), "gl hf");
}

TEST(Factories, EachVersionComesFromItsFactoryOnly)
{
    struct Case
    {
        const char* version;
        bool engine;
    };
    const Case cases[] = {
        {INTERFACEVERSION_VENGINESERVER, true},      {CVAR_INTERFACE_VERSION, true},
        {FILESYSTEM_INTERFACE_VERSION, true},        {INTERFACEVERSION_ISERVERPLUGINHELPERS, true},
        {INTERFACEVERSION_GAMEEVENTSMANAGER2, true}, {VENGINE_SERVER_RANDOM_INTERFACE_VERSION, true},
        {INTERFACEVERSION_ENGINETRACE_SERVER, true}, {INTERFACEVERSION_VOICESERVER, true},
        {INTERFACEVERSION_SERVERGAMEDLL, false},     {INTERFACEVERSION_PLAYERINFOMANAGER, false},
        {INTERFACENAME_GAMEMOVEMENT, false},         {INTERFACEVERSION_SERVERGAMEENTS, false},
        {INTERFACEVERSION_SERVERGAMECLIENTS, false},
    };
    TestServer s;
    for (const Case& c : cases)
    {
        // Starts at -1 so the check shows the engine factory wrote a code whether or not it found
        // the version.
        int rc = -1;
        void* fromEngine = Server::EngineFactory(c.version, &rc);
        void* fromGame = Server::GameFactory(c.version, nullptr);
        EXPECT_EQ(fromEngine != nullptr, c.engine) << c.version;
        EXPECT_EQ(rc, c.engine ? IFACE_OK : IFACE_FAILED) << c.version;
        EXPECT_EQ(fromGame != nullptr, !c.engine) << c.version;
    }
    // Version strings not in the table get null from both factories.
    EXPECT_EQ(Server::EngineFactory("VEngineServer020", nullptr), nullptr);
    EXPECT_EQ(Server::GameFactory("ServerGameDLL005", nullptr), nullptr);
    auto* dll = static_cast<IServerGameDLL*>(Server::GameFactory(INTERFACEVERSION_SERVERGAMEDLL, nullptr));
    EXPECT_STREQ(dll->GetGameDescription(), "Counter-Strike: Source");
    EXPECT_FLOAT_EQ(dll->GetTickInterval(), 0.015f);
}

TEST(PlayerInfo, FakeClientsAndSourceTv)
{
    ServerProfile profile;
    profile.sourceTv = true;
    profile.maxPlayers = 4;
    // The SourceTV slot comes after the four player slots, so maxClients reports five.
    TestServer s(profile);
    int human = s.Connect("Alice");
    int bot = s.AddBot("Bot01", 3);
    auto* manager =
        static_cast<IPlayerInfoManager*>(Server::GameFactory(INTERFACEVERSION_PLAYERINFOMANAGER, nullptr));
    int tv = s.Engine().Clients().SourceTvIndex();
    ASSERT_EQ(tv, 5); // the extra slot after the players'
    struct Row
    {
        int index;
        bool fake;
        bool hltv;
        const char* networkId;
    };
    // No time has passed since the human connected, so his ID is still pending. The bot and
    // SourceTV report BOT and count as fake clients, and only SourceTV counts as HLTV.
    for (const Row& r : {Row{human, false, false, "STEAM_ID_PENDING"}, Row{bot, true, false, "BOT"},
                         Row{tv, true, true, "BOT"}})
    {
        IPlayerInfo* info = manager->GetPlayerInfo(s.Engine().Edicts().Edict(r.index));
        ASSERT_NE(info, nullptr) << r.index;
        EXPECT_TRUE(info->IsPlayer());
        EXPECT_TRUE(info->IsConnected());
        EXPECT_EQ(info->IsFakeClient(), r.fake) << r.index;
        EXPECT_EQ(info->IsHLTV(), r.hltv) << r.index;
        EXPECT_STREQ(info->GetNetworkIDString(), r.networkId) << r.index;
    }
    // Slot 4 holds no client, so no player info is returned for it.
    EXPECT_EQ(manager->GetPlayerInfo(s.Engine().Edicts().Edict(4)), nullptr);
    EXPECT_EQ(manager->GetGlobalVars()->maxClients, 5);
}
