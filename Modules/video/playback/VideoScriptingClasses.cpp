/*
 * Carries a video player's events into managed code through one shared table of looked-up method
 * pointers. The table is built when first asked for with a scripting domain present, and its build
 * and release functions are registered as domain callbacks. The dispatcher finds the player's
 * managed object and picks an invoker by event kind; the invoker prepares a call with the player
 * as first argument, adds its value and runs it. A missing table or method makes an invoker do
 * nothing.
 */
#include "Modules/video/playback/VideoScriptingClasses.h"

#include "Modules/video/playback/VideoPlayer.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"

#include <new>

namespace
{
constexpr char kVideoAssembly[] = "QuarnEngine.VideoModule.dll";
constexpr char kVideoNamespace[] = "QuarnEngine.Video";

// Owned here: set by FillVideoScriptingClasses, and freed and nulled by
// ReleaseVideoScriptingClasses. A pointer taken from GetVideoScriptingClasses must not be kept
// across either call.
VideoScriptingClasses* s_Classes = nullptr;

// Takes no arguments so that it can be registered as a domain callback, which fixes the assembly
// to the default one.
void BuildVideoScriptingClasses()
{
    FillVideoScriptingClasses(kVideoAssembly);
}

// The call of one method with the player first; false when there is nothing to call,
// and then no exception is handed back either.
bool PrepareCall(
    ManagedMethodCall& call, ManagedMethodPtr VideoScriptingClasses::*method, ManagedObjectPtr player, ManagedObjectPtr* exception)
{
    // Going through the getter means an event can itself cause the table to be built.
    VideoScriptingClasses* classes = GetVideoScriptingClasses();
    if (classes == nullptr || classes->*method == nullptr)
    {
        if (exception != nullptr)
            *exception = nullptr;
        return false;
    }
    // Arguments are added in the order of the managed method's parameters, so the player goes in
    // before a caller adds its own value.
    call.ConstructForMethod(classes->*method);
    call.AddObject(player);
    return true;
}

// The exception place decides who deals with a failure: given one, logging is turned off and the
// caller gets the exception; without one, it is logged and the local that receives it is dropped.
void InvokeCall(ManagedMethodCall& call, ManagedObjectPtr* exception)
{
    ManagedObjectPtr local = nullptr;
    call.SetLogExceptions(exception == nullptr);
    call.InvokeVoid(exception != nullptr ? exception : &local);
}

// Serves the events that carry nothing but the player.
void InvokeWithPlayerOnly(ManagedMethodPtr VideoScriptingClasses::*method, ManagedObjectPtr player, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    if (PrepareCall(call, method, player, exception))
        InvokeCall(call, exception);
}
} // namespace

