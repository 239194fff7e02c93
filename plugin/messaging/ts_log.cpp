#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/Tesmar.h"
#include "messaging/Messaging.h"
#include "tier0/platform.h"

static const char* const LOG_FILE_NAME = "tesmar.log";
static const char* const LOG_DIR_NAME = "ts_logs";
static const char* const PATHID_MODULE = "TESMAR";
static const char* const PATHID_LOGS = "TS_LOGS";

static const int LOG_MESSAGE_LENGTH = 1024;
static const int LOG_PREFIX_LENGTH = 40;
static const int LOG_ROTATED_NAME_LENGTH = 64;

// Local time from the tier0 clock, the seam the host moves in tests. False if it cannot be had.
static bool CurrentLocalTime(struct tm& out)
{
    return Plat_LocalTime(Plat_WallTime(), &out);
}

FileHandle_t openLog()
{
    if (!filesystem)
        return FILESYSTEM_INVALID_HANDLE;

    const std::string moduleDir = g_tesmar.GetModuleInformation().directory;

    filesystem->AddSearchPath(moduleDir.c_str(), PATHID_MODULE, PATH_ADD_TO_TAIL);
    if (!filesystem->IsDirectory(LOG_DIR_NAME, PATHID_MODULE))
        filesystem->CreateDirHierarchy(LOG_DIR_NAME, PATHID_MODULE);
    filesystem->RemoveSearchPath(moduleDir.c_str(), PATHID_MODULE);

    const std::string logDir = moduleDir + "/" + LOG_DIR_NAME + "/";
    filesystem->AddSearchPath(logDir.c_str(), PATHID_LOGS, PATH_ADD_TO_TAIL);

    FileHandle_t handle = FILESYSTEM_INVALID_HANDLE;
    if (filesystem->FileExists(LOG_FILE_NAME, PATHID_LOGS))
    {
        const char* mode = "a";
        unsigned int size = filesystem->Size(LOG_FILE_NAME, PATHID_LOGS);
        struct tm now;
        if (size >= MAX_LOG_SIZE && CurrentLocalTime(now))
        {
            char rotated[LOG_ROTATED_NAME_LENGTH];
            std::snprintf(rotated, sizeof(rotated), "ts%02i%02i%02i_%02i%02i.log", now.tm_year - 100,
                          now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
            // Only a log that was really moved aside may be started afresh; if the rename failed the
            // lines keep going to the full file and the rotation is tried again with the next line.
            if (filesystem->RenameFile(LOG_FILE_NAME, rotated, PATHID_LOGS))
                mode = "w";
        }
        handle = filesystem->Open(LOG_FILE_NAME, mode, PATHID_LOGS);
    }
    else
    {
        handle = filesystem->Open(LOG_FILE_NAME, "w", PATHID_LOGS);
    }

    filesystem->RemoveSearchPath(logDir.c_str(), PATHID_LOGS);
    return handle;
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

    bool written = false;
    if (filesystem)
    {
        FileHandle_t handle = openLog();
        if (handle != FILESYSTEM_INVALID_HANDLE)
        {
            struct tm now;
            char prefix[LOG_PREFIX_LENGTH] = "";
            if (CurrentLocalTime(now))
            {
                std::snprintf(prefix, sizeof(prefix), "[%02i/%02i/%02i-%02i:%02i]", now.tm_mday,
                              now.tm_mon + 1, now.tm_year - 100, now.tm_hour, now.tm_min);
            }
            filesystem->FPrintf(handle, "%s %s", prefix, message);
            filesystem->Close(handle);
            written = true;
        }
    }

    if (!written && !echo)
        Msg("%s", message);
}
