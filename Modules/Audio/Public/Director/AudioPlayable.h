#pragma once

// The base of the audio nodes of a playable graph (playable kind 1). Each is bound to
// one kit channel group: an "AudioPlayable Group" of its own, or the group of its
// nearest audio ancestor. The walks (AudioPlayableTraversal.h) build, refresh and weight
// the tree of these groups; the concrete playables put their own kit objects into the
// group through the six hooks added here.

#include "Modules/director/Playable.h"

#include <cstdint>

class AudioSource;

namespace FMOD
{
    class ChannelGroup;
    class System;
}

// The user data of every channel group the audio playables use.
enum AudioPlayableGroupRefresh : uintptr_t
{
    CHANNELGROUP_REFRESH_CLEARED = 0,
    // The group was created, shared anew or re-assigned: every playable using it attaches again.
    CHANNELGROUP_REFRESH_REQUIRED = 1,
};

// Sets the mix of the connection from the group's head unit to its first output: the
// volume with which the group feeds its parent. Each failing kit call is logged and
// the next is made anyway.
void SetChannelGroupOutputMix(FMOD::ChannelGroup* group, float mix);

class AudioPlayable : public Playable
{
public:
    AudioPlayable();
    // Frees nothing of the kit: Cleanup does.
    ~AudioPlayable() override;

    bool IsNativeOnly() const override { return true; }
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    // Releases an owned group (while the audio manager exists), clears the fields,
    // then the base clean-up.
    void Cleanup() override;
    // The base disconnect, then the release walk over this playable's subtree; a shared
    // group is silenced meanwhile and given back its sound after.
    bool DisconnectOutput(int32_t port) override;

    // The hooks, called only by the walks.
    virtual void AttachToChannelGroup(FMOD::System*) {}
    virtual void UpdateAudio(FMOD::System*, AudioSource*, bool, uint64_t, uint32_t) {}
    virtual void ResolveDSPConnection(FMOD::System*) {}
    virtual void ResetDSPConnection(FMOD::System*) {}
    virtual void DetachFromChannelGroup(FMOD::System*) {}
    virtual void ApplyInputWeight(float weight) = 0;

    void MuteChannelGroupOutput();
    // Marks the current group CHANNELGROUP_REFRESH_REQUIRED.
    void RequestChannelGroupRefresh();

    FMOD::ChannelGroup* m_ChannelGroup = nullptr;
    bool m_OwnsChannelGroup = false;
    bool m_MixesInputs = false;
};
