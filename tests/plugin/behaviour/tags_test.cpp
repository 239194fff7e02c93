// The plugin's server tags live beside other admins' tags in sv_tags, also when the server's
// configuration rewrites the list at every map start.
#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
// Checks the plugin's tags in sv_tags: appended after whatever cfg/server.cfg sets at each level
// start, added only while active, and removed on deactivation without touching foreign tags. Each
// test boots its own server with config text.
class TagsTest : public PluginTest
{
protected:
    // Left empty so no server exists until a test calls BootWithConfig with its config.
    void SetUp() override {}
    void BootWithConfig(const std::string& config) { Boot(sim::ServerProfile(), config); }
};

TEST_F(TagsTest, TagsComeBackAfterTheServerConfigAtEveryMapStart)
{
    BootWithConfig("sv_tags foo\n");
    EXPECT_EQ("foo,tesmar,ts_warmode,sv_pure2", S().Var("sv_tags"));
    S().Command("changelevel de_nuke");
    S().AdvanceTicks(2);
    EXPECT_EQ("foo,tesmar,ts_warmode,sv_pure2", S().Var("sv_tags"));
}

TEST_F(TagsTest, InactiveAtTheMapStartAddsNothing)
{
    // The config runs at every level start, so the plugin is inactive again after the changelevel.
    BootWithConfig("sv_tags foo\nts_active 0\n");
    S().Command("changelevel de_nuke");
    S().AdvanceTicks(2);
    EXPECT_EQ("foo", S().Var("sv_tags"));
}

TEST_F(TagsTest, ForeignTagsThatContainOursAreLeftWhole)
{
    BootWithConfig("sv_tags foo,mytesmar_league,tesmarx\n");
    EXPECT_EQ("foo,mytesmar_league,tesmarx,tesmar,ts_warmode,sv_pure2", S().Var("sv_tags"));
    S().Command("ts_active 0");
    EXPECT_EQ("foo,mytesmar_league,tesmarx", S().Var("sv_tags"));
    // Activating and then deactivating removes the exact "tesmar" entry set here too, so only
    // "bar" remains.
    S().Command("sv_tags tesmar,bar");
    S().Command("ts_active 1");
    S().Command("ts_active 0");
    EXPECT_EQ("bar", S().Var("sv_tags"));
}
} // namespace
