/*
 * Walks the "scripts" directory of the game's MOD search path and asks the engine to force each
 * file that clients may not edit. Names on the exempt list and directories are skipped. A file is
 * forced only if it is generically precached. Otherwise it is counted as refused. With report set,
 * each path is printed, followed by a count of enforced files out of those considered.
 */
#include "match/FileChecker.h"

#include <cstdio>
#include <strings.h>

#include "services/PluginCommon.h"
#include "eiface.h"
#include "filesystem.h"
#include "tier0/dbg.h"

namespace
{
// Client-side files that players may change without gaining anything: never forced.
const char* const UNFORCED_FILES[] = {
    "chapterbackgrounds.txt",
    "gamehaptics.txt",
    "gameserverconfig.vdf",
    "hudlayout.res",
    "hudanimations.txt",
    "kb_act.lst",
    "kb_def.lst",
    "mod_textures.txt",
    "titles.txt",
    "vgui_screens.txt",
};

const char* const SCRIPTS_WILDCARD = "scripts/*.*";
const char* const SCRIPTS_PATH_ID = "MOD";
const int FILE_PATH_LENGTH = 260;

// Compares case-insensitively against the bare name the search returns, without its "scripts/"
// prefix.
bool IsUnforced(const char* name)
{
    for (const char* unforced : UNFORCED_FILES)
    {
        if (strcasecmp(name, unforced) == 0)
            return true;
    }
    return false;
}
} // namespace

void FileChecker::ForceFiles(bool report)
{
    if (!filesystem || !engine)
        return;
    int forced = 0;
    // Counts considered files that were not precached. For example, 40 considered with 3 refused
    // reports "37/40".
    int refused = 0;
    FileFindHandle_t search = FILESYSTEM_INVALID_FIND_HANDLE;
    for (const char* name = filesystem->FindFirstEx(SCRIPTS_WILDCARD, SCRIPTS_PATH_ID, &search); name;
         name = filesystem->FindNext(search))
    {
        if (IsUnforced(name))
            continue;
        char path[FILE_PATH_LENGTH];
        // A name too long for the buffer is cut to fit.
        std::snprintf(path, sizeof(path), "scripts/%s", name);
        // Also passes over "." and "..".
        if (filesystem->IsDirectory(path, SCRIPTS_PATH_ID))
            continue;
        if (report)
            Msg("[Tesmar] Forcing file: %s\n", path);
        // The engine can only check a client's copy of a file it offers for download.
        if (engine->IsGenericPrecached(path))
            engine->ForceExactFile(path);
        else
            ++refused;
        ++forced;
    }
    filesystem->FindClose(search);
    if (report)
        Msg("[Tesmar] Successfully enforcing %i/%i scripts\n", forced - refused, forced);
}
