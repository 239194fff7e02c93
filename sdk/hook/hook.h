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
// For the hottest calls, a filter declaration compiles one owner's handler into the thunk; it may only look
// at the arguments and rewrite them (see DeclareFilter):
//
//     using ListeningFilter = hook::DeclareFilter<&IVoiceServer::SetClientListening, &Deadvoice::Filter,
//                                                 &Deadvoice::Prepare>;
//     hook::Handle<ListeningFilter> m_filter;
//     m_filter.Add(voiceServer, this);
//
// How it works: the first hook on an object patches the entry of the object's vtable (shared by every
// object of its class) with a thunk of the declaration. The thunk finds the original function by the
// object's vtable and the object's hooks in a hash table keyed by object pointer (or, while only one object
// has hooks, by one comparison), so an object without hooks of its own pays one lookup. An object with one
// pre-hook runs its handler with a frame of a few words and then jumps to the original (a lone filter runs
// inline with no frame at all); any other shape walks the hook lists. Removing the last hook that routes
// through an entry restores it, unless the module that held the vtable has left the process meanwhile: then
// the entry is forgotten, not written; or unless another module has hooked the entry over ours: then our
// thunk stays in place, forwarding, and a later hook on that entry takes it back into use. Single threaded:
// all calls and registrations happen on one thread.

#include "hook/detail.h"

#include <tuple>
#include <type_traits>

#pragma GCC visibility push(hidden)

namespace hook
{

// Sets the result of the running handler; ignored outside a handler. Every handler starts with
// MRES_IGNORED, so one that changes nothing need not call this.
inline void SetResult(META_RES result)
{
    detail::Frame* top = detail::g_top;
    if (top != nullptr)
    {
        top->result = static_cast<std::uint8_t>(result);
        top->keepsValue = result >= MRES_OVERRIDE;
    }
}

// The highest result set so far in the running call, not counting the running handler's (MRES_IGNORED
// outside a handler).
inline META_RES GetStatus()
{
    return detail::g_top != nullptr ? static_cast<META_RES>(detail::g_top->status) : MRES_IGNORED;
}

// The object the running hooked call was made on (the pointer whose vtable was patched); null outside a
// handler. T is the caller's view of that object; no check is made that it is right.
template <class T = void> inline T* GetThis()
{
    return detail::g_top != nullptr ? static_cast<T*>(detail::g_top->chain->object) : nullptr;
}

// Why the last failing registration or recall failed.
const char* GetLastError();

// Entries whose last hook went while another module's hook sat on top of ours: our thunk stays there,
// calling straight on to the original, and this module stays loaded (a dlclose leaves it mapped) for as long
// as the process runs. Adding a hook on such an entry again takes the thunk back into use.
std::size_t ForwardingEntries();

// Keeps this module loaded for the rest of the process, for code of it that another module may still call
// (a function it left in an engine entry under another module's). False, with GetLastError, if the loader
// refused.
bool KeepModuleLoaded();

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
        return AddBound(object, phase, BindHandler<std::is_polymorphic_v<O>>(static_cast<void*>(owner), rep),
                        ThunkAddress());
    }

    // Removes one hook; false if `object` has no hook with that id.
    static bool Remove(Target* object, HookId id) { return RemoveHook(s_state, object, id); }

    // True while the hook is on the object.
    static bool IsAdded(Target* object, HookId id) { return detail::IsAdded(s_state, object, id); }

    // Whether `object` has hooks that its calls no longer reach: the object now has another vtable than the
    // one hooked (another object made in its place), or the entry holds neither our thunk nor another
    // module's hook over it (a foreign patcher put the original back, or the module that holds the vtable was
    // replaced by a fresh copy or a changed build in the same place). Removing the hooks and adding them
    // again patches anew. Reads the object and the entry: only for an object that is still alive.
    static bool IsBypassed(Target* object) { return detail::IsBypassed(s_state, object); }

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
        if (frame == nullptr || frame->chain->state != &s_state || frame->phase == POST ||
            frame->phase == PHASE_DONE || frame->recalled)
        {
            SetError("hook: Recall outside a pre-hook handler of its declaration");
            return R();
        }
        C* self = static_cast<C*>(frame->chain->object);
        std::size_t first = 1;
        std::size_t limit = 1;
        void* original;
        if (frame->phase == PHASE_SOLO)
        {
            // The one-handler path keeps no original in its frame: the declaration's shortcut has it, or a
            // look-up by the object's vtable.
            original = self == s_state.hotObject ? s_state.hotOriginal : OriginalOf(self);
            if (!frame->detour)
            {
                // The chain is as the call found it: one pre-hook, the running one, and no post-hook. So
                // nothing but the original is left to run, under this frame (the thunk ends the call).
                frame->recalled = true;
                frame->detour = true;
                frame->status = MRES_SUPERCEDE;
                if constexpr (std::is_void_v<R>)
                {
                    CallCode<R, A...>(original, self, args...);
                    return;
                }
                else
                {
                    R result = CallCode<R, A...>(original, self, args...);
                    static_cast<ValueFrame<R>*>(frame)->PutOverride(result);
                    return result;
                }
            }
        }
        else
        {
            TypedFrame<R>* list = static_cast<TypedFrame<R>*>(frame);
            first = list->index + 1;
            limit = list->preLimit;
            original = list->original;
        }
        frame->recalled = true;
        frame->detour = true;
        if (frame->status < MRES_SUPERCEDE)
            frame->status = MRES_SUPERCEDE;
        if constexpr (std::is_void_v<R>)
        {
            Dispatch(frame->chain, original, self, first, limit, args...);
        }
        else
        {
            R result = Dispatch(frame->chain, original, self, first, limit, args...);
            static_cast<ValueFrame<R>*>(frame)->PutOverride(result);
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
        return OriginalReturnOf<R>(frame);
    }

    // The vtable index hooks of this declaration patch, or -1 for a pointer to a non-virtual function.
    static int Slot() { return Self::Slot(); }

