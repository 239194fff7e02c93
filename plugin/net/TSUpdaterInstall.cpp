// Installing a verified download for the next start, and completing it at that start.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "services/EventLog.h"
#include "services/ModuleInformation.h"
#include "services/PluginState.h"
#include "filesystem.h"
#include "messaging/Messaging.h"
#include "net/ReplacementFile.h"
#include "net/TSUpdater.h"
#include "net/update_signature.h"

namespace
{
const char* const PATHID_MODULE = ModuleSearchPath::PATH_ID;
const char* const OLD_FILE_RECORD = "tesmarold.txt";
// The VDF files by which the engine finds the plugin, in the order they are rewritten.
const char* const VDF_FILES[] = {"tesmar.vdf", "tesmar_css.vdf", "tesmar_dods.vdf", "tesmar_tf2.vdf",
                                 "tesmar_hl2mp.vdf"};
// A rewritten VDF is written as "<vdf>.tmp", renamed to "<vdf>.new" once every one of them is complete,
// and each "<vdf>.new" then replaces its VDF. A start that finds a ".tmp" knows the rewrite stopped before
// any VDF changed; one that finds only ".new" files knows they are complete and finishes the renames.
const char* const VDF_PARTIAL_SUFFIX = ".tmp";
const char* const VDF_COMPLETE_SUFFIX = ".new";
const char* const RECORD_PARTIAL_SUFFIX = ".tmp";
// A download is written as "<module>.part" and renamed to the module's name once verified.
const char* const DOWNLOAD_PARTIAL_SUFFIX = ".part";
const char* const DOWNLOAD_PARTIAL_WILDCARD = "tesmar*_i486.so.part";
const char* const MODULE_PREFIX = "tesmar";
const char* const MODULE_SUFFIX = "_i486.so";
const int VDF_LINE_LENGTH = 1024;
// The longest tag whose module name, "tesmar<tag>_i486.so", has at most 23 characters.
const size_t MAX_MODULE_TAG_LENGTH = 9;

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::char_traits<char>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The failure text for the step at which a file's replacement stopped.
void ReportFailure(const ReplacementFile& file, const std::string& name)
{
    switch (file.GetFailure())
    {
    case ReplacementFile::FAILED_OPEN:
        tsLog(true, "[Tesmar] Unable to open \"%s\" for writing\n", name.c_str());
        break;
    case ReplacementFile::FAILED_WRITE:
        tsLog(true, "[Tesmar] Unable to write \"%s\"\n", name.c_str());
        break;
    case ReplacementFile::FAILED_REPLACE:
        tsLog(true, "[Tesmar] Unable to replace \"%s\" with its new version\n", name.c_str());
        break;
    case ReplacementFile::FAILED_NOTHING:
        break;
    }
}
} // namespace

void TSUpdater::OnFileDownloadFinished()
{
    if (m_status != TS_UPDATER_DOWNLOADING || !m_download.file)
        return;
    m_status = TS_UPDATER_IDLE;
    ReplacementFile& file = *m_download.file;
    // A body that never arrived opened no file; it is as corrupted as a wrong one.
    if (file.IsOpen() && !file.Finish())
    {
        ReportFailure(file, file.Partial());
        DownloadFailed();
        return;
    }
    if (!VerifyDownloadedFile(m_digest))
    {
        file.Abandon();
        tsLog(true, "[Tesmar] Removed a corrupted download\n");
        tsLog(true, "[Tesmar] Error downloading update, file appears corrupted\n");
        DownloadFailed();
        return;
    }
    // Only now may the download take the module's name: a failed or refused download leaves a module
    // installed earlier under that name as it was.
    if (!file.Replace())
    {
        ReportFailure(file, file.Target());
        DownloadFailed();
        return;
    }
    tsLog(true, "[Tesmar] Update Successfully Downloaded\n");
    // Ready only once the engine will load it: a module no VDF names is an update still to install.
    if (!InstallNewVersion(ParseVersionNumber(m_version)))
    {
        DownloadFailed();
        return;
    }
    m_installedDigest = m_digest;
    m_state.changeTsState(TS_STATE_UPDATE_READY);
    m_status = TS_UPDATER_DOWNLOADED;
}

