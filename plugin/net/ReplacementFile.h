#pragma once
// A file of the plugin's directory that takes the place of another only once all of it is on the disk. It
// is written under a name of its own beside its target; every write, the flush and the close must succeed
// and the bytes be synced before a rename puts it in place, so the target is always either the old file
// whole or the new one whole. Anything less leaves the target as it was and removes the partial file.
#include <string>

#include "filesystem.h"

// The plugin's directory registered under its path ID for one operation. The log writes under the same ID
// and removes it again, so nothing may be logged while one of these lives.
class ModuleSearchPath
{
public:
    static const char* const PATH_ID;

    ModuleSearchPath(IFileSystem* files, const std::string& directory);
    ~ModuleSearchPath();
    ModuleSearchPath(const ModuleSearchPath&) = delete;
    ModuleSearchPath& operator=(const ModuleSearchPath&) = delete;

private:
    IFileSystem* m_files;
    std::string m_directory;
};

class ReplacementFile
{
public:
    // Where a replacement stopped.
    enum Failure
    {
        FAILED_NOTHING = 0,
        FAILED_OPEN,    // the partial file could not be created
        FAILED_WRITE,   // a write, the flush, the close or the sync failed
        FAILED_REPLACE, // the rename over the target failed
    };

    // directory ends with a separator; target and partial are bare names in it.
    ReplacementFile(IFileSystem* files, std::string directory, std::string target, std::string partial);
    // Abandons a replacement that did not complete.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the partial file afresh (an earlier partial file of the name is dropped).
    bool Open();
    bool IsOpen() const { return m_handle != FILESYSTEM_INVALID_HANDLE; }
    bool Write(const void* data, size_t size);
    // Flushes, checks, closes and syncs the partial file: true when all of it is on the disk.
    bool Finish();
    // Renames the finished partial file over the target and syncs the directory.
    bool Replace();
    // Finish, then Replace.
    bool Commit() { return Finish() && Replace(); }
    // Closes and removes the partial file unless it already replaced the target.
    void Abandon();

    Failure GetFailure() const { return m_failure; }
    size_t Written() const { return m_written; }
    const std::string& Target() const { return m_target; }
    const std::string& Partial() const { return m_partial; }
    // The partial file's absolute path, to read it back before it replaces the target.
    std::string PartialPath() const { return m_directory + m_partial; }

    // Forces the file or directory at the absolute path to the disk; false when the system refuses.
    static bool SyncToDisk(const std::string& path);

private:
    bool Fail(Failure failure);

    IFileSystem* m_files;
    std::string m_directory;
    std::string m_target;
    std::string m_partial;
    FileHandle_t m_handle = FILESYSTEM_INVALID_HANDLE;
    size_t m_written = 0;
    bool m_finished = false;
    bool m_created = false;
    Failure m_failure = FAILED_NOTHING;
};
