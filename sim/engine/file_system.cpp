#include "file_system.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace sim
{

namespace
{
std::string UpperId(const char* pathID)
{
    std::string id = pathID ? pathID : "";
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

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

void MakeDirs(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos)
    {
        if (pos == path.size() || path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), 0755);
    }
}
} // namespace

void FileSystem::AddSearchPath(const char* path, const char* pathID, SearchPathAdd_t addType)
{
    if (!path || !*path)
        return;
    std::string dir = path;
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
    return out;
}

std::string FileSystem::FirstExisting(const char* fileName, const char* pathID) const
{
    for (const std::string& candidate : Candidates(fileName, pathID))
        if (Exists(candidate))
            return candidate;
    return std::string();
}

std::string FileSystem::WriteTarget(const char* fileName, const char* pathID) const
{
    std::vector<std::string> candidates = Candidates(fileName, pathID);
    return candidates.empty() ? std::string() : candidates.front();
}

bool FileSystem::RemoveFile(const char* relativePath, const char* pathID)
{
    std::string path = FirstExisting(relativePath, pathID);
    return !path.empty() && std::remove(path.c_str()) == 0;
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
                to = from.substr(0, from.size() - rel.size()) + newPath;
                break;
            }
        }
    }
    return !to.empty() && std::rename(from.c_str(), to.c_str()) == 0;
}

void FileSystem::CreateDirHierarchy(const char* path, const char* pathID)
{
    std::string target = WriteTarget(path ? path : "", pathID);
    if (!target.empty())
        MakeDirs(target);
}

bool FileSystem::IsDirectory(const char* fileName, const char* pathID)
{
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
    bool writing = std::strchr(options, 'w') || std::strchr(options, 'a') || std::strchr(options, '+');
    std::string path = FirstExisting(fileName, pathID);
    if (path.empty() && writing)
        path = WriteTarget(fileName, pathID);
    if (path.empty())
        return FILESYSTEM_INVALID_HANDLE;
    FILE* file = std::fopen(path.c_str(), options);
    if (file)
        ++m_openFiles;
    return file;
}

void FileSystem::Close(FileHandle_t file)
{
    if (!file)
        return;
    std::fclose(static_cast<FILE*>(file));
    --m_openFiles;
}

int FileSystem::Read(void* output, int size, FileHandle_t file)
{
    if (!file || !output || size < 0)
        return -1;
    size_t n = std::fread(output, 1, static_cast<size_t>(size), static_cast<FILE*>(file));
    if (n == 0 && std::ferror(static_cast<FILE*>(file)))
        return -1;
    return static_cast<int>(n);
}

int FileSystem::Write(const void* input, int size, FileHandle_t file)
{
    if (!file || !input || size < 0)
        return -1;
    size_t n = std::fwrite(input, 1, static_cast<size_t>(size), static_cast<FILE*>(file));
    return n == static_cast<size_t>(size) ? static_cast<int>(n) : -1;
}

char* FileSystem::ReadLine(char* output, int maxChars, FileHandle_t file)
{
    if (!file || !output || maxChars <= 0)
        return nullptr;
    return std::fgets(output, maxChars, static_cast<FILE*>(file));
}

bool FileSystem::EndOfFile(FileHandle_t file)
{
    if (!file)
        return true;
    FILE* f = static_cast<FILE*>(file);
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
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(static_cast<FILE*>(file), format, args);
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
            if (std::find(find.names.begin(), find.names.end(), name) == find.names.end())
                find.names.push_back(name);
        }
        closedir(d);
    }
    if (find.names.empty())
        return nullptr;
    std::sort(find.names.begin(), find.names.end());
    int id = m_nextFind++;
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
