/*
 * Tests the vtable hook library. A declaration names one virtual slot, a handle adds a pre-hook,
 * post-hook or filter for a single object, and the thunk the library writes into that slot runs
 * the object's handlers around the original. The tests drive ICalc objects from targets.h and
 * check several things: return values, the order of entries in a shared log (the expectations
 * assume the originals write "orig" and count their calls), the raw vtable entry read through
 * EntryOf, and the per-call state GetThis, GetStatus, GetOriginalReturn and GetLastError. Every
 * table-driven test removes all its handles after each case and checks that the entry holds the
 * original again, so each case starts from an unpatched class.
 */
#include "hook/hook.h"
#include "targets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{

using hooktest::Command;
using hooktest::ICalc;
using hooktest::Thing;
using hooktest::Vec3;
using hooktest::Wide;

using AddHook = hook::Declare<&ICalc::Add>;
using DispatchHook = hook::Declare<&ICalc::Dispatch>;
using NameHook = hook::Declare<&ICalc::Name>;
using EyeHook = hook::Declare<&ICalc::Eye>;
using ListenHook = hook::Declare<&ICalc::Listen>;
using LengthHook = hook::Declare<&ICalc::Length>;
using UseableHook = hook::DeclareManual<394, bool, Thing*, unsigned int>;

// The raw vtable entry a declaration patches, as the engine's call would read it.
void* EntryOf(const void* object, int slot)
{
    // Treats the object's first word as its vtable pointer (Itanium layout) and indexes that array
    // of function pointers. The slot is not checked against the vtable's size. Two objects of one
    // class give the same value, so after a hook is added both read the thunk.
    return (*static_cast<void* const* const*>(object))[slot];
}

// A handler owner whose behaviour each test sets: what it records, the result and value it answers with,
// and an optional action run inside the handler (removing, adding, nesting, recalling).
struct Probe
{
    // All arguments are positional with defaults, so tests can brace-initialise a Probe as name,
    // log, result and returned value, leaving out any tail.
    Probe(std::string name_ = "", std::vector<std::string>* log_ = nullptr, META_RES result_ = MRES_IGNORED,
          int value_ = 0)
        : name(std::move(name_)), log(log_), result(result_), value(value_)
    {
    }

    std::string name;
    // Null means the handler records nothing; only probes whose position in the call order matters
    // are given the fixture's log.
    std::vector<std::string>* log = nullptr;
    META_RES result = MRES_IGNORED;
    int value = 0;
    // Runs after the log entry and before the handler's own SetResult. A SetResult inside the
    // action is therefore overwritten by the handler's result, since the last SetResult of a
    // handler is the one that counts.
    std::function<void(Probe&)> action;
    bool setsResult = true; // false: the handler never calls SetResult

    // The fields below show what the most recent call looked like from inside the handler; calls
    // counts every call, nested ones included.
    int calls = 0;
    int lastA = 0;
    int lastB = 0;
    void* self = nullptr;
    META_RES statusSeen = MRES_IGNORED;
    // Only valid while the call runs, which is why the value behind it is copied into
    // originalValue at once.
    const int* originalSeen = nullptr;
    int originalValue = 0;
    bool sawOriginal = false;

    // Records the arguments and the hook state first, then logs, then runs the action, then
    // answers. A check on lastA, self or statusSeen therefore reflects the call as it arrived,
    // whatever the action does afterwards.
    int OnAdd(int a, int b)
    {
        ++calls;
        lastA = a;
        lastB = b;
        self = hook::GetThis();
        statusSeen = hook::GetStatus();
        // Null in a pre-hook and after a supersede, because no original result exists then;
        // non-null in a post-hook that follows an original call.
        originalSeen = AddHook::GetOriginalReturn();
        sawOriginal = originalSeen != nullptr;
        if (sawOriginal)
            originalValue = *originalSeen;
        if (log != nullptr)
            log->push_back(name);
        if (action)
            action(*this);
        if (setsResult)
            hook::SetResult(result);
        return value;
    }
};

// Two objects of one class share a single vtable entry, so any hook on a goes through the entry
// that b's calls use as well. slot is read once from the declaration, before any hook is added.
struct CalcFixture : ::testing::Test
{
    std::unique_ptr<ICalc> a = hooktest::MakeCalc();
    std::unique_ptr<ICalc> b = hooktest::MakeCalc();
    std::vector<std::string> log;
    int slot = AddHook::Slot();

    void SetUp() override
    {
        // Points both originals at the fixture's log, so "orig" entries from either object land in
        // the same ordered list.
        a->m_log = &log;
        b->m_log = &log;
    }
};

// ---- meta results ----

struct ResultCase
{
    // One row of the meta-result table: the phase the hook runs in, what it answers, what the call
    // must return, and how often the original must run.
    const char* name;
    hook::Phase phase;
    META_RES result;
    int expected;
    int originalCalls;
};

// In the table only a pre-supersede skips the original (0 calls). A post-supersede still counts
// one original call, because the original has already run, yet the call returns the handler's 77.
// HANDLED and IGNORED leave the original's 2+3=5.
TEST_F(CalcFixture, MetaResultsDecideWhatTheCallReturns)
{
    const ResultCase cases[] = {
        {"pre ignored", hook::PRE, MRES_IGNORED, 5, 1},
        {"pre handled", hook::PRE, MRES_HANDLED, 5, 1},
        {"pre override", hook::PRE, MRES_OVERRIDE, 77, 1},
        {"pre supersede", hook::PRE, MRES_SUPERCEDE, 77, 0},
        {"post ignored", hook::POST, MRES_IGNORED, 5, 1},
        {"post override", hook::POST, MRES_OVERRIDE, 77, 1},
        {"post supersede", hook::POST, MRES_SUPERCEDE, 77, 1},
    };
    for (const ResultCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.result = c.result;
        probe.value = 77;
        // Declared inside the loop body, so the destructor removes the hook before the next case
        // adds its own.
        hook::Handle<AddHook> handle;
        ASSERT_TRUE(handle.Add(a.get(), c.phase, &probe, &Probe::OnAdd)) << hook::GetLastError();
        // Reset on every case because earlier cases ran the original; the count must reflect this
        // case alone.
        a->m_calls = 0;
        EXPECT_EQ(a->Add(2, 3), c.expected);
        EXPECT_EQ(a->m_calls, c.originalCalls);
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.self, a.get());
    }
}

// Expected result 40: post1 overrides with 40 and post2 ignores, so the override stands. The log
// order shows that pre-hooks run in the order they were added, regardless of the posts added
// between them.
TEST_F(CalcFixture, PreHooksRunInOrderThenOriginalThenPostHooks)
{
    Probe pre1{"pre1", &log};
    Probe pre2{"pre2", &log, MRES_HANDLED};
    Probe post1{"post1", &log, MRES_OVERRIDE, 40};
    Probe post2{"post2", &log};
    // All four handles leave at the end of the test, which restores the entry.
    hook::Handle<AddHook> h[4];
    // Added out of phase order: phase, not insertion, decides pre before post.
    ASSERT_TRUE(h[0].Add(a.get(), hook::POST, &post1, &Probe::OnAdd));
    ASSERT_TRUE(h[1].Add(a.get(), hook::PRE, &pre1, &Probe::OnAdd));
    ASSERT_TRUE(h[2].Add(a.get(), hook::POST, &post2, &Probe::OnAdd));
    ASSERT_TRUE(h[3].Add(a.get(), hook::PRE, &pre2, &Probe::OnAdd));

    EXPECT_EQ(a->Add(1, 2), 40);
    EXPECT_EQ(log, (std::vector<std::string>{"pre1", "pre2", "orig", "post1", "post2"}));
    // Pre-hooks cannot see a result yet; post-hooks see the original's and the status so far.
    EXPECT_FALSE(pre1.sawOriginal);
    EXPECT_TRUE(post1.sawOriginal);
    EXPECT_EQ(post1.originalValue, 3);
    // post1 sees HANDLED, the highest status the pre-hooks left (pre1 ignored, pre2 handled).
    // post2 then sees post1's OVERRIDE, so the status carries across phases.
    EXPECT_EQ(post1.statusSeen, MRES_HANDLED);
    EXPECT_EQ(post2.statusSeen, MRES_OVERRIDE);
    EXPECT_EQ(post2.lastA, 1);
    EXPECT_EQ(post2.lastB, 2);
}

