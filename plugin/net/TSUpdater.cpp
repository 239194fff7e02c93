/*
 * The updater's run-time half: ts_update and the frame sweep drive a state machine held in
 * m_status (idle, checking, update available, downloading, downloaded). A check sends the running
 * module's MD5 to the update server; the parsed answer either sets the plugin state or records an
 * offer. An offer is downloaded when ts_update asks for it, when auto-update is on and no real
 * player is connected, or at the last disconnect. One HttpTransfer carries each check or download
 * and is polled from OnGameFrame. Every failure returns through CleanUpFailedQuery to idle, and a
 * finished download goes on to OnFileDownloadFinished.
 */
#include "net/TSUpdater.h"

#include <cstdio>
#include <strings.h>

#include "services/EventLog.h"
#include "services/ModuleInformation.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "messaging/Messaging.h"
#include "util/HttpUrl.h"
#include "net/UpdateAnswer.h"
#include "net/net_settings.h"
#include "net/update_signature.h"
#include "tier0/platform.h"
#include "tier1/convar.h"

namespace
{
// Forwards the argument count and first argument to the updater registered through its
// ConsoleTarget member; with none registered, the command does nothing.
void ts_update(const CCommand& args)
{
    if (TSUpdater* updater = ConsoleTarget<TSUpdater>::Get())
        updater->UpdateCommand(args.ArgC(), args.Arg(1));
}
} // namespace

// Bounded to 0..1. OnGameFrame reads it only before downloading an offer that an automatic check
// found.
ConVar ts_autoupdate("ts_autoupdate", "1", 0, "Enable/Disable Tesmar plugin auto-updating", true, 0.0f, true,
                     1.0f);
ConCommand ts_update_command("ts_update", ts_update, "Manually checks for an update to the Tesmar plugin", 0);

TSUpdater::~TSUpdater()
{
    m_transfer.Release();
}

// The order matters: a second ts_update after an offer was found starts that download instead of
// checking again.
void TSUpdater::UpdateCommand(int argc, const char* firstArgument)
{
    if (!m_state.IsActive())
    {
        Msg("[Tesmar] This command is only available whilst the plugin is active!\n");
        return;
    }
    if (m_status == TS_UPDATER_CHECKING)
    {
        Msg("[Tesmar] Currently checking for an update, try again later\n");
        return;
    }
    if (m_status == TS_UPDATER_DOWNLOADING)
    {
        Msg("[Tesmar] Already downloading an update\n");
        return;
    }
    const int index = m_state.GetCommandIndex();
    // A negative index gives no requester; otherwise the player's edict is at index + 1, because
    // edict 0 is the world.
    edict_t* requester = index >= 0 && engine ? engine->PEntityOfEntIndex(index + 1) : nullptr;
    if (m_status == TS_UPDATER_UPDATE_AVAILABLE)
    {
        DownloadUpdate();
        // DownloadUpdate may refuse and go idle, or fail to set up and stay available, so the
        // message prints only when a transfer really started.
        if (m_status == TS_UPDATER_DOWNLOADING)
            Msg("[Tesmar] Downloading update (Version: %s)\n", m_version.c_str());
        return;
    }
    // The command name counts in argc, so "ts_update beta" has argc 2; any other argument makes a
    // normal check.
    const bool beta = argc == 2 && strcasecmp(firstArgument, "beta") == 0;
    CheckForUpdate(requester, beta, true);
}