bool TSUpdater::VerifyDownloadedFile(const std::string& digest)
{
    // The digest catches a damaged transfer; the signature proves that the release key made the module.
    // Both were computed as the bytes arrived: nothing reads the module again here.
    return m_download.check.Holds(digest, m_signature);
}

std::unique_ptr<ReplacementFile> TSUpdater::NewDownloadFile(const std::string& directory,
                                                            const std::string& moduleName)
{
    return std::unique_ptr<ReplacementFile>(
        new ReplacementFile(filesystem, directory, moduleName, moduleName + DOWNLOAD_PARTIAL_SUFFIX));
}

bool TSUpdater::InstallNewVersion(const std::string& tag)
{
    const moduleInfo_t module = m_module.GetModuleInformation();
    if (module.directory.empty())
        return false;
    tsLog(true, "[Tesmar] Updating VDF files...\n");
    // Recorded before the first rename of the rewrite: a start that completes an interrupted rewrite then
    // knows which module to remove. A record naming the module that runs removes nothing, so one left by
    // a rewrite that failed does no harm.
    if (!module.fileName.empty() && !SaveOldFileName(module.fileName))
        tsLog(true, "[Tesmar] Error: Unable to save old filename...\n");
    std::vector<std::string> rewritten;
    std::vector<std::string> originals;
    const bool complete = PrepareVdfFiles(module.directory, tag, rewritten, originals) &&
                          !rewritten.empty() && ReplaceVdfFiles(module.directory, rewritten, originals);
    if (!complete)
    {
        // With no rewrite left for a start to complete, the record would only name the running module.
        if (!HasPendingVdfRewrite(module.directory))
        {
            ModuleSearchPath path(filesystem, module.directory);
            filesystem->RemoveFile(OLD_FILE_RECORD, PATHID_MODULE);
        }
        tsLog(true,
              "[Tesmar] There was an error updating the plugin vdf file\n[Tesmar] Please re-download the "
              "Tesmar vdf file and place in the same directory as the plugin module\n");
        return false;
    }
    tsLog(true, "[Tesmar] VDF files updated following update downloaded!\n");
    m_events.ServerEvent("update_installed", {{"version", m_version}});
    return true;
}

bool TSUpdater::PrepareVdfFiles(const std::string& directory, const std::string& tag,
                                std::vector<std::string>& rewritten, std::vector<std::string>& originals)
{
    if (!filesystem)
    {
        tsLog(true, "[Tesmar] Unable to update vdf file \"%s\" no IFileSystem interface\n", VDF_FILES[0]);
        return false;
    }
    const std::string extendedTag = tag + "_i486";
    std::vector<std::unique_ptr<ReplacementFile>> files;
    for (const char* vdf : VDF_FILES)
    {
        std::string text;
        std::string original;
        bool readable = false;
        bool updated = false;
        {
            ModuleSearchPath path(filesystem, directory);
            FileHandle_t in = filesystem->Open(vdf, "r", PATHID_MODULE);
            readable = in != FILESYSTEM_INVALID_HANDLE;
            char buffer[VDF_LINE_LENGTH];
            while (readable && !filesystem->EndOfFile(in) && filesystem->ReadLine(buffer, sizeof(buffer), in))
            {
                std::string line = buffer;
                original += line;
                updated = RewriteVdfLine(line, extendedTag) || updated;
                text += line;
            }
            if (readable)
                filesystem->Close(in);
        }
        if (!readable)
            tsLog(true, "[Tesmar] Unable to open \"%s\" for reading\n", vdf);
        if (!updated)
            continue;
        const std::string name = vdf;
        files.emplace_back(new ReplacementFile(filesystem, directory, name + VDF_COMPLETE_SUFFIX,
                                               name + VDF_PARTIAL_SUFFIX));
        ReplacementFile& file = *files.back();
        if (!file.Open() || !file.Write(text.data(), text.size()) || !file.Finish())
        {
            // The partial files go with their owners; no VDF has changed.
            ReportFailure(file, name);
            return false;
        }
        rewritten.push_back(name);
        originals.push_back(original);
    }
    // Every new VDF is whole on the disk: from the first ".new" on, a later start completes the rewrite.
    for (size_t i = 0; i < files.size(); ++i)
    {
        if (!files[i]->Replace())
        {
            ReportFailure(*files[i], rewritten[i]);
            ModuleSearchPath path(filesystem, directory);
            for (size_t done = 0; done < i; ++done)
                filesystem->RemoveFile(files[done]->Target().c_str(), PATHID_MODULE);
            rewritten.clear();
            originals.clear();
            return false;
        }
    }
    return true;
}

