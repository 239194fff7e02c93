// Registration side of the hook library: the object tables, the patch records and their layering.
// Nothing here runs on the call path except Compact (once, when a call that saw a removal ends).

#include "hook/hook.h"
#include "hook/vtable_patch.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace hook
{
namespace detail
{

TableSlot g_emptySlots[2] = {{nullptr, nullptr}, {nullptr, nullptr}};
PatchRecord g_noPatch{};
Frame* g_top = nullptr;

namespace
{

char g_lastError[256] = "";
HookId g_nextId = 1;
DeclState* g_patchers = nullptr; // every declaration that has patched an entry, newest first

// ---- object table (open addressing, linear probing, backward-shift deletion) ----

void InsertSlot(TableSlot* slots, std::size_t mask, unsigned shift, const void* key, Chain* chain)
{
    std::size_t i = HashObject(key, shift) & mask;
    while (slots[i].key != nullptr)
        i = (i + 1) & mask;
    slots[i].key = key;
    slots[i].chain = chain;
}

bool GrowTable(DeclState& state)
{
    std::size_t capacity = state.slots == g_emptySlots ? 16 : (state.mask + 1) * 2;
    unsigned shift = POINTER_BITS;
    for (std::size_t c = capacity; c > 1; c >>= 1)
        --shift;
    TableSlot* slots = new (std::nothrow) TableSlot[capacity]();
    if (slots == nullptr)
    {
        SetError("hook: out of memory for the object table");
        return false;
    }
    if (state.slots != g_emptySlots)
    {
        for (std::size_t i = 0; i <= state.mask; ++i)
        {
            if (state.slots[i].key != nullptr)
                InsertSlot(slots, capacity - 1, shift, state.slots[i].key, state.slots[i].chain);
        }
        delete[] state.slots;
    }
    state.slots = slots;
    state.mask = capacity - 1;
    state.shift = shift;
    return true;
}

void MarkDeclarationChanged(const DeclState& state);

// Keeps the thunk's shortcut to the only hooked object in step with the table and the patches: it holds
// only while one object has hooks and one entry, that object's, routes to the thunk.
void RefreshHot(DeclState& state)
{
    const void* object = nullptr;
    Chain* hot = nullptr;
    void* original = nullptr;
    if (state.used == 1 && state.patchCount == 1 && state.retiredCount == 0)
    {
        for (std::size_t i = 0; i <= state.mask; ++i)
        {
            Chain* chain = state.slots[i].chain;
            if (state.slots[i].key != nullptr && chain->vtable == state.patches[0].vtable)
            {
                object = state.slots[i].key;
                hot = chain;
                original = state.patches[0].original;
                break;
            }
        }
    }
    const bool solo = hot != nullptr && hot->solo.fn != state.chainEntry;
    state.soloObject = solo ? object : nullptr;
    state.soloContext = solo ? hot->solo.context : nullptr;
    if (object == state.hotObject && hot == state.hotChain && original == state.hotOriginal)
        return;
    state.hotObject = object;
    state.hotChain = hot;
    state.hotOriginal = original;
    // A call on the one-handler path reads the object and the original back from here after its handler.
    MarkDeclarationChanged(state);
}

bool InsertChain(DeclState& state, Chain* chain)
{
    // Keep the load at or below one half so probes stay short.
    if (state.slots == g_emptySlots || (state.used + 1) * 2 > state.mask + 1)
    {
        if (!GrowTable(state))
            return false;
    }
    InsertSlot(state.slots, state.mask, state.shift, chain->object, chain);
    ++state.used;
    RefreshHot(state);
    return true;
}

void EraseChain(DeclState& state, const void* key)
{
    if (state.slots == g_emptySlots)
        return;
    std::size_t mask = state.mask;
    std::size_t i = HashObject(key, state.shift) & mask;
    while (state.slots[i].key != key)
    {
        if (state.slots[i].key == nullptr)
            return;
        i = (i + 1) & mask;
    }
    // Shift later members of the probe run back so no lookup stops early at the hole.
    std::size_t hole = i;
    for (std::size_t j = (hole + 1) & mask; state.slots[j].key != nullptr; j = (j + 1) & mask)
    {
        std::size_t home = HashObject(state.slots[j].key, state.shift) & mask;
        bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
        if (movable)
        {
            state.slots[hole] = state.slots[j];
            hole = j;
        }
    }
    state.slots[hole].key = nullptr;
    state.slots[hole].chain = nullptr;
    --state.used;
    RefreshHot(state);
}

// ---- patch records ----

bool AppendRecord(PatchRecord*& records, std::size_t& count, std::size_t& capacity, const PatchRecord& record)
{
    if (count == capacity)
    {
        std::size_t grown = capacity == 0 ? 4 : capacity * 2;
        PatchRecord* bigger = new (std::nothrow) PatchRecord[grown]();
        if (bigger == nullptr)
        {
            SetError("hook: out of memory for patch records");
            return false;
        }
        for (std::size_t i = 0; i < count; ++i)
            bigger[i] = records[i];
        if (capacity != 0)
            delete[] records; // not the shared empty record
        records = bigger;
        capacity = grown;
    }
    records[count++] = record;
    return true;
}

PatchRecord* FindRecord(PatchRecord* records, std::size_t count, const void* vtable)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        if (records[i].vtable == vtable)
            return &records[i];
    }
    return nullptr;
}

void EraseRecord(PatchRecord* records, std::size_t& count, const void* vtable)
{
    PatchRecord* record = FindRecord(records, count, vtable);
    if (record == nullptr)
        return;
    *record = records[--count];
    records[count] = PatchRecord{};
}

void** EntryOf(void* vtable, int slot)
{
    return static_cast<void**>(vtable) + slot;
}

// Another declaration of this module whose thunk sits in `entry` directly on top of `thunk`.
DeclState* FindLayerAbove(const DeclState& below, void* vtable, PatchRecord** record)
{
    for (DeclState* other = g_patchers; other != nullptr; other = other->next)
    {
        if (other == &below || other->slot != below.slot)
            continue;
        *record = FindRecord(other->patches, other->patchCount, vtable);
        if (*record != nullptr && (*record)->original == below.thunk)
            return other;
    }
    return nullptr;
}

// What a declaration's patched entry routes to now, seen from the declaration.
enum class Route
{
    THUNK,      // our thunk, directly or under other declarations of this module
    GIVEN_BACK, // the function that was there before us, or the class's own code put back by a fresh copy
                // (or a changed build) of its module loaded in the same place: our thunk is out of the chain
    LAYER,      // code of another module, which is taken to be a hook over ours that calls on into it
};

// Another declaration of this module whose thunk `fn` is, on the same slot.
const DeclState* DeclarationOfThunk(void* fn, int slot)
{
    for (const DeclState* other = g_patchers; other != nullptr; other = other->next)
    {
        if (other->slot == slot && other->thunk == fn)
            return other;
    }
    return nullptr;
}

// Reads the entry: only while its module is mapped. A foreign hook's own original cannot be read, so code
// of another module in the entry counts as a layer over ours; code of the module that holds the vtable
// (`site.moduleBase`) does not, as no hook of another module lives there.
Route RouteOf(const DeclState& state, void* vtable, void* original, const PatchSite& site)
{
    void* fn = *EntryOf(vtable, state.slot);
    // This module's own layers are peeled through their records (bounded: records may form no cycle, but a
    // corrupted entry must not hang the caller).
    for (int depth = 0; fn != state.thunk && depth < 64; ++depth)
    {
        const DeclState* above = DeclarationOfThunk(fn, state.slot);
        void* below = above != nullptr ? FindOriginal(*above, vtable) : nullptr;
        if (below == nullptr)
            break;
        fn = below;
    }
    if (fn == state.thunk)
        return Route::THUNK;
    if (fn == original)
        return Route::GIVEN_BACK;
    return site.moduleBase != nullptr && ModuleBaseOf(fn) == site.moduleBase ? Route::GIVEN_BACK
                                                                             : Route::LAYER;
}

// Nothing patched any more: back to the shared empty record, so no memory outlives the module. A call
// running through the thunk has read its original already.
void FreeEmptyPatchList(DeclState& state)
{
    if (state.patchCount != 0 || state.patchCapacity == 0)
        return;
    delete[] state.patches;
    state.patches = &g_noPatch;
    state.patchCapacity = 0;
}

bool AcquirePatch(DeclState& state, void* vtable)
{
    PatchRecord* record = FindRecord(state.patches, state.patchCount, vtable);
    if (record != nullptr)
    {
        ++record->users;
        return true;
    }
    void** entry = EntryOf(vtable, state.slot);
    if (PatchRecord* retired = FindRecord(state.retired, state.retiredCount, vtable))
    {
        // Our thunk was left forwarding in this entry. While it is still in the chain (in the entry, or
        // under another module's hook that calls it), the record is revived: a second thunk written on top
        // would call the other hook, which calls ours, and round again.
        PatchRecord revived = *retired;
        EraseRecord(state.retired, state.retiredCount, vtable);
        if (StillMapped(entry, &revived.site) &&
            RouteOf(state, vtable, revived.original, revived.site) != Route::GIVEN_BACK)
        {
            revived.users = 1;
            return AppendRecord(state.patches, state.patchCount, state.patchCapacity, revived);
        }
    }
    void* previous = *entry;
    if (previous == state.thunk)
    {
        SetError("hook: vtable entry %d already holds this declaration's thunk", state.slot);
        return false;
    }
    const char* error = nullptr;
    PatchSite site;
    if (!LocateEntry(entry, &site, &error))
    {
        SetError("hook: cannot patch vtable entry %d: %s", state.slot, error);
        return false;
    }
    if (!AppendRecord(state.patches, state.patchCount, state.patchCapacity,
                      PatchRecord{vtable, previous, 1, site}))
        return false;
    if (!WriteVtableEntry(entry, state.thunk, site, &error))
    {
        state.patches[--state.patchCount] = PatchRecord{};
        FreeEmptyPatchList(state);
        SetError("hook: cannot patch vtable entry %d: %s", state.slot, error);
        return false;
    }
    if (!state.listed)
    {
        state.next = g_patchers;
        g_patchers = &state;
        state.listed = true;
    }
    return true;
}

void ReleasePatch(DeclState& state, void* vtable)
{
    PatchRecord* record = FindRecord(state.patches, state.patchCount, vtable);
    if (record == nullptr || --record->users > 0)
        return;
    PatchRecord gone = *record;
    *record = state.patches[--state.patchCount];
    state.patches[state.patchCount] = PatchRecord{}; // keeps the first record null when empty
    FreeEmptyPatchList(state);

    void** entry = EntryOf(vtable, state.slot);
    if (!StillMapped(entry, &gone.site))
    {
        // The module that held the vtable left the process (another plugin unloaded): its memory is gone
        // or now another module's, and nothing calls through the entry we patched any more. Forget it
        // without touching it.
        EraseRecord(state.retired, state.retiredCount, vtable);
        return;
    }
    if (*entry == gone.original)
        return; // already as it was before us: a module reloaded in the same place, or a foreign restore
    if (*entry == state.thunk)
    {
        const char* error = nullptr;
        if (WriteVtableEntry(entry, gone.original, gone.site, &error))
            return;
        SetError("hook: cannot restore vtable entry %d: %s", state.slot, error);
    }
    else if (DeclState* above = FindLayerAbove(state, vtable, &record))
    {
        // Another declaration patched on top of ours: unlink ours from its chain of originals.
        record->original = gone.original;
        RefreshHot(*above);
        return;
    }
    else if (RouteOf(state, vtable, gone.original, gone.site) == Route::GIVEN_BACK)
    {
        return; // the class's own code again: nothing calls our thunk through this entry
    }
    // The entry cannot be given back now (another module's hook sits on top and calls ours, or the page
    // refused the write), so the thunk may still be reached: it keeps routing to the original, with no
    // hooks, and the module that holds it stays loaded for as long as the process runs.
    gone.users = 0;
    PatchRecord* old = FindRecord(state.retired, state.retiredCount, vtable);
    if (old != nullptr)
        *old = gone;
    else
        AppendRecord(state.retired, state.retiredCount, state.retiredCapacity, gone);
    const char* error = nullptr;
    if (!PinOwnModule(&error))
        SetError("hook: vtable entry %d is left forwarding, but the module cannot be kept loaded: %s",
                 state.slot, error);
}

// Whether a call is running over the chain: some frame on the stack of hooked calls uses it.
bool InUse(const Chain* chain)
{
    for (const Frame* frame = g_top; frame != nullptr; frame = frame->prev)
    {
        if (frame->chain == chain)
            return true;
    }
    return false;
}

// The declaration's shortcut changed: its calls running now leave the one-handler path, which would read it.
void MarkDeclarationChanged(const DeclState& state)
{
    for (Frame* frame = g_top; frame != nullptr; frame = frame->prev)
    {
        if (frame->chain->state == &state)
            frame->detour = true;
    }
}

// The chain's hooks changed: every call running over it leaves the one-handler path when its handler
// returns, so the change is seen (post-hooks added meanwhile run, removed hooks are compacted at the end).
void MarkChanged(const Chain* chain)
{
    for (Frame* frame = g_top; frame != nullptr; frame = frame->prev)
    {
        if (frame->chain == chain)
            frame->detour = true;
    }
}

void DestroyChain(DeclState& state, Chain* chain)
{
    EraseChain(state, chain->object);
    delete chain;
    // A declaration without hooks gives its table back: a module unloaded after removing its hooks must
    // leave nothing allocated behind (the state itself is plain static data that dies with the module).
    if (state.used == 0 && state.slots != g_emptySlots)
    {
        delete[] state.slots;
        state.slots = g_emptySlots;
        state.mask = 0;
        state.shift = POINTER_BITS - 1;
    }
}

} // namespace