void TSUpdater::OnGameFrame(bool simulating)
{
    // A download is polled on every frame: each poll takes a bounded slice of it, and at one poll every
    // 0.1 s the slices would not bring a large module in within the transfer's time-out.
    if (simulating && m_status != TS_UPDATER_DOWNLOADING)
    {
        // Outside a download, a simulating frame runs at most once per
        // TS_UPDATER_GAMEFRAME_INTERVAL of curtime; non-simulating frames are not throttled.
        if (!gpGlobals || gpGlobals->curtime < m_nextTick)
            return;
        m_nextTick = gpGlobals->curtime + TS_UPDATER_GAMEFRAME_INTERVAL;
    }
    if (IsBusy())
        Poll();
    // Poll may finish the transfer, so this second test lets an offer that was just found be acted
    // on in the same frame.
    if (IsBusy())
        return;
    if (m_status == TS_UPDATER_UPDATE_AVAILABLE)
    {
        // For an automatic check's offer, with ts_autoupdate 1 and 3 real players, this waits; at
        // 0 players it downloads. A manual check's offer skips both conditions.
        if (!m_manual && (!ts_autoupdate.GetBool() || m_players.GetNumRealPlayers() != 0))
            return;
        DownloadUpdate();
    }
    else if (HasUpdateServer() && HasUpdateTimeElapsed(false))
    {
        // Runs the first time (m_lastCheck 0) and then only after TS_TIMEBETWEENAUTOUPDATES, which
        // is 21600 s, with no requester, so nobody is told the result.
        CheckForUpdate(nullptr, false, false);
    }
}

void TSUpdater::OnClientDisconnect()
{
    // Downloading at the disconnect itself means an empty server does not wait for the next tick.
    if (m_players.GetNumRealPlayers() <= 0 && m_status == TS_UPDATER_UPDATE_AVAILABLE)
        DownloadUpdate();
}

// Called on level change. An in-flight transfer is cancelled, and a cancelled download goes
// through DownloadFailed; an available or downloaded status and the cooldown survive.
void TSUpdater::Reset()
{
    m_nextTick = 0.0f;
    if (m_status == TS_UPDATER_DOWNLOADING)
        tsLog(true, "[Tesmar] The update download was cancelled by the level change\n");
    if (IsBusy())
        CleanUpFailedQuery();
}

bool TSUpdater::HasUpdateServer()
{
    return HttpUrl(TESMAR_UPDATEURL).IsConfigured();
}

bool TSUpdater::HasUpdateTimeElapsed(bool manual)
{
    // A wall time of 0 means the clock is unavailable, and then no check counts as due.
    const time_t now = Plat_WallTime();
    if (now == 0)
        return false;
    if (m_lastCheck == 0)
        return true;
    // For example, a last check 1000 s ago is not due for a manual check, since 1000 > 1800 is
    // false.
    return difftime(now, m_lastCheck) > (manual ? TS_TIMEBETWEENMANUALUPDATES : TS_TIMEBETWEENAUTOUPDATES);
}

void TSUpdater::CheckForUpdate(edict_t* requester, bool beta, bool manual)
{
    if (!HasUpdateServer())
    {
        // Nothing is looked up or sent, and nothing changes: the state, the cooldowns, the players' view.
        if (manual)
            Msg("[Tesmar] No update server is configured in this build\n");
        return;
    }
    m_requester = requester;
    m_manual = manual;
    if (manual)
    {
        // m_retryAllowed lets one manual check through the cooldown after a failed download.
        if (!m_retryAllowed && !HasUpdateTimeElapsed(true))
        {
            Msg("[Tesmar] Insufficient time between update queries, please try again later\n");
            const time_t now = Plat_WallTime();
            if (now != 0 && m_lastCheck != 0)
            {
                // For example, 600 s after the last check: 1800 - 600 = 1200, printed as "20
                // minutes 0 seconds".
                const int remaining =
                    static_cast<int>(TS_TIMEBETWEENMANUALUPDATES - difftime(now, m_lastCheck));
                Msg("[Tesmar] %i minutes %i seconds remain...\n", remaining / 60, remaining % 60);
            }
            else
            {
                Msg("[Tesmar] Note: Unable to retrieve the time, please try again later\n");
            }
            return;
        }
        Msg("[Tesmar] Checking for update\n");
    }
    // Stamped before the steps that can fail, so a check that fails to set up still uses up its
    // cooldown.
    m_lastCheck = Plat_WallTime();
    m_retryAllowed = false;
    const std::string digest = m_module.GetModuleInformation().md5;
    if (digest.empty())
    {
        tsLog(true, "[Tesmar] Unable to retrieve module information in TSUpdater::CheckForUpdate()\n");
        m_state.changeTsState(TS_STATE_NO_MODULE_INFO);
        return;
    }
    // The status stays idle; the next automatic attempt waits for the full cooldown.
    if (!m_transfer.Create())
    {
        tsLog(true, "[Tesmar] DEBUG: Failed setting up connectivity in CheckForUpdate()\n");
        return;
    }
    // Cleared so that the new answer does not follow an old one.
    m_response.clear();
    StartTransfer("CheckForUpdate",
                  std::string(TESMAR_UPDATEURL) + "?MD5=" + digest + (beta ? "&beta=1" : ""), false);
}