// A handler that says nothing has said MRES_IGNORED, whatever the handler before it or the call around it
// said: its return value is dropped.
TEST_F(CalcFixture, AHandlerThatSetsNoResultHasIgnored)
{
    // Answers 99 without calling SetResult, so 99 must never reach any caller.
    Probe silent{"silent", &log, MRES_IGNORED, 99};
    silent.setsResult = false;
    Probe overrider{"overrider", &log, MRES_OVERRIDE, 50};
    hook::Handle<AddHook> silentOnA;
    ASSERT_TRUE(silentOnA.Add(a.get(), hook::PRE, &silent, &Probe::OnAdd));

    // Alone on a (the one-hook path), called from inside a handler that overrides on b.
    int inner = 0;
    // The call on a runs inside b's overriding handler. It must still count as IGNORED and return
    // the original 1+1=2, not b's 50 or silent's 99.
    overrider.action = [&](Probe&) { inner = a->Add(1, 1); };
    hook::Handle<AddHook> overriderOnB;
    ASSERT_TRUE(overriderOnB.Add(b.get(), hook::PRE, &overrider, &Probe::OnAdd));
    EXPECT_EQ(b->Add(1, 1), 50);
    EXPECT_EQ(inner, 2);

    // After a handler that overrode, on the same call (the hook-list path).
    overrider.action = nullptr;
    // Removed and added again after overrider, so silent now sits second in a's list and meets a
    // status already set to OVERRIDE.
    silentOnA.Remove();
    hook::Handle<AddHook> overriderOnA;
    ASSERT_TRUE(overriderOnA.Add(a.get(), hook::PRE, &overrider, &Probe::OnAdd));
    ASSERT_TRUE(silentOnA.Add(a.get(), hook::PRE, &silent, &Probe::OnAdd));
    EXPECT_EQ(a->Add(1, 1), 50);
    // Two calls: once nested inside b's call, once on a itself; both times the call returned
    // something other than 99.
    EXPECT_EQ(silent.calls, 2);
}

TEST_F(CalcFixture, SupersedeSkipsOriginalButPostHooksStillRun)
{
    // Supersedes with 9 and records its log entry, so the log proves the original never ran.
    Probe pre{"pre", &log, MRES_SUPERCEDE, 9};
    Probe post{"post", &log};
    hook::Handle<AddHook> h1;
    hook::Handle<AddHook> h2;
    ASSERT_TRUE(h1.Add(a.get(), hook::PRE, &pre, &Probe::OnAdd));
    ASSERT_TRUE(h2.Add(a.get(), hook::POST, &post, &Probe::OnAdd));
    EXPECT_EQ(a->Add(1, 2), 9);
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "post"}));
    // No original result exists for a post-hook after a supersede; GetOriginalReturn is null and
    // the status is the pre-hook's SUPERCEDE.
    EXPECT_FALSE(post.sawOriginal);
    EXPECT_EQ(post.statusSeen, MRES_SUPERCEDE);
}

// ---- recall with new parameters ----

struct Voice
{
    // One owner serves all three handler kinds. The log shows the listen argument each handler
    // saw, as 0 or 1.
    std::vector<std::string>* log;
    int recallResult = -1;
    bool listenSeen = false;
    int calls = 0;

    bool Before(int receiver, int sender, bool listen)
    {
        log->push_back("before:" + std::to_string(listen));
        return false;
    }
    // Clears its result before recalling so the recall starts without a status from this handler.
    // It then supersedes with the recall's result, so the outer call does not run the original a
    // second time.
    bool Recaller(int receiver, int sender, bool listen)
    {
        log->push_back("recaller:" + std::to_string(listen));
        hook::SetResult(MRES_IGNORED);
        // Runs the hooks after this one, then the original, then the post-hooks, all with
        // listen=true. It returns the combined result, which the expectations take to be the
        // original's answer (true).
        bool result = ListenHook::Recall(receiver, sender, true);
        recallResult = result;
        hook::SetResult(MRES_SUPERCEDE);
        return result;
    }
    bool After(int receiver, int sender, bool listen)
    {
        ++calls;
        log->push_back("after:" + std::to_string(listen));
        return false;
    }
};

TEST_F(CalcFixture, RecallRunsRemainingHooksAndOriginalWithNewArgumentsOnce)
{
    Voice voice{&log};
    hook::Handle<ListenHook> before;
    hook::Handle<ListenHook> recaller;
    hook::Handle<ListenHook> after;
    hook::Handle<ListenHook> post;
    ASSERT_TRUE(before.Add(a.get(), hook::PRE, &voice, &Voice::Before));
    ASSERT_TRUE(recaller.Add(a.get(), hook::PRE, &voice, &Voice::Recaller));
    ASSERT_TRUE(after.Add(a.get(), hook::PRE, &voice, &Voice::After));
    ASSERT_TRUE(post.Add(a.get(), hook::POST, &voice, &Voice::After));

    // Listen(4, 7, false) returns true even though the caller passed false: the recall's true
    // reaches the caller through the supersede.
    EXPECT_TRUE(a->Listen(4, 7, false));
    // The hook before the recaller saw the old argument; everything after it, the original included, the new.
    EXPECT_EQ(log, (std::vector<std::string>{"before:0", "recaller:0", "after:1", "orig", "after:1"}));
    EXPECT_EQ(voice.recallResult, 1);
    // Exactly one original call with the recalled arguments (4, 7, true). The post-hook in the log
    // also ran once, from the recall, not again when the outer call finished.
    EXPECT_EQ(a->m_calls, 1);
    EXPECT_EQ(a->m_lastA, 4);
    EXPECT_EQ(a->m_lastB, 7);
    EXPECT_TRUE(a->m_lastListen);
}

TEST_F(CalcFixture, RecallResultStandsEvenIfHandlerLeavesResultIgnored)
{
    // Recalls without setting any result afterwards.
    struct Lazy
    {
        bool On(int receiver, int sender, bool listen)
        {
            ListenHook::Recall(receiver, sender, true);
            return false; // result left at MRES_IGNORED: the recall's result is the call's
        }
    } lazy;
    hook::Handle<ListenHook> handle;
    ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &lazy, &Lazy::On));
    // Returns true, the recalled listen value, although the handler returned false and never set a
    // status.
    EXPECT_TRUE(a->Listen(1, 2, false));
    EXPECT_EQ(a->m_calls, 1);
}

TEST_F(CalcFixture, RecallOutsideAHandlerFails)
{
    // Outside a hook call there is no frame to recall from: the call returns false and runs
    // nothing, and the error text names Recall.
    EXPECT_FALSE(ListenHook::Recall(1, 2, true));
    EXPECT_NE(std::string(hook::GetLastError()).find("Recall"), std::string::npos);
    EXPECT_EQ(a->m_calls, 0);
}

// ---- isolation and sharing ----

TEST_F(CalcFixture, HooksOnOneObjectNeverFireForAnother)
{
    // Supersedes with 50, so any call that wrongly reached this handler would return 50 instead of
    // the original sum.
    Probe probe{"probe", &log, MRES_SUPERCEDE, 50};
    hook::Handle<AddHook> handle;
    ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &probe, &Probe::OnAdd));
    // Same class, so b's calls go through the patched entry too, and must reach b's original untouched.
    EXPECT_EQ(EntryOf(a.get(), slot), EntryOf(b.get(), slot));
    // b reaches the thunk but has no hooks, so it must fall through to the original 2+2=4 without
    // touching a's probe.
    EXPECT_EQ(b->Add(2, 2), 4);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(a->Add(2, 2), 50);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.self, a.get());
}

// Which of the three objects gets a pre-hook in a case.
struct ClassCase
{
    const char* name;
    bool hookBase;
    bool hookLoud;
    bool hookQuiet;
};

// LoudCalc overrides Add (1+2 gives 1003 in the expectations) and QuietCalc inherits it. Each
// class has its own vtable entry, whether it holds an override or the inherited function. Ignoring
// probes must leave every result as the original's, whichever entries are patched.
TEST(HookClasses, ClassesSharingOrOverridingTheFunctionEachCallTheirOwnOriginal)
{
    const ClassCase cases[] = {
        {"none", false, false, false},
        {"base only", true, false, false},
        {"derived only", false, true, false},
        {"inheriting only", false, false, true},
        {"all", true, true, true},
    };
    for (const ClassCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ICalc> base = hooktest::MakeCalc();
        std::unique_ptr<ICalc> loud = hooktest::MakeLoudCalc();
        std::unique_ptr<ICalc> quiet = hooktest::MakeQuietCalc();
        Probe pBase;
        Probe pLoud;
        Probe pQuiet;
        hook::Handle<AddHook> hBase;
        hook::Handle<AddHook> hLoud;
        hook::Handle<AddHook> hQuiet;
        if (c.hookBase)
        {
            ASSERT_TRUE(hBase.Add(base.get(), hook::PRE, &pBase, &Probe::OnAdd));
        }
        if (c.hookLoud)
        {
            ASSERT_TRUE(hLoud.Add(loud.get(), hook::PRE, &pLoud, &Probe::OnAdd));
        }
        if (c.hookQuiet)
        {
            ASSERT_TRUE(hQuiet.Add(quiet.get(), hook::PRE, &pQuiet, &Probe::OnAdd));
        }
        // And unhooked objects of each class, routed through whatever patched entry their class has.
        std::unique_ptr<ICalc> base2 = hooktest::MakeCalc();
        std::unique_ptr<ICalc> loud2 = hooktest::MakeLoudCalc();
        std::unique_ptr<ICalc> quiet2 = hooktest::MakeQuietCalc();
        // Two rounds, so the second call of each object goes through state the first call left
        // behind.
        for (int round = 0; round < 2; ++round)
        {
            EXPECT_EQ(base->Add(1, 2), 3);
            EXPECT_EQ(loud->Add(1, 2), 1003);
            EXPECT_EQ(quiet->Add(1, 2), 3);
            EXPECT_EQ(base2->Add(1, 2), 3);
            EXPECT_EQ(loud2->Add(1, 2), 1003);
            EXPECT_EQ(quiet2->Add(1, 2), 3);
        }
        EXPECT_EQ(pBase.calls, c.hookBase ? 2 : 0);
        EXPECT_EQ(pLoud.calls, c.hookLoud ? 2 : 0);
        EXPECT_EQ(pQuiet.calls, c.hookQuiet ? 2 : 0);
        // The loud probe's self must be the hooked LoudCalc, not the unhooked one of the same
        // class.
        EXPECT_EQ(pLoud.self, c.hookLoud ? loud.get() : nullptr);
    }
}

