#include "net/ReplacementFile.h"

#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

const char* const ModuleSearchPath::PATH_ID = "TESMAR";

ModuleSearchPath::ModuleSearchPath(IFileSystem* files, const std::string& directory)
    : m_files(files), m_directory(directory)
{
    m_files->AddSearchPath(m_directory.c_str(), ModuleSearchPath::PATH_ID, PATH_ADD_TO_TAIL);
}

ModuleSearchPath::~ModuleSearchPath()
{
    m_files->RemoveSearchPath(m_directory.c_str(), ModuleSearchPath::PATH_ID);
}

ReplacementFile::ReplacementFile(IFileSystem* files, std::string directory, std::string target,
                                 std::string partial)
    : m_files(files), m_directory(std::move(directory)), m_target(std::move(target)),
      m_partial(std::move(partial))
{
}

ReplacementFile::~ReplacementFile()
{
    Abandon();
}

bool ReplacementFile::Fail(Failure failure)
{
    m_failure = failure;
    Abandon();
    return false;
}

bool ReplacementFile::Open()
{
    Abandon();
    m_failure = FAILED_NOTHING;
    m_written = 0;
    m_finished = false;
    if (!m_files)
        return Fail(FAILED_OPEN);
    ModuleSearchPath path(m_files, m_directory);
    m_handle = m_files->Open(m_partial.c_str(), "wb", ModuleSearchPath::PATH_ID);
    m_created = IsOpen();
    return IsOpen() || Fail(FAILED_OPEN);
}

bool ReplacementFile::Write(const void* data, size_t size)
{
    if (!IsOpen())
        return false;
    if (size > static_cast<size_t>(INT_MAX))
        return Fail(FAILED_WRITE);
    if (size && m_files->Write(data, static_cast<int>(size), m_handle) != static_cast<int>(size))
        return Fail(FAILED_WRITE);
    m_written += size;
    return true;
}

bool ReplacementFile::Finish()
{
    if (!IsOpen())
        return m_finished;
    // A buffered handle takes bytes that a full disk refuses later: the flush brings that refusal out
    // while the handle can still report it, which the close cannot.
    m_files->Flush(m_handle);
    const bool flushed = m_files->IsOk(m_handle);
    m_files->Close(m_handle);
    m_handle = FILESYSTEM_INVALID_HANDLE;
    if (!flushed)
        return Fail(FAILED_WRITE);
    unsigned int size = 0;
    {
        ModuleSearchPath path(m_files, m_directory);
        size = m_files->Size(m_partial.c_str(), ModuleSearchPath::PATH_ID);
    }
    // The size on disk catches what the close lost; the sync makes a crash after the rename find the
    // whole new file rather than an empty one under the target's name.
    if (size != m_written || !SyncToDisk(PartialPath()))
        return Fail(FAILED_WRITE);
    m_finished = true;
    return true;
}

bool ReplacementFile::Replace()
{
    if (!m_finished)
        return false;
    bool renamed = false;
    {
        ModuleSearchPath path(m_files, m_directory);
        renamed = m_files->RenameFile(m_partial.c_str(), m_target.c_str(), ModuleSearchPath::PATH_ID);
    }
    if (!renamed)
        return Fail(FAILED_REPLACE);
    m_created = false;
    m_finished = false;
    // The rename itself reaches the disk with the directory. It has happened either way: a failed sync
    // only leaves it to the system's own write-back.
    SyncToDisk(m_directory);
    return true;
}

void ReplacementFile::Abandon()
{
    if (IsOpen())
    {
        m_files->Close(m_handle);
        m_handle = FILESYSTEM_INVALID_HANDLE;
    }
    m_finished = false;
    if (!m_created || !m_files)
        return;
    m_created = false;
    ModuleSearchPath path(m_files, m_directory);
    m_files->RemoveFile(m_partial.c_str(), ModuleSearchPath::PATH_ID);
}

bool ReplacementFile::SyncToDisk(const std::string& path)
{
    // The engine's file system has no sync of its own; the file is reached by its absolute path.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = fsync(descriptor) == 0;
    close(descriptor);
    return synced;
}
