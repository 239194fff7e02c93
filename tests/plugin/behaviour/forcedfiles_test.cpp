// The game's script files forced at every map start: which are forced, which are left out, and what the
// console reports.
#include <filesystem>

#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
class ForcedFilesTest : public PluginTest
{
protected:
    // Starts the level again so the files written since are seen; returns what the console printed.
    std::string Reload()
    {
        const size_t mark = S().ConsoleOutput().size();
        S().Command("changelevel de_dust2");
        S().AdvanceTicks(1);
        return S().ConsoleSince(mark);
    }
    bool Forced(const std::string& path) const
    {
        for (const std::string& file : m_server->ForcedFiles())
            if (file == path)
                return true;
        return false;
    }
};

TEST_F(ForcedFilesTest, ScriptsAreForcedExceptTheClientsOwnFilesInAnyCase)
{
    // The client's own files, in any letter case, are left out.
    const char* const unforced[] = {
        "ChapterBackgrounds.txt",
        "GAMEHAPTICS.TXT",
        "gameserverconfig.vdf",
        "HudLayout.res",
        "hudanimations.txt",
        "KB_ACT.lst",
        "kb_def.lst",
        "Mod_Textures.txt",
        "titles.txt",
        "vgui_screens.TXT",
    };
    for (const char* name : unforced)
        S().WriteGameFile(std::string("scripts/") + name, "x");
    // The game precaches its weapon scripts; a file it does not offer cannot be checked on clients.
    S().WriteGameFile("scripts/weapon_ak47.txt", "x");
    S().WriteGameFile("scripts/custom.txt", "x");
    std::filesystem::create_directories(S().GameDir() + "/scripts/sub");
    S().WriteGameFile("scripts/sub/inner.txt", "x");

    const std::string console = Reload();
    EXPECT_NE(std::string::npos, console.find("[Tesmar] Forcing file: scripts/custom.txt\n"
                                              "[Tesmar] Forcing file: scripts/weapon_ak47.txt\n"
                                              "[Tesmar] Successfully enforcing 1/2 scripts\n"))
        << console;
    EXPECT_EQ(2, CountSubstr(console, "[Tesmar] Forcing file: "));
    EXPECT_TRUE(Forced("scripts/weapon_ak47.txt"));
    EXPECT_FALSE(Forced("scripts/custom.txt"));
    for (const char* name : unforced)
        EXPECT_FALSE(Forced(std::string("scripts/") + name)) << name;
    EXPECT_FALSE(Forced("scripts/sub"));
}

TEST_F(ForcedFilesTest, EmptyDirectoryAndInactivePlugin)
{
    EXPECT_NE(std::string::npos, Reload().find("[Tesmar] Successfully enforcing 0/0 scripts\n"));

    S().WriteGameFile("scripts/weapon_ak47.txt", "x");
    S().Command("ts_active 0");
    const std::string console = Reload();
    EXPECT_EQ(std::string::npos, console.find("[Tesmar] Forcing file"));
    EXPECT_EQ(std::string::npos, console.find("Successfully enforcing"));
    EXPECT_TRUE(S().ForcedFiles().empty());
}
} // namespace