bool TSUpdater::StartTransfer(const char* where, const std::string& url, bool download)
{
    // Both limit flags start clear. A check writes into m_sink, capped at
    // TS_UPDATER_MAX_ANSWER_BYTES; a download goes through NetFileWriter, capped at 64 MiB.
    m_sink.overLimit = false;
    m_download.overLimit = false;
    const bool configured =
        download ? m_transfer.Configure(url, nullptr, NetFileWriter, &m_download, TS_UPDATER_QUERY_TIMEOUT,
                                        TS_UPDATER_MAX_DOWNLOAD_BYTES, &m_download.overLimit)
                 : m_transfer.Configure(url, nullptr, HttpTransfer::NetWriter, &m_sink,
                                        TS_UPDATER_QUERY_TIMEOUT, m_sink.limit, &m_sink.overLimit);
    if (!configured)
    {
        tsLog(true, "[Tesmar] DEBUG: Failed to configure in %s()\n", where);
        CleanUpFailedQuery();
        return false;
    }
    // Set before Start so that a failing Start sends CleanUpFailedQuery down the download path,
    // and DownloadFailed keeps the offer.
    m_status = download ? TS_UPDATER_DOWNLOADING : TS_UPDATER_CHECKING;
    if (download)
        m_state.changeTsState(TS_STATE_DOWNLOADING);
    if (!m_transfer.Start())
    {
        tsLog(true, "[Tesmar] DEBUG: Error occured in TSUpdater::%s()\n", where);
        CleanUpFailedQuery();
        return false;
    }
    return true;
}

void TSUpdater::Poll()
{
    if (m_status == TS_UPDATER_DOWNLOADING)
    {
        // A new slice; the bytes libcurl held back while paused are handed over from here on.
        m_download.slice = 0;
        m_transfer.Resume();
    }
    const HttpTransfer::PollResult result = m_transfer.Poll();
    if (result == HttpTransfer::TRANSFER_RUNNING)
        return;
    // A broken or lost transfer changes no plugin state; only a failed check marks the site
    // unreachable.
    if (result == HttpTransfer::TRANSFER_BROKEN || result == HttpTransfer::TRANSFER_LOST)
    {
        CleanUpFailedQuery();
        return;
    }
    if (result == HttpTransfer::TRANSFER_FAILED)
    {
        if (m_status == TS_UPDATER_CHECKING)
            m_state.changeTsState(TS_STATE_SITE_UNREACHABLE);
        CleanUpFailedQuery();
        return;
    }
    if (m_status == TS_UPDATER_CHECKING)
        OnQueryResultFetched();
    else if (m_status == TS_UPDATER_DOWNLOADING && !m_transfer.AnsweredSuccess())
        CleanUpFailedQuery(); // an error page or a redirect is no module
    else if (m_status == TS_UPDATER_DOWNLOADING)
        OnFileDownloadFinished();
    // Releases the handle after whichever completed branch ran.
    m_transfer.Release();
}

