#pragma once
// Internals of the hook library that the typed templates in hook.h need inline. Nothing here is meant to be
// used by a feature directly.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "hook/vtable_patch.h"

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
// the byte offset of its entry in the vtable; otherwise it is the function's address (always even: the ABI
// keeps member functions 2-aligned so the low bit can mean "virtual"). `adj` is added to `this` before the
// call.
struct MfpRep
{
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
};

// A handler reduced, when its hook is added, to the code that runs and the `this` it runs on: the
// member-function pointer's adjustment applied to the owner and a virtual handler looked up in the owner's
// vtable then, so the call path neither adjusts nor tests for a virtual function.
struct BoundHandler
{
    void* fn;
    void* context;
};

// The owner's dynamic type is read once, here: a hook must not be added from a base-class constructor of
// its owner if the handler is virtual and overridden further down. Only a polymorphic owner can have a
// virtual handler.
template <bool POLYMORPHIC> inline BoundHandler BindHandler(void* owner, const MfpRep& rep)
{
    void* context = static_cast<char*>(owner) + rep.adj;
    if (!POLYMORPHIC || (rep.ptr & 1u) == 0)
        return BoundHandler{reinterpret_cast<void*>(rep.ptr), context};
    const char* vtable = *static_cast<const char* const*>(context);
    return BoundHandler{*reinterpret_cast<void* const*>(vtable + rep.ptr - 1), context};
}

struct HookEntry
{
    BoundHandler handler;
    HookId id;
    bool removed; // removed while a call was running over this chain; erased when the call ends
};

// All hooks of one declaration on one object.
struct DeclState;

struct Chain
{
    DeclState* state; // the declaration the chain belongs to
    void* object;
    void* vtable; // the object's vtable when its first hook was added: the patch this chain keeps alive
    std::vector<HookEntry> hooks[2]; // by Phase: pre-hooks, post-hooks, each in the order added
    std::size_t live;                // hooks not marked removed
    // What the thunk calls first. While the chain holds exactly one pre-hook, no post-hook and nothing
    // marked removed (the common shape), that hook's handler; otherwise the declaration's entry to the
    // general path, bound to the chain. So the thunk never tests the shape.
    BoundHandler solo;
    bool dirty; // some hooks are marked removed and wait for the calls running over the chain to end
};

constexpr unsigned POINTER_BITS = sizeof(void*) * 8;

struct TableSlot
{
    const void* key; // object pointer, null when free
    Chain* chain;
};

// One patched vtable entry: `original` is what the entry held before this declaration's thunk went in.
struct PatchRecord
{
    void* vtable = nullptr;
    void* original = nullptr;
    std::size_t users = 0; // objects with live hooks that route through this entry
    PatchSite site;        // where the entry lives, to write it back only while it is still there
};

// The table starts out as these two free slots (the hash of a one-bit index reaches either), so a lookup
// never needs a null check.
extern TableSlot g_emptySlots[2];
// Likewise the patch list starts as this one record with no vtable. The first record of a list with no
// patches always has a null vtable, so the thunk can compare it without checking the count.
extern PatchRecord g_noPatch;

// State of one declaration. Plain data with constant initialisation, so the thunk reads it without a
// guard for a function-local static.
struct DeclState
{
    // Open-addressed table object -> chain, linear probing, capacity mask + 1.
    TableSlot* slots = g_emptySlots;
    std::size_t mask = 0;
    // Bits of a pointer - log2(capacity): the hash takes the top bits of the product, the well-mixed ones,
    // and they are an index below the capacity already. One less for the empty table: a shift by the whole
    // width is undefined.
    unsigned shift = POINTER_BITS - 1;
    std::size_t used = 0;
    PatchRecord* patches = &g_noPatch;
    std::size_t patchCount = 0;
    std::size_t patchCapacity = 0;
    // Entries given back while another patcher sat on top of ours; still routable.
    PatchRecord* retired = nullptr;
    std::size_t retiredCount = 0;
    std::size_t retiredCapacity = 0;
    void* thunk = nullptr;
    // The declaration's general path, called in place of a handler when a chain has any other shape than
    // one pre-hook (see Chain::solo).
    void* chainEntry = nullptr;
    int slot = -1;
    // List of every declaration that has ever patched, for layering and CallOriginal.
    DeclState* next = nullptr;
    bool listed = false;
    // The object, chain and original while the declaration has hooks on exactly one object through one
    // patched entry (the common case: an engine interface hooked once), so the thunk finds them without the
    // table; null otherwise. With one patch and nothing retired, every call that reaches the thunk came
    // through that one entry, so the original needs no check of the object's vtable.
    const void* hotObject = nullptr;
    Chain* hotChain = nullptr;
    void* hotOriginal = nullptr;
    // The hot object again while its chain is one pre-hook and nothing else (Chain::solo is that hook's
    // handler), with the handler's context: what a filter's thunk runs inline. Null otherwise.
    const void* soloObject = nullptr;
    void* soloContext = nullptr;
};

