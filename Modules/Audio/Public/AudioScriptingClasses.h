#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

class AudioClip;
class AudioSource;

// The managed classes and methods of "QuarnEngine.AudioModule.dll" that the audio
// module calls back into. Built on first use on the main thread, freed when the
// scripting domain unloads and built again after a reload; an entry that cannot be
// found stays null.
struct AudioModuleScriptingClasses
{
    ManagedClassPtr audioClipPlayable;
    ManagedClassPtr audioMixerPlayable;
    ManagedClassPtr audioPlayableOutput;
    ManagedMethodPtr invokePCMReaderCallback_Internal;
    ManagedMethodPtr invokePCMSetPositionCallback_Internal;
    ManagedMethodPtr invokeOnAudioConfigurationChanged;
    ManagedMethodPtr invokeOnAudioManagerUpdate;
    ManagedMethodPtr invokeOnAudioSourcePlay;
    ManagedClassPtr webCamDevice;
};

// Null only when the table cannot be allocated. Main thread; other threads may read
// a table published here.
AudioModuleScriptingClasses* GetAudioModuleScriptingClasses();
// The published table or null, for the kit's threads (no build).
const AudioModuleScriptingClasses* GetAudioModuleScriptingClassesIfBuilt();

// The managed callbacks. With an exception slot the exception is returned there and
// not logged; without one the call layer logs it. Without a running scripting domain
// they do nothing; the two PCM callbacks, which the kit's threads make, use only a
// table already built on the main thread.
void InvokePCMReaderCallback(AudioClip& clip, ManagedArrayPtr data, ManagedObjectPtr* exception = nullptr);
void InvokePCMSetPositionCallback(AudioClip& clip, int32_t position, ManagedObjectPtr* exception = nullptr);
void InvokeOnAudioConfigurationChanged(bool deviceWasChanged, ManagedObjectPtr* exception = nullptr);
void InvokeOnAudioManagerUpdate(ManagedObjectPtr* exception = nullptr);
void InvokeOnAudioSourcePlay(AudioSource& source, ManagedObjectPtr* exception = nullptr);
