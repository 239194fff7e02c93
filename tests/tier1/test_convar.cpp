/*
 * Tests of ConVar: reading one text as int, float and bool; clamping by every SetValue overload;
 * change callbacks that run only when the stored text changes, may set the variable again from
 * inside, and are cut off when they never settle; installing and removing a callback; bounds that
 * can be dropped and given back; Revert through the normal set path; and flag edits. Callbacks log
 * into the shared s_Changes, which the fixture empties before each test.
 */
#include "tier1/convar.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
// One callback run: the variable's name, its old text and float as passed in, and the text it
// holds at that moment.
struct ChangeRecord
{
    std::string name;
    std::string oldValue;
    float oldFloat;
    std::string newValue;
};

// Filled by the callbacks, emptied by ConVarTest::SetUp, read by the tests.
std::vector<ChangeRecord> s_Changes;

void RecordChange(IConVar* var, const char* pOldValue, float flOldValue)
{
    ConVar* pVar = static_cast<ConVar*>(var);
    // The callback gets an IConVar; the cast reaches GetString for the new text.
    s_Changes.push_back({var->GetName(), pOldValue, flOldValue, pVar->GetString()});
}

// Holds its variable at 66 or below the way a lock does: undoes any higher value from inside the callback.
void HoldAt66(IConVar* var, const char* pOldValue, float flOldValue)
{
    // Recorded before the undo so both the outside change and the nested one are logged, in that
    // order.
    RecordChange(var, pOldValue, flOldValue);
    if (static_cast<ConVar*>(var)->GetFloat() > 66.0f)
        var->SetValue(66);
}

// Never settles: every change provokes another.
void Flip(IConVar* var, const char* pOldValue, float flOldValue)
{
    // Each run sets one more than the current int, and that set runs the callback again.
    RecordChange(var, pOldValue, flOldValue);
    var->SetValue(static_cast<ConVar*>(var)->GetInt() + 1);
}

class ConVarTest : public ::testing::Test
{
protected:
    void SetUp() override { s_Changes.clear(); }
};
} // namespace

TEST_F(ConVarTest, ReadsTextIntFloatAndBool)
{
    struct Row
    {
        const char* text;
        int nValue;
        float flValue;
        bool bValue;
    };
    const Row rows[] = {
        {"1", 1, 1.0f, true},         {"0", 0, 0.0f, false},    {"0.5", 0, 0.5f, false},
        {"-3.7", -3, -3.7f, true},    {"abc", 0, 0.0f, false},  {"", 0, 0.0f, false},
        {"1e3", 1000, 1000.0f, true}, {" 12", 12, 12.0f, true}, {"7xyz", 7, 7.0f, true},
    };
    for (const Row& row : rows)
    {
        ConVar var("test_read", row.text);
        EXPECT_STREQ(var.GetString(), row.text) << row.text;
        EXPECT_STREQ(var.GetDefault(), row.text) << row.text;
        EXPECT_EQ(var.GetInt(), row.nValue) << row.text;
        EXPECT_FLOAT_EQ(var.GetFloat(), row.flValue) << row.text;
        EXPECT_EQ(var.GetBool(), row.bValue) << row.text;
    }
}

TEST_F(ConVarTest, SettingClampsToTheBoundsByEveryRoute)
{
    struct Row
    {
        const char* label;
        void (*set)(ConVar&);
        const char* text;
        int nValue;
        float flValue;
    };
    const Row rows[] = {
        {"text above", [](ConVar& v) { v.SetValue("15"); }, "10", 10, 10.0f},
        {"text below", [](ConVar& v) { v.SetValue("-1"); }, "0", 0, 0.0f},
        {"text inside keeps its spelling", [](ConVar& v) { v.SetValue("7.50"); }, "7.50", 7, 7.5f},
        {"text not a number reads 0", [](ConVar& v) { v.SetValue("junk"); }, "junk", 0, 0.0f},
        {"text nan is 0", [](ConVar& v) { v.SetValue("nan"); }, "0", 0, 0.0f},
        {"text infinite", [](ConVar& v) { v.SetValue("1e999"); }, "10", 10, 10.0f},
        {"float above", [](ConVar& v) { v.SetValue(12.5f); }, "10", 10, 10.0f},
        {"float inside", [](ConVar& v) { v.SetValue(0.1f); }, "0.1", 0, 0.1f},
        {"float below", [](ConVar& v) { v.SetValue(-0.5f); }, "0", 0, 0.0f},
        {"int above", [](ConVar& v) { v.SetValue(INT_MAX); }, "10", 10, 10.0f},
        {"int below", [](ConVar& v) { v.SetValue(-4); }, "0", 0, 0.0f},
        {"int inside", [](ConVar& v) { v.SetValue(3); }, "3", 3, 3.0f},
    };
    for (const Row& row : rows)
    {
        ConVar var("test_bounded", "5", 0, "bounded", true, 0.0f, true, 10.0f);
        row.set(var);
        EXPECT_STREQ(var.GetString(), row.text) << row.label;
        EXPECT_EQ(var.GetInt(), row.nValue) << row.label;
        EXPECT_FLOAT_EQ(var.GetFloat(), row.flValue) << row.label;
    }

    // A default outside the bounds is clamped too.
    ConVar outside("test_outside", "50", 0, "", true, 0.0f, true, 10.0f);
    EXPECT_STREQ(outside.GetString(), "10");
}

