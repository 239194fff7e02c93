#pragma once
// Per-instance virtual-function hooks.
//
// A hook is declared once per hooked function, as a type:
//
//     using ProcessMovementHook = hook::Declare<&IGameMovement::ProcessMovement>;
//     using IsUseableHook = hook::DeclareManual<394, bool, CBaseEntity*, unsigned int>; // by vtable slot
//
// and added on one object through a handle its owner keeps as a member:
//
//     hook::Handle<ProcessMovementHook> m_hook;
//     m_hook.Add(movement, hook::PRE, this, &MovementHook::OnProcessMovement);
//     ...
//     m_hook.Remove();
//
// A handler has the hooked function's signature minus `this`. Inside it, hook::SetResult() says what the
// handler did, hook::GetThis<T>() gives the object the call was made on and Decl::Recall(args...) calls the
// function again with other arguments.
//
// How it works: the first hook on an object patches the entry of the object's vtable (shared by every
// object of its class) with a thunk of the declaration. The thunk finds the original function by the
// object's vtable and the object's hooks in a hash table keyed by object pointer, so an object without hooks
// of its own pays one lookup. Removing the last hook that routes through an entry restores it. Single
// threaded: all calls and registrations happen on one thread.

#include "hook/detail.h"

#include <type_traits>

#pragma GCC visibility push(hidden)