protected:
    // Adds a hook whose handler is already bound, routing the entry through `thunk` (the same one for every
    // hook of the declaration).
    static HookId AddBound(Target* object, Phase phase, BoundHandler handler, void* thunk)
    {
        HookEntry entry{};
        entry.handler = handler;
        return AddHook(s_state, Self::Slot(), thunk, ChainEntryAddress(), phase,
                       const_cast<void*>(static_cast<const void*>(object)), entry);
    }

    // Arguments the one-handler path keeps in its frame across the handler, so the thunk saves no register
    // for them: scalars, pointers and references, where they arrive in registers (x86-64). Anything else
    // stays where the caller put it; on i386 every argument arrives on the stack, where it already survives
    // the handler.
    static constexpr bool ARGS_IN_FRAME =
        sizeof(void*) == 8 && ((std::is_reference_v<A> || std::is_scalar_v<A>)&&...);
    using SavedArgs = std::conditional_t<ARGS_IN_FRAME, std::tuple<Saved<A>...>, std::tuple<>>;

    // The frame of a call on the one-handler path: nothing the handler does not ask for is set up beyond
    // the header. Trivially destructible, so the thunk can leave by a jump to the original.
    struct SoloFrame : ValueFrame<R>
    {
        void* original; // unused while the object is the declaration's only hooked one
        SavedArgs args;
    };

    // Entered from the patched vtable entry in place of the original. A member function of an unrelated
    // class so its calling convention is exactly that of the member function it stands in for (hidden
    // return pointer and `this` included); `this` really points to a C.
    struct ThunkHost
    {
        R Enter(A... args)
        {
            C* self = reinterpret_cast<C*>(this);
            if (__builtin_expect(self == s_state.hotObject, 1))
                return Run<true>(s_state.hotChain, nullptr, args...);
            return EnterTable(self, args...);
        }
    };

    static void* ThunkAddress() { return CodeOf(&ThunkHost::Enter); }

    // The code address of a thunk, a non-virtual member function.
    template <class Host> static void* CodeOf(R (Host::*fn)(A...))
    {
        MfpRep rep;
        std::memcpy(&rep, &fn, sizeof rep);
        return reinterpret_cast<void*>(rep.ptr);
    }

    static void* ChainEntryAddress() { return reinterpret_cast<void*>(&ChainEntry); }

    // The function the thunk stands in front of for `self`, found by its vtable (off the fast path only). A
    // handler may have removed the last hook meanwhile and so given the entry back: then the entry holds it.
    static void* OriginalOf(C* self)
    {
        void* original = FindOriginal(s_state, *reinterpret_cast<void* const*>(self));
        return original != nullptr ? original : ResolveOriginal(self, Self::Slot());
    }

    static C* AsClass(Target* object)
    {
        return static_cast<C*>(const_cast<void*>(static_cast<const void*>(object)));
    }

    // A call on an object that is not the declaration's only hooked one: the table, and the original by the
    // object's vtable. No call before the lookup is done, so an object without hooks, which only looks,
    // saves no register; a vtable other than the first patched one goes to a function of its own.
    __attribute__((noinline)) static R EnterTable(C* self, A... args)
    {
        const void* vtable = *reinterpret_cast<void* const*>(self);
        // Nearly always a declaration is patched into one vtable, or the first one is the one called.
        if (__builtin_expect(s_state.patches[0].vtable != vtable, 0))
            return EnterOtherVtable(self, args...);
        void* original = s_state.patches[0].original;
        Chain* chain = FindChain(s_state, self);
        if (chain == nullptr)
            return CallCode<R, A...>(original, self, std::forward<A>(args)...);
        return Run<false>(chain, original, args...);
    }

    __attribute__((noinline)) static R EnterOtherVtable(C* self, A... args)
    {
        void* original = RouteSlow(s_state, *reinterpret_cast<void* const*>(self));
        Chain* chain = FindChain(s_state, self);
        if (chain == nullptr)
            return CallCode<R, A...>(original, self, std::forward<A>(args)...);
        return Run<false>(chain, original, args...);
    }

    // A call on an object with hooks. The chain's first callee is its one pre-hook's handler, or ChainEntry
    // for any other shape. The frame carries only what a handler may ask for (its result, `this`, a recall)
    // and the arguments, which the original needs after the handler; the handler's answers come back as two
    // bytes tested at once. HOT: the object is the declaration's only hooked one, whose original the
    // declaration keeps; after a handler that changed nothing both are still there to read.
    template <bool HOT> __attribute__((always_inline)) static R Run(Chain* chain, void* original, A... args)
    {
        // What the original is called with, copied out of the frame once the handler is done. The frame's
        // life ends before that call, so the call can be the thunk's last act: a jump.
        void* target;
        void* self;
        SavedArgs saved;
        {
            SoloFrame frame;
            frame.prev = g_top;
            frame.chain = chain;
            frame.Start(PHASE_SOLO);
            if constexpr (!HOT)
                frame.original = original;
            if constexpr (ARGS_IN_FRAME)
                frame.args = SavedArgs(Saved<A>(args)...);
            g_top = &frame;
            BoundHandler handler = chain->solo;
            if constexpr (std::is_void_v<R>)
            {
                CallCode<R, A...>(handler.fn, handler.context, args...);
                if (__builtin_expect(frame.LeavesSoloPath(), 0))
                    return LeaveSolo(frame, Nothing{}, args...);
            }
            else
            {
                R value = CallCode<R, A...>(handler.fn, handler.context, args...);
                if (__builtin_expect(frame.LeavesSoloPath(), 0))
                    return LeaveSolo(frame, static_cast<R&&>(value), args...);
            }
            g_top = frame.prev;
            target = HOT ? s_state.hotOriginal : frame.original;
            self = HOT ? const_cast<void*>(s_state.hotObject) : frame.chain->object;
            saved = frame.args;
        }
        if constexpr (ARGS_IN_FRAME)
        {
            return std::apply([&](const Saved<A>&... saved)
                              { return CallCode<R, A...>(target, self, saved.Get()...); },
                              saved);
        }
        else
        {
            return CallCode<R, A...>(target, self, std::forward<A>(args)...);
        }
    }

    struct Nothing
    {
    };
    // What the one handler returned, carried to FinishSolo (nothing for a void function).
    using HandlerValue = std::conditional_t<std::is_void_v<R>, Nothing, R>;

    __attribute__((always_inline)) static R LeaveSolo(SoloFrame& frame, HandlerValue value, A&... args)
    {
        if constexpr (ARGS_IN_FRAME)
        {
            return std::apply([&](const Saved<A>&... saved)
                              { return FinishSolo(static_cast<HandlerValue>(value), saved.Get()...); },
                              frame.args);
        }
        else
        {
            return FinishSolo(static_cast<HandlerValue>(value), args...);
        }
    }

    // The one-handler call whose handler asked for something, or whose chain changed. Its frame is still
    // the top one: every call the handler made has popped its own. Taking it from there spares the fast path
    // a register to hold its address across the handler.
    __attribute__((noinline)) static R FinishSolo(HandlerValue value, A... args)
    {
        SoloFrame& frame = *static_cast<SoloFrame*>(g_top);
        Chain* chain = frame.chain;
        C* self = static_cast<C*>(chain->object);
        if (frame.phase == PHASE_DONE || frame.recalled)
        {
            // ChainEntry ran the whole call on the general path and returned its result as the handler's
            // value; or the handler recalled, which ran the rest of the call and left its result in the
            // frame, unless the handler overrode it with a value of its own.
            g_top = frame.prev;
            EndCall(s_state, *chain);
            if constexpr (!std::is_void_v<R>)
            {
                if (frame.phase == PHASE_DONE || frame.keepsValue)
                {
                    if (frame.hasOverride)
                        frame.overrideBox.Destroy(true);
                    return static_cast<R&&>(value);
                }
                return frame.TakeOverride();
            }
            else
            {
                return;
            }
        }
        if (!frame.detour)
        {
            // A value kept and the chain as it was: a supersede ends here, an override runs the original
            // first. A hook the original adds runs from the next call, as after any original this path jumps
            // to.
            g_top = frame.prev;
            if (frame.result < MRES_SUPERCEDE)
                CallCode<R, A...>(OriginalOf(self), self, args...);
            if constexpr (!std::is_void_v<R>)
                return static_cast<R&&>(value);
            else
                return;
        }
        // The handler added or removed hooks on its own object: finish as the general path would, with the
        // post-hooks there are now and the compaction the removal waits for.
        void* original = OriginalOf(self);
        TypedFrame<R> full;
        full.prev = frame.prev;
        full.chain = chain;
        full.Start(PRE);
        full.result = frame.result;
        full.status = frame.result;
        full.original = original;
        full.index = 0;
        full.preLimit = 1;
        if constexpr (!std::is_void_v<R>)
        {
            if (frame.keepsValue)
                full.PutOverride(static_cast<R&&>(value));
        }
        g_top = &full;
        RunOriginal(full, original, self, args...);
        RunPostPhase(full, args...);
        g_top = full.prev;
        EndCall(s_state, *chain);
        return Result(full);
    }

    // Called by the thunk in place of a handler when the chain has any other shape than one pre-hook: runs
    // the whole call on the general path and tells the thunk, through its frame, to return this result.
    static R ChainEntry(void* context, A... args)
    {
        Chain* chain = static_cast<Chain*>(context);
        Frame* solo = g_top;
        C* self = static_cast<C*>(chain->object);
        void* original = OriginalOf(self);
        solo->phase = PHASE_DONE;
        solo->detour = true;
        return Dispatch(chain, original, self, 0, chain->hooks[PRE].size(), args...);
    }

    // Runs one handler of the general path; keeps its value if it overrides or supersedes.
    __attribute__((always_inline)) static void CallHandler(TypedFrame<R>& frame, const BoundHandler& handler,
                                                           A&... args)
    {
        frame.result = MRES_IGNORED;
        frame.keepsValue = false;
        if constexpr (std::is_void_v<R>)
        {
            CallCode<R, A...>(handler.fn, handler.context, args...);
        }
        else
        {
            R value = CallCode<R, A...>(handler.fn, handler.context, args...);
            if (frame.keepsValue)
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

    // The general path: pre-hooks from `first`, the original unless superseded, then the post-hooks.
    __attribute__((noinline)) static R Dispatch(Chain* chain, void* original, C* self, std::size_t first,
                                                std::size_t preLimit, A&... args)
    {
        TypedFrame<R> frame;
        frame.prev = g_top;
        frame.chain = chain;
        frame.Start(PRE);
        frame.original = original;
        frame.index = static_cast<std::uint32_t>(first);
        frame.preLimit = static_cast<std::uint32_t>(preLimit);
        g_top = &frame;
        RunPhase(frame, PRE, first, preLimit, args...);
        if (__builtin_expect(!frame.recalled, 1))
            RunOriginal(frame, original, self, args...);
        RunPostPhase(frame, args...);
        g_top = frame.prev;
        EndCall(s_state, *chain);
        return Result(frame);
    }

    static inline DeclState s_state{};
};

// A declaration whose hooks are filters (see DeclareFilter): FILTER and PREPARE, member functions of some
// owner class, are compiled into the thunk.
template <class Self, auto FILTER, auto PREPARE, class C, class R, class... A>
class FilterDeclaration : public Declaration<Self, C, R, A...>
{
    using Base = Declaration<Self, C, R, A...>;
    template <class Fn> struct OwnerOf;
    template <class O, class... P> struct OwnerOf<bool (O::*)(P...)>
    {
        using Type = O;
    };

public:
    using Target = typename Base::Target;
    using Owner = typename OwnerOf<decltype(FILTER)>::Type;
    static_assert(std::is_same_v<decltype(FILTER), bool (Owner::*)(A&...)>,
                  "a filter takes the hooked function's arguments by reference and returns bool");
    static_assert(std::is_same_v<decltype(PREPARE), void (Owner::*)()>,
                  "a filter's preparation is a member of its owner without arguments");
    static_assert(std::is_void_v<R> || std::is_default_constructible_v<R>,
                  "a filter's declaration returns void or a default-constructible value");

    // Adds the filter on `object`, run on `owner`; returns its id, or 0 (with GetLastError) as Declare's Add.
    static HookId Add(Target* object, Owner* owner)
    {
        if (owner == nullptr)
        {
            SetError("hook: null owner");
            return 0;
        }
        return Base::AddBound(object, PRE, BoundHandler{reinterpret_cast<void*>(&AsHandler), owner},
                              Base::CodeOf(&ThunkHost::Enter));
    }

private:
    // The filter as an ordinary pre-hook handler, for every call the thunk does not finish itself: prepared
    // if it asks for that, it passes the arguments as it left them on to the hooks after it and the
    // original.
    static R AsHandler(void* context, A... args)
    {
        Owner* owner = static_cast<Owner*>(context);
        if (!(owner->*FILTER)(args...))
        {
            (owner->*PREPARE)();
            (owner->*FILTER)(args...);
        }
        return Base::Recall(args...);
    }

    struct ThunkHost
    {
        // The declaration's only hooked object whose one hook is the filter: the filter runs inline with no
        // frame, and the original follows as the thunk's last act, with the arguments as the filter left
        // them. Whatever the filter did to the hooks, the original is still the declaration's shortcut while
        // the object is still its only hooked one, and found by the vtable otherwise.
        R Enter(A... args)
        {
            C* self = reinterpret_cast<C*>(this);
            DeclState& state = Base::s_state;
            if (__builtin_expect(self != state.soloObject, 0))
                return Base::EnterTable(self, std::forward<A>(args)...);
            if (__builtin_expect(!(static_cast<Owner*>(state.soloContext)->*FILTER)(args...), 0))
                return PrepareAndEnter(self, std::forward<A>(args)...);
            if (__builtin_expect(self == state.hotObject, 1))
                return CallCode<R, A...>(state.hotOriginal, self, std::forward<A>(args)...);
            return CallOriginalOf(self, std::forward<A>(args)...);
        }
    };

    // The inline filter could not decide and changed nothing: prepared, the call starts again on the general
    // path.
    __attribute__((noinline, cold)) static R PrepareAndEnter(C* self, A... args)
    {
        if (self == Base::s_state.soloObject)
            (static_cast<Owner*>(Base::s_state.soloContext)->*PREPARE)();
        return Base::EnterTable(self, std::forward<A>(args)...);
    }

    // Out of line, so that every way out of the thunk is a jump and its fast path saves no register.
    __attribute__((noinline)) static R CallOriginalOf(C* self, A... args)
    {
        return CallCode<R, A...>(Base::OriginalOf(self), self, std::forward<A>(args)...);
    }
};

template <auto MFP, class Fn> struct TypedBase;

template <auto MFP, class C, class R, class... A> struct TypedBase<MFP, R (C::*)(A...)>
{
    template <class Self> using Type = Declaration<Self, C, R, A...>;
    template <class Self, auto FILTER, auto PREPARE>
    using Filter = FilterDeclaration<Self, FILTER, PREPARE, C, R, A...>;
};

// The vtable index of a virtual member function, or -1 for a pointer to a non-virtual one.
template <auto MFP> int VirtualSlotOf()
{
    MfpRep rep;
    auto fn = MFP;
    static_assert(sizeof fn == sizeof rep, "unexpected member-function pointer layout");
    std::memcpy(&rep, &fn, sizeof rep);
    if ((rep.ptr & 1u) == 0 || rep.adj != 0)
        return -1;
    return static_cast<int>((rep.ptr - 1) / sizeof(void*));
}

} // namespace detail

