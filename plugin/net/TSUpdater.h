#pragma once
// The self-updater: asks the update server for a newer build every six hours and on ts_update, downloads
// it, verifies its digest and its release signature, and installs it for the next server start by
// rewriting the VDF files. The running module is never overwritten; the next load removes it.
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "services/Feature.h"
#include "services/ConsoleTarget.h"
#include "edict.h"
#include "net/HttpTransfer.h"
#include "net/ReplacementFile.h"
#include "net/update_signature.h"

class CaStore;
class EventLog;
class ModuleInformation;
class PlayerQueries;
class PluginState;

#define TS_UPDATER_GAMEFRAME_INTERVAL 0.1f
#define TS_UPDATER_QUERY_TIMEOUT 15
#define TS_TIMEBETWEENAUTOUPDATES (360 * 60)
#define TS_TIMEBETWEENMANUALUPDATES (30 * 60)
// A check answer or a download longer than these aborts the transfer with a write error.
#define TS_UPDATER_MAX_ANSWER_BYTES (64 * 1024)
#define TS_UPDATER_MAX_DOWNLOAD_BYTES (64u * 1024u * 1024u)
// The most of a download one frame takes in, digests and checks; the transfer waits for the next frame
// beyond it. A frame that completes the module never digests or reads it whole.
#define TS_UPDATER_DOWNLOAD_SLICE_BYTES (128u * 1024u)

// Updater status numbers.
enum TSUpdaterStatus
{
    TS_UPDATER_IDLE = 0,
    TS_UPDATER_CHECKING = 1,
    TS_UPDATER_UPDATE_AVAILABLE = 2,
    TS_UPDATER_DOWNLOADING = 3,
    TS_UPDATER_DOWNLOADED = 4,
};

// The file a download streams into: a partial file beside the module it becomes, created on the first body
// bytes and put in the module's place only once verified.
struct DownloadableFile
{
    std::unique_ptr<ReplacementFile> file;
    size_t written = 0;
    // The digest and signature of what was written, kept up as it is written.
    DownloadCheck check;
    // What was taken since the last poll; the transfer pauses at TS_UPDATER_DOWNLOAD_SLICE_BYTES.
    size_t slice = 0;
    // Set when the download would pass TS_UPDATER_MAX_DOWNLOAD_BYTES.
    bool overLimit = false;
};

class TSUpdater : public IFeature
{
public:
    void LevelInit() override { Reset(); }
    void LevelShutdown() override { Reset(); }
    void Frame(bool simulating) override { OnGameFrame(simulating); }
    void ClientDisconnect(edict_t*) override { OnClientDisconnect(); }
    // The module information gives the digest it reports and the directory it installs into; updates
    // found and installed go to the engine's log; the update server is verified against the CA store.
    TSUpdater(PluginState& state, const PlayerQueries& players, const ModuleInformation& module,
              EventLog& events, const CaStore& caStore)
        : m_state(state), m_players(players), m_module(module), m_events(events),
          m_transfer("TSUpdater", caStore)
    {
    }
    ~TSUpdater();
    TSUpdater(const TSUpdater&) = delete;
    TSUpdater& operator=(const TSUpdater&) = delete;

    void OnGameFrame(bool simulating);
    void OnClientDisconnect();
    void Reset();
    int GetStatus() const { return m_status; }

    void CheckForUpdate(edict_t* requester, bool beta, bool manual);
    void DownloadUpdate();
    bool HasUpdateTimeElapsed(bool manual);
    // False for a build whose update server is empty or under ".invalid": it never checks.
    static bool HasUpdateServer();
    // Handler of ts_update.
    void UpdateCommand(int argc, const char* firstArgument);