namespace hook
{

// Sets the result of the running handler; ignored outside a handler. Every handler starts with
// MRES_IGNORED, so one that changes nothing need not call this.
inline void SetResult(META_RES result)
{
    if (detail::g_top != nullptr)
        detail::g_top->result = result;
}

// The highest result set so far in the running call (MRES_IGNORED outside a handler).
inline META_RES GetStatus()
{
    return detail::g_top != nullptr ? detail::g_top->status : MRES_IGNORED;
}

// The object the running hooked call was made on (the pointer whose vtable was patched); null outside a
// handler. T is the caller's view of that object; no check is made that it is right.
template <class T = void> inline T* GetThis()
{
    return detail::g_top != nullptr ? static_cast<T*>(detail::g_top->self) : nullptr;
}

// Why the last failing registration or recall failed.
const char* GetLastError();

namespace detail
{

// Everything a declaration can do. `Self` is the declaration type (one static state per type), `C` the class
// the function is called on (AnyObject for manual declarations).
template <class Self, class C, class R, class... A> class Declaration
{
    static_assert(!(std::is_rvalue_reference_v<A> || ...), "rvalue-reference parameters cannot be hooked");

public:
    // The pointer type hooks are added on: the class for typed declarations, any object for manual ones.
    using Target = std::conditional_t<std::is_same_v<C, AnyObject>, void, C>;
    using Return = R;
    template <class O> using Handler = R (O::*)(A...);

    // Adds a hook on `object`; returns its id, or 0 (with GetLastError) on a null object, owner or handler,
    // a function that is not virtual, or a vtable page that cannot be written.
    template <class O> static HookId Add(Target* object, Phase phase, O* owner, Handler<O> handler)
    {
        if (owner == nullptr || handler == nullptr)
        {
            SetError("hook: null owner or handler");
            return 0;
        }
        MfpRep rep;
        static_assert(sizeof handler == sizeof rep, "unexpected member-function pointer layout");
        std::memcpy(&rep, &handler, sizeof rep);
        HookEntry entry{};
        entry.handler = BindHandler<std::is_polymorphic_v<O>>(static_cast<void*>(owner), rep);
        return AddHook(s_state, Self::Slot(), ThunkAddress(), phase,
                       const_cast<void*>(static_cast<const void*>(object)), entry);
    }

    // Removes one hook; false if `object` has no hook with that id.
    static bool Remove(Target* object, HookId id) { return RemoveHook(s_state, object, id); }

    // True while the hook is on the object.
    static bool IsAdded(Target* object, HookId id) { return detail::IsAdded(s_state, object, id); }

    // Calls the function on `object` bypassing every hook of this module.
    static R CallOriginal(Target* object, A... args)
    {
        void* fn = Self::Slot() >= 0 ? ResolveOriginal(object, Self::Slot()) : nullptr;
        if (fn == nullptr)
        {
            SetError("hook: CallOriginal on a function that is not virtual");
            return R();
        }
        return CallCode<R, A...>(fn, AsClass(object), std::forward<A>(args)...);
    }

    // From a pre-hook handler of this declaration: runs the remaining hooks and the original with new
    // arguments and returns their result. The running call then ends with that result (superseded): the
    // outer call runs neither the original nor any further hook. Elsewhere it fails with a value-initialised
    // result and GetLastError.
    static R Recall(A... args)
    {
        Frame* frame = g_top;
        if (frame == nullptr || frame->chain->state != &s_state || frame->phase != PRE || frame->recalled)
        {
            SetError("hook: Recall outside a pre-hook handler of its declaration");
            return R();
        }
        frame->recalled = true;
        if (frame->status < MRES_SUPERCEDE)
            frame->status = MRES_SUPERCEDE;
        if constexpr (std::is_void_v<R>)
        {
            Dispatch(frame->chain, frame->original, static_cast<C*>(frame->self), frame->index + 1,
                     frame->preLimit, args...);
        }
        else
        {
            R result = Dispatch(frame->chain, frame->original, static_cast<C*>(frame->self), frame->index + 1,
                                frame->preLimit, args...);
            static_cast<TypedFrame<R>*>(frame)->PutOverride(result);
            return result;
        }
    }

    // For a post-hook handler of this declaration: the original's return value, or null if it did not run.
    static const std::remove_reference_t<R>* GetOriginalReturn()
    {
        static_assert(!std::is_void_v<R>, "a void function returns nothing");
        Frame* frame = g_top;
        if (frame == nullptr || frame->chain->state != &s_state)
            return nullptr;
        return static_cast<TypedFrame<R>*>(frame)->Original();
    }

    // The vtable index hooks of this declaration patch, or -1 for a pointer to a non-virtual function.
    static int Slot() { return Self::Slot(); }

private:
    // Entered from the patched vtable entry in place of the original. A member function of an unrelated
    // class so its calling convention is exactly that of the member function it stands in for (hidden
    // return pointer and `this` included); `this` really points to a C.
    struct ThunkHost
    {
        R Enter(A... args)
        {
            C* self = reinterpret_cast<C*>(this);
            const void* vtable = *reinterpret_cast<void* const*>(self);
            // Nearly always a declaration is patched into one vtable, or the first one is the one called.
            if (__builtin_expect(s_state.patches[0].vtable != vtable, 0))
                return EnterSlow(self, args...);
            void* original = s_state.patches[0].original;
            Chain* chain = s_state.hotChain;
            if (__builtin_expect(self != s_state.hotObject, 0))
            {
                chain = FindChain(s_state, self);
                if (chain == nullptr)
                    return CallCode<R, A...>(original, self, std::forward<A>(args)...);
            }
            return Run(self, args..., chain, original);
        }
    };

    static void* ThunkAddress()
    {
        R (ThunkHost::*fn)(A...) = &ThunkHost::Enter;
        MfpRep rep;
        std::memcpy(&rep, &fn, sizeof rep);
        return reinterpret_cast<void*>(rep.ptr);
    }

    static C* AsClass(Target* object)
    {
        return static_cast<C*>(const_cast<void*>(static_cast<const void*>(object)));
    }

    // Starts a call: the frame goes on top of the stack of running calls.
    __attribute__((always_inline)) static void Open(TypedFrame<R>& frame, Chain* chain, void* original,
                                                    C* self, std::size_t first, std::size_t preLimit)
    {
        frame.prev = g_top;
        frame.chain = chain;
        frame.self = self;
        frame.original = original;
        frame.index = static_cast<std::uint32_t>(first);
        frame.preLimit = static_cast<std::uint32_t>(preLimit);
        frame.result = MRES_IGNORED;
        frame.status = MRES_IGNORED;
        frame.phase = PRE;
        frame.recalled = false;
        frame.hasOverride = false;
        frame.hasOriginal = false;
        g_top = &frame;
    }

    // Runs one handler; keeps its value if it overrides or supersedes.
    __attribute__((always_inline)) static void CallHandler(TypedFrame<R>& frame, const BoundHandler& handler,
                                                           A&... args)
    {
        frame.result = MRES_IGNORED;
        if constexpr (std::is_void_v<R>)
        {
            CallCode<R, A...>(handler.fn, handler.context, args...);
        }
        else
        {
            R value = CallCode<R, A...>(handler.fn, handler.context, args...);
            if (frame.result >= MRES_OVERRIDE)
                frame.PutOverride(static_cast<R&&>(value));
        }
    }

    // The original, unless a handler superseded it.
    __attribute__((always_inline)) static void RunOriginal(TypedFrame<R>& frame, void* original, C* self,
                                                           A&... args)
    {
        if (frame.status >= MRES_SUPERCEDE)
            return;
        if constexpr (std::is_void_v<R>)
            CallCode<R, A...>(original, self, args...);
        else
            frame.PutOriginal(CallCode<R, A...>(original, self, args...));
    }

    static R Result(TypedFrame<R>& frame)
    {
        if constexpr (!std::is_void_v<R>)
            return frame.Take();
    }

    // Runs the hooks of one phase from `first` up to `limit`, stopping early after a recall.
    __attribute__((always_inline)) static void RunPhase(TypedFrame<R>& frame, Phase phase, std::size_t first,
                                                        std::size_t limit, A&... args)
    {
        for (std::size_t i = first; i < limit; ++i)
        {
            // Re-read every time: a handler may add hooks and so move the vector.
            const HookEntry& hook = frame.chain->hooks[phase][i];
            if (hook.removed)
                continue;
            BoundHandler handler = hook.handler;
            frame.index = static_cast<std::uint32_t>(i);
            CallHandler(frame, handler, args...);
            if (frame.result > frame.status)
                frame.status = frame.result;
            if (__builtin_expect(frame.recalled, 0))
                return;
        }
    }

    // The post-hooks, as many as there are now (a pre-hook or the original may have added some), unless a
    // recall already ran them.
    __attribute__((always_inline)) static void RunPostPhase(TypedFrame<R>& frame, A&... args)
    {
        if (frame.recalled)
            return;
        std::size_t postLimit = frame.chain->hooks[POST].size();
        if (postLimit != 0)
        {
            frame.phase = static_cast<std::uint8_t>(POST);
            RunPhase(frame, POST, 0, postLimit, args...);
        }
    }

    // Pre-hooks from `first`, the original unless superseded, then the post-hooks.
    static R Dispatch(Chain* chain, void* original, C* self, std::size_t first, std::size_t preLimit,
                      A&... args)
    {
        TypedFrame<R> frame;
        Open(frame, chain, original, self, first, preLimit);
        RunPhase(frame, PRE, first, preLimit, args...);
        if (__builtin_expect(!frame.recalled, 1))
            RunOriginal(frame, original, self, args...);
        RunPostPhase(frame, args...);
        g_top = frame.prev;
        EndCall(s_state, *chain);
        return Result(frame);
    }

    // A call through another patched vtable than the first one.
    __attribute__((noinline)) static R EnterSlow(C* self, A... args)
    {
        void* original = RouteSlow(s_state, *reinterpret_cast<void* const*>(self));
        Chain* chain = FindChain(s_state, self);
        if (chain == nullptr)
            return CallCode<R, A...>(original, self, std::forward<A>(args)...);
        return Run(self, args..., chain, original);
    }

    // A call on an object with hooks. Almost every hooked object carries exactly one pre-hook, so that shape
    // runs here without touching the hook lists; any other shape goes to RunChain. Inlined into the thunk:
    // a jump to a function of its own would cost the hooked call more than the two register saves it costs
    // a call on an object without hooks.
    __attribute__((always_inline)) static R Run(C* self, A... args, Chain* chain, void* original)
    {
        BoundHandler handler = chain->solo;
        if (__builtin_expect(handler.fn == nullptr, 0))
            return RunChain(chain, original, self, args...);
        TypedFrame<R> frame;
        Open(frame, chain, original, self, 0, 1);
        CallHandler(frame, handler, args...);
        // From here the call's context is read back from the frame rather than kept in registers across the
        // handler: the frame is in memory anyway, and saving those registers would cost more.
        if (__builtin_expect(frame.recalled, 0))
        {
            if (frame.result > frame.status)
                frame.status = frame.result;
            return Settle(args...);
        }
        // Only a recall raises the status while the one handler runs, so it was still MRES_IGNORED.
        frame.status = frame.result;
        if (frame.status < MRES_SUPERCEDE)
        {
            if constexpr (std::is_void_v<R>)
            {
                CallCode<R, A...>(frame.original, frame.self, args...);
            }
            else
            {
                R value = CallCode<R, A...>(frame.original, frame.self, args...);
                if (__builtin_expect(frame.chain->solo.fn == nullptr, 0))
                {
                    frame.PutOriginal(static_cast<R&&>(value));
                    return Settle(args...);
                }
                g_top = frame.prev;
                // The value stays out of the frame: no handler of this call can ask for it any more.
                if (frame.status >= MRES_OVERRIDE)
                    return frame.Take();
                return value;
            }
        }
        // The handler or the original changed the chain (added a hook, removed one): finish as the general
        // path would.
        if (__builtin_expect(frame.chain->solo.fn == nullptr, 0))
            return Settle(args...);
        g_top = frame.prev;
        return Result(frame);
    }

    // End of a one-hook call that recalled or whose chain changed under it: post-hooks added meanwhile
    // (unless the recall ran them), then compaction. The call's frame is the one on top: every call the
    // handler or the original made has popped its own. Taking it from there spares the fast path a register
    // to hold its address across the calls.
    __attribute__((noinline)) static R Settle(A... args)
    {
        TypedFrame<R>& frame = *static_cast<TypedFrame<R>*>(g_top);
        RunPostPhase(frame, args...);
        g_top = frame.prev;
        EndCall(s_state, *frame.chain);
        return Result(frame);
    }

    // Any other shape: the hook lists, walked by index.
    __attribute__((noinline)) static R RunChain(Chain* chain, void* original, C* self, A... args)
    {
        return Dispatch(chain, original, self, 0, chain->hooks[PRE].size(), args...);
    }

    static inline DeclState s_state{};
};

template <auto MFP, class Fn> struct TypedBase;

template <auto MFP, class C, class R, class... A> struct TypedBase<MFP, R (C::*)(A...)>
{
    template <class Self> using Type = Declaration<Self, C, R, A...>;
};

} // namespace detail

// A hook declaration for a virtual member function, deduced from its pointer: Declare<&Class::Function>.
// A pointer to a non-virtual function is refused when a hook is added.
template <auto MFP> struct Declare : detail::TypedBase<MFP, decltype(MFP)>::template Type<Declare<MFP>>
{
    static int Slot()
    {
        detail::MfpRep rep;
        auto fn = MFP;
        static_assert(sizeof fn == sizeof rep, "unexpected member-function pointer layout");
        std::memcpy(&rep, &fn, sizeof rep);
        if ((rep.ptr & 1u) == 0 || rep.adj != 0)
            return -1;
        return static_cast<int>((rep.ptr - 1) / sizeof(void*));
    }
};

// A hook declaration for whatever function sits at vtable index SLOT, with an explicit signature. Hooks are
// added on any object pointer; the caller vouches that the object's vtable has that function at SLOT.
template <int SLOT, class R, class... A>
struct DeclareManual : detail::Declaration<DeclareManual<SLOT, R, A...>, detail::AnyObject, R, A...>
{
    static_assert(SLOT >= 0, "a vtable slot is not negative");
    static int Slot() { return SLOT; }
};

// One hook, owned by the feature that added it. Removes the hook when destroyed.
template <class Decl> class Handle
{
public:
    using Target = typename Decl::Target;

    Handle() = default;
    ~Handle() { Remove(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : m_object(other.m_object), m_id(other.m_id)
    {
        other.m_object = nullptr;
        other.m_id = 0;
    }
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other)
        {
            Remove();
            m_object = other.m_object;
            m_id = other.m_id;
            other.m_object = nullptr;
            other.m_id = 0;
        }
        return *this;
    }

    // Adds the hook on `object`, running `handler` on `owner`; false (see GetLastError) if this handle
    // already holds a hook or the declaration refuses it.
    template <class O>
    bool Add(Target* object, Phase phase, O* owner, typename Decl::template Handler<O> handler)
    {
        if (m_id != 0)
        {
            detail::SetError("hook: this handle already holds a hook");
            return false;
        }
        HookId id = Decl::Add(object, phase, owner, handler);
        if (id == 0)
            return false;
        m_object = object;
        m_id = id;
        return true;
    }

    // Removes the hook; false if the handle held none. Safe from inside any handler, this one included.
    bool Remove()
    {
        if (m_id == 0)
            return false;
        bool removed = Decl::Remove(m_object, m_id);
        m_object = nullptr;
        m_id = 0;
        return removed;
    }

    bool IsAdded() const { return m_id != 0; }

    // The object the hook is on, or null.
    Target* GetObject() const { return m_object; }

private:
    Target* m_object = nullptr;
    HookId m_id = 0;
};

} // namespace hook

#pragma GCC visibility pop
