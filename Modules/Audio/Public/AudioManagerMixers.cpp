// The audio manager's mixers: the ones loaded, their updates and the routing of
// one mixer's output into another's group.

#include "Modules/Audio/Public/AudioManager.h"

#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"

#include <algorithm>
#include <cstdint>

// Keeps the woken mixers in m_Mixers and passes frame time, routing changes and unloading on to
// them. The links between mixers are not stored here: MixerOfGroup resolves an output group's
// instance ID to its mixer on each call, and the routing and unload methods compare the answer
// with the mixer in question to find what feeds it.
void AudioManager::AddMixer(AudioMixer& mixer)
{
    // The latest woken first; a mixer woken again moves there.
    m_Mixers.PushFront(mixer.m_ListNode);
}

void AudioManager::UpdateMixers(float scaledDeltaTime, float unscaledDeltaTime)
{
    // Mode 0 follows the time scale, any other mode ignores it: at half speed a 0.02 s frame
    // passes 0.01 to the first and 0.02 to the others.
    m_Mixers.ForEach([&](AudioMixer* mixer) { mixer->Update(mixer->m_UpdateMode == 0 ? scaledDeltaTime : unscaledDeltaTime); });
}

void AudioManager::ReleaseMixerRuntimes()
{
    dynamic_array<Object*> mixers(kMemTempAlloc);
    // Searches by type instead of walking m_Mixers, which would miss mixers that are not linked
    // in.
    FindObjectsOfType(&AudioMixer::s_TypeRecord, mixers);
    for (Object* mixer : mixers)
        static_cast<AudioMixer*>(mixer)->ReleaseRuntime();
}

void AudioManager::RemoveMixer(AudioMixer& mixer)
{
    mixer.m_ListNode.Unlink();
}

namespace
{
    // The mixer whose group the reference names, or null.
    AudioMixer* MixerOfGroup(int32_t groupInstanceID)
    {
        if (groupInstanceID == 0)
            return nullptr;
        Object* group = PPtr<Object>(groupInstanceID).Get();
        // The ID may resolve to nothing or to another type of object, so the type is checked
        // before the cast.
        return group != nullptr && group->IsDerivedFrom(&AudioMixerGroup::s_TypeRecord) ? static_cast<AudioMixerGroup*>(group)->GetAudioMixer() : nullptr;
    }
}

void AudioManager::RefreshMixerRouting(AudioMixer* mixer)
{
    // Null: everything routes again.
    m_Sources.ForEach([&](AudioSource* source) {
        if (mixer == nullptr || MixerOfGroup(source->GetOutputAudioMixerGroup()) == mixer)
            source->RefreshOutputRouting();
    });
    m_Mixers.ForEach([&](AudioMixer* feeder) {
        // A mixer does not count as its own feeder here, even if its output names one of its own
        // groups.
        if (mixer == nullptr || (feeder != mixer && MixerOfGroup(feeder->GetOutputGroup()) == mixer))
            feeder->ApplyOutputRouting();
    });
}

void AudioManager::RefreshAllMixers()
{
    // Runtimes first, so that the sources find their mixer groups' channel groups.
    m_Mixers.ForEach([](AudioMixer* mixer) { mixer->EnsureRuntime(); });
    m_Sources.ForEach([](AudioSource* source) { source->RefreshOutputRouting(); });
    m_Mixers.ForEach([](AudioMixer* mixer) { mixer->ApplyOutputRouting(); });
}

void AudioManager::RerouteMixersOutputtingTo(const AudioMixer& mixer)
{
    const int32_t target = mixer.GetInstanceID();
    m_Mixers.ForEach([&](AudioMixer* feeder) {
        const AudioMixer* output = MixerOfGroup(feeder->GetOutputGroup());
        if (output != nullptr && output->GetInstanceID() == target)
            feeder->ApplyOutputRouting();
    });
}

void AudioManager::UnloadMixersRoutedInto(AudioMixer& mixer)
{
    // Serves as both work queue and visited set. With B routed into A and C into B, it grows from
    // A to A, B to A, B, C. The mixer passed in is only the starting point and is not unloaded
    // here.
    std::vector<AudioMixer*> unloaded{&mixer};
    for (size_t next = 0; next < unloaded.size(); ++next)
    {
        // Copied out before the walk, because push_back below may move the vector's storage.
        AudioMixer* target = unloaded[next];
        m_Mixers.ForEach([&](AudioMixer* feeder) {
            if (MixerOfGroup(feeder->GetOutputGroup()) != target ||
                std::find(unloaded.begin(), unloaded.end(), feeder) != unloaded.end())
                return;
            // Recorded as visited before its unload, so a loop leading back to it ends there.
            unloaded.push_back(feeder);
            feeder->UnloadWithoutFeeders();
        });
    }
}
