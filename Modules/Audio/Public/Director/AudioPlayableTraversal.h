#pragma once

// The walks over the audio part of a playable graph, from an output downwards: each
// audio playable gets a record carrying its nearest audio ancestor, its weight there,
// the chain weight, whether its signal is mixed with others, and whether everything on
// the path plays. Four pairs of visits make the connect pass, the DSP pass, the frame
// pass and the release walk. Nothing is allocated but the retired-group list.

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AudioPlayable;
class AudioSource;
class Playable;

namespace FMOD
{
    class ChannelGroup;
    class System;
}

struct AudioPlayableTraversalData
{
    AudioSource* targetSource = nullptr;
    FMOD::System* fmodSystem = nullptr;
    Playable* playable = nullptr;
    AudioPlayable* parent = nullptr;
    // -1 walks every input port, 0 or more only that one.
    int32_t port = -1;
    // The product of the input weights from parent down to playable.
    float weight = 1.0f;
    // The product since the nearest playable with more than one input port.
    float chainWeight = 1.0f;
    // Combined with other inputs on the way into parent: it needs a group of its own.
    bool mixed = true;
    // Owners give their group mix 1.0 back in the post-visit.
    bool restoreMix = false;
    bool allPlaying = false;
    uint64_t dspClock = 0;
    uint32_t sampleRate = 0;
    // Groups given up by the connect pass, released by the walk's caller afterwards.
    dynamic_array<FMOD::ChannelGroup*>* retiredGroups = nullptr;
};

struct AudioPlayableVisitor
{
    void (*preVisit)(AudioPlayableTraversalData& data);
    void (*postVisit)(AudioPlayableTraversalData& data);
};

void TraverseAudioPlayables(const AudioPlayableVisitor& visitor, AudioPlayableTraversalData& data);

void ConnectChannelGroupsVisit(AudioPlayableTraversalData& data);
void RefreshChannelGroupVisit(AudioPlayableTraversalData& data);
void ResolveDSPConnectionVisit(AudioPlayableTraversalData& data);
void ApplyWeightsVisit(AudioPlayableTraversalData& data);
void UpdateAudioVisit(AudioPlayableTraversalData& data);
void DetachFromChannelGroupVisit(AudioPlayableTraversalData& data);
void ReleaseChannelGroupVisit(AudioPlayableTraversalData& data);

inline constexpr AudioPlayableVisitor kConnectPassVisitor{ConnectChannelGroupsVisit, RefreshChannelGroupVisit};
inline constexpr AudioPlayableVisitor kDSPPassVisitor{ResolveDSPConnectionVisit, ApplyWeightsVisit};
inline constexpr AudioPlayableVisitor kFramePassVisitor{UpdateAudioVisit, ApplyWeightsVisit};
inline constexpr AudioPlayableVisitor kReleaseWalkVisitor{DetachFromChannelGroupVisit, ReleaseChannelGroupVisit};
