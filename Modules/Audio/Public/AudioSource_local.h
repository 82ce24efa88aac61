#pragma once

// What the audio source's source files share (used only inside the audio module): the
// log source and level of its messages, the kit call check, and the helpers of more
// than one of its parts.

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/PPtr.h"

namespace AudioSourceLocal
{
constexpr const char* kAudioSourceSource = "Modules/Audio/Public/AudioSource";
constexpr int32_t kSourceLogWarning = 0x200;

inline AudioManager* EnabledAudioManager()
{
    AudioManager* manager = GetAudioManagerIfExists();
    return manager != nullptr && !manager->IsAudioDisabled() ? manager : nullptr;
}

inline void SetSingleKey(AnimationCurve& curve, float value)
{
    Keyframe key(0.0f, value);
    curve.Assign(&key, &key + 1);
}

inline void DestroyOneShot(AudioSource::OneShot* shot)
{
    shot->node.Unlink();
    shot->channel.Release();
    shot->~OneShot();
    FreeWithLabel(shot, kMemAudio);
}

inline AudioMixerGroup* ResolveMixerGroup(int32_t instanceID)
{
    Object* object = instanceID != 0 ? PPtr<Object>(instanceID).Get() : nullptr;
    return object != nullptr && object->IsDerivedFrom(&AudioMixerGroup::s_TypeRecord) ? static_cast<AudioMixerGroup*>(object) : nullptr;
}
} // namespace AudioSourceLocal

// Reports a failed kit call with the call's text and line; the result is not changed.
#define QUARN_SOURCE_CALL(call) ReportKitError(AudioSourceLocal::kAudioSourceSource, __LINE__, #call, (call))