void FillVideoScriptingClasses(const char* assembly)
{
    // Frees an earlier table first, so filling again, for instance from another assembly, does not
    // leak it.
    ReleaseVideoScriptingClasses();
    // The memory comes from the labelled allocator and the object is built in place, so it has to
    // be destroyed by hand and freed under the same label, as ReleaseVideoScriptingClasses does.
    void* memory = MallocWithLabel(sizeof(VideoScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    VideoScriptingClasses* classes = new (memory) VideoScriptingClasses();
    s_Classes = classes;
    // Each name is looked up on its own, so one missing method leaves just its own entry null and
    // the other events still work.
    const auto findPlayerMethod = [assembly](const char* name) {
        return scripting::FindMethodByNamesOrLogError(assembly, kVideoNamespace, "VideoPlayer", name);
    };
    // This class lives in a different namespace from the player, so it cannot share the lookup
    // above.
    classes->videoClipPlayable = scripting::FindClassOrLogError(assembly, "QuarnEngine.Experimental.Video", "VideoClipPlayable");
    classes->invokeClockResyncOccurred = findPlayerMethod("InvokeClockResyncOccurredCallback_Internal");
    classes->invokeErrorReceived = findPlayerMethod("InvokeErrorReceivedCallback_Internal");
    classes->invokeFrameDropped = findPlayerMethod("InvokeFrameDroppedCallback_Internal");
    classes->invokeFrameReady = findPlayerMethod("InvokeFrameReadyCallback_Internal");
    classes->invokeLoopPointReached = findPlayerMethod("InvokeLoopPointReachedCallback_Internal");
    classes->invokePrepareCompleted = findPlayerMethod("InvokePrepareCompletedCallback_Internal");
    classes->invokeSeekCompleted = findPlayerMethod("InvokeSeekCompletedCallback_Internal");
    classes->invokeStarted = findPlayerMethod("InvokeStartedCallback_Internal");
}

VideoScriptingClasses* GetVideoScriptingClasses()
{
    // Before the scripting runtime is loaded its entry points are not even resolved.
    const bool runtimeUp = GetMonoManagerPtr() != nullptr && mono_domain_get != nullptr && scripting::HasCurrentDomain();
    // The runtime checks hold back only the build: an existing table is returned whatever they
    // say, and a call made too early returns null and leaves a later one free to try again.
    if (s_Classes == nullptr && runtimeUp)
    {
        BuildVideoScriptingClasses();
        scripting::RegisterDomainCallbacks(BuildVideoScriptingClasses, ReleaseVideoScriptingClasses);
    }
    return s_Classes;
}

void ReleaseVideoScriptingClasses()
{
    // Makes a release without a table harmless, as happens on the first fill.
    if (s_Classes == nullptr)
        return;
    s_Classes->~VideoScriptingClasses();
    FreeWithLabel(s_Classes, kMemScriptManager);
    s_Classes = nullptr;
}

void InvokeVideoClockResyncOccurred(ManagedObjectPtr player, double seconds, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    if (!PrepareCall(call, &VideoScriptingClasses::invokeClockResyncOccurred, player, exception))
        return;
    call.AddDouble(seconds);
    InvokeCall(call, exception);
}

void InvokeVideoErrorReceived(ManagedObjectPtr player, const char* message, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    if (!PrepareCall(call, &VideoScriptingClasses::invokeErrorReceived, player, exception))
        return;
    // A null message reaches the script as an empty string.
    call.AddString(message != nullptr ? message : "");
    InvokeCall(call, exception);
}

void InvokeVideoFrameDropped(ManagedObjectPtr player, ManagedObjectPtr* exception)
{
    InvokeWithPlayerOnly(&VideoScriptingClasses::invokeFrameDropped, player, exception);
}

void InvokeVideoFrameReady(ManagedObjectPtr player, int64_t frame, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    if (!PrepareCall(call, &VideoScriptingClasses::invokeFrameReady, player, exception))
        return;
    call.AddInt64(frame);
    InvokeCall(call, exception);
}

void InvokeVideoLoopPointReached(ManagedObjectPtr player, ManagedObjectPtr* exception)
{
    InvokeWithPlayerOnly(&VideoScriptingClasses::invokeLoopPointReached, player, exception);
}

void InvokeVideoPrepareCompleted(ManagedObjectPtr player, ManagedObjectPtr* exception)
{
    InvokeWithPlayerOnly(&VideoScriptingClasses::invokePrepareCompleted, player, exception);
}

void InvokeVideoSeekCompleted(ManagedObjectPtr player, ManagedObjectPtr* exception)
{
    InvokeWithPlayerOnly(&VideoScriptingClasses::invokeSeekCompleted, player, exception);
}

void InvokeVideoStarted(ManagedObjectPtr player, ManagedObjectPtr* exception)
{
    InvokeWithPlayerOnly(&VideoScriptingClasses::invokeStarted, player, exception);
}

// Has the signature of VideoPlayer::EventHandler, so it can be installed with SetEventHandler.
void DispatchVideoPlayerEventToScripts(VideoPlayer& player, const VideoPlayerEvent& event)
{
    // Checked before the wrapper is looked up, so without a scripting domain or table the event is
    // dropped early.
    if (GetVideoScriptingClasses() == nullptr)
        return;
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(&player);
    if (wrapper == nullptr)
        return;
    // Only three kinds carry data: a ready frame its number, a clock resync its time and an error
    // its text. No exception place is passed, so whatever a handler throws is logged and control
    // returns here.
    switch (event.kind)
    {
    case VideoPlayerEvent::kPrepareCompleted:
        InvokeVideoPrepareCompleted(wrapper);
        break;
    case VideoPlayerEvent::kStarted:
        InvokeVideoStarted(wrapper);
        break;
    case VideoPlayerEvent::kLoopPointReached:
        InvokeVideoLoopPointReached(wrapper);
        break;
    case VideoPlayerEvent::kSeekCompleted:
        InvokeVideoSeekCompleted(wrapper);
        break;
    case VideoPlayerEvent::kFrameReady:
        InvokeVideoFrameReady(wrapper, event.frame);
        break;
    case VideoPlayerEvent::kClockResyncOccurred:
        InvokeVideoClockResyncOccurred(wrapper, event.time);
        break;
    case VideoPlayerEvent::kErrorReceived:
        // The text belongs to the event, which outlives this call.
        InvokeVideoErrorReceived(wrapper, event.message.c_str());
        break;
    }
}
