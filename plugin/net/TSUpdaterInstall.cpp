// Installing a verified download for the next start, and completing it at that start.
#include <cctype>
#include <cstdio>
#include <vector>

#include "core/EventLog.h"
#include "core/ModuleInformation.h"
#include "core/PlayerQueries.h"
#include "core/PluginState.h"
#include "filesystem.h"
#include "messaging/Messaging.h"
#include "net/TSUpdater.h"
#include "net/md5.h"
#include "net/update_signature.h"

namespace
{
const char* const PATHID_MODULE = "TESMAR";
const char* const OLD_FILE_RECORD = "tesmarold.txt";
// The VDF files by which the engine finds the plugin, in the order they are rewritten.
const char* const VDF_FILES[] = {"tesmar.vdf", "tesmar_css.vdf", "tesmar_dods.vdf", "tesmar_tf2.vdf",
                                 "tesmar_hl2mp.vdf"};
// Suffix of the rewritten VDF while it is written; renamed over the old file once complete.
const char* const VDF_TEMP_SUFFIX = ".tmp";
const char* const MODULE_PREFIX = "tesmar";
const char* const MODULE_SUFFIX = "_i486.so";
const int VDF_LINE_LENGTH = 1024;
const size_t MIN_MODULE_NAME_LENGTH = 10;
const size_t MAX_MODULE_NAME_LENGTH = 23;

// The module directory registered under the plugin's path ID for one operation. The log writes under the
// same ID and removes it again, so nothing may be logged while one of these lives.
class ModuleSearchPath
{
public:
    explicit ModuleSearchPath(const std::string& directory) : m_directory(directory)
    {
        filesystem->AddSearchPath(m_directory.c_str(), PATHID_MODULE, PATH_ADD_TO_TAIL);
    }
    ~ModuleSearchPath() { filesystem->RemoveSearchPath(m_directory.c_str(), PATHID_MODULE); }
    ModuleSearchPath(const ModuleSearchPath&) = delete;
    ModuleSearchPath& operator=(const ModuleSearchPath&) = delete;

private:
    std::string m_directory;
};

// Puts the tag behind the last "tesmar" of the line, in place of whatever stood before the next quote.
bool RewriteVdfLine(std::string& line, const std::string& extendedTag)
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
} // namespace

void TSUpdater::OnFileDownloadFinished()
{
    if (m_status != TS_UPDATER_DOWNLOADING)
        return;
    // The checks hold for the bytes written; the file holds them only if it was opened and closed cleanly.
    const bool complete = m_download.stream && std::fclose(m_download.stream) == 0;
    m_download.stream = nullptr;
    if (VerifyDownloadedFile(m_download.fileName, m_digest, complete))
    {
        tsLog(true, "[Tesmar] Update Successfully Downloaded\n");
        m_state.changeTsState(TS_STATE_UPDATE_READY);
        InstallNewVersion(ParseVersionNumber(m_version));
        m_status = TS_UPDATER_DOWNLOADED;
    }
    else
    {
        tsLog(true, "[Tesmar] Error downloading update, file appears corrupted\n");
        m_status = TS_UPDATER_IDLE;
    }
}

bool TSUpdater::VerifyDownloadedFile(const std::string& fileName, const std::string& digest, bool complete)
{
    // The digest catches a damaged transfer; the signature proves that the release key made the module.
    // Both were computed as the bytes arrived: nothing reads the module again here.
    if (complete && m_download.check.Holds(digest, m_signature))
        return true;
    RemoveModuleFile(fileName);
    return false;
}

void TSUpdater::RemoveModuleFile(const std::string& fileName)
{
    const std::string directory = m_module.GetModuleInformation().directory;
    size_t separator = fileName.rfind('\\');
    if (separator == std::string::npos)
        separator = fileName.rfind('/');
    if (directory.empty() || separator == std::string::npos || !filesystem)
        return;
    {
        ModuleSearchPath path(directory);
        filesystem->RemoveFile(fileName.substr(separator + 1).c_str(), PATHID_MODULE);
    }
    tsLog(true, "[Tesmar] Removed a corrupted download\n");
}

void TSUpdater::InstallNewVersion(const std::string& tag)
{
    const moduleInfo_t module = m_module.GetModuleInformation();
    if (module.directory.empty())
        return;
    tsLog(true, "[Tesmar] Updating VDF files...\n");
    bool updated = false;
    for (const char* vdf : VDF_FILES)
        updated = UpdateVdfFile(vdf, module.directory, tag) || updated;
    if (!updated)
    {
        tsLog(true,
              "[Tesmar] There was an error updating the plugin vdf file\n[Tesmar] Please re-download the "
              "Tesmar vdf file and place in the same directory as the plugin module\n");
        return;
    }
    tsLog(true, "[Tesmar] VDF files updated following update downloaded!\n");
    m_events.ServerEvent("update_installed", {{"version", m_version}});
    if (!module.fileName.empty() && !SaveOldFileName(module.fileName))
        tsLog(true, "[Tesmar] Error: Unable to save old filename...\n");
}