void TSUpdater::CleanUpFailedQuery()
{
    // Taken before the status is reset below, which would otherwise hide that a download was
    // running.
    const bool downloading = m_status == TS_UPDATER_DOWNLOADING;
    m_transfer.Release();
    m_response.clear();
    m_status = TS_UPDATER_IDLE;
    m_requester = nullptr;
    m_manual = false;
    if (downloading)
        DownloadFailed();
    // A partial module is never used; left behind, every abandoned download would keep up to the size
    // limit on the server's disk.
    if (m_download.file)
    {
        // The reason is logged only when the file itself failed, not when the transfer did.
        if (downloading && m_download.file->GetFailure() != ReplacementFile::FAILED_NOTHING)
            tsLog(true, "[Tesmar] Unable to write \"%s\"\n", m_download.file->Partial().c_str());
        m_download.file->Abandon();
        m_download.file.reset();
    }
    m_download.written = 0;
}

void TSUpdater::DownloadFailed()
{
    // The offer stays good: the next check finds it again and downloads it again, and an admin may ask at
    // once. The published status says that an update waits, not that one is still coming.
    m_retryAllowed = true;
    m_state.changeTsState(TS_STATE_UPDATE_FOUND);
    tsLog(true, "[Tesmar] The update was not installed; it is downloaded again at the next check\n");
}

void TSUpdater::TellRequester(const char* text)
{
    // An automatic check has no requester, and a player who left since asking is not sent
    // anything.
    if (m_requester && m_players.IsPlayerAndConnected(m_requester))
        Messaging::SendSingleMessage(m_requester, text);
}

void TSUpdater::OnQueryResultFetched()
{
    // Idle before parsing, so each answer except OFFER leaves the updater idle. PAGE_GONE changes
    // no plugin state.
    m_status = TS_UPDATER_IDLE;
    const UpdateAnswer answer = UpdateAnswer::Parse(m_response);
    switch (answer.kind)
    {
    case UpdateAnswer::PAGE_GONE:
        tsLog(true,
              "Tesmar: Looks like the update page has disappeared, please search for a Tesmar update :(\n");
        return;
    case UpdateAnswer::MODULE_TAMPERED:
        m_state.changeTsState(TS_STATE_MODULE_CHECK_FAILED);
        return;
    case UpdateAnswer::UP_TO_DATE:
        tsLog(true, "[Tesmar] Your plugin version is up-to-date\n");
        m_state.changeTsState(TS_STATE_OK);
        TellRequester("\x03[Tesmar]\x04 Your plugin version is up-to-date\n");
        return;
    case UpdateAnswer::NO_OFFER:
        m_state.changeTsState(TS_STATE_SITE_UNREACHABLE);
        tsLog(true, "[Tesmar] ERROR: Odd update response, there appears to be no update available (Update "
                    "Failed)\n");
        return;
    case UpdateAnswer::INVALID:
        m_state.changeTsState(TS_STATE_SITE_UNREACHABLE);
        tsLog(true, "[Tesmar] Invalid response from update server\n[Tesmar] Update Failed\n");
        return;
    case UpdateAnswer::OFFER:
        OnOfferReceived(answer.id, answer.version, answer.digest, answer.signature);
        return;
    }
}

void TSUpdater::OnOfferReceived(const std::string& id, const std::string& version, const std::string& digest,
                                const std::string& signature)
{
    // An offer already installed for the next start goes straight to downloaded, with no second
    // download.
    if (!m_installedDigest.empty() && digest == m_installedDigest)
    {
        m_status = TS_UPDATER_DOWNLOADED;
        return;
    }
    // The offer's fields are kept because the download may start many frames later, once players
    // leave.
    m_downloadUrl = std::string(TESMAR_UPDATEDOWNLOADURL) + "?id=" + id + "&ext=so";
    m_version = version;
    m_digest = digest;
    m_signature = signature;
    m_state.changeTsState(TS_STATE_UPDATE_FOUND);
    m_status = TS_UPDATER_UPDATE_AVAILABLE;
    tsLog(true, "[Tesmar] An update was found! (Version: %s)\n", m_version.c_str());
    m_events.ServerEvent("update_found", {{"version", m_version}});
    char text[TS_MENU_TEXT_LENGTH];
    std::snprintf(
        text, sizeof(text),
        "\x03[Tesmar]\x04 An update is available for the plugin (Version: \x03%s\x04) [\x01ts_update\x04]\n",
        m_version.c_str());
    TellRequester(text);
}