TEST(HookClasses, ManyObjectsKeepTheirOwnHooksThroughAddsAndRemovals)
{
    // Enough objects to grow the object table several times, then removals in an order that leaves holes
    // in the middle of probe runs: every remaining object must still find exactly its own hook.
    constexpr int COUNT = 300;
    // Each object's probe supersedes with its own index, so a call that reaches the wrong object's
    // hook returns the wrong number.
    std::vector<std::unique_ptr<ICalc>> objects;
    std::vector<Probe> probes(COUNT);
    std::vector<hook::Handle<AddHook>> handles(COUNT);
    for (int i = 0; i < COUNT; ++i)
    {
        objects.push_back(hooktest::MakeCalc());
        probes[i].result = MRES_SUPERCEDE;
        probes[i].value = i;
        ASSERT_TRUE(handles[i].Add(objects[i].get(), hook::PRE, &probes[i], &Probe::OnAdd));
    }
    // Removes objects 0, 3, 6 and so on; these fall back to the original 3+4=7. The others must
    // still answer their own index.
    for (int i = 0; i < COUNT; i += 3)
        handles[i].Remove();
    for (int i = 0; i < COUNT; ++i)
    {
        int expected = i % 3 == 0 ? 7 : i;
        ASSERT_EQ(objects[i]->Add(3, 4), expected) << "object " << i;
        ASSERT_EQ(probes[i].calls, i % 3 == 0 ? 0 : 1) << "object " << i;
    }
}

TEST(HookClasses, AStateEmptiedByItsLastRemovalGrowsAgain)
{
    // The last removal gives the object table and the patch records back; hooks added afterwards must
    // build them again from nothing, through growth, and still find their own objects.
    constexpr int COUNT = 40;
    std::vector<std::unique_ptr<ICalc>> objects;
    std::vector<Probe> probes(COUNT);
    for (int i = 0; i < COUNT; ++i)
    {
        objects.push_back(hooktest::MakeCalc());
        probes[i].result = MRES_SUPERCEDE;
        probes[i].value = 100 + i;
    }
    for (int round = 0; round < 3; ++round)
    {
        // Declared inside the round, so all 40 handles go at the end of each round. Each round
        // therefore rebuilds the state after the last removal emptied it.
        std::vector<hook::Handle<AddHook>> handles(COUNT);
        for (int i = 0; i < COUNT; ++i)
            ASSERT_TRUE(handles[i].Add(objects[i].get(), hook::PRE, &probes[i], &Probe::OnAdd)) << round;
        for (int i = 0; i < COUNT; ++i)
            ASSERT_EQ(objects[i]->Add(1, 2), 100 + i) << "round " << round << " object " << i;
    }
    // After the third round no handle is left, so the original 1+2=3 answers.
    EXPECT_EQ(objects[0]->Add(1, 2), 3) << "every hook is gone with its handle";
}

// onA is expected three times (the three calls on a while hooked) and onB twice; b's hook must
// take over cleanly as the one hooked object when a's hook goes.
TEST_F(CalcFixture, TheOneHookedObjectIsFoundWhicheverItIs)
{
    // A declaration with hooks on one object only finds it without the table; that object changes as
    // hooks come and go, and every call must still reach its own object's hook or none.
    Probe onA{"a", nullptr, MRES_SUPERCEDE, 100};
    Probe onB{"b", nullptr, MRES_SUPERCEDE, 200};
    hook::Handle<AddHook> handleA;
    hook::Handle<AddHook> handleB;
    ASSERT_TRUE(handleA.Add(a.get(), hook::PRE, &onA, &Probe::OnAdd));
    EXPECT_EQ(a->Add(1, 1), 100);
    EXPECT_EQ(b->Add(1, 1), 2);
    ASSERT_TRUE(handleB.Add(b.get(), hook::PRE, &onB, &Probe::OnAdd));
    EXPECT_EQ(a->Add(1, 1), 100);
    EXPECT_EQ(b->Add(1, 1), 200);
    handleA.Remove();
    EXPECT_EQ(a->Add(1, 1), 2);
    EXPECT_EQ(b->Add(1, 1), 200);
    ASSERT_TRUE(handleA.Add(a.get(), hook::PRE, &onA, &Probe::OnAdd));
    handleB.Remove();
    EXPECT_EQ(a->Add(1, 1), 100);
    EXPECT_EQ(b->Add(1, 1), 2);
    handleA.Remove();
    EXPECT_EQ(a->Add(1, 1), 2);
    EXPECT_EQ(onA.calls, 3);
    EXPECT_EQ(onB.calls, 2);
}

// ---- removal and the vtable entry ----

