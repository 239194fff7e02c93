/*
 * Creates the missing files under <gameDir>/scripts. It writes one small WeaponData file per known
 * weapon class, then a one-line comment file for each other script name. Files already present are
 * left untouched, and the first write that fails stops the run.
 */
#include "game_content.h"

#include "entities.h"

#include <fstream>
#include <sys/stat.h>

namespace sim
{

namespace
{
// Shipped beside the weapon scripts: gameplay tables the server reads, and files clients keep their
// own copies of.
const char* const OTHER_SCRIPTS[] = {
    "game_sounds_weapons.txt",
    "surfaceproperties.txt",
    "propdata.txt",
    "hudlayout.res",
    "hudanimations.txt",
    "titles.txt",
    "kb_act.lst",
    "kb_def.lst",
    "gameserverconfig.vdf",
};

bool WriteIfMissing(const std::string& path, const std::string& content, std::string* error)
{
    struct stat info;
    // Any existing path counts as present and is kept, even an empty file or a directory.
    if (stat(path.c_str(), &info) == 0)
        return true;
    std::ofstream out(path, std::ios::binary);
    out << content;
    // The stream state reports both a failed open and a failed write. A missing scripts folder
    // fails here, because nothing in this code creates it.
    if (out)
        return true;
    if (error)
        *error = "cannot write " + path;
    return false;
}
} // namespace

bool InstallGameScripts(const std::string& gameDir, std::string* error)
{
    const std::string scripts = gameDir + "/scripts/";
    for (int i = 0; i < WeaponClassCount(); ++i)
    {
        const std::string name = WeaponClassName(i);
        // For "weapon_ak47", this writes scripts/weapon_ak47.txt with a WeaponData block whose
        // printname is "weapon_ak47".
        if (!WriteIfMissing(scripts + name + ".txt", "WeaponData\n{\n\t\"printname\"\t\"" + name + "\"\n}\n",
                            error))
            return false;
    }
    for (const char* name : OTHER_SCRIPTS)
    {
        if (!WriteIfMissing(scripts + name, std::string("// ") + name + "\n", error))
            return false;
    }
    return true;
}

} // namespace sim