bool TSUpdater::ReplaceVdfFiles(const std::string& directory, const std::vector<std::string>& vdfs,
                                const std::vector<std::string>& originals)
{
    size_t replaced = 0;
    {
        ModuleSearchPath path(filesystem, directory);
        while (replaced < vdfs.size() &&
               filesystem->RenameFile((vdfs[replaced] + VDF_COMPLETE_SUFFIX).c_str(), vdfs[replaced].c_str(),
                                      PATHID_MODULE))
            ++replaced;
    }
    ReplacementFile::SyncToDisk(directory);
    if (replaced == vdfs.size())
    {
        for (const std::string& vdf : vdfs)
            tsLog(true, "[Tesmar] \"%s\" successfully updated\n", vdf.c_str());
        return true;
    }
    tsLog(true, "[Tesmar] Unable to replace \"%s\" with its new version\n", vdfs[replaced].c_str());
    // Every VDF must name one module: the engine loads whatever each of them names. The ones already
    // replaced get their old text back, and the rest of the rewrite is dropped so that no start completes
    // it. If a VDF cannot be put back, the rest stays for the next start to complete instead.
    bool restored = true;
    for (size_t i = 0; i < replaced; ++i)
    {
        ReplacementFile file(filesystem, directory, vdfs[i], vdfs[i] + VDF_PARTIAL_SUFFIX);
        if (!file.Open() || !file.Write(originals[i].data(), originals[i].size()) || !file.Commit())
        {
            ReportFailure(file, vdfs[i]);
            restored = false;
        }
    }
    if (!restored)
        return false;
    {
        ModuleSearchPath path(filesystem, directory);
        for (size_t i = replaced; i < vdfs.size(); ++i)
            filesystem->RemoveFile((vdfs[i] + VDF_COMPLETE_SUFFIX).c_str(), PATHID_MODULE);
    }
    ReplacementFile::SyncToDisk(directory);
    tsLog(true, "[Tesmar] Put the VDF files back as they were: the next start loads the running module\n");
    return false;
}

bool TSUpdater::HasPendingVdfRewrite(const std::string& directory)
{
    if (!filesystem)
        return false;
    ModuleSearchPath path(filesystem, directory);
    for (const char* vdf : VDF_FILES)
        if (filesystem->FileExists((std::string(vdf) + VDF_COMPLETE_SUFFIX).c_str(), PATHID_MODULE))
            return true;
    return false;
}

bool TSUpdater::IsNamedByVdfs(const std::string& directory, const std::string& fileName)
{
    if (!filesystem || !EndsWith(fileName, ".so"))
        return false;
    // A VDF names a module without its suffix, as the last part of a path or alone, in quotes.
    const std::string stem = fileName.substr(0, fileName.size() - 3);
    ModuleSearchPath path(filesystem, directory);
    bool named = false;
    for (const char* vdf : VDF_FILES)
    {
        FileHandle_t in = filesystem->Open(vdf, "r", PATHID_MODULE);
        if (in == FILESYSTEM_INVALID_HANDLE)
            continue;
        char buffer[VDF_LINE_LENGTH];
        while (!named && !filesystem->EndOfFile(in) && filesystem->ReadLine(buffer, sizeof(buffer), in))
        {
            const std::string line = buffer;
            named = line.find("/" + stem + "\"") != std::string::npos ||
                    line.find("\"" + stem + "\"") != std::string::npos;
        }
        filesystem->Close(in);
    }
    return named;
}