TEST_F(CalcFixture, RemovingTheLastHookRestoresTheEntry)
{
    // The unpatched entry, taken before any hook, so the restore can be checked by comparing
    // pointers.
    void* original = EntryOf(a.get(), slot);
    Probe probe;
    hook::Handle<AddHook> onA;
    hook::Handle<AddHook> onB;
    ASSERT_TRUE(onA.Add(a.get(), hook::PRE, &probe, &Probe::OnAdd));
    EXPECT_NE(EntryOf(a.get(), slot), original);
    // Same probe, but on b and in the post phase. This keeps the shared entry patched after a's
    // hook goes.
    ASSERT_TRUE(onB.Add(b.get(), hook::POST, &probe, &Probe::OnAdd));
    EXPECT_TRUE(onA.Remove());
    EXPECT_FALSE(onA.IsAdded());
    EXPECT_NE(EntryOf(a.get(), slot), original) << "b still has a hook through the same entry";
    EXPECT_TRUE(onB.Remove());
    EXPECT_EQ(EntryOf(a.get(), slot), original);
    // A second Remove on an empty handle returns false and changes nothing.
    EXPECT_FALSE(onB.Remove());
    EXPECT_EQ(a->Add(1, 1), 2);
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(CalcFixture, HandleDestructorRemovesTheHookAndMoveKeepsIt)
{
    void* original = EntryOf(a.get(), slot);
    Probe probe{"p", nullptr, MRES_SUPERCEDE, 11};
    {
        hook::Handle<AddHook> outer;
        {
            hook::Handle<AddHook> inner;
            ASSERT_TRUE(inner.Add(a.get(), hook::PRE, &probe, &Probe::OnAdd));
            // Move assignment hands the hook to outer. The moved-from handle's destructor at the
            // end of the inner block must then leave the hook in place.
            outer = std::move(inner);
            EXPECT_FALSE(inner.IsAdded());
        }
        EXPECT_TRUE(outer.IsAdded());
        EXPECT_EQ(outer.GetObject(), a.get());
        EXPECT_EQ(a->Add(1, 1), 11);
    }
    // Outer's destructor removed the last hook, so the entry is the original again and only the
    // one hooked call reached the probe.
    EXPECT_EQ(EntryOf(a.get(), slot), original);
    EXPECT_EQ(a->Add(1, 1), 2);
    EXPECT_EQ(probe.calls, 1);
}

// Three pre-hooks on a. During the first call, probe `remover` removes the listed handles; the
// expected call counts of each probe after the first and the second call follow.
struct RemovalCase
{
    const char* name;
    int remover;              // index of the probe whose handler removes
    std::vector<int> removed; // handles it removes
    std::vector<int> firstCallCounts;
    std::vector<int> secondCallCounts;
    bool entryRestoredInside; // checked from inside the handler, thunk still on the stack
};

TEST_F(CalcFixture, RemovingHooksDuringACallIsSafe)
{
    // Example row "a later hook": probe 0 removes handle 2 while running, so probe 2 runs on
    // neither call while probes 0 and 1 run on both. In "all of them", probe 2 never runs, and the
    // entry is already the original while the thunk is still on the stack.
    const RemovalCase cases[] = {
        {"self", 1, {1}, {1, 1, 1}, {2, 1, 2}, false},
        {"a later hook, which then does not run", 0, {2}, {1, 1, 0}, {2, 2, 0}, false},
        {"an earlier hook", 2, {0}, {1, 1, 1}, {1, 2, 2}, false},
        {"all of them, the entry going back at once", 1, {0, 1, 2}, {1, 1, 0}, {1, 1, 0}, true},
    };
    void* original = EntryOf(a.get(), slot);
    for (const RemovalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Probe probes[3];
        hook::Handle<AddHook> handles[3];
        void* entryInside = nullptr;
        bool fired = false;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(handles[i].Add(a.get(), hook::PRE, &probes[i], &Probe::OnAdd));
        probes[c.remover].action = [&](Probe&)
        {
            // The removal happens on the first call only, so the second call shows the hooks that
            // remain.
            if (fired)
                return;
            fired = true;
            for (int r : c.removed)
                EXPECT_TRUE(handles[r].Remove());
            entryInside = EntryOf(a.get(), slot);
        };
        a->m_calls = 0;
        // Whatever was removed, the call ends in one original run with 2+2=4.
        EXPECT_EQ(a->Add(2, 2), 4);
        EXPECT_EQ(a->m_calls, 1);
        EXPECT_EQ(entryInside == original, c.entryRestoredInside);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(probes[i].calls, c.firstCallCounts[i]) << "probe " << i;
        EXPECT_EQ(a->Add(2, 2), 4);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(probes[i].calls, c.secondCallCounts[i]) << "probe " << i << " on the second call";
        // Removing handles that were already removed returns false and is harmless; this empties
        // the entry for the next case.
        for (auto& h : handles)
            h.Remove();
        EXPECT_EQ(EntryOf(a.get(), slot), original);
    }
}

TEST_F(CalcFixture, HooksAddedDuringACallRunFromTheNextCall)
{
    Probe adder;
    Probe late{"late"};
    Probe other{"other"};
    hook::Handle<AddHook> first;
    hook::Handle<AddHook> lateHandle;
    hook::Handle<AddHook> otherHandle;
    std::vector<std::unique_ptr<ICalc>> crowd;
    // Declared after crowd, so these handles are destroyed first, and each hook is removed before
    // its object is freed.
    std::vector<hook::Handle<AddHook>> crowdHandles(40);
    bool fired = false;
    // Runs once, inside a's first call: it hooks a and b and adds 40 more hooked objects, so the
    // object table grows while a's call holds its chain.
    adder.action = [&](Probe&)
    {
        if (fired)
            return;
        fired = true;
        ASSERT_TRUE(lateHandle.Add(a.get(), hook::PRE, &late, &Probe::OnAdd));
        ASSERT_TRUE(otherHandle.Add(b.get(), hook::PRE, &other, &Probe::OnAdd));
        // Grow the object table while this call holds a's chain.
        for (auto& h : crowdHandles)
        {
            crowd.push_back(hooktest::MakeCalc());
            ASSERT_TRUE(h.Add(crowd.back().get(), hook::PRE, &other, &Probe::OnAdd));
        }
    };
    ASSERT_TRUE(first.Add(a.get(), hook::PRE, &adder, &Probe::OnAdd));
    EXPECT_EQ(a->Add(1, 1), 2);
    // late was added during that call and does not run in it; it runs from the next call on a.
    EXPECT_EQ(late.calls, 0);
    EXPECT_EQ(a->Add(1, 1), 2);
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(adder.calls, 2);
    EXPECT_EQ(b->Add(1, 1), 2);
    // other is the probe of b and of all 40 crowd objects; only b was called, so the count is 1.
    EXPECT_EQ(other.calls, 1);
}

TEST_F(CalcFixture, NestedCallsKeepTheirOwnObjectAndResult)
{
    Probe outer{"outer", &log, MRES_SUPERCEDE, 100};
    Probe inner{"inner", &log, MRES_OVERRIDE, 200};
    hook::Handle<AddHook> onA;
    hook::Handle<AddHook> onB;
    int depth = 0;
    int innerResult = 0;
    int sameObjectResult = 0;
    void* thisAfterNesting = nullptr;
    // The depth counter makes only the outermost run of outer do the nesting; the nested run on a
    // just supersedes.
    outer.action = [&](Probe&)
    {
        if (depth++ > 0)
            return; // the nested call on a itself
        innerResult = b->Add(5, 5);
        sameObjectResult = a->Add(6, 6);
        thisAfterNesting = hook::GetThis();
    };
    ASSERT_TRUE(onA.Add(a.get(), hook::PRE, &outer, &Probe::OnAdd));
    ASSERT_TRUE(onB.Add(b.get(), hook::PRE, &inner, &Probe::OnAdd));
    // The call is traced as follows. outer runs on a; b's call runs inner and b's original
    // (logging "orig") and returns inner's override 200. The nested a call runs outer again, which
    // supersedes with 100. The outer call then also supersedes with 100, so a's original never
    // runs.
    EXPECT_EQ(a->Add(1, 1), 100);
    EXPECT_EQ(innerResult, 200);
    EXPECT_EQ(sameObjectResult, 100);
    // After two nested hook calls, GetThis in the outer handler is a again.
    EXPECT_EQ(thisAfterNesting, a.get());
    EXPECT_EQ(inner.self, b.get());
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner", "orig", "outer"}));
    // Outside any call GetThis is null; no frame outlives its call.
    EXPECT_EQ(hook::GetThis(), nullptr);
}

// ---- the one-hook path ----

// An object with exactly one pre-hook takes a shorter call path, with a shortcut of its own when it is the
// declaration's only hooked object (`crowded` false) and through the object table otherwise. Whatever its
// handler asks for or does to the hooks, the call must end as the general path would.
struct SoloScene
{
    // References to the test's handles and probes, so a case's action can add or remove the very
    // hooks the test checks and cleans up afterwards.
    ICalc* object;
    ICalc* neighbour; // a third object, hooked from inside a handler
    hook::Handle<AddHook>& solo;
    hook::Handle<AddHook>& late;
    hook::Handle<AddHook>& post;
    hook::Handle<AddHook>& crowd;      // on b while crowded
    hook::Handle<AddHook>& neighbours; // on the neighbour
    Probe& lateProbe;
    Probe& postProbe;
    Probe& neighbourProbe;
};

// One behaviour of the single pre-hook on a: what it answers, what its action does on the first
// call, and the expected result, the expected logs of both calls and the expected entry state.
struct SoloCase
{
    const char* name;
    META_RES result; // what the one handler answers with
    std::function<void(SoloScene&)> action;
    int firstResult; // of Add(2, 2)
    std::vector<std::string> firstLog;
    std::vector<std::string> secondLog;
    bool entryRestoredAfterFirst;
    // The original's arguments on the first call default to the caller's (2, 2); recall cases
    // expect 10 and 20.
    int originalA = 2; // what the original was last called with on the first call
    int originalB = 2;
};

TEST_F(CalcFixture, OneHookCallEndsLikeTheGeneralPathWhateverItsHandlerAsksOrChanges)
{
    std::unique_ptr<ICalc> neighbour = hooktest::MakeCalc();
    auto addLate = [](SoloScene& s)
    { ASSERT_TRUE(s.late.Add(s.object, hook::PRE, &s.lateProbe, &Probe::OnAdd)); };
    auto addPost = [](SoloScene& s)
    { ASSERT_TRUE(s.post.Add(s.object, hook::POST, &s.postProbe, &Probe::OnAdd)); };
    auto removeSelf = [](SoloScene& s) { EXPECT_TRUE(s.solo.Remove()); };
    // The recalled original adds 10+20 and returns 30.
    auto recall = [](SoloScene& s) { EXPECT_EQ(AddHook::Recall(10, 20), 30); };
    // The solo handler always returns 9. Rows that override or supersede therefore expect 9, and
    // rows that ignore expect the original's 4 or the recall's 30. In "recalls, then supersedes"
    // the supersede wins with 9, while the original still ran once through the recall.
    const SoloCase cases[] = {
        {"changes nothing", MRES_IGNORED, nullptr, 4, {"solo", "orig"}, {"solo", "orig"}, false},
        {"handled", MRES_HANDLED, nullptr, 4, {"solo", "orig"}, {"solo", "orig"}, false},
        {"overrides", MRES_OVERRIDE, nullptr, 9, {"solo", "orig"}, {"solo", "orig"}, false},
        {"supersedes", MRES_SUPERCEDE, nullptr, 9, {"solo"}, {"solo"}, false},
        {"overrides, then takes it back",
         MRES_IGNORED,
         [](SoloScene&) { hook::SetResult(MRES_OVERRIDE); },
         4,
         {"solo", "orig"},
         {"solo", "orig"},
         false},
        {"removes itself", MRES_IGNORED, removeSelf, 4, {"solo", "orig"}, {"orig"}, true},
        {"supersedes and removes itself", MRES_SUPERCEDE, removeSelf, 9, {"solo"}, {"orig"}, true},
        {"overrides and removes itself", MRES_OVERRIDE, removeSelf, 9, {"solo", "orig"}, {"orig"}, true},
        {"adds a pre-hook, which waits for the next call",
         MRES_IGNORED,
         addLate,
         4,
         {"solo", "orig"},
         {"solo", "late", "orig"},
         false},
        {"adds a post-hook, which runs after this call's original",
         MRES_OVERRIDE,
         addPost,
         9,
         {"solo", "orig", "post"},
         {"solo", "orig", "post"},
         false},
        {"removes itself and adds a post-hook",
         MRES_IGNORED,
         [&](SoloScene& s)
         {
             removeSelf(s);
             addPost(s);
         },
         4,
         {"solo", "orig", "post"},
         {"orig", "post"},
         false},
        {"recalls with new arguments",
         MRES_IGNORED,
         recall,
         30,
         {"solo", "orig"},
         {"solo", "orig"},
         false,
         10,
         20},
        {"recalls, then supersedes with its own value",
         MRES_SUPERCEDE,
         recall,
         9,
         {"solo", "orig"},
         {"solo"},
         false,
         10,
         20},
        {"adds a post-hook, then recalls: the post-hook runs once",
         MRES_IGNORED,
         [&](SoloScene& s)
         {
             addPost(s);
             recall(s);
         },
         30,
         {"solo", "orig", "post"},
         {"solo", "orig", "post"},
         false,
         10,
         20},
        {"hooks another object",
         MRES_IGNORED,
         [](SoloScene& s)
         { ASSERT_TRUE(s.neighbours.Add(s.neighbour, hook::PRE, &s.neighbourProbe, &Probe::OnAdd)); },
         4,
         {"solo", "orig"},
         {"solo", "orig"},
         false},
        {"removes the other object's hook",
         MRES_IGNORED,
         [](SoloScene& s) { s.crowd.Remove(); },
         4,
         {"solo", "orig"},
         {"solo", "orig"},
         false},
        {"calls its own object again",
         MRES_IGNORED,
         [](SoloScene& s) { EXPECT_EQ(s.object->Add(2, 2), 4); },
         4,
         {"solo", "solo", "orig", "orig"},
         {"solo", "orig"},
         false},
    };
    void* original = EntryOf(a.get(), slot);
    // Without a crowd, a is the declaration's only hooked object and takes the shortcut; with b
    // hooked as well, the same cases go through the object table.
    for (bool crowded : {false, true})
    {
        for (const SoloCase& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) +
                         (crowded ? ", another object hooked" : ", the only hooked object"));
            Probe soloProbe{"solo", &log, c.result, 9};
            Probe lateProbe{"late", &log};
            Probe postProbe{"post", &log};
            Probe crowdProbe{"crowd"};
            Probe neighbourProbe{"neighbour"};
            hook::Handle<AddHook> solo;
            hook::Handle<AddHook> late;
            hook::Handle<AddHook> post;
            hook::Handle<AddHook> crowd;
            hook::Handle<AddHook> neighbours;
            SoloScene scene{a.get(), neighbour.get(), solo,      late,      post,
                            crowd,   neighbours,      lateProbe, postProbe, neighbourProbe};
            // The action runs on the first call only, so the second call shows the hooks as the
            // first call left them. A case that calls its own object again therefore logs solo
            // twice but acts once.
            bool fired = false;
            soloProbe.action = [&](Probe&)
            {
                if (fired || !c.action)
                    return;
                fired = true;
                c.action(scene);
            };
            if (crowded)
            {
                ASSERT_TRUE(crowd.Add(b.get(), hook::PRE, &crowdProbe, &Probe::OnAdd));
            }
            // The crowd hook is added before solo, so a is never the only hooked object in the
            // crowded run.
            ASSERT_TRUE(solo.Add(a.get(), hook::PRE, &soloProbe, &Probe::OnAdd));
            log.clear();
            EXPECT_EQ(a->Add(2, 2), c.firstResult);
            EXPECT_EQ(log, c.firstLog);
            EXPECT_EQ(a->m_lastA, c.originalA);
            EXPECT_EQ(a->m_lastB, c.originalB);
            EXPECT_EQ(soloProbe.self, a.get()) << "GetThis in the handler";
            // solo is the first and only handler on a, so it sees the status as nothing has set it
            // yet.
            EXPECT_EQ(soloProbe.statusSeen, MRES_IGNORED) << "GetStatus in the handler";
            // The entry is the original only where the case removed solo and left no other hook on
            // a, b or the neighbour.
            EXPECT_EQ(EntryOf(a.get(), slot) == original,
                      c.entryRestoredAfterFirst && !crowd.IsAdded() && !neighbours.IsAdded());
            EXPECT_EQ(hook::GetThis(), nullptr) << "the call's frame is gone";
            if (postProbe.calls > 0)
            {
                EXPECT_EQ(postProbe.sawOriginal, true);
                // The post-hook sees the original's own result: 30 when the recall reached the
                // original with 10 and 20, otherwise 2+2=4.
                EXPECT_EQ(postProbe.originalValue, c.firstResult == 30 ? 30 : 4);
            }
            log.clear();
            a->Add(2, 2);
            EXPECT_EQ(log, c.secondLog);
            // b and the neighbour have ignoring hooks at most, so they must answer their original
            // 2. Their probes must have run exactly when their handles are still added.
            EXPECT_EQ(b->Add(1, 1), 2);
            EXPECT_EQ(neighbour->Add(1, 1), 2);
            EXPECT_EQ(crowdProbe.calls, crowd.IsAdded() ? 1 : 0);
            EXPECT_EQ(neighbourProbe.calls, neighbours.IsAdded() ? 1 : 0);
            solo.Remove();
            late.Remove();
            post.Remove();
            crowd.Remove();
            neighbours.Remove();
            // All five handles are removed, so the next case starts from the unpatched entry
            // whichever of them the action added.
            EXPECT_EQ(EntryOf(a.get(), slot), original);
        }
    }
}

