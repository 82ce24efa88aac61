#pragma once

// Runs the effects of native audio plug-ins as units of the audio kit. A description
// keeps a private copy of the plug-in's definition (so the plug-in's records need not
// outlive the call that gave them) and the kit description whose callbacks bridge to
// the plug-in's. Every unit has its own NativeAudioEffectState, handed to each of the
// plug-in's callbacks. Descriptions are counted: each holder and each live unit keeps
// one reference. Main thread, except the process bridge, which runs on the mixer thread.

#include "Modules/Audio/Public/NativeAudioEffect.h"

#include <cstdint>

namespace FMOD
{
    class System;
    class DSP;
}

struct AudioEffectDescription;

// A description allocated (label Audio) and built from a definition
// (AudioEffectDescription::BuildFromDefinition), with no reference taken yet.
AudioEffectDescription* AllocateAudioEffectDescription(const NativeAudioEffectDefinition& definition);
void RetainNativeAudioEffectDescription(AudioEffectDescription* description);
// Drops a reference; the last one frees the description.
void ReleaseNativeAudioEffectDescription(AudioEffectDescription* description);
// The description's private copy of the definition (its parameters are copies too).
const NativeAudioEffectDefinition& GetNativeAudioEffectDefinition(const AudioEffectDescription& description);

// A kit unit of the effect, or null when the kit or the plug-in's create refuses
// (nothing is logged: callers report). A spatializer's unit gets a SpatializerData
// block, whose address goes to *spatializerData when that is given; for other effects
// *spatializerData is left as it is. The unit's state lives until the kit releases it.
FMOD::DSP* CreateNativeAudioEffectDSP(AudioEffectDescription& description, FMOD::System* system, void* effectData,
    float* sideChainBuffer, void* creatorData, void** spatializerData);
