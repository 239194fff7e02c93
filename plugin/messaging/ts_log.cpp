#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/EngineInterfaces.h"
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
// A full log that could not be moved aside keeps taking lines up to this size; past it, lines go to the
// console until a rotated name is free again (the next minute). Bounds the file when every name of a
// minute is taken: a clock set back, or a flood of lines within one minute.
static const unsigned int MAX_UNROTATED_LOG_SIZE = 4 * MAX_LOG_SIZE;

// The directory holding the plugin's library, ending with a separator; empty until the plugin has loaded.
static std::string s_moduleDirectory;
// The log ends in the middle of a line (one cut by a full disk): the next line starts on a line of its own.
static bool s_endsCut = false;
// The last line failed; the file's size before it tells, at the next line, whether any of it got in.
static bool s_lastLineFailed = false;
static unsigned int s_sizeBeforeFailedLine = 0;
// The log directory was made: later lines do not look for it (one that cannot open the file makes it again).
static bool s_directoryMade = false;
// The minute last rotated in ("tsYYMMDD_HHMM") and the first suffix not yet found taken in it: names once
// seen taken are not looked at again, so a minute whose names are all taken costs no look per line.
static std::string s_rotationBase;
static int s_nextSuffix = 0;
// Why the last line did not reach the file ("" when it did); said once on the console per run of failures.
static const char* s_failure = "";
static bool s_failureReported = false;

void setLogDirectory(const std::string& moduleDirectory)
{
    s_moduleDirectory = moduleDirectory;
    s_directoryMade = false;
    s_rotationBase.clear();
    s_failureReported = false;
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
    if (s_rotationBase != base)
    {
        s_rotationBase = base;
        s_nextSuffix = 0;
    }
    for (; s_nextSuffix <= MAX_ROTATED_SUFFIX; ++s_nextSuffix)
    {
        const std::string rotated =
            s_rotationBase + (s_nextSuffix ? "_" + std::to_string(s_nextSuffix) : std::string()) + ".log";
        // An earlier rotation's evidence is never replaced.
        if (filesystem->FileExists(rotated.c_str(), PATHID_LOGS))
            continue;
        if (!filesystem->RenameFile(LOG_FILE_NAME, rotated.c_str(), PATHID_LOGS))
            return false;
        ++s_nextSuffix;
        return true;
    }
    return false;
}

static void MakeLogDirectory()
{
    const std::string& moduleDir = s_moduleDirectory;
    filesystem->AddSearchPath(moduleDir.c_str(), PATHID_MODULE, PATH_ADD_TO_TAIL);
    if (!filesystem->IsDirectory(LOG_DIR_NAME, PATHID_MODULE))
        filesystem->CreateDirHierarchy(LOG_DIR_NAME, PATHID_MODULE);
    filesystem->RemoveSearchPath(moduleDir.c_str(), PATHID_MODULE);
    s_directoryMade = true;
}

FileHandle_t openLog(unsigned int* sizeAtOpen)
{
    if (sizeAtOpen)
        *sizeAtOpen = 0;
    if (!filesystem || s_moduleDirectory.empty())
        return FILESYSTEM_INVALID_HANDLE;

    const bool directoryWasMade = s_directoryMade;
    if (!directoryWasMade)
        MakeLogDirectory();

    const std::string logDir = LogDirectory();
    filesystem->AddSearchPath(logDir.c_str(), PATHID_LOGS, PATH_ADD_TO_TAIL);

    // A missing file has size 0 and is created by the append. Only a log that was really moved aside may be
    // started afresh; if it could not be, the lines keep going to the full file and the rotation is tried
    // again with the next line. The size is looked at for every line: the file may have grown or gone since
    // the last one. "a+" appends as "a" does, without the seek to the end that "a" makes at the open.
    const unsigned int size = filesystem->Size(LOG_FILE_NAME, PATHID_LOGS);
    const bool fresh = size >= MAX_LOG_SIZE && RotateLog();
    if (!fresh && size >= MAX_UNROTATED_LOG_SIZE)
    {
        s_failure = "it is full and every rotated name of this minute is taken";
        filesystem->RemoveSearchPath(logDir.c_str(), PATHID_LOGS);
        return FILESYSTEM_INVALID_HANDLE;
    }
    const char* mode = fresh ? "w+" : "a+";
    s_failure = "it cannot be opened";
    FileHandle_t handle = filesystem->Open(LOG_FILE_NAME, mode, PATHID_LOGS);
    if (handle == FILESYSTEM_INVALID_HANDLE && directoryWasMade)
    {
        // The directory may have been removed since it was made.
        MakeLogDirectory();
        handle = filesystem->Open(LOG_FILE_NAME, mode, PATHID_LOGS);
    }
    if (sizeAtOpen && !fresh)
        *sizeAtOpen = size;

    filesystem->RemoveSearchPath(logDir.c_str(), PATHID_LOGS);
    return handle;
}

// Appends one line. True only when all of it is in the file: a full disk may accept the write into the
// handle's buffer and refuse it when the buffer is flushed. The flush writes the line there and then and
// leaves its error on the handle; the close that follows has nothing left to write, so no failure goes
// unseen, and no look at the file's size after the line is needed.
static bool AppendLine(const char* message)
{
    unsigned int before = 0;
    FileHandle_t handle = openLog(&before);
    if (handle == FILESYSTEM_INVALID_HANDLE)
        return false;
    if (s_lastLineFailed)
    {
        s_endsCut = s_endsCut || before > s_sizeBeforeFailedLine; // some of the failed line got in
        s_lastLineFailed = false;
    }
    if (before == 0)
        s_endsCut = false; // a new file

    struct tm now;
    char prefix[LOG_PREFIX_LENGTH] = "";
    if (CurrentLocalTime(now))
    {
        std::snprintf(prefix, sizeof(prefix), "[%02i/%02i/%02i-%02i:%02i]", now.tm_mday, now.tm_mon + 1,
                      now.tm_year - 100, now.tm_hour, now.tm_min);
    }
    const char* lineBreak = s_endsCut ? "\n" : "";
    const int expected =
        static_cast<int>(std::strlen(lineBreak) + std::strlen(prefix) + 1 + std::strlen(message));
    const int written = filesystem->FPrintf(handle, "%s%s %s", lineBreak, prefix, message);
    filesystem->Flush(handle);
    const bool flushed = filesystem->IsOk(handle);
    filesystem->Close(handle);

    const bool complete = written == expected && flushed;
    if (complete)
    {
        s_endsCut = false;
    }
    else
    {
        s_failure = "the write failed; the disk may be full";
        s_lastLineFailed = true;
        s_sizeBeforeFailedLine = before;
    }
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

    // A line that did not reach the file goes to the console, so that no message is lost silently; the
    // first of a run of such lines says why, so an admin knows what to mend.
    s_failure = "";
    const bool written = filesystem && AppendLine(message);
    if (written)
        s_failureReported = false;
    else if (*s_failure && !s_failureReported)
    {
        Msg("[Tesmar] Cannot write to %s/%s: %s; log lines go to the console until it can\n", LOG_DIR_NAME,
            LOG_FILE_NAME, s_failure);
        s_failureReported = true;
    }
    if (!written && !echo)
        Msg("%s", message);
}