// ---- filters ----

// A filter's owner: it writes what it saw to the log, and rewrites the call to "listen, sender + 100" unless
// told to leave the arguments. Until prepared it declines.
struct Gate
{
    // rewrites_ defaults to true; the gate is ready unless a test sets ready to false.
    Gate(std::string name_, std::vector<std::string>* log_, bool rewrites_ = true)
        : name(std::move(name_)), log(log_), rewrites(rewrites_)
    {
    }

    std::string name;
    std::vector<std::string>* log;
    bool rewrites;
    bool ready = true;
    // Moved out and cleared before it runs. A call the action makes on its own object re-enters
    // Filter and finds no action, so it runs only once.
    std::function<void()> action; // run inside the first call that decides

    // Returning false declines the call. The tests expect the library to call Prepare next and
    // then ask the filter again. When it accepts, the arguments left in the references are the
    // ones the next filter and the original receive.
    bool Filter(int& receiver, int& sender, bool& listen)
    {
        if (!ready)
        {
            log->push_back(name + ":declines");
            return false;
        }
        log->push_back(name + ":" + std::to_string(listen));
        if (action)
        {
            std::function<void()> run = std::move(action);
            action = nullptr;
            run();
        }
        if (rewrites)
        {
            listen = true;
            sender += 100;
        }
        return true;
    }
    void Prepare()
    {
        log->push_back(name + ":prepare");
        ready = true;
    }
};

using ListenFilter = hook::DeclareFilter<&ICalc::Listen, &Gate::Filter, &Gate::Prepare>;

// The defaults describe a gate that rewrites: the original sees sender 7+100=107 and listen true,
// and Listen returns true.
struct FilterCase
{
    const char* name;
    std::function<void(Gate&)> setUp; // before the first call; null: a gate that rewrites
    std::vector<std::string> firstLog;
    std::vector<std::string> secondLog;
    int originalSender = 107; // what the original saw on the first call
    bool originalListen = true;
    bool entryRestoredAfterFirst = false;
};

