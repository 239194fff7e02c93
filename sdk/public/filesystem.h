#pragma once
// The engine's file system: files are named relative to search paths grouped by path ID ("MOD" is
// the game directory; plugins add and remove their own IDs). Reads look through every path of the
// ID in order; writes and creations go to the first path of the ID.

#define FILESYSTEM_INTERFACE_VERSION "VFileSystem017"

typedef void* FileHandle_t;
typedef int FileFindHandle_t;
#define FILESYSTEM_INVALID_HANDLE (static_cast<FileHandle_t>(nullptr))
#define FILESYSTEM_INVALID_FIND_HANDLE (-1)

enum SearchPathAdd_t
{
    PATH_ADD_TO_HEAD,
    PATH_ADD_TO_TAIL,
};

class IFileSystem
{
public:
    // Register an absolute directory under a path ID (a second registration of the same pair is
    // ignored).
    virtual void AddSearchPath(const char* path, const char* pathID,
                               SearchPathAdd_t addType = PATH_ADD_TO_TAIL) = 0;
    // Remove one registration; false if it was not there.
    virtual bool RemoveSearchPath(const char* path, const char* pathID) = 0;

    // Remove a file; false if nothing was removed.
    virtual bool RemoveFile(const char* relativePath, const char* pathID) = 0;
    // Rename within the first path of the ID that holds the old name, replacing a file of the new name in
    // one step (readers see the old file or the new one, never neither); false on failure.
    virtual bool RenameFile(const char* oldPath, const char* newPath, const char* pathID) = 0;
    // Create a directory and its parents under the first path of the ID.
    virtual void CreateDirHierarchy(const char* path, const char* pathID) = 0;
    virtual bool IsDirectory(const char* fileName, const char* pathID) = 0;
    virtual bool FileExists(const char* fileName, const char* pathID) = 0;
    // Size in bytes, 0 when absent.
    virtual unsigned int Size(const char* fileName, const char* pathID) = 0;

    // fopen-style modes ("r", "w", "a", "rb", "wb", ...); null handle on failure.
    virtual FileHandle_t Open(const char* fileName, const char* options, const char* pathID) = 0;
    // Writes what is still buffered and closes; a failure here is not reported (Flush and IsOk first).
    virtual void Close(FileHandle_t file) = 0;
    // Bytes read or written, -1 on error.
    virtual int Read(void* output, int size, FileHandle_t file) = 0;
    virtual int Write(const void* input, int size, FileHandle_t file) = 0;
    // One line including its line end, cut to maxChars - 1 bytes; null at the end of the file.
    virtual char* ReadLine(char* output, int maxChars, FileHandle_t file) = 0;
    virtual bool EndOfFile(FileHandle_t file) = 0;
    // printf to a file; the number of bytes written.
    virtual int FPrintf(FileHandle_t file, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;

    // Bare names matching a wildcard ("scripts/*.*") in every path of the ID, "." and ".."
    // included; null when there is none (or no more). Always FindClose a started search.
    virtual const char* FindFirstEx(const char* wildCard, const char* pathID, FileFindHandle_t* handle) = 0;
    virtual const char* FindNext(FileFindHandle_t handle) = 0;
    virtual void FindClose(FileFindHandle_t handle) = 0;

    // Added after the first release of the interface, so behind every older slot.
    // Writes what the handle still buffers to the file; an error shows in IsOk.
    virtual void Flush(FileHandle_t file) = 0;
    // False once a read, write or flush on the handle has failed (a full disk shows here).
    virtual bool IsOk(FileHandle_t file) = 0;

protected:
    ~IFileSystem() = default;
};
