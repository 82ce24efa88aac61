// The native side of QuarnEngine.AudioRenderer: frame-locked capture of the mixed
// output through the audio manager. Buffers are managed float arrays; a length is
// never taken beyond its array.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioManager.h"

#include <algorithm>

using namespace audio_binding;

namespace
{
namespace AudioRendererCalls
{
// Cuts the length to what the array holds and returns the first sample's address. The length is
// changed in place, so callers must pass on the adjusted value: asking for 2048 samples of a
// 1024-element array gives 1024, and -5 gives 0.
float* BufferOf(ManagedArrayPtr buffer, int32_t& length)
{
    length = std::clamp(length, 0, scripting::GetArrayLength(buffer));
    // An empty range gives null, as an array without elements has no element 0 to take the address
    // of.
    return length != 0 ? static_cast<float*>(scripting::GetArrayElementAddress(buffer, 0, sizeof(float))) : nullptr;
}

ManagedBool Internal_AudioRenderer_Start()
{
    AudioManager* manager = GetAudioManagerIfExists();
    return manager != nullptr && manager->StartOutputRecording();
}

ManagedBool Internal_AudioRenderer_Stop()
{
    AudioManager* manager = GetAudioManagerIfExists();
    return manager != nullptr && manager->StopOutputRecording();
}

// A count of 0 can also mean that there is no audio manager.
int32_t Internal_AudioRenderer_GetSampleCountForCaptureFrame()
{
    AudioManager* manager = GetAudioManagerIfExists();
    return manager != nullptr ? manager->GetSampleCountForCaptureFrame() : 0;
}

ManagedBool Internal_AudioRenderer_AddMixerGroupSink(ManagedObjectPtr group, ManagedArrayPtr buffer, int32_t length, ManagedBool flag)
{
    AudioManager* manager = GetAudioManagerIfExists();
    // This has to finish before the call below reads length; nested in its argument list, the
    // order of evaluation would be unspecified and the uncut length could be passed.
    float* samples = BufferOf(buffer, length);
    return manager != nullptr && manager->AddMixerGroupSink(NativeOrNull<Object>(group), samples, length, flag != 0);
}

ManagedBool Internal_AudioRenderer_Render(ManagedArrayPtr buffer, int32_t length)
{
    AudioManager* manager = GetAudioManagerIfExists();
    float* samples = BufferOf(buffer, length);
    // With no manager the answer is false and the buffer is left as it was.
    return manager != nullptr && manager->RenderOutput(samples, length);
}

const CallEntry kAudioRendererCalls[] = {
    {"QuarnEngine.AudioRenderer::Internal_AudioRenderer_Start", Fn(Internal_AudioRenderer_Start)},
    {"QuarnEngine.AudioRenderer::Internal_AudioRenderer_Stop", Fn(Internal_AudioRenderer_Stop)},
    {"QuarnEngine.AudioRenderer::Internal_AudioRenderer_GetSampleCountForCaptureFrame", Fn(Internal_AudioRenderer_GetSampleCountForCaptureFrame)},
    {"QuarnEngine.AudioRenderer::Internal_AudioRenderer_AddMixerGroupSink", Fn(Internal_AudioRenderer_AddMixerGroupSink)},
    {"QuarnEngine.AudioRenderer::Internal_AudioRenderer_Render", Fn(Internal_AudioRenderer_Render)},
};
} // namespace AudioRendererCalls
} // namespace

void RegisterBindings_AudioRenderer()
{
    RegisterTable(AudioRendererCalls::kAudioRendererCalls);
}
