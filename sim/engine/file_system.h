#pragma once
// The engine's file system over the real disk: path IDs map to ordered lists of absolute directories.
// Faults can be injected (a failing or full disk) so that what writes files is tried against them without
// mounts or root.
#include "filesystem.h"

#include <cstdio>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sim
{

// The operations a fault can be injected into.
enum class FileOp
{
    OPEN,
    WRITE,
    FLUSH,
    CLOSE,
    RENAME,
    REMOVE,
};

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
    void Flush(FileHandle_t file) override;
    bool IsOk(FileHandle_t file) override;

    // ---- injected faults ----
    // From now on the operation fails on every file whose absolute path matches the shell pattern ('*'
    // crosses '/'; a rename fails when either name matches): Open gives no handle, Write returns -1, Flush
    // and Close lose the bytes still buffered, RemoveFile and RenameFile return false. A failed write or
    // flush leaves the handle in error (IsOk false), as the disk's error would.
    void AddFault(FileOp op, const std::string& pattern);
    // The disk takes this many more bytes, counted as they leave the handles' buffers (freed space is not
    // given back); what goes past it is refused with "no space left", which a buffered Write hides until
    // the Flush or Close that carries it. Negative: no limit.
    void SetSpaceLeft(long long bytes);
    void ClearFaults();
    // One fault as tesmar-sim's --fs-fault writes it: "open:", "write:", "flush:", "close:", "rename:" or
    // "remove:" followed by a pattern, or "disk-full:BYTES". False with a message for anything else.
    bool AddFaultSpec(const std::string& spec, std::string& error);

    // Directories registered under an ID, in search order.
    std::vector<std::string> SearchPaths(const std::string& pathID) const;
    // Files still open and searches not closed; a leak check for tests.
    int OpenHandles() const { return m_openFiles + static_cast<int>(m_finds.size()); }

private:
    // What a FileHandle_t points to: the buffered stream the calls use, over the file on disk.
    struct OpenFile;
    bool Fails(FileOp op, const std::string& path) const;
    // The stream's functions over the disk; a write is bytes leaving its buffer, as far as the faults let
    // them.
    static ssize_t ReadFromDisk(void* cookie, char* data, size_t size);
    static ssize_t WriteToDisk(void* cookie, const char* data, size_t size);
    static int SeekOnDisk(void* cookie, off64_t* offset, int whence);
    static int CloseDisk(void* cookie);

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
    struct Fault
    {
        FileOp op;
        std::string pattern;
    };
    std::vector<Fault> m_faults;
    long long m_spaceLeft = -1;
};

} // namespace sim
