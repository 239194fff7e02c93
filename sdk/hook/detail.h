#pragma once
// Internals of the hook library that the typed templates in hook.h need inline. Nothing here is meant to be
// used by a feature directly.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

// Each module (the plugin, the simulator, a test) gets its own private copy of the hook state: if the
// plugin's symbols resolved to the host's copy, two modules would share call frames and patch records.
#pragma GCC visibility push(hidden)

// What a handler tells the dispatcher. Higher values win when several handlers run for one call.
enum META_RES
{
    MRES_IGNORED = 1, // the handler did nothing that matters
    MRES_HANDLED,     // the handler acted, but the call goes on unchanged
    MRES_OVERRIDE,    // the original still runs, but the handler's return value becomes the call's result
    MRES_SUPERCEDE,   // the original does not run; the handler's return value is the call's result
};

namespace hook
{

// Whether a hook runs before or after the original function.
enum Phase
{
    PRE,
    POST,
};

// Names one added hook; 0 is never a valid id.
using HookId = std::uint32_t;

namespace detail
{

// Itanium C++ ABI on x86-64: a member-function pointer is two words. For a virtual function `ptr` is 1 plus
// the byte offset of its entry in the vtable; otherwise it is the function's address. `adj` is added to
// `this` before the call.
struct MfpRep
{
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
};

// Room for any member-function pointer a handler can be (two words under the Itanium ABI).
constexpr std::size_t HANDLER_BYTES = sizeof(MfpRep);

struct HookEntry
{
    void* owner; // object the handler is a member of
    // The handler's member-function pointer, called as a member of AnyObject on `owner`: under the Itanium
    // ABI every member-function pointer has the same two-word form, whatever its class.
    alignas(MfpRep) unsigned char handler[HANDLER_BYTES];
    HookId id;
    bool removed; // removed while a call was running over this chain; erased when the call ends
};

// All hooks of one declaration on one object.
struct Chain
{
    void* object;
    void* vtable; // the object's vtable when its first hook was added: the patch this chain keeps alive
    std::vector<HookEntry> hooks[2]; // by Phase: pre-hooks, post-hooks, each in the order added
    std::size_t live;                // hooks not marked removed
    bool dirty; // some hooks are marked removed and wait for the calls running over the chain to end
};

struct TableSlot
{
    const void* key; // object pointer, null when free
    Chain* chain;
};

// One patched vtable entry: `original` is what the entry held before this declaration's thunk went in.
struct PatchRecord
{
    void* vtable;
    void* original;
    std::size_t users; // objects with live hooks that route through this entry
};

// State of one declaration. Plain data with constant initialisation, so the thunk reads it without a
// guard for a function-local static.
struct DeclState
{
    TableSlot* slots; // open-addressed table object -> chain, linear probing, capacity mask + 1
    std::size_t mask;
    unsigned shift; // 64 - log2(capacity): the hash takes the top bits of the product, the well-mixed ones
    std::size_t used;
    PatchRecord* patches;
    std::size_t patchCount;
    std::size_t patchCapacity;
    PatchRecord* retired; // entries given back while another patcher sat on top of ours; still routable
    std::size_t retiredCount;
    std::size_t retiredCapacity;
    void* thunk;
    int slot;
    DeclState* next; // list of every declaration that has ever patched, for layering and CallOriginal
    bool listed;
};

// The table starts out as this single free slot, so a lookup never needs a null check.
extern TableSlot g_emptySlot;
// Likewise the patch list starts as this one record with no vtable. The first record of a list with no
// patches always has a null vtable, so the thunk can compare it without checking the count.
extern PatchRecord g_noPatch;

// One running hooked call. Frames live on the machine stack and are linked, so nested calls (the same
// function on another object, a recall) each see their own object and result.
struct Frame
{
    Frame* prev;
    DeclState* state;
    Chain* chain;
    void* self;
    void* original;
    std::size_t index;    // hook running now, in the list of its phase
    std::size_t preLimit; // pre-hooks that existed when the call began; later ones wait for the next call
    META_RES result;      // of the running handler
    META_RES status;      // highest result so far
    Phase phase;
    bool recalled;
};

extern Frame* g_top;

// Fibonacci hashing. Objects come from an allocator in steps of a few cache lines, so the low bits of the
// product would put neighbours into neighbouring slots; the top bits spread them.
inline std::size_t HashObject(const void* object, unsigned shift)
{
    std::uint64_t k = reinterpret_cast<std::uintptr_t>(object);
    return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> shift);
}

inline Chain* FindChain(const DeclState& state, const void* object)
{
    std::size_t i = HashObject(object, state.shift) & state.mask;
    for (;;)
    {
        const TableSlot& slot = state.slots[i];
        if (slot.key == object)
            return slot.chain;
        if (slot.key == nullptr)
            return nullptr;
        i = (i + 1) & state.mask;
    }
}

// What the entry of `vtable` held before this declaration patched it, or null if it never did.
void* FindOriginal(const DeclState& state, const void* vtable);

// The same for a thunk, which has been reached so a patch must exist (stops the process otherwise).
void* RouteSlow(const DeclState& state, const void* vtable);

// Registration; these may allocate. On failure they return 0 / false and leave a message for GetLastError.
HookId AddHook(DeclState& state, int slot, void* thunk, Phase phase, void* object, const HookEntry& hook);
bool RemoveHook(DeclState& state, const void* object, HookId id);
bool IsAdded(const DeclState& state, const void* object, HookId id);

// Erases hooks marked removed, unless a call still runs over the chain.
void Compact(DeclState& state, Chain& chain);

// Called as a call over `chain` ends (its frame already popped). Whether a call is running over a chain is
// found by walking the frames, so the call path itself keeps no counter: a read-modify-write of shared
// memory on every call would chain each call to the one before it.
inline void EndCall(DeclState& state, Chain& chain)
{
    if (__builtin_expect(chain.dirty, 0))
        Compact(state, chain);
}

// What a call on `object` would reach at `slot` with every hook of this module bypassed.
void* ResolveOriginal(const void* object, int slot);

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Holds a call's return value without needing a default constructor.
template <class R> struct Box
{
    std::optional<R> value;
    void Put(R v) { value.emplace(std::move(v)); }
    R Take() { return std::move(*value); }
    const R* Get() const { return value ? &*value : nullptr; }
};

template <class T> struct Box<T&>
{
    T* value = nullptr;
    void Put(T& v) { value = &v; }
    T& Take() { return *value; }
    const T* Get() const { return value; }
};

template <> struct Box<void>
{
};

// A frame with the call's typed results: what a superseding or overriding handler returned, and what the
// original returned.
template <class R> struct TypedFrame : Frame
{
    Box<R> overrideBox;
    Box<R> originalBox;
};

// Calls a raw member-function address as a member of C (the ABI of the vtable entry it came from).
template <class C, class R, class... A> inline R CallRaw(void* fn, C* self, A... args)
{
    R (C::*mfp)(A...);
    MfpRep rep{reinterpret_cast<std::uintptr_t>(fn), 0};
    static_assert(sizeof mfp == sizeof rep, "unexpected member-function pointer layout");
    std::memcpy(&mfp, &rep, sizeof mfp);
    return (self->*mfp)(std::forward<A>(args)...);
}

// Stands for "any object" in manual declarations, which have no class of their own.
class AnyObject
{
};

} // namespace detail
} // namespace hook

#pragma GCC visibility pop
