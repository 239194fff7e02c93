#include "addon_files.h"

#include "text_map.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace sim
{

namespace
{
bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

int InstallPluginVdfFiles(const std::string& libraryPath, const std::string& addonsDir)
{
    const size_t slash = libraryPath.rfind('/');
    const std::string sourceDir = slash == std::string::npos ? "." : libraryPath.substr(0, slash);
    if (sourceDir == addonsDir)
        return 0;
    DIR* dir = opendir(sourceDir.c_str());
    if (!dir)
        return 0;
    int copied = 0;
    while (dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (!EndsWith(name, ".vdf"))
            continue;
        const std::string target = addonsDir + "/" + name;
        if (access(target.c_str(), F_OK) == 0)
            continue;
        std::ifstream in(sourceDir + "/" + name, std::ios::binary);
        std::ofstream out(target, std::ios::binary);
        if (in && out && (out << in.rdbuf()))
            ++copied;
    }
    closedir(dir);
    return copied;
}

namespace
{
const char LIBRARY_SUFFIX[] = ".so";

// The next token of a key-values text: a quoted string, a brace, or a bare word; "" at the end. Comments
// ("//" to the line end) are skipped.
std::string NextToken(const std::string& text, size_t& at)
{
    for (;;)
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        if (text.compare(at, 2, "//") != 0)
            break;
        at = text.find('\n', at);
        if (at == std::string::npos)
            at = text.size();
    }
    if (at >= text.size())
        return std::string();
    if (text[at] == '{' || text[at] == '}')
        return std::string(1, text[at++]);
    if (text[at] == '"')
    {
        size_t close = text.find('"', at + 1);
        std::string token =
            text.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
        at = close == std::string::npos ? text.size() : close + 1;
        // A quoted empty string is still a token.
        return token.empty() ? std::string("\"\"") : token;
    }
    size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) && text[at] != '{' &&
           text[at] != '}' && text[at] != '"')
        ++at;
    return text.substr(start, at - start);
}

// The value of the "file" key of a plugin's VDF text, "" when it has none.
std::string FileKey(const std::string& text)
{
    size_t at = 0;
    for (std::string token = NextToken(text, at); !token.empty(); token = NextToken(text, at))
    {
        if (!SameText(token, "file"))
            continue;
        std::string value = NextToken(text, at);
        return value == "\"\"" || value == "{" || value == "}" ? std::string() : value;
    }
    return std::string();
}
// Reads a VDF file into text, as the engine's reader does: into a buffer of MAX_ADDON_VDF_BYTES, so a huge
// file costs no more memory than that (a plugin's VDF is a few lines). False with the reason when it
// cannot be read; a file cut to the buffer reads true with why saying so.
bool ReadVdf(const std::string& path, std::string& text, std::string& why)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        why = std::strerror(errno);
        return false;
    }
    text.assign(MAX_ADDON_VDF_BYTES + 1, '\0');
    size_t got = 0;
    while (got < text.size())
    {
        const ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got > MAX_ADDON_VDF_BYTES)
    {
        got = MAX_ADDON_VDF_BYTES;
        why = "only its first " + std::to_string(MAX_ADDON_VDF_BYTES) + " bytes are read";
    }
    text.resize(got);
    return true;
}
} // namespace

std::vector<std::string> AddonPluginFiles(const std::string& addonsDir, std::vector<std::string>* problems)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(addonsDir.c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (EndsWith(entry->d_name, ".vdf"))
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> files;
    for (const std::string& name : names)
    {
        std::string text;
        std::string why;
        if (!ReadVdf(addonsDir + "/" + name, text, why))
        {
            if (problems)
                problems->push_back("addons/" + name + " cannot be read: " + why);
            continue;
        }
        if (!why.empty() && problems)
            problems->push_back("addons/" + name + ": " + why);
        std::string file = FileKey(text);
        if (!file.empty())
            files.push_back(file);
        else if (problems)
            problems->push_back("addons/" + name + " names no plugin (\"file\" key)");
    }
    return files;
}

std::string PluginModulePath(const std::string& gameDir, const std::string& file)
{
    std::string path = !file.empty() && file[0] == '/' ? file : gameDir + "/" + file;
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.find('.') == std::string::npos)
        path += LIBRARY_SUFFIX;
    return path;
}

} // namespace sim