// While a filter is the only hook of the declaration's only hooked object it runs inline with no frame; with
// another object filtered, through the table and a frame. Either way, whatever it does to the hooks or asks
// for, the original runs once with the arguments it left.
TEST_F(CalcFixture, AFilterRewritesTheCallWhateverItDoesToTheHooks)
{
    // elsewhere collects the logs of the gates on other objects, so they never mix with a's log.
    std::unique_ptr<ICalc> neighbour = hooktest::MakeCalc();
    std::vector<std::string> elsewhere;
    hook::Handle<ListenFilter> gateHandle;
    hook::Handle<ListenFilter> lateHandle;
    hook::Handle<ListenFilter> crowdHandle;
    hook::Handle<ListenFilter> neighbourHandle;
    Gate late{"late", &log, false};
    Gate crowdGate{"crowd", &elsewhere};
    Gate neighbourGate{"neighbour", &elsewhere};
    // "leaves the arguments" expects the original to see sender 7 and listen false. "adds a second
    // filter" expects late to log 1 on the next call, because late runs after gate and receives
    // gate's rewritten listen.
    const FilterCase cases[] = {
        {"rewrites", nullptr, {"gate:0", "orig"}, {"gate:0", "orig"}},
        {"leaves the arguments",
         [](Gate& g) { g.rewrites = false; },
         {"gate:0", "orig"},
         {"gate:0", "orig"},
         7,
         false},
        {"declines until prepared",
         [](Gate& g) { g.ready = false; },
         {"gate:declines", "gate:prepare", "gate:0", "orig"},
         {"gate:0", "orig"}},
        {"removes itself",
         [&](Gate& g) { g.action = [&] { EXPECT_TRUE(gateHandle.Remove()); }; },
         {"gate:0", "orig"},
         {"orig"},
         107,
         true,
         true},
        {"removes itself and comes back",
         [&](Gate& g)
         {
             g.action = [&]
             {
                 EXPECT_TRUE(gateHandle.Remove());
                 // Added again while its own call is still running; the second call must find it
                 // in place, as the log shows.
                 EXPECT_TRUE(gateHandle.Add(a.get(), &g));
             };
         },
         {"gate:0", "orig"},
         {"gate:0", "orig"}},
        {"adds a second filter, which waits for the next call",
         [&](Gate& g) { g.action = [&] { EXPECT_TRUE(lateHandle.Add(a.get(), &late)); }; },
         {"gate:0", "orig"},
         {"gate:0", "late:1", "orig"}},
        {"filters another object",
         [&](Gate& g)
         { g.action = [&] { EXPECT_TRUE(neighbourHandle.Add(neighbour.get(), &neighbourGate)); }; },
         {"gate:0", "orig"},
         {"gate:0", "orig"}},
        {"removes the other object's filter",
         [&](Gate& g) { g.action = [&] { crowdHandle.Remove(); }; },
         {"gate:0", "orig"},
         {"gate:0", "orig"}},
        {"calls its own object again",
         [&](Gate& g) { g.action = [&] { EXPECT_TRUE(a->Listen(1, 2, false)); }; },
         {"gate:0", "gate:0", "orig", "orig"},
         {"gate:0", "orig"}},
    };
    void* original = EntryOf(a.get(), ListenFilter::Slot());
    for (bool crowded : {false, true})
    {
        for (const FilterCase& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) +
                         (crowded ? ", another object filtered" : ", the only filtered object"));
            Gate gate{"gate", &log};
            if (c.setUp)
                c.setUp(gate);
            // late is shared across cases and never left unready, but it is reset so that each
            // case starts alike.
            late.ready = true;
            if (crowded)
            {
                ASSERT_TRUE(crowdHandle.Add(b.get(), &crowdGate));
            }
            ASSERT_TRUE(gateHandle.Add(a.get(), &gate));
            log.clear();
            // Listen returns the listen value the original received, so the result shows whether
            // the rewrite reached the original.
            EXPECT_EQ(a->Listen(4, 7, false), c.originalListen);
            EXPECT_EQ(log, c.firstLog);
            EXPECT_EQ(a->m_lastA, 4);
            EXPECT_EQ(a->m_lastB, c.originalSender);
            EXPECT_EQ(a->m_lastListen, c.originalListen);
            EXPECT_EQ(EntryOf(a.get(), ListenFilter::Slot()) == original,
                      c.entryRestoredAfterFirst && !crowdHandle.IsAdded() && !neighbourHandle.IsAdded());
            EXPECT_EQ(hook::GetThis(), nullptr) << "no frame is left behind";

            log.clear();
            a->Listen(4, 7, false);
            EXPECT_EQ(log, c.secondLog);
            elsewhere.clear();
            // b and the neighbour answer true only when a rewriting gate on them turned listen on,
            // so the result shows whether their filter is still added.
            EXPECT_TRUE(b->Listen(1, 2, false) == crowdHandle.IsAdded());
            EXPECT_TRUE(neighbour->Listen(1, 2, false) == neighbourHandle.IsAdded());
            EXPECT_EQ(elsewhere.size(),
                      (crowdHandle.IsAdded() ? 1u : 0u) + (neighbourHandle.IsAdded() ? 1u : 0u));
            gateHandle.Remove();
            lateHandle.Remove();
            crowdHandle.Remove();
            neighbourHandle.Remove();
            EXPECT_EQ(EntryOf(a.get(), ListenFilter::Slot()), original);
        }
    }
}

// A filter and an ordinary hook of another declaration share the entry: the later one's thunk sits on top,
// each runs once per call, and the entry goes back whichever leaves first.
TEST_F(CalcFixture, AFilterLayersWithAnOrdinaryHookOnOneEntry)
{
    // An ordinary pre-hook that only logs the listen value it receives.
    struct Watcher
    {
        std::vector<std::string>* log;
        bool On(int receiver, int sender, bool listen)
        {
            log->push_back("watch:" + std::to_string(listen));
            return false;
        }
    } watcher{&log};
    void* original = EntryOf(a.get(), ListenFilter::Slot());
    // Four combinations: which layer is added first, and which is removed first.
    for (bool filterFirst : {true, false})
    {
        for (bool filterLeavesFirst : {true, false})
        {
            SCOPED_TRACE(std::string(filterFirst ? "filter added first" : "hook added first") +
                         (filterLeavesFirst ? ", filter removed first" : ", hook removed first"));
            Gate gate{"gate", &log};
            hook::Handle<ListenFilter> filter;
            hook::Handle<ListenHook> watch;
            if (filterFirst)
            {
                ASSERT_TRUE(filter.Add(a.get(), &gate));
            }
            ASSERT_TRUE(watch.Add(a.get(), hook::PRE, &watcher, &Watcher::On));
            if (!filterFirst)
            {
                ASSERT_TRUE(filter.Add(a.get(), &gate));
            }
            log.clear();
            EXPECT_TRUE(a->Listen(4, 7, false));
            // Added first, the filter sits under the watcher, so the watcher still sees 0. Added
            // second, the filter runs first and the watcher already sees the rewritten 1. The
            // original gets sender 107 either way.
            EXPECT_EQ(log, (filterFirst ? std::vector<std::string>{"watch:0", "gate:0", "orig"}
                                        : std::vector<std::string>{"gate:0", "watch:1", "orig"}));
            EXPECT_EQ(a->m_lastB, 107);
            // CallOriginal skips both layers: Listen(1, 2, false) answers false, so no filter
            // rewrote listen.
            EXPECT_TRUE(ListenFilter::CallOriginal(a.get(), 1, 2, false) == false);
            (filterLeavesFirst ? static_cast<void>(filter.Remove()) : static_cast<void>(watch.Remove()));
            log.clear();
            a->Listen(4, 7, false);
            // After either removal the remaining layer still runs, and it runs once.
            EXPECT_EQ(log, (filterLeavesFirst ? std::vector<std::string>{"watch:0", "orig"}
                                              : std::vector<std::string>{"gate:0", "orig"}));
            filter.Remove();
            watch.Remove();
            EXPECT_EQ(EntryOf(a.get(), ListenFilter::Slot()), original);
        }
    }
}

// A handler is bound to its owner when the hook is added: a virtual handler resolves to the owner's
// override, and a handler of a base that does not start the owner gets that base's `this`.
struct OwnerBase
{
    // Virtual, so binding through an OwnerBase pointer must reach Owner's override.
    virtual ~OwnerBase() = default;
    virtual int OnAdd(int a, int b) { return -1; }
    int OnAddInBase(int a, int b)
    {
        seenBase = this;
        hook::SetResult(MRES_SUPERCEDE);
        return 200 + a;
    }
    OwnerBase* seenBase = nullptr;
};

// A polymorphic first base with a data member, so OwnerBase starts at a nonzero offset inside
// Owner.
struct OwnerPadding
{
    virtual ~OwnerPadding() = default;
    long padding = 0;
};

struct Owner : OwnerPadding, OwnerBase
{
    int OnAdd(int a, int b) override
    {
        seen = this;
        hook::SetResult(MRES_SUPERCEDE);
        return 100 + a;
    }
    Owner* seen = nullptr;
};

// A base's member as a member of Owner: the pointer then carries the base's offset.
int (Owner::*OwnerHandler(int (OwnerBase::*handler)(int, int)))(int, int)
{
    // The implicit conversion from a base member pointer to an Owner member pointer records
    // OwnerBase's offset. The library must apply that offset to `this` when it calls the handler.
    return handler;
}

TEST_F(CalcFixture, HandlersAreBoundToTheirOwnersOverridesAndBases)
{
    // Run without and with a post-hook, so the binding is checked on both the one-hook path and
    // the general path.
    for (bool withPost : {false, true})
    {
        SCOPED_TRACE(withPost ? "with a post-hook as well" : "one pre-hook");
        Owner owner;
        OwnerBase* base = &owner;
        // Without this offset the second and third blocks would not tell an adjusted `this` from
        // an unadjusted one.
        ASSERT_NE(static_cast<void*>(base), static_cast<void*>(&owner))
            << "the base must not start the owner";
        Probe post;
        hook::Handle<AddHook> extra;
        if (withPost)
        {
            ASSERT_TRUE(extra.Add(a.get(), hook::POST, &post, &Probe::OnAdd));
        }
        {
            // Through the base's pointer to its virtual handler: the owner's override runs.
            hook::Handle<AddHook> handle;
            ASSERT_TRUE(handle.Add(a.get(), hook::PRE, base, &OwnerBase::OnAdd));
            // 100+1=101 from Owner's override, reached through the base pointer.
            EXPECT_EQ(a->Add(1, 2), 101);
            EXPECT_EQ(owner.seen, &owner);
        }
        {
            // The owner's pointer, a handler of its second base: `this` is adjusted to that base.
            hook::Handle<AddHook> handle;
            ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &owner, OwnerHandler(&OwnerBase::OnAddInBase)));
            // 200+3=203, and the handler's `this` was the OwnerBase subobject, not the start of
            // Owner.
            EXPECT_EQ(a->Add(3, 2), 203);
            EXPECT_EQ(owner.seenBase, base);
        }
        {
            // A virtual handler reached through the second base from the owner's pointer.
            owner.seen = nullptr;
            hook::Handle<AddHook> handle;
            ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &owner, OwnerHandler(&OwnerBase::OnAdd)));
            EXPECT_EQ(a->Add(5, 2), 105);
            EXPECT_EQ(owner.seen, &owner);
        }
        // Each of the three blocks made one call, so the post-hook ran three times when present.
        EXPECT_EQ(post.calls, withPost ? 3 : 0);
    }
}

