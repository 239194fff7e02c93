/*
 * Maps engine file calls onto the local disk: a relative name is joined to each directory
 * registered under a path ID, and the first existing candidate is used, or for a write the first
 * directory. Each handle is a heap OpenFile whose stdio stream is built with fopencookie over an
 * unbuffered real FILE. Every byte leaving the stream's buffer therefore passes WriteToDisk, where
 * the shared space budget and fault rules apply. Finds are kept in a map under their handle until
 * FindClose.
 */
#include "file_system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <stdio_ext.h>
#include <sys/stat.h>

namespace sim
{

namespace
{
// Path IDs become case-insensitive by upper-casing: "game" and "GAME" share one list, and a null
// ID becomes the empty ID.
std::string UpperId(const char* pathID)
{
    std::string id = pathID ? pathID : "";
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

// Leading separators are stripped and backslashes are turned into slashes: Join("/srv/cs",
// "\\cfg\\a.cfg") gives "/srv/cs/cfg/a.cfg".
std::string Join(const std::string& dir, const char* name)
{
    std::string rel = name ? name : "";
    while (!rel.empty() && (rel[0] == '/' || rel[0] == '\\'))
        rel.erase(0, 1);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return dir + "/" + rel;
}

bool Exists(const std::string& path, bool* isDir = nullptr)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (isDir)
        *isDir = S_ISDIR(st.st_mode);
    return true;
}

// Creates each prefix ending before a '/', then the whole path, starting at 1 so the root is not
// tried: "/a/b" makes "/a" and then "/a/b". mkdir errors, such as an existing directory, are
// ignored.
void MakeDirs(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos)
    {
        if (pos == path.size() || path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), 0755);
    }
}
} // namespace

// The handle's stream buffers like the engine's (stdio) does; its bytes reach the real file through
// WriteToDisk, where a full or failing disk is played.
struct FileSystem::OpenFile
{
    FileSystem* owner;
    std::string path;
    FILE* disk = nullptr;    // the real file, unbuffered
    FILE* stream = nullptr;  // what Read, Write, FPrintf and the rest use
    bool refuseNext = false; // the next bytes for the disk fail (an injected flush or close fault)
    bool failed = false;     // an injected fault hit this handle
};

namespace
{
bool ParseFileOp(const std::string& name, FileOp& out)
{
    static const struct
    {
        const char* name;
        FileOp op;
    } OPS[] = {{"open", FileOp::OPEN},   {"write", FileOp::WRITE},   {"flush", FileOp::FLUSH},
               {"close", FileOp::CLOSE}, {"rename", FileOp::RENAME}, {"remove", FileOp::REMOVE}};
    for (const auto& entry : OPS)
        if (name == entry.name)
        {
            out = entry.op;
            return true;
        }
    return false;
}
} // namespace

// A partial read is returned as is; it returns -1 only when nothing was read and the FILE is in
// error, so a plain end of file reads as 0.
ssize_t FileSystem::ReadFromDisk(void* cookie, char* data, size_t size)
{
    FILE* disk = static_cast<OpenFile*>(cookie)->disk;
    const size_t got = std::fread(data, 1, size, disk);
    return got == 0 && std::ferror(disk) ? -1 : static_cast<ssize_t>(got);
}

int FileSystem::SeekOnDisk(void* cookie, off64_t* offset, int whence)
{
    FILE* disk = static_cast<OpenFile*>(cookie)->disk;
    if (fseeko64(disk, *offset, whence) != 0)
        return -1;
    *offset = ftello64(disk);
    return 0;
}

int FileSystem::CloseDisk(void* cookie)
{
    OpenFile* file = static_cast<OpenFile*>(cookie);
    const int result = std::fclose(file->disk);
    file->disk = nullptr;
    return result;
}

ssize_t FileSystem::WriteToDisk(void* cookie, const char* data, size_t size)
{
    OpenFile& file = *static_cast<OpenFile*>(cookie);
    FileSystem& fs = *file.owner;
    if (file.refuseNext)
    {
        errno = EIO;
        return -1;
    }
    // The write is cut to the remaining space. With 10 bytes left and 25 offered, 10 are written,
    // the space drops to 0, and ENOSPC is set while 10 is returned; the next call writes nothing
    // and returns -1.
    size_t allowed = size;
    if (fs.m_spaceLeft >= 0 && static_cast<unsigned long long>(fs.m_spaceLeft) < size)
        allowed = static_cast<size_t>(fs.m_spaceLeft);
    const size_t written = allowed ? std::fwrite(data, 1, allowed, file.disk) : 0;
    if (fs.m_spaceLeft >= 0)
        fs.m_spaceLeft -= static_cast<long long>(written);
    if (written < size)
    {
        // A shortfall within the allowance is a real write error (EIO); one caused only by the
        // budget is ENOSPC.
        errno = written < allowed ? EIO : ENOSPC;
        return written ? static_cast<ssize_t>(written) : -1;
    }
    return static_cast<ssize_t>(written);
}

