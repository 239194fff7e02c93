#pragma once
// Where the plugin's own library lies, and its fingerprint: read once at load, used by the log files and
// by the updater, which reports the digest and installs beside the library.
#include <string>

struct moduleInfo_t
{
    std::string fullPath;
    std::string directory; // up to and including the last separator
    std::string fileName;
    std::string md5; // 32 lower-case hex digits; empty when the file could not be read
};

class ModuleInformation
{
public:
    // Asks the loader which file holds this library.
    bool InitModuleInformation();
    // Fills the record from a loader-reported path; an empty path means the game's addons directory.
    bool InitModuleInformation(const std::string& loaderPath);
    // A copy: the updater may replace the path while a caller still holds the record.
    moduleInfo_t GetModuleInformation() const { return m_moduleInfo; }
    void SetModuleFullPath(std::string path) { m_moduleInfo.fullPath = path; }

private:
    moduleInfo_t m_moduleInfo;
};