void SetError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_lastError, sizeof g_lastError, format, args);
    va_end(args);
}

void* FindOriginal(const DeclState& state, const void* vtable)
{
    PatchRecord* record = FindRecord(state.patches, state.patchCount, vtable);
    if (record == nullptr)
        record = FindRecord(state.retired, state.retiredCount, vtable);
    return record != nullptr ? record->original : nullptr;
}

void* RouteSlow(const DeclState& state, const void* vtable)
{
    void* original = FindOriginal(state, vtable);
    if (original == nullptr)
    {
        // Reached through a vtable this module never patched: memory was corrupted or a foreign patcher
        // copied the thunk elsewhere. There is no function left to call, so stop with a message.
        std::fprintf(stderr, "hook: call through vtable %p entry %d, which this module never patched\n",
                     vtable, state.slot);
        std::abort();
    }
    return original;
}

HookId AddHook(DeclState& state, int slot, void* thunk, void* chainEntry, Phase phase, void* object,
               const HookEntry& hook)
{
    if (object == nullptr)
    {
        SetError("hook: cannot add a hook on a null object");
        return 0;
    }
    if (slot < 0)
    {
        SetError("hook: the declared function is not virtual");
        return 0;
    }
    state.slot = slot;
    state.thunk = thunk;
    state.chainEntry = chainEntry;

    Chain* chain = FindChain(state, object);
    bool created = false;
    if (chain == nullptr)
    {
        chain = new (std::nothrow)
            Chain{&state, object, *static_cast<void**>(object), {}, 0, BoundHandler{}, false};
        if (chain == nullptr)
        {
            SetError("hook: out of memory for a hook chain");
            return 0;
        }
        if (!InsertChain(state, chain))
        {
            delete chain;
            return 0;
        }
        created = true;
    }
    if (chain->live == 0 && !AcquirePatch(state, chain->vtable))
    {
        if (created)
            DestroyChain(state, chain);
        RefreshHot(state);
        return 0;
    }
    HookEntry entry = hook;
    entry.id = g_nextId++;
    if (g_nextId == 0)
        g_nextId = 1;
    entry.removed = false;
    chain->hooks[phase == POST ? POST : PRE].push_back(entry);
    ++chain->live;
    RefreshSolo(*chain);
    MarkChanged(chain);
    RefreshHot(state);
    return entry.id;
}