// A hook declaration for a virtual member function, deduced from its pointer: Declare<&Class::Function>.
// A pointer to a non-virtual function is refused when a hook is added.
template <auto MFP> struct Declare : detail::TypedBase<MFP, decltype(MFP)>::template Type<Declare<MFP>>
{
    static int Slot() { return detail::VirtualSlotOf<MFP>(); }
};

// A declaration for a virtual member function whose hooks are filters, for the hottest calls. FILTER,
// `bool Owner::Filter(A&... args)`, looks at the arguments of each call on the object before the original
// and may rewrite them; it returns true once it has decided, or false, having changed nothing, when it cannot
// decide before PREPARE, `void Owner::Prepare()`, has run (to refresh what it decides from, say); after that
// its answer stands. While the filter is the only hook of the declaration's only hooked object it runs
// inline in the thunk, with no frame, and the original follows as the thunk's last act with the arguments
// the filter left; PREPARE and every other shape run out of line. So a filter pays off when it is small and
// calls nothing on its way to a decision. hook::SetResult, GetThis and Recall are not for a filter (with no
// frame of its own they would address the call around it). It may add and remove hooks, its own included.
// Hooks are added with Handle::Add(object, owner).
template <auto MFP, auto FILTER, auto PREPARE>
struct DeclareFilter
    : detail::TypedBase<MFP, decltype(MFP)>::template Filter<DeclareFilter<MFP, FILTER, PREPARE>, FILTER,
                                                             PREPARE>
{
    static int Slot() { return detail::VirtualSlotOf<MFP>(); }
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
        return !HoldsOne() && Keep(object, Decl::Add(object, phase, owner, handler));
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

    // Adds a filter of a DeclareFilter declaration on `object`, run on `owner`; false as the other Add.
    template <class O> bool Add(Target* object, O* owner)
    {
        return !HoldsOne() && Keep(object, Decl::Add(object, owner));
    }

    bool IsAdded() const { return m_id != 0; }

    // The object the hook is on, or null.
    Target* GetObject() const { return m_object; }

private:
    bool HoldsOne() const
    {
        if (m_id == 0)
            return false;
        detail::SetError("hook: this handle already holds a hook");
        return true;
    }

    bool Keep(Target* object, HookId id)
    {
        if (id == 0)
            return false;
        m_object = object;
        m_id = id;
        return true;
    }

    Target* m_object = nullptr;
    HookId m_id = 0;
};

} // namespace hook

#pragma GCC visibility pop