TEST_F(ConVarTest, UnboundedExtremesDoNotOverflow)
{
    ConVar var("test_wide", "0");
    var.SetValue(INT_MAX);
    // With no bounds nothing is clamped; ints beyond the range saturate at INT_MAX or INT_MIN, and
    // 1e10f comes back as "1e+10".
    EXPECT_STREQ(var.GetString(), "2147483647");
    EXPECT_EQ(var.GetInt(), INT_MAX);
    var.SetValue("1e30");
    EXPECT_EQ(var.GetInt(), INT_MAX);
    var.SetValue("-1e999");
    EXPECT_EQ(var.GetInt(), INT_MIN);
    var.SetValue(1e10f);
    EXPECT_STREQ(var.GetString(), "1e+10");
}

TEST_F(ConVarTest, CallbackRunsOnRealChangesWithOldValues)
{
    ConVar var("test_cb", "1", 0, "", true, 0.0f, true, 10.0f, RecordChange);

    // Of the seven sets, only the first, "5.0" and "99" change the stored text, so three records
    // are expected.
    var.SetValue("5");
    var.SetValue("5");   // same text
    var.SetValue(5);     // same text by another route
    var.SetValue(5.0f);  // likewise
    var.SetValue("5.0"); // other text, same number: a change
    var.SetValue("99");  // clamped to 10: a change
    var.SetValue(42);    // clamped to 10 again: the text stays "10"

    ASSERT_EQ(s_Changes.size(), 3u);
    EXPECT_EQ(s_Changes[0].name, "test_cb");
    EXPECT_EQ(s_Changes[0].oldValue, "1");
    EXPECT_FLOAT_EQ(s_Changes[0].oldFloat, 1.0f);
    EXPECT_EQ(s_Changes[0].newValue, "5");
    EXPECT_EQ(s_Changes[1].oldValue, "5");
    EXPECT_EQ(s_Changes[1].newValue, "5.0");
    EXPECT_EQ(s_Changes[2].oldValue, "5.0");
    EXPECT_FLOAT_EQ(s_Changes[2].oldFloat, 5.0f);
    EXPECT_EQ(s_Changes[2].newValue, "10");
}

TEST_F(ConVarTest, CallbackMaySetTheVariableAgain)
{
    ConVar var("test_lock", "66", 0, "", false, 0.0f, false, 0.0f, HoldAt66);

    // "100" fires HoldAt66, which sets 66 from inside; that nested set fires it again with old
    // text "100" and then stops, as 66 is not above 66.
    var.SetValue("100");
    EXPECT_STREQ(var.GetString(), "66");
    EXPECT_EQ(var.GetInt(), 66);
    // The outside change and the callback's own undo, each seen with its own old value.
    ASSERT_EQ(s_Changes.size(), 2u);
    EXPECT_EQ(s_Changes[0].oldValue, "66");
    EXPECT_EQ(s_Changes[0].newValue, "100");
    EXPECT_EQ(s_Changes[1].oldValue, "100");
    EXPECT_FLOAT_EQ(s_Changes[1].oldFloat, 100.0f);
    EXPECT_EQ(s_Changes[1].newValue, "66");

    s_Changes.clear();
    var.SetValue("66");
    // Setting the text already held runs no callback.
    EXPECT_TRUE(s_Changes.empty());
}

TEST_F(ConVarTest, CallbackThatNeverSettlesIsCutOff)
{
    ConVar var("test_flip", "0", 0, "", false, 0.0f, false, 0.0f, Flip);
    // Starting at 0, n records set 1 up to n + 1; the last set runs no callback, so the int ends
    // one above the record count.
    var.SetValue(1);
    // Returned at all: the nesting was bounded. The last value set is kept.
    ASSERT_FALSE(s_Changes.empty());
    EXPECT_LT(s_Changes.size(), 100u);
    EXPECT_EQ(var.GetInt(), static_cast<int>(s_Changes.size()) + 1);
}

