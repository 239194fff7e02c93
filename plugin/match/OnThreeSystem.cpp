#include "match/OnThreeSystem.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "services/EventLog.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "match/AutoRecord.h"
#include "match/TsMatch.h"
#include "messaging/Messaging.h"
#include "tier0/dbg.h"
#include "tier1/convar.h"

namespace
{
// Each announcement is repeated so it cannot be missed among other chat.
const int ANNOUNCE_REPEATS = 8;
// "mp_restartgame " + a delay + line end + terminator.
const int RESTART_COMMAND_LENGTH = 20;
const int RESTART_MESSAGE_LENGTH = 64;

// What a sequence says at its start and end, by kind.
struct SequenceTexts
{
    const char* startCenter;
    const char* startChat;
    const char* endChat;
    const char* endCenter;
};

const SequenceTexts LIVE_TEXTS = {"LIVE ON THREE RESTARTS", "\x03[Tesmar]\x04 LIVE on three restarts!!!\n",
                                  "\x03[Tesmar]\x04 MATCH IS LIVE!!!\n", "Match is LIVE!!!"};
const SequenceTexts KNIVES_TEXTS = {"KNIVES ON THREE RESTARTS",
                                    "\x03[Tesmar]\x04 KNIVES on three restarts!!!\n",
                                    "\x03[Tesmar]\x04 KNIVES!\n", "KNIVES!!!"};

void SendRepeated(const char* text)
{
    for (int i = 0; i < ANNOUNCE_REPEATS; ++i)
        Messaging::SendAllMessage(text);
}

} // namespace

void OnThreeSystem::ExecuteMatchConfig()
{
    const char* config = ts_matchconfig.GetString();
    if (!config || !config[0])
        return;
    // An rcon user with match rights only must not be able to run any other command through the name.
    if (!IsSafeMatchConfigName(config))
    {
        tsLog(true, "[Tesmar] Invalid ts_matchconfig value, not executed\n");
        m_events.CommandEvent("refused_command", {{"protection", protection::MATCH_CONFIG},
                                                  {"command", std::string("exec ") + config}});
        return;
    }
    tsLog(true, "Executing \"%s\" (Config File)\n", config);
    static const char EXEC_FORMAT[] = "exec %.*s\n";
    char command[TS_CHAT_LINE_LENGTH];
    // A long name is cut, never the line end, so the command cannot run into whatever is queued next.
    const int maxName = static_cast<int>(sizeof(command) - std::strlen("exec \n") - 1);
    std::snprintf(command, sizeof(command), EXEC_FORMAT, maxName, config);
    if (engine)
    {
        engine->ServerCommand(command);
        engine->ServerExecute();
    }
}

namespace
{
void ts_lo3(const CCommand& args)
{
    if (OnThreeSystem* onThree = ConsoleTarget<OnThreeSystem>::Get())
        onThree->LiveOnThreeCommand();
}

void ts_ko3(const CCommand& args)
{
    if (OnThreeSystem* onThree = ConsoleTarget<OnThreeSystem>::Get())
        onThree->KnivesOnThreeCommand();
}
} // namespace

ConVar ts_matchconfig(
    "ts_matchconfig", "", 0,
    "The name of the config file to be executed when Tesmar performs a LO3 (Leave empty to not "
    "execute a config)");
ConVar ts_startmoney("ts_startmoney", "800", 0,
                     "After running 'ts_lo3' the start money will be reset to this value", true, 0.0f, true,
                     16000.0f);
static ConCommand
    ts_lo3_command("ts_lo3", ts_lo3,
                   "Prepares for a match going live by performing a live-on-three restarts sequence");
static ConCommand
    ts_ko3_command("ts_ko3", ts_ko3,
                   "Prepares for a knife round by performing a knives-on-three restarts sequence");

bool IsSafeMatchConfigName(const char* name)
{
    return name && !std::strpbrk(name, ";\"\r\n");
}

