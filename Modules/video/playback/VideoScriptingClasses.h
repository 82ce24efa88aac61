#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

class VideoPlayer;
struct VideoPlayerEvent;

// The video module's managed class and the static methods through which a player's
// events reach its script handlers; looked up once per scripting domain (a missing
// one is logged and stays null). Main thread.
struct VideoScriptingClasses
{
    ManagedClassPtr videoClipPlayable = nullptr;
    ManagedMethodPtr invokeClockResyncOccurred = nullptr;
    ManagedMethodPtr invokeErrorReceived = nullptr;
    ManagedMethodPtr invokeFrameDropped = nullptr;
    ManagedMethodPtr invokeFrameReady = nullptr;
    ManagedMethodPtr invokeLoopPointReached = nullptr;
    ManagedMethodPtr invokePrepareCompleted = nullptr;
    ManagedMethodPtr invokeSeekCompleted = nullptr;
    ManagedMethodPtr invokeStarted = nullptr;
};

// The table, built on first use while a scripting domain exists; null without one.
VideoScriptingClasses* GetVideoScriptingClasses();
void ReleaseVideoScriptingClasses();
// Fills the table anew from the named assembly while a scripting domain exists, as the
// first use in a domain does from "QuarnEngine.VideoModule.dll"; what the assembly
// lacks is logged and stays null.
void FillVideoScriptingClasses(const char* assembly);

// Each calls its static method with the managed player (and its argument). With an
// exception place the exception is handed back unlogged (null when the method is
// missing and nothing was called); without, it is logged.
void InvokeVideoClockResyncOccurred(ManagedObjectPtr player, double seconds, ManagedObjectPtr* exception = nullptr);
void InvokeVideoErrorReceived(ManagedObjectPtr player, const char* message, ManagedObjectPtr* exception = nullptr);
void InvokeVideoFrameDropped(ManagedObjectPtr player, ManagedObjectPtr* exception = nullptr);
void InvokeVideoFrameReady(ManagedObjectPtr player, int64_t frame, ManagedObjectPtr* exception = nullptr);
void InvokeVideoLoopPointReached(ManagedObjectPtr player, ManagedObjectPtr* exception = nullptr);
void InvokeVideoPrepareCompleted(ManagedObjectPtr player, ManagedObjectPtr* exception = nullptr);
void InvokeVideoSeekCompleted(ManagedObjectPtr player, ManagedObjectPtr* exception = nullptr);
void InvokeVideoStarted(ManagedObjectPtr player, ManagedObjectPtr* exception = nullptr);

// The players' event handler of a game with scripts: each event goes to the player's
// managed object (none: dropped); an exception in one handler does not stop the next.
void DispatchVideoPlayerEventToScripts(VideoPlayer& player, const VideoPlayerEvent& event);
