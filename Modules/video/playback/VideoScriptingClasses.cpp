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

VideoScriptingClasses* s_Classes = nullptr;

ManagedMethodPtr FindPlayerMethod(const char* name)
{
    return scripting::FindMethodByNamesOrLogError(kVideoAssembly, kVideoNamespace, "VideoPlayer", name);
}

void BuildVideoScriptingClasses()
{
    ReleaseVideoScriptingClasses();
    void* memory = MallocWithLabel(sizeof(VideoScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    VideoScriptingClasses* classes = new (memory) VideoScriptingClasses();
    s_Classes = classes;
    // The playable's class comes with its script calls; until then its absence is quiet.
    classes->videoClipPlayable = scripting::FindClass(kVideoAssembly, "QuarnEngine.Experimental.Video", "VideoClipPlayable");
    classes->invokeClockResyncOccurred = FindPlayerMethod("InvokeClockResyncOccurredCallback_Internal");
    classes->invokeErrorReceived = FindPlayerMethod("InvokeErrorReceivedCallback_Internal");
    classes->invokeFrameDropped = FindPlayerMethod("InvokeFrameDroppedCallback_Internal");
    classes->invokeFrameReady = FindPlayerMethod("InvokeFrameReadyCallback_Internal");
    classes->invokeLoopPointReached = FindPlayerMethod("InvokeLoopPointReachedCallback_Internal");
    classes->invokePrepareCompleted = FindPlayerMethod("InvokePrepareCompletedCallback_Internal");
    classes->invokeSeekCompleted = FindPlayerMethod("InvokeSeekCompletedCallback_Internal");
    classes->invokeStarted = FindPlayerMethod("InvokeStartedCallback_Internal");
}

// The call of one method with the player first; false when there is nothing to call.
bool PrepareCall(ManagedMethodCall& call, ManagedMethodPtr VideoScriptingClasses::*method, ManagedObjectPtr player)
{
    VideoScriptingClasses* classes = GetVideoScriptingClasses();
    if (classes == nullptr || classes->*method == nullptr)
        return false;
    call.ConstructForMethod(classes->*method);
    call.AddObject(player);
    return true;
}

void InvokeCall(ManagedMethodCall& call, ManagedObjectPtr* exception)
{
    ManagedObjectPtr local = nullptr;
    call.SetLogExceptions(exception == nullptr);
    call.InvokeVoid(exception != nullptr ? exception : &local);
}

void InvokeWithPlayerOnly(ManagedMethodPtr VideoScriptingClasses::*method, ManagedObjectPtr player, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    if (PrepareCall(call, method, player))
        InvokeCall(call, exception);
}
} // namespace

VideoScriptingClasses* GetVideoScriptingClasses()
{
    // Before the scripting runtime is loaded its entry points are not even resolved.
    const bool runtimeUp = GetMonoManagerPtr() != nullptr && mono_domain_get != nullptr && scripting::HasCurrentDomain();
    if (s_Classes == nullptr && runtimeUp)
    {
        BuildVideoScriptingClasses();
        scripting::RegisterDomainCallbacks(BuildVideoScriptingClasses, ReleaseVideoScriptingClasses);
    }
    return s_Classes;
}

void ReleaseVideoScriptingClasses()
{
    if (s_Classes == nullptr)
        return;
    s_Classes->~VideoScriptingClasses();
    FreeWithLabel(s_Classes, kMemScriptManager);
    s_Classes = nullptr;
}

void InvokeVideoClockResyncOccurred(ManagedObjectPtr player, double seconds, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    if (!PrepareCall(call, &VideoScriptingClasses::invokeClockResyncOccurred, player))
        return;
    call.AddDouble(seconds);
    InvokeCall(call, exception);
}

void InvokeVideoErrorReceived(ManagedObjectPtr player, const char* message, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    if (!PrepareCall(call, &VideoScriptingClasses::invokeErrorReceived, player))
        return;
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
    if (!PrepareCall(call, &VideoScriptingClasses::invokeFrameReady, player))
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

void DispatchVideoPlayerEventToScripts(VideoPlayer& player, const VideoPlayerEvent& event)
{
    if (GetVideoScriptingClasses() == nullptr)
        return;
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(&player);
    if (wrapper == nullptr)
        return;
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
        InvokeVideoErrorReceived(wrapper, event.message.c_str());
        break;
    }
}