// Frame::phase of a call on the one-handler path, whose handler runs as the only pre-hook.
constexpr std::uint8_t PHASE_SOLO = 2;
// Frame::phase once the general path ran the whole call from the one-handler path's frame.
constexpr std::uint8_t PHASE_DONE = 3;

// One running hooked call. Frames live on the machine stack and are linked, so nested calls (the same
// function on another object, a recall) each see their own object and result.
struct Frame
{
    Frame* prev;
    // The eight bytes below are set up with one store (the non-zero ones first, so the constant is a small
    // one). keepsValue and detour are the one-handler path's exit test, read as one 16-bit word after its
    // handler: both zero means the call goes straight on to the original.
    std::uint8_t result; // META_RES of the running handler
    std::uint8_t status; // highest META_RES so far, the running handler's not counted
    std::uint8_t phase;  // PRE, POST, PHASE_SOLO or PHASE_DONE
    bool recalled;
    bool keepsValue;  // the running handler's result is MRES_OVERRIDE or higher: its return value counts
    bool detour;      // leave the one-handler path: a recall, a change of the chain or of the shortcut
    bool hasOverride; // the frame holds a value a handler overrode or superseded with, or a recall's result
    bool hasOriginal; // the typed frame holds the original's return value
    // Kept apart from `prev`: two neighbouring pointers stored together tempt the compiler into building a
    // vector register for them, which costs more than the two stores.
    Chain* chain; // its declaration is chain->state, its object (the call's `this`) chain->object

    bool LeavesSoloPath() const
    {
        std::uint16_t exit;
        std::memcpy(&exit, &keepsValue, sizeof exit);
        return exit != 0;
    }
    void Start(std::uint8_t startPhase)
    {
        result = MRES_IGNORED;
        status = MRES_IGNORED;
        phase = startPhase;
        recalled = false;
        keepsValue = false;
        detour = false;
        hasOverride = false;
        hasOriginal = false;
    }
};
static_assert(offsetof(Frame, detour) == offsetof(Frame, keepsValue) + 1,
              "the exit test reads both as a word");

extern Frame* g_top;

// Fibonacci hashing. Objects come from an allocator in steps of a few cache lines, so the low bits of the
// product would put neighbours into neighbouring slots; the top bits spread them.
// The product is as wide as a pointer: a 64-bit product on i386 would cost a dozen instructions per lookup.
inline std::size_t HashObject(const void* object, unsigned shift)
{
    std::uintptr_t k = reinterpret_cast<std::uintptr_t>(object);
    if constexpr (sizeof k == 8)
        return static_cast<std::size_t>((static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull) >> shift);
    else
        return static_cast<std::size_t>((static_cast<std::uint32_t>(k) * 0x9E3779B9u) >> shift);
}