void TSUpdater::DownloadUpdate()
{
    // Each refusal below goes through CleanUpFailedQuery while not downloading, so it ends idle
    // without DownloadFailed.
    if (m_status != TS_UPDATER_UPDATE_AVAILABLE)
        return;
    if (m_downloadUrl.empty() || m_version.empty() || m_digest.empty())
    {
        tsLog(true, "[Tesmar] Unable to update, download details are invalid\n");
        CleanUpFailedQuery();
        return;
    }
    if (!HasUpdateSigningKey())
    {
        tsLog(true, "[Tesmar] Unable to update, this build has no update signing key\n");
        CleanUpFailedQuery();
        return;
    }
    const moduleInfo_t module = m_module.GetModuleInformation();
    if (module.directory.empty())
    {
        tsLog(true, "[Tesmar] File download failed, unable to locate the current installation of Tesmar\n");
        CleanUpFailedQuery();
        return;
    }
    // For example, version "1.2.3B" gives the tag "123b" and the file "tesmar123b_i486.so" in the
    // module's directory.
    const std::string target = ModuleFileName(ParseVersionNumber(m_version));
    // The library the engine has mapped is never replaced while it runs.
    if (module.directory + target == module.fullPath)
    {
        tsLog(true, "[Tesmar] Unable to update, the offered version is the one running\n");
        CleanUpFailedQuery();
        return;
    }
    // The status stays update-available, so the next eligible frame tries again.
    if (!m_transfer.Create())
    {
        tsLog(true, "[Tesmar] DEBUG: Failed setting up connectivity in DownloadUpdate()\n");
        return;
    }
    // A fresh partial file, counters and running digest, so that nothing from an earlier attempt
    // counts.
    m_download.file = NewDownloadFile(module.directory, target);
    m_download.written = 0;
    m_download.slice = 0;
    m_download.check.Restart();
    StartTransfer("DownloadUpdate", m_downloadUrl, true);
}

size_t TSUpdater::NetFileWriter(char* data, size_t size, size_t count, void* file)
{
    DownloadableFile* target = static_cast<DownloadableFile*>(file);
    // Returning 0 makes libcurl end the transfer with a write error.
    if (!target || !target->file)
        return 0;
    // libcurl keeps the block and hands it over again once the next poll resumes the transfer.
    if (target->slice >= TS_UPDATER_DOWNLOAD_SLICE_BYTES)
        return CURL_WRITEFUNC_PAUSE;
    const size_t bytes = size * count;
    // Written this way so that written + bytes cannot wrap. For example, with written at 64 MiB -
    // 10 and 16 bytes arriving, 16 > 10 sets the flag.
    if (bytes > TS_UPDATER_MAX_DOWNLOAD_BYTES || target->written > TS_UPDATER_MAX_DOWNLOAD_BYTES - bytes)
    {
        target->overLimit = true;
        return 0;
    }
    // Opened lazily on the first body bytes, so a response without a body creates no file.
    if (!target->file->IsOpen() && !target->file->Open())
        return 0;
    if (!target->file->Write(data, bytes))
        return 0;
    // Digested only after a successful write, so the check covers exactly the bytes in the file.
    target->check.Add(data, bytes);
    target->written += bytes;
    target->slice += bytes;
    return count;
}
