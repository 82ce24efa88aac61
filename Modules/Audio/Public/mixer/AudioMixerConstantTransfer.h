#pragma once

// The stored form of the compiled mixer constant. Every array is a "vector" with its
// own count; arrays that share a count in the runtime's view are written with that
// count and read each into its own, so a stream whose paired counts differ can be
// told apart (HasEqualPairedCounts) instead of sending the runtime past the shorter
// array. Readers allocate each array through the RuntimeAllocator in the back end's
// user pointer.

#include "Modules/Audio/Public/mixer/audiomixerruntime.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"

template<class TransferFunction>
void GroupConstant::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading())
    {
        parentConstantIndex = -1;
        volumeIndex = pitchIndex = 0;
        mute = solo = bypassEffects = 0;
    }
    transfer.Transfer(parentConstantIndex, "parentConstantIndex");
    transfer.Transfer(volumeIndex, "volumeIndex");
    transfer.Transfer(pitchIndex, "pitchIndex");
    bool muted = mute != 0, soloed = solo != 0, bypassed = bypassEffects != 0;
    transfer.Transfer(muted, "mute");
    transfer.Transfer(soloed, "solo");
    transfer.Transfer(bypassed, "bypassEffects");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        mute = uint8_t(muted);
        solo = uint8_t(soloed);
        bypassEffects = uint8_t(bypassed);
    }
}

template<class TransferFunction>
void EffectConstant::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading())
    {
        type = -1;
        groupConstantIndex = sendTargetEffectIndex = wetMixLevelIndex = prevEffectIndex = kMixerNoIndex;
        bypass = 0;
        parameterIndexCount = 0;
        parameterIndices.Set(nullptr);
    }
    transfer.Transfer(type, "type");
    transfer.Transfer(groupConstantIndex, "groupConstantIndex");
    transfer.Transfer(sendTargetEffectIndex, "sendTargetEffectIndex");
    transfer.Transfer(wetMixLevelIndex, "wetMixLevelIndex");
    transfer.Transfer(prevEffectIndex, "prevEffectIndex");
    bool bypassed = bypass != 0;
    transfer.Transfer(bypassed, "bypass");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        bypass = uint8_t(bypassed);
    TransferBlobArray(parameterIndexCount, parameterIndices, "parameterIndices", transfer);
}

template<class TransferFunction>
void SnapshotConstant::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading())
    {
        nameHash = 0;
        valueCount = transitionCount = transitionIndexCount = 0;
        values.Set(nullptr);
        transitionTypes.Set(nullptr);
        transitionIndices.Set(nullptr);
    }
    // The default transition kind is not stored: 0 after reading.
    transitionType = 0;
    transfer.Transfer(nameHash, "nameHash");
    TransferBlobArray(valueCount, values, "values", transfer);
    TransferBlobArray(transitionCount, transitionTypes, "transitionTypes", transfer);
    if constexpr (!TransferFunction::IsReading())
        transitionIndexCount = transitionCount;
    TransferBlobArray(transitionIndexCount, transitionIndices, "transitionIndices", transfer);
}

template<class TransferFunction>
void AudioMixerConstant::Transfer(TransferFunction& transfer)
{
    // Writers give each array of a pair the one count the runtime reads.
    if constexpr (!TransferFunction::IsReading())
    {
        groupGUIDCount = groupCount;
        effectGUIDCount = effectCount;
        snapshotGUIDCount = snapshotCount;
        exposedParameterIndexCount = exposedParameterCount;
    }
    TransferBlobArray(groupCount, groups, "groups", transfer);
    TransferBlobArray(groupGUIDCount, groupGUIDs, "groupGUIDs", transfer);
    TransferBlobArray(effectCount, effects, "effects", transfer);
    TransferBlobArray(effectGUIDCount, effectGUIDs, "effectGUIDs", transfer);
    transfer.Transfer(numSideChainBuffers, "numSideChainBuffers");
    TransferBlobArray(snapshotCount, snapshots, "snapshots", transfer);
    TransferBlobArray(snapshotGUIDCount, snapshotGUIDs, "snapshotGUIDs", transfer);
    TransferBlobArray(groupNameBufferSize, groupNameBuffer, "groupNameBuffer", transfer);
    transfer.Align();
    TransferBlobArray(snapshotNameBufferSize, snapshotNameBuffer, "snapshotNameBuffer", transfer);
    transfer.Align();
    TransferBlobArray(pluginEffectNameBufferSize, pluginEffectNameBuffer, "pluginEffectNameBuffer", transfer);
    transfer.Align();
    TransferBlobArray(exposedParameterCount, exposedParameterNames, "exposedParameterNames", transfer);
    TransferBlobArray(exposedParameterIndexCount, exposedParameterIndices, "exposedParameterIndices", transfer);
}