// ---- signatures: manual slots, void with const reference, values returned in memory and registers ----

struct UseGuard
{
    int calls = 0;
    Wide* self = nullptr;
    bool OnUse(Thing* thing, unsigned int caps)
    {
        ++calls;
        // GetThis as a Wide pointer is the object the call was made on.
        self = hook::GetThis<Wide>();
        // Only a thing with id 4 is refused; for any other thing the handler ignores and the
        // original decides.
        if (thing != nullptr && thing->id == 4)
            hook::SetResult(MRES_SUPERCEDE);
        return false;
    }
};

TEST(HookSignatures, ManualHookBySlotOnAWideClass)
{
    // The typed declaration of IsUseable and the manual one at 394 name the same slot, so both see
    // the same entry.
    EXPECT_EQ(hook::Declare<&Wide::IsUseable>::Slot(), 394);
    Wide& first = hooktest::FirstWide();
    Wide& second = hooktest::SecondWide();
    void* original = EntryOf(&first, 394);
    UseGuard guard;
    Thing bomb{4};
    Thing door{5};
    {
        hook::Handle<UseableHook> handle;
        ASSERT_TRUE(handle.Add(&first, hook::PRE, &guard, &UseGuard::OnUse)) << hook::GetLastError();
        // The neighbouring slot still matches the unhooked object of the same class, so the patch
        // touched only 394.
        EXPECT_EQ(EntryOf(&first, 393), EntryOf(&second, 393)) << "only slot 394 is patched";
        EXPECT_FALSE(first.IsUseable(&bomb, 1));
        EXPECT_TRUE(first.IsUseable(&door, 1));
        EXPECT_TRUE(second.IsUseable(&bomb, 1));
        // Two calls on first reached the guard; the call on second went through the thunk without
        // reaching it.
        EXPECT_EQ(guard.calls, 2);
        EXPECT_EQ(guard.self, &first);
        EXPECT_EQ(first.m_useCalls, 1);
        EXPECT_EQ(second.m_useCalls, 1);
        // CallOriginal goes around the hook: it returns the original's true for the bomb, and the
        // guard's count stays at 2.
        EXPECT_TRUE(UseableHook::CallOriginal(&first, &bomb, 1));
        EXPECT_EQ(guard.calls, 2);
    }
    EXPECT_EQ(EntryOf(&first, 394), original);
}

struct CommandGuard
{
    const Command* seen = nullptr;
    // Keeps the address it was handed, so the test can compare it with the caller's object.
    void OnDispatch(const Command& command)
    {
        seen = &command;
        if (command.text == "pause")
            hook::SetResult(MRES_SUPERCEDE);
    }
};

TEST(HookSignatures, VoidFunctionTakingConstReference)
{
    std::unique_ptr<ICalc> calc = hooktest::MakeCalc();
    CommandGuard guard;
    hook::Handle<DispatchHook> handle;
    ASSERT_TRUE(handle.Add(calc.get(), hook::PRE, &guard, &CommandGuard::OnDispatch));
    Command refused{"pause"};
    Command allowed{"status"};
    calc->Dispatch(refused);
    // The refused command is superseded before the original, so the original's count stays 0.
    EXPECT_EQ(guard.seen, &refused) << "the reference reaches the handler without a copy";
    EXPECT_EQ(calc->m_calls, 0);
    calc->Dispatch(allowed);
    EXPECT_EQ(calc->m_calls, 1);
    EXPECT_EQ(calc->m_lastCommand, &allowed);
}

struct Namer
{
    // The 40-character tail makes the string longer than the usual small-string buffer, so the
    // returned object owns heap memory that must survive the trip through the thunk.
    std::string OnName(int tag)
    {
        hook::SetResult(tag == 1 ? MRES_OVERRIDE : MRES_IGNORED);
        return "renamed-" + std::to_string(tag) + std::string(40, '!');
    }
    // Vec3 is a small struct of floats, returned in registers; Name's std::string is returned
    // through memory.
    Vec3 OnEye(float height)
    {
        hook::SetResult(height > 10.0f ? MRES_SUPERCEDE : MRES_IGNORED);
        return Vec3{7.0f, 8.0f, 9.0f};
    }
};

TEST(HookSignatures, ClassAndStructReturnValuesSurviveTheThunk)
{
    std::unique_ptr<ICalc> calc = hooktest::MakeCalc();
    Namer namer;
    hook::Handle<NameHook> name;
    hook::Handle<EyeHook> eye;
    ASSERT_TRUE(name.Add(calc.get(), hook::PRE, &namer, &Namer::OnName));
    ASSERT_TRUE(eye.Add(calc.get(), hook::PRE, &namer, &Namer::OnEye));
    // Tag 1 overrides with the handler's string; tag 2 ignores, and the original's "calc-2" with
    // 40 dots comes back.
    EXPECT_EQ(calc->Name(1), "renamed-1" + std::string(40, '!'));
    EXPECT_EQ(calc->Name(2), "calc-2" + std::string(40, '.'));
    Vec3 low = calc->Eye(3.0f);
    Vec3 high = calc->Eye(64.0f);
    // Height 3 is ignored, so the original's vector comes back (x 1, z the height). Height 64 is
    // superseded with 7, 8, 9.
    EXPECT_EQ(low.z, 3.0f);
    EXPECT_EQ(low.x, 1.0f);
    EXPECT_EQ(high.x, 7.0f);
    EXPECT_EQ(high.z, 9.0f);
    // Three original calls: Name(1), where the override still ran the original, Name(2) and
    // Eye(3); Eye(64) was superseded.
    EXPECT_EQ(calc->m_calls, 3);
}

struct Measurer
{
    std::vector<std::string>* log;
    META_RES result = MRES_IGNORED;
    bool recalls = false;
    // Takes Command by value and then changes its copy. The original's log entry shows whether it
    // got the caller's object or the handler's.
    std::size_t OnLength(Command command)
    {
        log->push_back("handler:" + command.text);
        command.text += "!"; // the handler's copy: the original must not see this
        if (recalls)
            LengthHook::Recall(Command{"recalled"});
        hook::SetResult(result);
        return 100;
    }
};

struct ByValueCase
{
    const char* name;
    META_RES result;
    bool recalls;
    bool twoHooks; // the general path instead of the one-handler path
    std::size_t expected;
    std::vector<std::string> log;
};

// A class argument passed by value cannot be kept in the call's frame: the original must still get the
// caller's object, whichever path the call takes.
TEST(HookSignatures, ClassArgumentsByValueReachTheOriginal)
{
    // The expected values are the lengths the original returns: "abc" gives 3 and "recalled" gives
    // 8; 100 is the handler's answer. In the two-hook recall row, the second handler already sees
    // the recalled command.
    const ByValueCase cases[] = {
        {"one hook, ignored", MRES_IGNORED, false, false, 3, {"handler:abc", "orig:abc"}},
        {"one hook, overridden", MRES_OVERRIDE, false, false, 100, {"handler:abc", "orig:abc"}},
        {"one hook, superseded", MRES_SUPERCEDE, false, false, 100, {"handler:abc"}},
        {"one hook, recalled", MRES_IGNORED, true, false, 8, {"handler:abc", "orig:recalled"}},
        {"two hooks, ignored", MRES_IGNORED, false, true, 3, {"handler:abc", "handler:abc", "orig:abc"}},
        {"two hooks, the first recalls",
         MRES_IGNORED,
         true,
         true,
         8,
         {"handler:abc", "handler:recalled", "orig:recalled"}},
    };
    for (const ByValueCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        std::unique_ptr<ICalc> calc = hooktest::MakeCalc();
        calc->m_log = &log;
        // Only the first measurer takes the case's result and recall; the second always ignores.
        Measurer first{&log, c.result, c.recalls};
        Measurer second{&log};
        hook::Handle<LengthHook> h1;
        hook::Handle<LengthHook> h2;
        ASSERT_TRUE(h1.Add(calc.get(), hook::PRE, &first, &Measurer::OnLength));
        if (c.twoHooks)
        {
            ASSERT_TRUE(h2.Add(calc.get(), hook::PRE, &second, &Measurer::OnLength));
        }
        EXPECT_EQ(calc->Length(Command{"abc"}), c.expected);
        EXPECT_EQ(log, c.log);
    }
}

// ---- two declarations on one entry, CallOriginal, refusals ----