    // At the start: completes or rolls back a VDF rewrite that was interrupted, removes the partial files
    // an interrupted update left, then removes the module the last update replaced. True when it did so.
    bool RemoveOldTesmar();
    // The one rule for module names: "tesmar<tag>_i486.so", the tag 1-9 lower-case letters or digits (none
    // for the released module). An offer's version must give such a tag, and the start-up removal accepts
    // exactly these names, so every module installed can be removed again.
    static bool IsModuleTag(const std::string& tag);
    static std::string ModuleFileName(const std::string& tag);
    static bool IsValidTesmarFile(const std::string& fileName);
    static std::string ParseVersionNumber(std::string version);
    // One line of a VDF file pointed at the new module: the extended tag goes behind the line's last
    // "tesmar", in place of whatever stood before the next double quote. False (the line unchanged) when
    // the line has no such place.
    static bool RewriteVdfLine(std::string& line, const std::string& extendedTag);

    // libcurl write callback for downloads; the target is a DownloadableFile. Pauses the transfer (until
    // the next poll) once the file has taken its slice.
    static size_t NetFileWriter(char* data, size_t size, size_t count, void* file);

private:
    // A transfer is in flight exactly while a check or a download is.
    bool IsBusy() const { return m_status == TS_UPDATER_CHECKING || m_status == TS_UPDATER_DOWNLOADING; }
    void Poll();
    void CleanUpFailedQuery();
    void OnQueryResultFetched();
    void OnOfferReceived(const std::string& id, const std::string& version, const std::string& digest,
                         const std::string& signature);
    void OnFileDownloadFinished();
    // True when the digest and the signature, kept up as the bytes arrived, hold for the offer.
    bool VerifyDownloadedFile(const std::string& digest);
    static std::unique_ptr<ReplacementFile> NewDownloadFile(const std::string& directory,
                                                            const std::string& moduleName);
    // True when the engine will load the new module at the next start.
    bool InstallNewVersion(const std::string& tag);
    // Writes every VDF that names the module as "<vdf>.new", whole on the disk, or none of them; gives
    // their names and what they held.
    bool PrepareVdfFiles(const std::string& directory, const std::string& tag,
                         std::vector<std::string>& rewritten, std::vector<std::string>& originals);
    // Renames each "<vdf>.new" over its VDF; true when all of them were. When one cannot be, those
    // already replaced get their original text back.
    bool ReplaceVdfFiles(const std::string& directory, const std::vector<std::string>& vdfs,
                         const std::vector<std::string>& originals);
    bool SaveOldFileName(const std::string& fileName);
    // True when a VDF in the directory names the module of that file name.
    static bool IsNamedByVdfs(const std::string& directory, const std::string& fileName);
    // True when complete "<vdf>.new" files wait for a start to put them in place.
    static bool HasPendingVdfRewrite(const std::string& directory);
    // True when it finished the renames of an interrupted VDF rewrite.
    bool CompleteInterruptedUpdate(const std::string& directory);
    // After a download that failed or was cancelled, whatever the step.
    void DownloadFailed();
    void TellRequester(const char* text);
    bool StartTransfer(const char* where, const std::string& url, bool download);

    PluginState& m_state;
    const PlayerQueries& m_players;
    const ModuleInformation& m_module;
    EventLog& m_events;
    ConsoleTarget<TSUpdater> m_consoleTarget{this};
    float m_nextTick = 0.0f;
    time_t m_lastCheck = 0;
    HttpTransfer m_transfer;
    std::string m_response;
    BoundedText m_sink{&m_response, TS_UPDATER_MAX_ANSWER_BYTES};
    int m_status = TS_UPDATER_IDLE;
    std::string m_downloadUrl;
    std::string m_version;
    std::string m_digest;
    std::string m_signature;
    // The digest of the update installed for the next start; an offer of it again needs nothing.
    std::string m_installedDigest;
    // Set by a failed download: the next ts_update is not held back by the check that found it.
    bool m_retryAllowed = false;
    DownloadableFile m_download;
    edict_t* m_requester = nullptr;
    bool m_manual = false;
};