bool TSUpdater::SaveOldFileName(const std::string& fileName)
{
    const std::string directory = m_module.GetModuleInformation().directory;
    // The next start removes only what passes the same check.
    if (directory.empty() || !filesystem || !IsValidTesmarFile(fileName))
        return false;
    ReplacementFile record(filesystem, directory, OLD_FILE_RECORD,
                           std::string(OLD_FILE_RECORD) + RECORD_PARTIAL_SUFFIX);
    return record.Open() && record.Write(fileName.data(), fileName.size()) && record.Commit();
}

bool TSUpdater::CompleteInterruptedUpdate(const std::string& directory)
{
    std::vector<std::string> removed;
    std::vector<std::string> complete;
    std::vector<std::string> failed;
    bool partialVdf = false;
    {
        ModuleSearchPath path(filesystem, directory);
        std::vector<std::string> partials;
        FileFindHandle_t search = FILESYSTEM_INVALID_FIND_HANDLE;
        for (const char* name = filesystem->FindFirstEx(DOWNLOAD_PARTIAL_WILDCARD, PATHID_MODULE, &search);
             name; name = filesystem->FindNext(search))
            partials.emplace_back(name);
        if (search != FILESYSTEM_INVALID_FIND_HANDLE)
            filesystem->FindClose(search);
        partials.push_back(std::string(OLD_FILE_RECORD) + RECORD_PARTIAL_SUFFIX);
        for (const char* vdf : VDF_FILES)
        {
            const std::string name = vdf;
            if (filesystem->FileExists((name + VDF_PARTIAL_SUFFIX).c_str(), PATHID_MODULE))
                partialVdf = true;
            if (filesystem->FileExists((name + VDF_COMPLETE_SUFFIX).c_str(), PATHID_MODULE))
                complete.push_back(name);
            partials.push_back(name + VDF_PARTIAL_SUFFIX);
        }
        for (const std::string& name : partials)
        {
            // Only names this updater makes: a partial download of a module name, the partial record and
            // VDFs.
            const bool ours =
                !EndsWith(name, DOWNLOAD_PARTIAL_SUFFIX) ||
                IsValidTesmarFile(name.substr(0, name.size() - std::strlen(DOWNLOAD_PARTIAL_SUFFIX)));
            if (ours && filesystem->FileExists(name.c_str(), PATHID_MODULE) &&
                filesystem->RemoveFile(name.c_str(), PATHID_MODULE))
                removed.push_back(name);
        }
        // A rewrite that stopped while a new VDF was still partial changed no VDF: it is rolled back.
        // Without a partial one, every ".new" is whole and the renames are finished.
        for (const std::string& vdf : complete)
        {
            const std::string name = vdf + VDF_COMPLETE_SUFFIX;
            const bool done = partialVdf ? filesystem->RemoveFile(name.c_str(), PATHID_MODULE)
                                         : filesystem->RenameFile(name.c_str(), vdf.c_str(), PATHID_MODULE);
            if (!done)
                failed.push_back(name);
        }
    }
    if (!complete.empty() && !partialVdf)
        ReplacementFile::SyncToDisk(directory);
    for (const std::string& name : removed)
        tsLog(true, "[Tesmar] Removed \"%s\" left by an interrupted update\n", name.c_str());
    if (!complete.empty())
        tsLog(true, partialVdf ? "[Tesmar] Rolled back the VDF files of an interrupted update\n"
                               : "[Tesmar] Completed the VDF files of an interrupted update\n");
    for (const std::string& name : failed)
        tsLog(true, "[Tesmar] Unable to %s \"%s\"\n", partialVdf ? "remove" : "rename", name.c_str());
    return !complete.empty() && !partialVdf;
}

