#pragma once
// tier0: the process-wide services the engine exports to every module it loads. Built as
// libtier0.so so that the host and the plugin share one instance of each.
#include <ctime>

#define TIER0_API extern "C" __attribute__((visibility("default")))

// printf-style console output; the host decides where it goes (see Tier0_SetMsgOutput).
TIER0_API void Msg(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where Msg output goes. Null restores the default (standard output).
typedef void (*MsgOutputFn)(const char* text);
TIER0_API void Tier0_SetMsgOutput(MsgOutputFn fn);

// The wall clock the plugin reads: seconds since the epoch, moved by the host's offset so a test
// can jump hours without sleeping.
TIER0_API time_t Plat_WallTime();
// Local time of a wall-clock value; false if the conversion failed.
TIER0_API bool Plat_LocalTime(time_t when, struct tm* out);
// Host side: add this many seconds to every later Plat_WallTime (cumulative), or reset to zero.
TIER0_API void Plat_AdvanceWallClock(long long seconds);
TIER0_API void Plat_ResetWallClock();
