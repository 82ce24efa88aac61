#pragma once

// Registers the script calls of QuarnEngine.Video.VideoPlayer with the scripting
// runtime (the video module's bindings stage) and hands the players' events to scripts.
void RegisterVideoPlayerBindings();
// Registers the script calls of QuarnEngine.Video.VideoClip (its description).
void RegisterVideoClipBindings();
// Registers the eleven script calls of QuarnEngine.Experimental.Video.VideoClipPlayable.
void RegisterVideoClipPlayableBindings();
