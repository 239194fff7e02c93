#pragma once
// The engine's file system over the real disk: path IDs map to ordered lists of absolute directories.
#include "filesystem.h"

#include <map>
#include <string>
#include <vector>

namespace sim
{

class FileSystem : public IFileSystem
{
public:
    void AddSearchPath(const char* path, const char* pathID,
                       SearchPathAdd_t addType = PATH_ADD_TO_TAIL) override;
    bool RemoveSearchPath(const char* path, const char* pathID) override;
    bool RemoveFile(const char* relativePath, const char* pathID) override;
    bool RenameFile(const char* oldPath, const char* newPath, const char* pathID) override;
    void CreateDirHierarchy(const char* path, const char* pathID) override;
    bool IsDirectory(const char* fileName, const char* pathID) override;
    bool FileExists(const char* fileName, const char* pathID) override;
    unsigned int Size(const char* fileName, const char* pathID) override;
    FileHandle_t Open(const char* fileName, const char* options, const char* pathID) override;
    void Close(FileHandle_t file) override;
    int Read(void* output, int size, FileHandle_t file) override;
    int Write(const void* input, int size, FileHandle_t file) override;
    char* ReadLine(char* output, int maxChars, FileHandle_t file) override;
    bool EndOfFile(FileHandle_t file) override;
    int FPrintf(FileHandle_t file, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    const char* FindFirstEx(const char* wildCard, const char* pathID, FileFindHandle_t* handle) override;
    const char* FindNext(FileFindHandle_t handle) override;
    void FindClose(FileFindHandle_t handle) override;

    // Directories registered under an ID, in search order.
    std::vector<std::string> SearchPaths(const std::string& pathID) const;
    // Files still open and searches not closed; a leak check for tests.
    int OpenHandles() const { return m_openFiles + static_cast<int>(m_finds.size()); }

private:
    // Absolute path of a relative name under each directory of the ID (an absolute name is itself).
    std::vector<std::string> Candidates(const char* fileName, const char* pathID) const;
    std::string FirstExisting(const char* fileName, const char* pathID) const;
    std::string WriteTarget(const char* fileName, const char* pathID) const;

    std::map<std::string, std::vector<std::string>> m_paths; // ID in upper case -> directories
    struct Find
    {
        std::vector<std::string> names;
        size_t next;
    };
    std::map<int, Find> m_finds;
    int m_nextFind = 1;
    int m_openFiles = 0;
};

} // namespace sim