bool FileSystem::Fails(FileOp op, const std::string& path) const
{
    for (const Fault& fault : m_faults)
        if (fault.op == op && fnmatch(fault.pattern.c_str(), path.c_str(), 0) == 0)
            return true;
    return false;
}

void FileSystem::AddFault(FileOp op, const std::string& pattern)
{
    m_faults.push_back(Fault{op, pattern});
}

void FileSystem::SetSpaceLeft(long long bytes)
{
    m_spaceLeft = bytes < 0 ? -1 : bytes;
}

void FileSystem::ClearFaults()
{
    m_faults.clear();
    m_spaceLeft = -1;
}

bool FileSystem::AddFaultSpec(const std::string& spec, std::string& error)
{
    // The spec is split at the first colon only, so a pattern may itself contain colons.
    const size_t colon = spec.find(':');
    const std::string kind = spec.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    if (kind == "disk-full" && colon != std::string::npos)
    {
        char* end = nullptr;
        errno = 0;
        const long long bytes = std::strtoll(value.c_str(), &end, 10);
        // The count is accepted only if digits fill the whole value, strtoll did not overflow, and
        // the number is not negative: "disk-full:-5" and "disk-full:10k" are both rejected.
        if (!value.empty() && *end == '\0' && errno == 0 && bytes >= 0)
        {
            SetSpaceLeft(bytes);
            return true;
        }
        error = "disk-full needs a number of bytes: \"" + spec + "\"";
        return false;
    }
    FileOp op = FileOp::OPEN;
    // "disk-full" without a colon lands here too, as does any kind with an empty pattern such as
    // "write:".
    if (colon == std::string::npos || !ParseFileOp(kind, op) || value.empty())
    {
        error = "a fault is open:, write:, flush:, close:, rename: or remove: and a pattern, or "
                "disk-full:BYTES: \"" +
                spec + "\"";
        return false;
    }
    AddFault(op, value);
    return true;
}

void FileSystem::AddSearchPath(const char* path, const char* pathID, SearchPathAdd_t addType)
{
    if (!path || !*path)
        return;
    std::string dir = path;
    // Trailing slashes are dropped, keeping a lone "/", so "/srv/cs/" and "/srv/cs" are one
    // directory; a directory already listed keeps its place even when asked for the head.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::vector<std::string>& list = m_paths[UpperId(pathID)];
    if (std::find(list.begin(), list.end(), dir) != list.end())
        return;
    if (addType == PATH_ADD_TO_HEAD)
        list.insert(list.begin(), dir);
    else
        list.push_back(dir);
}

bool FileSystem::RemoveSearchPath(const char* path, const char* pathID)
{
    if (!path)
        return false;
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    auto it = m_paths.find(UpperId(pathID));
    if (it == m_paths.end())
        return false;
    auto pos = std::find(it->second.begin(), it->second.end(), dir);
    if (pos == it->second.end())
        return false;
    it->second.erase(pos);
    return true;
}

std::vector<std::string> FileSystem::SearchPaths(const std::string& pathID) const
{
    auto it = m_paths.find(UpperId(pathID.c_str()));
    return it == m_paths.end() ? std::vector<std::string>() : it->second;
}

std::vector<std::string> FileSystem::Candidates(const char* fileName, const char* pathID) const
{
    std::vector<std::string> out;
    if (!fileName)
        return out;
    if (fileName[0] == '/')
    {
        out.emplace_back(fileName);
        return out;
    }
    // An ID that is given but unregistered yields no candidates at all, with no fallback to every
    // ID.
    if (pathID)
    {
        auto it = m_paths.find(UpperId(pathID));
        if (it != m_paths.end())
            for (const std::string& dir : it->second)
                out.push_back(Join(dir, fileName));
        return out;
    }
    // No ID: every registered directory.
    for (const auto& entry : m_paths)
        for (const std::string& dir : entry.second)
            out.push_back(Join(dir, fileName));
    // Without an ID the order follows std::map, so IDs come in sorted upper-case order, each with
    // its directories in search order.
    return out;
}

std::string FileSystem::FirstExisting(const char* fileName, const char* pathID) const
{
    for (const std::string& candidate : Candidates(fileName, pathID))
        if (Exists(candidate))
            return candidate;
    return std::string();
}

// Returns the first directory of the ID (the head when added with PATH_ADD_TO_HEAD), whether or
// not the file exists there.
std::string FileSystem::WriteTarget(const char* fileName, const char* pathID) const
{
    std::vector<std::string> candidates = Candidates(fileName, pathID);
    return candidates.empty() ? std::string() : candidates.front();
}