inline Chain* FindChain(const DeclState& state, const void* object)
{
    std::size_t i = HashObject(object, state.shift);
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
HookId AddHook(DeclState& state, int slot, void* thunk, void* chainEntry, Phase phase, void* object,
               const HookEntry& hook);
bool RemoveHook(DeclState& state, const void* object, HookId id);
bool IsAdded(const DeclState& state, const void* object, HookId id);
bool IsBypassed(const DeclState& state, const void* object);

// Erases hooks marked removed, unless a call still runs over the chain.
void Compact(DeclState& state, Chain& chain);

// Sets `chain.solo` after the chain's hooks changed.
void RefreshSolo(Chain& chain);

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

// Room for a call's return value, built only when one arrives (so R needs no default constructor). Whether
// it holds a value is a flag of the frame, set together with the frame's other flags.
template <class R> struct Box
{
    alignas(R) unsigned char bytes[sizeof(R)];

    R* Ptr() { return std::launder(reinterpret_cast<R*>(bytes)); }
    void Put(bool& has, R&& v)
    {
        if (has)
            Ptr()->~R();
        new (bytes) R(std::move(v));
        has = true;
    }
    void Destroy(bool has)
    {
        if (has)
            Ptr()->~R();
    }
};

template <class T> struct Box<T&>
{
    T* value;

    T* Ptr() { return value; }
    void Put(bool& has, T& v)
    {
        value = &v;
        has = true;
    }
    void Destroy(bool) {}
};

// Room for the value a handler overrode or superseded with (or a recall returned), after the frame's
// header, where Recall finds it whichever path the call runs on. Trivially destructible: whoever ends the
// call destroys a value it holds.
template <class R> struct ValueFrame : Frame
{
    Box<R> overrideBox;

    void PutOverride(R value) { overrideBox.Put(hasOverride, static_cast<R&&>(value)); }
    R TakeOverride()
    {
        R value = static_cast<R&&>(*overrideBox.Ptr());
        overrideBox.Destroy(hasOverride);
        hasOverride = false;
        return static_cast<R&&>(value);
    }
};

template <> struct ValueFrame<void> : Frame
{
};

// A frame of the general path with the call's typed results: what a superseding or overriding handler
// returned, and what the original returned.
template <class R> struct TypedFrame : ValueFrame<R>
{
    void* original;
    std::uint32_t index;    // hook running now, in the list of its phase
    std::uint32_t preLimit; // pre-hooks that existed when the call began; later ones wait for the next call
    Box<R> originalBox;

    TypedFrame() = default;
    TypedFrame(const TypedFrame&) = delete;
    TypedFrame& operator=(const TypedFrame&) = delete;
    ~TypedFrame()
    {
        this->overrideBox.Destroy(this->hasOverride);
        originalBox.Destroy(this->hasOriginal);
    }

    void PutOriginal(R value) { originalBox.Put(this->hasOriginal, static_cast<R&&>(value)); }
    // The call's result: the handlers' value if one overrode or superseded, else the original's.
    R Take()
    {
        return static_cast<R&&>(
            *(this->status >= MRES_OVERRIDE ? this->overrideBox.Ptr() : originalBox.Ptr()));
    }
};

template <> struct TypedFrame<void> : ValueFrame<void>
{
    void* original;
    std::uint32_t index;
    std::uint32_t preLimit;
};

// What a post-hook handler may read of the original's return value: null unless the running call is on the
// general path and the original ran.
template <class R> const std::remove_reference_t<R>* OriginalReturnOf(Frame* frame)
{
    if (!frame->hasOriginal)
        return nullptr;
    return static_cast<TypedFrame<R>*>(frame)->originalBox.Ptr();
}

// One argument of a hooked call kept in the call's frame: a scalar by value, a reference as its address.
template <class T> struct Saved
{
    Saved() = default;
    explicit Saved(T v) : value(v) {}
    T Get() const { return value; }
    T value;
};

template <class T> struct Saved<T&>
{
    Saved() = default;
    explicit Saved(T& v) : ptr(&v) {}
    T& Get() const { return *ptr; }
    T* ptr;
};

// Calls a member function by its code address. Under the System V ABIs (x86-64, and i386 with GCC's
// cdecl member functions) a member function takes `this` as a first ordinary pointer argument, and a class
// returned in memory has its hidden pointer ahead of `this`, exactly as a free function whose first
// parameter is a pointer. Calling through such a function pointer skips the virtual-bit test a
// member-function pointer call would make on every call.
template <class R, class... A> inline R CallCode(void* fn, void* self, A... args)
{
    return reinterpret_cast<R (*)(void*, A...)>(fn)(self, std::forward<A>(args)...);
}

// Stands for "any object" in manual declarations, which have no class of their own.
class AnyObject
{
};

} // namespace detail
} // namespace hook

#pragma GCC visibility pop