bool RemoveHook(DeclState& state, const void* object, HookId id)
{
    if (object == nullptr || id == 0)
        return false;
    Chain* chain = FindChain(state, object);
    if (chain == nullptr)
        return false;
    std::vector<HookEntry>* list = nullptr;
    std::size_t i = 0;
    for (std::vector<HookEntry>& hooks : chain->hooks)
    {
        for (std::size_t at = 0; at < hooks.size() && list == nullptr; ++at)
        {
            if (hooks[at].id == id && !hooks[at].removed)
            {
                list = &hooks;
                i = at;
            }
        }
    }
    if (list == nullptr)
        return false;
    std::vector<HookEntry>& hooks = *list;
    bool inUse = InUse(chain);
    MarkChanged(chain);
    if (inUse)
    {
        // A call is iterating over this chain by index: mark now, erase when the call ends.
        hooks[i].removed = true;
        chain->dirty = true;
    }
    else
    {
        hooks.erase(hooks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (--chain->live == 0)
    {
        // The running thunk (if any) already holds the original, so the entry can go back at once.
        ReleasePatch(state, chain->vtable);
        if (!inUse)
        {
            DestroyChain(state, chain);
            RefreshHot(state);
            return true;
        }
    }
    RefreshSolo(*chain);
    RefreshHot(state);
    return true;
}

bool IsAdded(const DeclState& state, const void* object, HookId id)
{
    if (object == nullptr || id == 0)
        return false;
    const Chain* chain = FindChain(state, object);
    if (chain == nullptr)
        return false;
    for (const std::vector<HookEntry>& hooks : chain->hooks)
    {
        for (const HookEntry& hook : hooks)
        {
            if (hook.id == id && !hook.removed)
                return true;
        }
    }
    return false;
}

bool IsBypassed(const DeclState& state, const void* object)
{
    if (object == nullptr)
        return false;
    const Chain* chain = FindChain(state, object);
    if (chain == nullptr || chain->live == 0)
        return false;
    // Another object in the place of the hooked one (deleted, and one of another class made there) routes
    // through another vtable, where the hook was never put.
    if (*static_cast<void* const*>(object) != chain->vtable)
        return true;
    void* vtable = chain->vtable;
    if (*EntryOf(vtable, state.slot) == state.thunk)
        return false;
    const PatchRecord* record = FindRecord(state.patches, state.patchCount, vtable);
    return record == nullptr || RouteOf(state, vtable, record->original, record->site) == Route::GIVEN_BACK;
}

void Compact(DeclState& state, Chain& chain)
{
    if (InUse(&chain))
        return; // an outer call over the same chain (nested or recalled) finishes the job
    for (std::vector<HookEntry>& hooks : chain.hooks)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < hooks.size(); ++i)
        {
            if (!hooks[i].removed)
                hooks[kept++] = hooks[i];
        }
        hooks.resize(kept);
    }
    chain.dirty = false;
    if (chain.live == 0)
    {
        DestroyChain(state, &chain);
        return;
    }
    RefreshSolo(chain);
    RefreshHot(state);
}