bool TSUpdater::UpdateVdfFile(const std::string& vdfName, const std::string& directory,
                              const std::string& tag)
{
    if (!filesystem)
    {
        tsLog(true, "[Tesmar] Unable to update vdf file \"%s\" no IFileSystem interface\n", vdfName.c_str());
        return false;
    }
    const std::string extendedTag = tag + "_i486";
    const std::string tempName = vdfName + VDF_TEMP_SUFFIX;
    const char* failure = nullptr;
    bool updated = false;
    {
        ModuleSearchPath path(directory);
        std::vector<std::string> lines;
        FileHandle_t in = filesystem->Open(vdfName.c_str(), "r", PATHID_MODULE);
        if (in)
        {
            char buffer[VDF_LINE_LENGTH];
            while (!filesystem->EndOfFile(in) && filesystem->ReadLine(buffer, sizeof(buffer), in))
                lines.emplace_back(buffer);
            filesystem->Close(in);
        }
        else
        {
            failure = "[Tesmar] Unable to open \"%s\" for reading\n";
        }
        // The new text goes to a file of its own that replaces the old one only once it is complete, so a
        // full disk or a crash part-way never leaves a truncated VDF that would stop the next start.
        FileHandle_t out = lines.empty() ? nullptr : filesystem->Open(tempName.c_str(), "w", PATHID_MODULE);
        if (!lines.empty() && !out)
            failure = "[Tesmar] Unable to open \"%s\" for writing\n";
        if (out)
        {
            bool written = true;
            for (std::string& line : lines)
            {
                updated = RewriteVdfLine(line, extendedTag) || updated;
                written =
                    filesystem->FPrintf(out, "%s", line.c_str()) == static_cast<int>(line.size()) && written;
            }
            filesystem->Close(out);
            if (!written)
                failure = "[Tesmar] Unable to write \"%s\"\n";
            else if (updated && !filesystem->RenameFile(tempName.c_str(), vdfName.c_str(), PATHID_MODULE))
                failure = "[Tesmar] Unable to replace \"%s\" with its new version\n";
            if (failure || !updated)
            {
                filesystem->RemoveFile(tempName.c_str(), PATHID_MODULE);
                updated = false;
            }
        }
    }
    if (failure)
        tsLog(true, failure, vdfName.c_str());
    if (updated)
        tsLog(true, "[Tesmar] \"%s\" successfully updated\n", vdfName.c_str());
    return updated;
}

bool TSUpdater::SaveOldFileName(const std::string& fileName)
{
    const std::string directory = m_module.GetModuleInformation().directory;
    if (directory.empty() || !filesystem)
        return false;
    ModuleSearchPath path(directory);
    FileHandle_t record = filesystem->Open(OLD_FILE_RECORD, "w", PATHID_MODULE);
    if (!record)
        return false;
    const bool written =
        filesystem->FPrintf(record, "%s", fileName.c_str()) == static_cast<int>(fileName.size());
    filesystem->Close(record);
    return written;
}

bool TSUpdater::RemoveOldTesmar()
{
    const moduleInfo_t module = m_module.GetModuleInformation();
    if (module.directory.empty() || !filesystem)
        return false;
    bool removed = false;
    ModuleSearchPath path(module.directory);
    FileHandle_t record = filesystem->Open(OLD_FILE_RECORD, "r", PATHID_MODULE);
    if (!record)
        return false;
    char name[VDF_LINE_LENGTH] = "";
    if (!filesystem->EndOfFile(record) && !filesystem->ReadLine(name, sizeof(name), record))
        name[0] = '\0';
    filesystem->Close(record);
    // A record naming the module that runs now (the engine was pointed back at it) must not delete it.
    if (name[0] && IsValidTesmarFile(name) && module.fileName != name)
        removed = filesystem->RemoveFile(name, PATHID_MODULE);
    filesystem->RemoveFile(OLD_FILE_RECORD, PATHID_MODULE);
    return removed;
}

bool TSUpdater::IsValidTesmarFile(const std::string& fileName)
{
    const size_t suffixLength = std::char_traits<char>::length(MODULE_SUFFIX);
    return fileName.size() >= MIN_MODULE_NAME_LENGTH && fileName.size() <= MAX_MODULE_NAME_LENGTH &&
           fileName.find("..") == std::string::npos && fileName.find('/') == std::string::npos &&
           fileName.find('\\') == std::string::npos && fileName.compare(0, 6, MODULE_PREFIX) == 0 &&
           fileName.compare(fileName.size() - suffixLength, suffixLength, MODULE_SUFFIX) == 0;
}

std::string TSUpdater::ParseVersionNumber(std::string version)
{
    std::string tag;
    for (char c : version)
        if (c != '.')
            tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tag;
}