bool OnThreeSystem::MayStartSequence(const char* command) const
{
    if (!MayRunMatchCommand(m_state))
        return false;
    if (m_bStarting)
    {
        tsLog(true,
              "[Tesmar] Unable to execute %s inside the match config: ts_lo3 starts the sequence once the "
              "config has run\n",
              command);
        return false;
    }
    if (IsRunning())
    {
        tsLog(true, "[Tesmar] Unable to execute %s, LO3/KO3 already in progress\n", command);
        return false;
    }
    return true;
}

void OnThreeSystem::LiveOnThreeCommand()
{
    if (!MayStartSequence("LO3"))
        return;
    // The configuration runs at once and may itself hold ts_lo3 or ts_ko3.
    m_bStarting = true;
    ExecuteMatchConfig();
    m_bStarting = false;
    // The configuration may have switched the plugin or war mode off; a match must not go live without
    // them. The check says which one.
    if (!MayRunMatchCommand(m_state))
    {
        tsLog(true, "[Tesmar] LO3 stopped: the match config left the plugin unable to run it\n");
        return;
    }
    m_match.PrintSteamIDs(false);
    StartFromCommand(true);
    Msg("[Tesmar] Live on three restarts started\n");
}

void OnThreeSystem::KnivesOnThreeCommand()
{
    if (!MayStartSequence("KO3"))
        return;
    StartFromCommand(false);
    Msg("[Tesmar] Knives on three restarts started\n");
}

void OnThreeSystem::StartFromCommand(bool live)
{
    // Once live, no ready-up menu or "!ready" may restart the match.
    if (m_endReadyUp)
        m_endReadyUp();
    Start(live);
}

void OnThreeSystem::Start(bool live)
{
    Start(live, 1, 1, 3);
}

void OnThreeSystem::Start(bool live, int delay1, int delay2, int delay3)
{
    m_bRunning = true;
    m_bLive = live;
    m_iRestartsSeen = 0;
    m_restartDelays[0] = delay1;
    m_restartDelays[1] = delay2;
    m_restartDelays[2] = delay3;

    const SequenceTexts& texts = live ? LIVE_TEXTS : KNIVES_TEXTS;
    Messaging::SendAllCenteredMessage(texts.startCenter);
    SendRepeated(texts.startChat);
    SendRepeated(" \n");
    if (live)
        m_autoRecord.OnMatchGoingLive();
    StartRound(1);
}

void OnThreeSystem::StartRound(int restart)
{
    if (restart < 1 || restart > RESTART_COUNT)
        return;
    char message[RESTART_MESSAGE_LENGTH];
    std::snprintf(message, sizeof(message), "\x03[Tesmar]\x04 Restart %i\n", restart);
    Messaging::SendAllMessage(message);
    m_events.ServerEvent("restart",
                         {{"sequence", m_bLive ? "live" : "knives"}, {"number", std::to_string(restart)}});
    RestartRound(m_restartDelays[restart - 1]);
}

void OnThreeSystem::RestartRound(int seconds)
{
    if (!engine)
        return;
    char command[RESTART_COMMAND_LENGTH];
    std::snprintf(command, sizeof(command), "mp_restartgame %i\n", seconds);
    engine->ServerCommand(command);
    engine->ServerExecute();
}

void OnThreeSystem::OnRoundStart()
{
    if (!m_bRunning)
        return;
    ++m_iRestartsSeen;
    if (m_iRestartsSeen < RESTART_COUNT)
        StartRound(m_iRestartsSeen + 1);
    else
        Complete();
}

void OnThreeSystem::Complete()
{
    if (m_bLive)
    {
        // Reset only after the third restart: each restart hands every player mp_startmoney.
        if (cvar_mp_startmoney && cvar_mp_startmoney->GetInt() != ts_startmoney.GetInt())
            cvar_mp_startmoney->SetValue(ts_startmoney.GetInt());
    }
    const SequenceTexts& texts = m_bLive ? LIVE_TEXTS : KNIVES_TEXTS;
    SendRepeated(texts.endChat);
    Messaging::SendAllCenteredMessage(texts.endCenter);
    m_events.ServerEvent(m_bLive ? "live" : "knives");
    Stop();
}

void OnThreeSystem::Stop()
{
    m_iRestartsSeen = 0;
    m_bRunning = false;
}