void RefreshSolo(Chain& chain)
{
    bool solo = !chain.dirty && chain.hooks[PRE].size() == 1 && chain.hooks[POST].empty();
    chain.solo = solo ? chain.hooks[PRE][0].handler : BoundHandler{chain.state->chainEntry, &chain};
}

void* ResolveOriginal(const void* object, int slot)
{
    void* vtable = *static_cast<void* const*>(object);
    void* fn = *EntryOf(vtable, slot);
    // Peel off this module's thunks, outermost first, however the declarations are layered.
    bool peeled = true;
    while (peeled)
    {
        peeled = false;
        for (DeclState* state = g_patchers; state != nullptr; state = state->next)
        {
            if (state->slot != slot || state->thunk != fn)
                continue;
            void* original = FindOriginal(*state, vtable);
            if (original == nullptr)
                return nullptr;
            fn = original;
            peeled = true;
            break;
        }
    }
    return fn;
}

} // namespace detail

const char* GetLastError()
{
    return detail::g_lastError;
}

std::size_t ForwardingEntries()
{
    std::size_t count = 0;
    for (const detail::DeclState* state = detail::g_patchers; state != nullptr; state = state->next)
        count += state->retiredCount;
    return count;
}

bool KeepModuleLoaded()
{
    const char* error = nullptr;
    if (detail::PinOwnModule(&error))
        return true;
    detail::SetError("hook: cannot keep the module loaded: %s", error);
    return false;
}

} // namespace hook
