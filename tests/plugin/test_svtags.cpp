// Editing sv_tags: the plugin's tags are added and removed without disturbing foreign ones, and the
// variable is only set when the list really changes.
#include <gtest/gtest.h>

#include "services/SvTagsAccessor.h"
#include "services/PluginCommon.h"
#include "vstdlib/cvar.h"

namespace
{
int g_setCount = 0;
void CountSets(IConVar*, const char*, float)
{
    ++g_setCount;
}

class SvTagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.RegisterConCommand(&m_svTags));
        CvarIface = &m_registry;
        ASSERT_TRUE(m_accessor.Init());
        m_svTags.InstallChangeCallback(CountSets);
        g_setCount = 0;
    }
    void TearDown() override { CvarIface = nullptr; }

    CCvar m_registry;
    ConVar m_svTags{"sv_tags", ""};
    SvTagsAccessor m_accessor;
};

struct TagCase
{
    const char* before;
    bool add; // false: remove
    const char* tag;
    const char* after;
    bool set; // whether the variable was written
};

const TagCase TAG_CASES[] = {
    {"", true, "tesmar", "tesmar", true},
    {"foreign", true, "tesmar", "foreign,tesmar", true},
    {"foreign,tesmar", true, "tesmar", "foreign,tesmar", false},
    // Whole tags only: a foreign tag that contains ours is another tag, and is never cut.
    {"tesmarish", true, "tesmar", "tesmarish,tesmar", true},
    {"foo,mytesmar_league", true, "tesmar", "foo,mytesmar_league,tesmar", true},
    {"foo,mytesmar_league,tesmar", false, "tesmar", "foo,mytesmar_league", true},
    {"mytesmar_league", false, "tesmar", "mytesmar_league", false},
    {"tesmarx,bar", false, "tesmar", "tesmarx,bar", false},
    // No empty tag is ever left behind, and blanks around a tag do not make it another.
    {"tesmar,,bar", false, "tesmar", "bar", true},
    {",tesmar,bar,", false, "tesmar", "bar", true},
    {"foo,", true, "tesmar", "foo,tesmar", true},
    {"foo, tesmar", true, "tesmar", "foo, tesmar", false},
    {"foo, tesmar , bar baz", false, "tesmar", "foo, bar baz", true},
    {"tesmar,tesmar,bar", false, "tesmar", "bar", true},
    {"tesmar,foreign", false, "tesmar", "foreign", true},
    {"foreign,tesmar", false, "tesmar", "foreign", true},
    {"tesmar", false, "tesmar", "", true},
    {"a,tesmar,b", false, "tesmar", "a,b", true},
    {"foreign", false, "tesmar", "foreign", false},
    {"", false, "tesmar", "", false},
    {"tesmar,ts_warmode,sv_pure2", false, "ts_warmode", "tesmar,sv_pure2", true},
};

TEST_F(SvTagsTest, AddAndRemoveKeepForeignTags)
{
    for (const TagCase& c : TAG_CASES)
    {
        SCOPED_TRACE(std::string(c.add ? "add " : "remove ") + c.tag + " to \"" + c.before + "\"");
        m_svTags.SetValue(c.before);
        g_setCount = 0;
        if (c.add)
            m_accessor.AddTag(c.tag);
        else
            m_accessor.RemoveTag(c.tag);
        EXPECT_STREQ(c.after, m_svTags.GetString());
        EXPECT_EQ(c.set, g_setCount > 0);
    }
}

TEST_F(SvTagsTest, IsTagSetMatchesWholeTagsCaseSensitively)
{
    m_svTags.SetValue("alpha,TESMAR,tesmarx, beta ");
    EXPECT_FALSE(m_accessor.IsTagSet("tesmar"));
    EXPECT_TRUE(m_accessor.IsTagSet("TESMAR"));
    EXPECT_FALSE(m_accessor.IsTagSet("lph"));
    EXPECT_TRUE(m_accessor.IsTagSet("beta"));
    EXPECT_FALSE(m_accessor.IsTagSet(""));
}

TEST(SvTagsInit, FailsWithoutRegistryOrVariable)
{
    SvTagsAccessor accessor;
    CvarIface = nullptr;
    EXPECT_FALSE(accessor.Init());
    CCvar registry;
    CvarIface = &registry;
    EXPECT_FALSE(accessor.Init());
    CvarIface = nullptr;
}
} // namespace
