#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine_globals.h"
#include "filesystem.h"
#include "messaging/ts_log.h"
#include "tier0/platform.h"

static const char* const LOG_FILE_NAME = "tesmar.log";
static const char* const LOG_DIR_NAME = "ts_logs";
static const char* const PATHID_MODULE = "TESMAR";
static const char* const PATHID_LOGS = "TS_LOGS";

static const int LOG_MESSAGE_LENGTH = 1024;
static const int LOG_PREFIX_LENGTH = 40;
static const int LOG_ROTATED_NAME_LENGTH = 64;
// A rotated name already taken (two rotations in one minute, a clock set back) gets "_1", "_2", ... before
// ".log"; past this many the full log is kept and appended to rather than anything being replaced.
static const int MAX_ROTATED_SUFFIX = 99;

// The directory holding the plugin's library, ending with a separator; empty until the plugin has loaded.
static std::string s_moduleDirectory;
// The last line reached the file only in part: the next one starts on a line of its own.
static bool s_lastLineCut = false;

void setLogDirectory(const std::string& moduleDirectory)
{
    s_moduleDirectory = moduleDirectory;
}

// Local time from the tier0 clock, the seam the host moves in tests. False if it cannot be had.
static bool CurrentLocalTime(struct tm& out)
{
    return Plat_LocalTime(Plat_WallTime(), &out);
}

static std::string LogDirectory()
{
    return s_moduleDirectory + "/" + LOG_DIR_NAME + "/";
}

// Moves the full log aside under the first free rotated name of this minute; false when it stays.
static bool RotateLog()
{
    struct tm now;
    if (!CurrentLocalTime(now))
        return false;
    char base[LOG_ROTATED_NAME_LENGTH];
    std::snprintf(base, sizeof(base), "ts%02i%02i%02i_%02i%02i", now.tm_year - 100, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min);
    for (int suffix = 0; suffix <= MAX_ROTATED_SUFFIX; ++suffix)
    {
        const std::string rotated =
            std::string(base) + (suffix ? "_" + std::to_string(suffix) : std::string()) + ".log";
        // An earlier rotation's evidence is never replaced.
        if (filesystem->FileExists(rotated.c_str(), PATHID_LOGS))
            continue;
        return filesystem->RenameFile(LOG_FILE_NAME, rotated.c_str(), PATHID_LOGS);
    }
    return false;
}

FileHandle_t openLog(unsigned int* sizeAtOpen)
{
    if (sizeAtOpen)
        *sizeAtOpen = 0;
    if (!filesystem || s_moduleDirectory.empty())
        return FILESYSTEM_INVALID_HANDLE;

    const std::string& moduleDir = s_moduleDirectory;
    filesystem->AddSearchPath(moduleDir.c_str(), PATHID_MODULE, PATH_ADD_TO_TAIL);
    if (!filesystem->IsDirectory(LOG_DIR_NAME, PATHID_MODULE))
        filesystem->CreateDirHierarchy(LOG_DIR_NAME, PATHID_MODULE);
    filesystem->RemoveSearchPath(moduleDir.c_str(), PATHID_MODULE);

    const std::string logDir = LogDirectory();
    filesystem->AddSearchPath(logDir.c_str(), PATHID_LOGS, PATH_ADD_TO_TAIL);

    FileHandle_t handle = FILESYSTEM_INVALID_HANDLE;
    if (filesystem->FileExists(LOG_FILE_NAME, PATHID_LOGS))
    {
        // Only a log that was really moved aside may be started afresh; if it could not be, the lines keep
        // going to the full file and the rotation is tried again with the next line.
        const unsigned int size = filesystem->Size(LOG_FILE_NAME, PATHID_LOGS);
        const bool fresh = size >= MAX_LOG_SIZE && RotateLog();
        handle = filesystem->Open(LOG_FILE_NAME, fresh ? "w" : "a", PATHID_LOGS);
        if (sizeAtOpen && !fresh)
            *sizeAtOpen = size;
    }
    else
    {
        handle = filesystem->Open(LOG_FILE_NAME, "w", PATHID_LOGS);
    }

    filesystem->RemoveSearchPath(logDir.c_str(), PATHID_LOGS);
    return handle;
}

// The size of the current log as the file system reports it now.
static unsigned int LogSize()
{
    const std::string logDir = LogDirectory();
    filesystem->AddSearchPath(logDir.c_str(), PATHID_LOGS, PATH_ADD_TO_TAIL);
    const unsigned int size = filesystem->Size(LOG_FILE_NAME, PATHID_LOGS);
    filesystem->RemoveSearchPath(logDir.c_str(), PATHID_LOGS);
    return size;
}

// Appends one line. True only when all of it is in the file once the file is closed: a full disk may
// accept the write into a buffer and refuse it when the buffer is flushed at the close.
static bool AppendLine(const char* message)
{
    unsigned int before = 0;
    FileHandle_t handle = openLog(&before);
    if (handle == FILESYSTEM_INVALID_HANDLE)
        return false;

    struct tm now;
    char prefix[LOG_PREFIX_LENGTH] = "";
    if (CurrentLocalTime(now))
    {
        std::snprintf(prefix, sizeof(prefix), "[%02i/%02i/%02i-%02i:%02i]", now.tm_mday, now.tm_mon + 1,
                      now.tm_year - 100, now.tm_hour, now.tm_min);
    }
    const char* lineBreak = s_lastLineCut && before > 0 ? "\n" : "";
    const int expected =
        static_cast<int>(std::strlen(lineBreak) + std::strlen(prefix) + 1 + std::strlen(message));
    const int written = filesystem->FPrintf(handle, "%s%s %s", lineBreak, prefix, message);
    filesystem->Close(handle);

    const unsigned int after = LogSize();
    const bool complete = written == expected && after == before + static_cast<unsigned int>(expected);
    s_lastLineCut = !complete && after > before;
    return complete;
}

void tsLog(bool echo, const char* format, ...)
{
    char message[LOG_MESSAGE_LENGTH];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, LOG_MESSAGE_LENGTH - 1, format, args);
    va_end(args);

    if (echo)
        Msg("%s", message);

    // A line that did not reach the file goes to the console, so that no message is lost silently.
    const bool written = filesystem && AppendLine(message);
    if (!written && !echo)
        Msg("%s", message);
}