bool TSUpdater::RemoveOldTesmar()
{
    const moduleInfo_t module = m_module.GetModuleInformation();
    if (module.directory.empty() || !filesystem)
        return false;
    const bool resumed = CompleteInterruptedUpdate(module.directory);
    // A rewrite cut short before its record was written: unless the completed VDFs name the module that
    // runs, it is the one the update replaced, and the start that runs the new one removes it.
    if (resumed && !IsNamedByVdfs(module.directory, module.fileName) && SaveOldFileName(module.fileName))
        tsLog(true, "[Tesmar] Recorded \"%s\" for removal at the next start\n", module.fileName.c_str());
    bool removed = false;
    bool keepRecord = false;
    std::string name;
    {
        ModuleSearchPath path(filesystem, module.directory);
        FileHandle_t record = filesystem->Open(OLD_FILE_RECORD, "r", PATHID_MODULE);
        if (!record)
            return false;
        char line[VDF_LINE_LENGTH] = "";
        if (!filesystem->EndOfFile(record) && !filesystem->ReadLine(line, sizeof(line), record))
            line[0] = '\0';
        filesystem->Close(record);
        name = line;
        if (IsValidTesmarFile(name) && module.fileName != name &&
            filesystem->FileExists(name.c_str(), PATHID_MODULE))
        {
            removed = filesystem->RemoveFile(name.c_str(), PATHID_MODULE);
            // Tried again at the next start rather than forgotten.
            keepRecord = !removed;
        }
        // A record naming the module that runs now must not delete it. Either the engine was pointed back
        // at it, and the record is done with, or this start completed an interrupted rewrite that the
        // engine had not yet seen, and the next start, running the new module, removes this one.
        if (module.fileName == name && resumed)
            keepRecord = true;
        if (!keepRecord)
            filesystem->RemoveFile(OLD_FILE_RECORD, PATHID_MODULE);
    }
    if (keepRecord && !removed && module.fileName != name)
        tsLog(true, "[Tesmar] Unable to remove the old Tesmar version \"%s\"\n", name.c_str());
    return removed;
}

bool TSUpdater::IsModuleTag(const std::string& tag)
{
    if (tag.empty() || tag.size() > MAX_MODULE_TAG_LENGTH)
        return false;
    for (char c : tag)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string TSUpdater::ModuleFileName(const std::string& tag)
{
    return MODULE_PREFIX + tag + MODULE_SUFFIX;
}

bool TSUpdater::IsValidTesmarFile(const std::string& fileName)
{
    // The released module has no tag; an installed update has the tag of its version.
    if (!EndsWith(fileName, MODULE_SUFFIX) ||
        fileName.compare(0, std::strlen(MODULE_PREFIX), MODULE_PREFIX) != 0 ||
        fileName.size() < std::strlen(MODULE_PREFIX) + std::strlen(MODULE_SUFFIX))
        return false;
    const std::string tag =
        fileName.substr(std::strlen(MODULE_PREFIX),
                        fileName.size() - std::strlen(MODULE_PREFIX) - std::strlen(MODULE_SUFFIX));
    return tag.empty() || IsModuleTag(tag);
}

std::string TSUpdater::ParseVersionNumber(std::string version)
{
    std::string tag;
    for (char c : version)
        if (c != '.')
            tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tag;
}

bool TSUpdater::RewriteVdfLine(std::string& line, const std::string& extendedTag)
{
    const size_t word = line.rfind(MODULE_PREFIX);
    if (word == std::string::npos)
        return false;
    const size_t behind = word + std::char_traits<char>::length(MODULE_PREFIX);
    if (behind >= line.size())
        return false;
    const size_t quote = line.find('"', behind);
    if (quote == std::string::npos)
        return false;
    line.replace(behind, quote - behind, extendedTag);
    return true;
}