TEST_F(CalcFixture, TwoDeclarationsOnOneEntryUnlayerInEitherOrder)
{
    // Itanium lays out a complete and a deleting destructor ahead of the other virtual functions,
    // so Add sits at slot 2.
    ASSERT_EQ(slot, 2) << "Itanium puts two destructor entries first";
    using BySlot = hook::DeclareManual<2, int, int, int>;
    void* original = EntryOf(a.get(), slot);
    for (bool typedFirstOut : {true, false})
    {
        SCOPED_TRACE(typedFirstOut ? "typed removed first" : "manual removed first");
        Probe typed{"typed", &log};
        Probe manual{"manual", &log};
        hook::Handle<AddHook> hTyped;
        hook::Handle<BySlot> hManual;
        ASSERT_TRUE(hTyped.Add(a.get(), hook::PRE, &typed, &Probe::OnAdd));
        // The manual declaration is added second, so its thunk lies on top and its hook runs
        // first, as the log expects.
        ASSERT_TRUE(hManual.Add(a.get(), hook::PRE, &manual, &Probe::OnAdd));
        log.clear();
        EXPECT_EQ(a->Add(1, 2), 3);
        EXPECT_EQ(log, (std::vector<std::string>{"manual", "typed", "orig"}));
        // Both declarations' CallOriginal skip both layers and return 1+1=2; neither probe's count
        // moves.
        EXPECT_EQ(AddHook::CallOriginal(a.get(), 1, 1), 2);
        EXPECT_EQ(BySlot::CallOriginal(a.get(), 1, 1), 2);
        EXPECT_EQ(typed.calls, 1);
        EXPECT_EQ(manual.calls, 1);

        (typedFirstOut ? static_cast<void>(hTyped.Remove()) : static_cast<void>(hManual.Remove()));
        log.clear();
        EXPECT_EQ(a->Add(1, 2), 3);
        // Either layer can leave first, and the one that stays keeps running before the original.
        EXPECT_EQ(log, (std::vector<std::string>{typedFirstOut ? "manual" : "typed", "orig"}));
        hTyped.Remove();
        hManual.Remove();
        EXPECT_EQ(EntryOf(a.get(), slot), original);
    }
}

struct RefusalProbe
{
    int OnAdd(int a, int b) { return 0; }
};

// Writes a vtable entry behind the hook library's back, as a foreign patcher or a library loaded afresh in
// the same place leaves it.
void OverwriteEntry(const void* object, int slot, void* value)
{
    // Points at the slot inside the class's vtable, not inside the object.
    void** entry = *static_cast<void** const*>(object) + slot;
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // mprotect needs a page-aligned address, so the entry's address is rounded down to its page,
    // assuming the entry does not cross a page boundary.
    void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(entry) & ~(pageSize - 1));
    // The vtable page is made writable for the one store and then read-only again.
    ASSERT_EQ(0, mprotect(page, pageSize, PROT_READ | PROT_WRITE));
    *entry = value;
    ASSERT_EQ(0, mprotect(page, pageSize, PROT_READ));
}

// Hooks whose entry holds the original again, or other code of the class's own module, are reported bypassed,
// and are back once removed and added again; another module's code in the entry is a hook over ours.
TEST_F(CalcFixture, HooksWhoseEntryWasGivenBackBehindTheLibrarysBackAreBypassed)
{
    Probe probe{"pre", &log};
    void* original = EntryOf(a.get(), slot);
    hook::Handle<AddHook> handle;
    ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &probe, &Probe::OnAdd));
    void* thunk = EntryOf(a.get(), slot);
    // Just after Add, the entry holds the thunk, and the hook is live.
    EXPECT_FALSE(AddHook::IsBypassed(a.get()));
    EXPECT_FALSE(AddHook::IsBypassed(b.get())) << "no hooks of its own";

    // Code of another module is taken for a hook over ours; code of the class's own module for the class's.
    OverwriteEntry(a.get(), slot, reinterpret_cast<void*>(&::getpid));
    EXPECT_FALSE(AddHook::IsBypassed(a.get())) << "another module's function sits in the entry";
    // The entry after Add belongs to the class's own module, which is taken for a changed build of
    // the class.
    OverwriteEntry(a.get(), slot, EntryOf(a.get(), slot + 1));
    EXPECT_TRUE(AddHook::IsBypassed(a.get())) << "a function of the class's own module, as a changed build";

    OverwriteEntry(a.get(), slot, original);
    EXPECT_TRUE(AddHook::IsBypassed(a.get()));
    log.clear();
    // With the original back in the entry, the call skips the hook entirely: only "orig" is
    // logged.
    a->Add(1, 2);
    EXPECT_EQ(log, std::vector<std::string>{"orig"});

    // Removing the last hook leaves the original, which the entry already holds.
    handle.Remove();
    EXPECT_EQ(EntryOf(a.get(), slot), original);
    ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &probe, &Probe::OnAdd));
    // Added again, the hook installs the same thunk address as before, and the call runs the
    // pre-hook again.
    EXPECT_EQ(EntryOf(a.get(), slot), thunk);
    EXPECT_FALSE(AddHook::IsBypassed(a.get()));
    log.clear();
    a->Add(1, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "orig"}));
}

// An object deleted and one of another class made at its address: its calls go through the other class's
// vtable, where the hook never was, so it is bypassed until added again, which patches that entry.
TEST_F(CalcFixture, AnObjectOfAnotherClassInTheHookedPlaceIsBypassed)
{
    Probe probe{"pre", &log};
    std::unique_ptr<ICalc> loud = hooktest::MakeLoudCalc();
    loud->m_log = &log;
    void* calcVtable;
    void* loudVtable;
    // Both vtable pointers are saved so the test can turn a into a LoudCalc and back.
    std::memcpy(&calcVtable, static_cast<void*>(a.get()), sizeof calcVtable);
    std::memcpy(&loudVtable, static_cast<void*>(loud.get()), sizeof loudVtable);
    void* loudOriginal = EntryOf(loud.get(), slot);
    hook::Handle<AddHook> handle;
    ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &probe, &Probe::OnAdd));
    // The same members, so only the vtable pointer needs to change for the object to be a LoudCalc.
    std::memcpy(static_cast<void*>(a.get()), &loudVtable, sizeof loudVtable);
    // Calls on a now read LoudCalc's vtable, where no hook was installed, so a counts as bypassed.
    EXPECT_TRUE(AddHook::IsBypassed(a.get()));
    log.clear();
    // LoudCalc's original answers 1+2+1000 and logs "loud"; the pre-hook does not run.
    EXPECT_EQ(a->Add(1, 2), 1003);
    EXPECT_EQ(log, std::vector<std::string>{"loud"});

    handle.Remove();
    // Adding the hook again patches LoudCalc's entry, since that is where a's vtable pointer now
    // leads.
    ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &probe, &Probe::OnAdd)) << hook::GetLastError();
    EXPECT_FALSE(AddHook::IsBypassed(a.get()));
    log.clear();
    EXPECT_EQ(a->Add(1, 2), 1003);
    EXPECT_EQ(log, (std::vector<std::string>{"pre", "loud"}));
    handle.Remove();
    // The removal restores LoudCalc's entry, which loud shares.
    EXPECT_EQ(EntryOf(loud.get(), slot), loudOriginal);
    // Puts Calc's vtable back, so the fixture's destructor runs Calc's destructor on a.
    std::memcpy(static_cast<void*>(a.get()), &calcVtable, sizeof calcVtable);
}

TEST_F(CalcFixture, AddRefusesWhatItCannotHook)
{
    RefusalProbe probe;
    Gate gate{"gate", &log};
    using NotVirtual = hook::Declare<&ICalc::NotVirtual>;
    struct NotVirtualOwner
    {
        int On(int a) { return a; }
    } owner;
    hook::Handle<AddHook> handle;
    hook::Handle<NotVirtual> bad;

    // Slot -1 marks a declared function that is not virtual; Add then fails with the message
    // below.
    EXPECT_EQ(NotVirtual::Slot(), -1);
    EXPECT_FALSE(bad.Add(a.get(), hook::PRE, &owner, &NotVirtualOwner::On));
    EXPECT_STREQ(hook::GetLastError(), "hook: the declared function is not virtual");
    EXPECT_FALSE(handle.Add(nullptr, hook::PRE, &probe, &RefusalProbe::OnAdd));
    EXPECT_STREQ(hook::GetLastError(), "hook: cannot add a hook on a null object");
    // A null owner is refused before anything is patched, and the handle stays empty.
    EXPECT_FALSE(handle.Add(a.get(), hook::PRE, static_cast<RefusalProbe*>(nullptr), &RefusalProbe::OnAdd));
    EXPECT_FALSE(handle.IsAdded());
    hook::Handle<ListenFilter> filter;
    EXPECT_FALSE(filter.Add(a.get(), static_cast<Gate*>(nullptr)));
    EXPECT_STREQ(hook::GetLastError(), "hook: null owner");
    EXPECT_FALSE(filter.Add(nullptr, &gate));
    EXPECT_STREQ(hook::GetLastError(), "hook: cannot add a hook on a null object");

    ASSERT_TRUE(handle.Add(a.get(), hook::PRE, &probe, &RefusalProbe::OnAdd));
    // A handle holds one hook at a time. The second Add fails and leaves a's hook and b's
    // behaviour untouched.
    EXPECT_FALSE(handle.Add(b.get(), hook::PRE, &probe, &RefusalProbe::OnAdd));
    EXPECT_STREQ(hook::GetLastError(), "hook: this handle already holds a hook");
    EXPECT_EQ(handle.GetObject(), a.get());
    EXPECT_EQ(b->Add(1, 1), 2);
}

} // namespace
