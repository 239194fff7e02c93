#pragma once
// The plugin's own log file: ts_logs/tesmar.log beside the library, moved aside when full.
#include <string>

#include "filesystem.h"

// Where a notice goes; the flags combine.
#define LOGFLAGS_NONE 0
#define LOGFLAGS_MSG 1
#define LOGFLAGS_SERVER 2
#define LOGFLAGS_TSLOG 4
#define LOGFLAGS_ALL 7

// A log file this large or larger is moved aside before the next line.
#define MAX_LOG_SIZE 409600

// Formats a message (cut to 1022 characters), prints it to the console when echo is set, and appends
// it with a "[DD/MM/YY-HH:MM] " prefix to ts_logs/tesmar.log beside the library. A line that does not reach
// the file whole (no file, a failed write or close, a full disk) reaches the console instead, never twice.
// Adds no line end.
void tsLog(bool echo, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where the log lives: "ts_logs" under the directory of the plugin's library (ending with a separator).
// Set when the plugin loads; until then lines reach the console only.
void setLogDirectory(const std::string& moduleDirectory);

// Opens the current log for appending, creating the directory and moving a full log aside first (under
// the first free name of "tsYYMMDD_HHMM.log", "tsYYMMDD_HHMM_1.log", ...; an existing file is never
// replaced). The caller writes and closes the handle; null when it cannot be opened. sizeAtOpen, when given,
// receives the bytes the file held as it was opened (0 for a file started afresh).
FileHandle_t openLog(unsigned int* sizeAtOpen = nullptr);
