// ConVarGuard: whatever sequence of changes it made, Restore gives back exactly the variable it found.
#include <gtest/gtest.h>

#include "services/ConVarGuard.h"

namespace
{
// Call counters shared by every test; each test sets them to zero before the counts it checks.
int g_engineCalls = 0;
int g_pluginCalls = 0;
void EngineCallback(IConVar*, const char*, float)
{
    ++g_engineCalls;
}
void PluginCallback(IConVar*, const char*, float)
{
    ++g_pluginCalls;
}

// What a guard may change, read back in one comparable record.
struct VarState
{
    // Only the callback and the flags are compared, as the guard calls used here change nothing
    // else.
    FnChangeCallback_t callback;
    int flags;
    bool operator==(const VarState& o) const { return callback == o.callback && flags == o.flags; }
};

VarState StateOf(const ConVar& var)
{
    return {var.GetChangeCallback(), var.GetFlags()};
}

struct GuardCase
{
    const char* what;
    void (*change)(ConVarGuard&, ConVar&);
};

// Each case runs on a fresh variable with FCVAR_NOTIFY and FCVAR_REPLICATED set and EngineCallback
// installed, so several cases touch bits that are already set.
const GuardCase CASES[] = {
    {"callback replaced", [](ConVarGuard& g, ConVar& v) { g.SetChangeCallback(&v, PluginCallback); }},
    {"callback replaced twice, then removed",
     [](ConVarGuard& g, ConVar& v)
     {
         g.SetChangeCallback(&v, PluginCallback);
         g.SetChangeCallback(&v, EngineCallback);
         // The callback is removed last, yet restore must still install EngineCallback, the one
         // found before the first replacement.
         g.SetChangeCallback(&v, nullptr);
     }},
    {"flag added that was clear", [](ConVarGuard& g, ConVar& v) { g.AddFlags(&v, FCVAR_CHEAT); }},
    {"flag added that was set already", [](ConVarGuard& g, ConVar& v) { g.AddFlags(&v, FCVAR_NOTIFY); }},
    {"visible bits cleared, some of them set",
     [](ConVarGuard& g, ConVar& v) { g.RemoveFlags(&v, FCVAR_NOTIFY | FCVAR_REPLICATED | FCVAR_SPONLY); }},
    {"bit cleared then set again",
     [](ConVarGuard& g, ConVar& v)
     {
         // NOTIFY ends where it began; restore must leave it set as found, not simply undo the
         // last call.
         g.RemoveFlags(&v, FCVAR_NOTIFY);
         g.AddFlags(&v, FCVAR_NOTIFY);
     }},
    {"bit added then cleared again",
     [](ConVarGuard& g, ConVar& v)
     {
         g.AddFlags(&v, FCVAR_CHEAT);
         g.RemoveFlags(&v, FCVAR_CHEAT);
     }},
    {"bit added, cleared, added",
     [](ConVarGuard& g, ConVar& v)
     {
         g.AddFlags(&v, FCVAR_CHEAT);
         // CHEAT was clear and NOTIFY set at the start: after restore only NOTIFY remains,
         // whatever the calls in between did.
         g.RemoveFlags(&v, FCVAR_CHEAT | FCVAR_NOTIFY);
         g.AddFlags(&v, FCVAR_CHEAT | FCVAR_NOTIFY);
     }},
    {"everything at once",
     [](ConVarGuard& g, ConVar& v)
     {
         g.SetChangeCallback(&v, PluginCallback);
         g.AddFlags(&v, FCVAR_CHEAT);
         g.RemoveFlags(&v, FCVAR_NOTIFY);
     }},
    {"null variable ignored", [](ConVarGuard& g, ConVar&) { g.SetChangeCallback(nullptr, PluginCallback); }},
};

TEST(ConVarGuard, RestoreGivesBackExactlyWhatItFound)
{
    for (const GuardCase& c : CASES)
    {
        SCOPED_TRACE(c.what);
        ConVar var("guarded", "1", FCVAR_NOTIFY | FCVAR_REPLICATED, "", EngineCallback);
        const VarState before = StateOf(var);
        ConVarGuard guard;
        c.change(guard, var);
        guard.Restore();
        EXPECT_TRUE(StateOf(var) == before);
        // After restoring, the guard holds no variable, which is why the ARCHIVE flag added next
        // must survive the second restore.
        EXPECT_EQ(nullptr, guard.GetVar());
        // A second restore, and the destructor after it, change nothing more.
        var.AddFlags(FCVAR_ARCHIVE);
        guard.Restore();
        EXPECT_TRUE(var.IsFlagSet(FCVAR_ARCHIVE));
    }
}

TEST(ConVarGuard, DestructorRestoresAndTheRestoredCallbackRunsAgain)
{
    ConVar var("guarded", "0", 0, "", EngineCallback);
    {
        ConVarGuard guard;
        g_pluginCalls = 0;
        guard.SetChangeCallback(&var, PluginCallback);
        EXPECT_EQ(1, g_pluginCalls); // installing runs it once, as the engine does
        var.SetValue("1");
        EXPECT_EQ(2, g_pluginCalls);
    }
    // Leaving the scope destroyed the guard: the engine's callback is back, so a change reaches it
    // once and the plugin's callback not at all.
    g_engineCalls = g_pluginCalls = 0;
    var.SetValue("2");
    EXPECT_EQ(0, g_pluginCalls);
    EXPECT_EQ(1, g_engineCalls);
}

TEST(ConVarGuard, MovingToAnotherVariableGivesTheFirstBack)
{
    ConVar first("first", "0", FCVAR_NOTIFY);
    ConVar second("second", "0", 0);
    ConVarGuard guard;
    guard.RemoveFlags(&first, FCVAR_NOTIFY);
    // Guarding a second variable first gives the first one back, so NOTIFY is set on it again at
    // once.
    guard.AddFlags(&second, FCVAR_NOTIFY);
    EXPECT_TRUE(first.IsFlagSet(FCVAR_NOTIFY));
    EXPECT_EQ(&second, guard.GetVar());
    // Restore now undoes only the second variable's change.
    guard.Restore();
    EXPECT_FALSE(second.IsFlagSet(FCVAR_NOTIFY));
}

TEST(ConVarGuard, TwoGuardsRestoredNewestFirstLeaveTheOriginal)
{
    ConVar var("guarded", "0", 0, "", EngineCallback);
    ConVarGuard core;
    ConVarGuard feature;
    core.SetChangeCallback(&var, PluginCallback);
    // Two guards on one variable: each restores the callback it found, so restoring the newest
    // first ends at EngineCallback.
    feature.SetChangeCallback(&var, nullptr);
    feature.Restore();
    EXPECT_EQ(&PluginCallback, var.GetChangeCallback());
    core.Restore();
    EXPECT_EQ(&EngineCallback, var.GetChangeCallback());
}
} // namespace