bool FileSystem::RemoveFile(const char* relativePath, const char* pathID)
{
    std::string path = FirstExisting(relativePath, pathID);
    return !path.empty() && !Fails(FileOp::REMOVE, path) && std::remove(path.c_str()) == 0;
}

bool FileSystem::RenameFile(const char* oldPath, const char* newPath, const char* pathID)
{
    std::string from = FirstExisting(oldPath, pathID);
    if (from.empty() || !newPath)
        return false;
    std::string to;
    if (newPath[0] == '/')
        to = newPath;
    else
    {
        // Same search directory as the old name.
        for (const std::string& candidate : Candidates(oldPath, pathID))
        {
            if (candidate == from)
            {
                std::string rel = oldPath ? oldPath : "";
                // The relative name is cut from the end of the found path and replaced:
                // "cfg/a.cfg" found as "/srv/cs/cfg/a.cfg" and renamed to "cfg/b.cfg" gives
                // "/srv/cs/cfg/b.cfg".
                to = from.substr(0, from.size() - rel.size()) + newPath;
                break;
            }
        }
    }
    // A RENAME fault matching either the old or the new absolute path blocks the rename.
    if (to.empty() || Fails(FileOp::RENAME, from) || Fails(FileOp::RENAME, to))
        return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void FileSystem::CreateDirHierarchy(const char* path, const char* pathID)
{
    // Uses the first directory of the ID even if nothing exists there yet, and makes the whole
    // path a directory.
    std::string target = WriteTarget(path ? path : "", pathID);
    if (!target.empty())
        MakeDirs(target);
}

bool FileSystem::IsDirectory(const char* fileName, const char* pathID)
{
    // Any candidate counts, so a plain file in an earlier directory does not hide a same-named
    // directory in a later one.
    for (const std::string& candidate : Candidates(fileName, pathID))
    {
        bool isDir = false;
        if (Exists(candidate, &isDir) && isDir)
            return true;
    }
    return false;
}

bool FileSystem::FileExists(const char* fileName, const char* pathID)
{
    return !FirstExisting(fileName, pathID).empty();
}

unsigned int FileSystem::Size(const char* fileName, const char* pathID)
{
    std::string path = FirstExisting(fileName, pathID);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<unsigned int>(st.st_size);
}

FileHandle_t FileSystem::Open(const char* fileName, const char* options, const char* pathID)
{
    if (!fileName || !options)
        return FILESYSTEM_INVALID_HANDLE;
    // Any of 'w', 'a' or '+' marks a write, which may create the file in the first directory; an
    // existing file is still preferred, even for writing.
    bool writing = std::strchr(options, 'w') || std::strchr(options, 'a') || std::strchr(options, '+');
    std::string path = FirstExisting(fileName, pathID);
    if (path.empty() && writing)
        path = WriteTarget(fileName, pathID);
    if (path.empty() || Fails(FileOp::OPEN, path))
        return FILESYSTEM_INVALID_HANDLE;
    std::unique_ptr<OpenFile> file(new OpenFile{this, path});
    file->disk = std::fopen(path.c_str(), options);
    if (!file->disk)
        return FILESYSTEM_INVALID_HANDLE;
    // With the real FILE unbuffered, the stream's buffer is the only one, and each flushed byte
    // reaches WriteToDisk at once.
    std::setvbuf(file->disk, nullptr, _IONBF, 0);
    // The OpenFile is the cookie given to the four disk functions; unique_ptr frees it on every
    // early return.
    file->stream = fopencookie(file.get(), options, {ReadFromDisk, WriteToDisk, SeekOnDisk, CloseDisk});
    if (!file->stream)
    {
        std::fclose(file->disk);
        return FILESYSTEM_INVALID_HANDLE;
    }
    ++m_openFiles;
    return file.release();
}

void FileSystem::Close(FileHandle_t handle)
{
    if (!handle)
        return;
    OpenFile* file = static_cast<OpenFile*>(handle);
    // Chosen before fclose so that, under a CLOSE fault, the final flush of buffered bytes is
    // refused; fclose then runs CloseDisk before the OpenFile is freed.
    file->refuseNext = Fails(FileOp::CLOSE, file->path);
    std::fclose(file->stream);
    delete file;
    --m_openFiles;
}

void FileSystem::Flush(FileHandle_t handle)
{
    if (!handle)
        return;
    OpenFile* file = static_cast<OpenFile*>(handle);
    if (Fails(FileOp::FLUSH, file->path))
    {
        // The buffered bytes are lost with the error, as when the disk refuses them.
        file->failed = true;
        // refuseNext makes the flush fail, and __fpurge drops the bytes still buffered so that no
        // later flush delivers them. Clearing it afterwards lets later writes reach the disk,
        // while failed stays set.
        file->refuseNext = true;
        std::fflush(file->stream);
        __fpurge(file->stream);
        file->refuseNext = false;
        return;
    }
    std::fflush(file->stream);
}

bool FileSystem::IsOk(FileHandle_t handle)
{
    if (!handle)
        return false;
    OpenFile* file = static_cast<OpenFile*>(handle);
    // Either an injected fault or a stream error from the disk, such as EIO or ENOSPC, makes the
    // handle not ok.
    return !file->failed && !std::ferror(file->stream);
}

int FileSystem::Read(void* output, int size, FileHandle_t handle)
{
    if (!handle || !output || size < 0)
        return -1;
    FILE* stream = static_cast<OpenFile*>(handle)->stream;
    size_t n = std::fread(output, 1, static_cast<size_t>(size), stream);
    if (n == 0 && std::ferror(stream))
        return -1;
    return static_cast<int>(n);
}

int FileSystem::Write(const void* input, int size, FileHandle_t handle)
{
    if (!handle || !input || size < 0)
        return -1;
    OpenFile* file = static_cast<OpenFile*>(handle);
    // The fault is checked before any byte is buffered, so nothing from this call is written.
    if (Fails(FileOp::WRITE, file->path))
    {
        file->failed = true;
        return -1;
    }
    size_t n = std::fwrite(input, 1, static_cast<size_t>(size), file->stream);
    // Any short fwrite is reported as -1, not as the partial count.
    return n == static_cast<size_t>(size) ? static_cast<int>(n) : -1;
}

char* FileSystem::ReadLine(char* output, int maxChars, FileHandle_t file)
{
    if (!file || !output || maxChars <= 0)
        return nullptr;
    return std::fgets(output, maxChars, static_cast<OpenFile*>(file)->stream);
}

bool FileSystem::EndOfFile(FileHandle_t file)
{
    if (!file)
        return true;
    FILE* f = static_cast<OpenFile*>(file)->stream;
    // Peeks one character and pushes it back, so the answer is true only once a read would return
    // nothing; a null handle counts as at end.
    int c = std::fgetc(f);
    if (c == EOF)
        return true;
    std::ungetc(c, f);
    return false;
}

int FileSystem::FPrintf(FileHandle_t file, const char* format, ...)
{
    if (!file || !format)
        return -1;
    OpenFile* open = static_cast<OpenFile*>(file);
    if (Fails(FileOp::WRITE, open->path))
    {
        open->failed = true;
        return -1;
    }
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(open->stream, format, args);
    va_end(args);
    return n;
}

const char* FileSystem::FindFirstEx(const char* wildCard, const char* pathID, FileFindHandle_t* handle)
{
    if (handle)
        *handle = FILESYSTEM_INVALID_FIND_HANDLE;
    if (!wildCard || !handle)
        return nullptr;
    std::string pattern = wildCard;
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    std::string dir;
    std::string mask = pattern;
    size_t slash = pattern.rfind('/');
    if (slash != std::string::npos)
    {
        // Split at the last slash: "cfg\\*.cfg" becomes directory "cfg" and mask "*.cfg"; with no
        // slash the directory is empty, and each search directory itself is listed.
        dir = pattern.substr(0, slash);
        mask = pattern.substr(slash + 1);
    }
    // "*.*" matches names without a dot too, as on the engine's file system.
    bool any = mask == "*.*" || mask == "*";
    Find find{{}, 0};
    for (const std::string& base : Candidates(dir.c_str(), pathID))
    {
        DIR* d = opendir(base.c_str());
        if (!d)
            continue;
        while (dirent* entry = readdir(d))
        {
            std::string name = entry->d_name;
            if (!any && fnmatch(mask.c_str(), name.c_str(), 0) != 0)
                continue;
            // Names are merged across directories, each kept once, then sorted, so the order does
            // not depend on readdir.
            if (std::find(find.names.begin(), find.names.end(), name) == find.names.end())
                find.names.push_back(name);
        }
        closedir(d);
    }
    // When nothing matches, null is returned without storing a find, so there is nothing to close.
    if (find.names.empty())
        return nullptr;
    std::sort(find.names.begin(), find.names.end());
    int id = m_nextFind++;
    // Name 0 is returned now, so FindNext starts at 1; the pointer stays valid until FindClose,
    // since std::map does not move its elements.
    find.next = 1;
    m_finds[id] = find;
    *handle = id;
    return m_finds[id].names[0].c_str();
}

const char* FileSystem::FindNext(FileFindHandle_t handle)
{
    auto it = m_finds.find(handle);
    if (it == m_finds.end() || it->second.next >= it->second.names.size())
        return nullptr;
    return it->second.names[it->second.next++].c_str();
}

void FileSystem::FindClose(FileFindHandle_t handle)
{
    m_finds.erase(handle);
}

} // namespace sim
