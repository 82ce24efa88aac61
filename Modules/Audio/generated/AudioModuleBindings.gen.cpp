// The audio module's registration of its script calls, and what its binding files
// share.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Runtime/math/AnimationCurve.h"

// Registers the audio module's script calls by running one registration function per binding
// group, and gives the binding files a shared way to hand a native curve to script as a managed
// AnimationCurve with its own copy.
ManagedObjectPtr audio_binding::NewManagedCurve(const AnimationCurve& curve)
{
    ManagedClassPtr curveClass = scripting::FindClassInAssembly("QuarnEngine.CoreModule.dll", "QuarnEngine", "AnimationCurve");
    if (curveClass == nullptr)
        return nullptr;
    // The managed object's finaliser frees the copy.
    ManagedObjectPtr managed = scripting::CreateObject(curveClass);
    // The copy is allocated after the object exists, so a failed creation returns null without
    // leaking a curve that nothing owns.
    if (managed != nullptr)
        scripting::SetWrapperNativePointer(managed, new AnimationCurve(curve));
    return managed;
}

void RegisterAudioModuleInternalCalls()
{
    RegisterBindings_AudioSettings();
    RegisterBindings_AudioSource();
    RegisterBindings_AudioClip();
    RegisterBindings_AudioListener();
    RegisterBindings_AudioFilters();
    RegisterBindings_AudioReverbZone();
    RegisterBindings_Microphone();
    RegisterBindings_AudioMixer();
    RegisterBindings_MovieTexture();
    RegisterBindings_WebCamTexture();
    RegisterBindings_AudioPlayableOutput();
    RegisterBindings_AudioClipPlayable();
    RegisterBindings_AudioMixerPlayable();
    RegisterBindings_AudioPlayableGraphExtensions();
    RegisterBindings_AudioRenderer();
}