TEST_F(ConVarTest, InstallChangeCallbackRunsItOnceAtOnce)
{
    ConVar var("test_install", "3", 0, "", RecordChange);
    // Runs the new callback once at install with old and new text both "3"; the single record
    // comes from HoldAt66's own RecordChange call.
    var.InstallChangeCallback(HoldAt66);
    ASSERT_EQ(s_Changes.size(), 1u);
    EXPECT_EQ(s_Changes[0].oldValue, "3");
    EXPECT_EQ(s_Changes[0].newValue, "3");
    EXPECT_FLOAT_EQ(s_Changes[0].oldFloat, 3.0f);
    EXPECT_EQ(var.GetChangeCallback(), &HoldAt66);

    // Installed on a value it rejects: the immediate run already corrects it.
    s_Changes.clear();
    ConVar high("test_install_high", "100");
    // The install-time run already pulls 100 down to 66.
    high.InstallChangeCallback(HoldAt66);
    EXPECT_STREQ(high.GetString(), "66");

    // Null removes: later changes run nothing.
    s_Changes.clear();
    // A null callback removes the old one: the later set of 500 is logged by nothing.
    var.InstallChangeCallback(nullptr);
    var.SetValue("500");
    EXPECT_TRUE(s_Changes.empty());
    EXPECT_STREQ(var.GetString(), "500");
}

TEST_F(ConVarTest, MaximumCanBeReadRemovedAndGivenBack)
{
    ConVar var("test_max", "20", 0, "", true, 0.0f, true, 20.0f);
    float flBound = 0.0f;
    ASSERT_TRUE(var.GetMax(flBound));
    EXPECT_FLOAT_EQ(flBound, 20.0f);
    ASSERT_TRUE(var.GetMin(flBound));
    EXPECT_FLOAT_EQ(flBound, 0.0f);

    var.RemoveMax();
    EXPECT_FALSE(var.GetMax(flBound));
    // With the maximum removed 99999 is stored unclamped.
    var.SetValue(99999);
    EXPECT_STREQ(var.GetString(), "99999");

    // Given back: applies from the next set, the current value stays until then.
    var.SetMax(20.0f);
    ASSERT_TRUE(var.GetMax(flBound));
    EXPECT_FLOAT_EQ(flBound, 20.0f);
    // SetMax does not reclamp the current value; the next SetValue does, so "30" becomes "20".
    EXPECT_EQ(var.GetInt(), 99999);
    var.SetValue("30");
    EXPECT_STREQ(var.GetString(), "20");

    var.RemoveMin();
    EXPECT_FALSE(var.GetMin(flBound));
    var.SetValue(-5);
    EXPECT_EQ(var.GetInt(), -5);
    var.SetMin(1.0f);
    var.SetValue(-5.0f);
    // The restored minimum 1 applies to the float set of -5.
    EXPECT_EQ(var.GetInt(), 1);
}

TEST_F(ConVarTest, RevertGoesThroughTheNormalSetPath)
{
    ConVar var("test_revert", "5", 0, "", true, 0.0f, true, 10.0f, RecordChange);
    var.SetValue("8");
    s_Changes.clear();

    // Revert runs the callback with old text "8" like any set.
    var.Revert();
    EXPECT_STREQ(var.GetString(), "5");
    ASSERT_EQ(s_Changes.size(), 1u);
    EXPECT_EQ(s_Changes[0].oldValue, "8");

    // Already at the default: no change, no callback.
    var.Revert();
    EXPECT_EQ(s_Changes.size(), 1u);

    // The bounds apply to the default as to any value.
    var.SetMax(3.0f);
    var.SetValue("2");
    var.Revert();
    // The default "5" is clamped by the new maximum 3 on Revert.
    EXPECT_STREQ(var.GetString(), "3");
}

TEST_F(ConVarTest, FlagsReadAddClearAndWriteBack)
{
    ConVar var("test_flags", "1", FCVAR_NOTIFY | FCVAR_REPLICATED | FCVAR_CHEAT);
    // NOTIFY, REPLICATED and CHEAT read back as the bits 0x100, 0x2000 and 0x4000.
    EXPECT_EQ(var.GetFlags(), 0x100 | 0x2000 | 0x4000);
    EXPECT_TRUE(var.IsFlagSet(FCVAR_NOTIFY));
    // Through the interface a change callback sees.
    EXPECT_TRUE(static_cast<IConVar&>(var).IsFlagSet(FCVAR_CHEAT));
    EXPECT_STREQ(static_cast<IConVar&>(var).GetName(), "test_flags");

    // Hiding a variable: read, clear the client-visible bits, write back.
    var.AddFlags(FCVAR_SPONLY);
    // The mask holds the NOTIFY and REPLICATED bits from above plus 0x40; the expected CHEAT-only
    // result needs FCVAR_SPONLY to be that bit.
    var.SetFlags(var.GetFlags() & ~0x2140);
    EXPECT_EQ(var.GetFlags(), FCVAR_CHEAT);
    EXPECT_FALSE(var.IsFlagSet(FCVAR_NOTIFY | FCVAR_REPLICATED | FCVAR_SPONLY));

    var.AddFlags(FCVAR_NOTIFY);
    var.RemoveFlags(FCVAR_CHEAT);
    EXPECT_EQ(var.GetFlags(), FCVAR_NOTIFY);
    EXPECT_FALSE(var.IsCommand());
}
