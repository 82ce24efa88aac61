#pragma once

// The output through which a graph's audio playables become audible, optionally
// through a target AudioSource. While the graph prepares its frame it only remembers
// the frame's DSP clock and sample rate; once per frame the stage-5 callback
// OnApplyFMOD runs the walks under each output's source: the connect and DSP passes
// when a rebuild is due, the release of the groups given up, then the frame pass.

#include "Modules/director/Playable.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class AudioSource;

class AudioPlayableOutput final : public PlayableOutput
{
public:
    AudioPlayableOutput(uint32_t nameHash, PlayableGraph* graph);
    ~AudioPlayableOutput() override;

    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    int32_t GetOutputKind() const override { return kPlayableKindAudio; }
    // {OnApplyFMOD, stage 5}.
    void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) override;
    void OnOutputChanged() override { m_NeedsReconnect = true; }
    void PrepareFrameHook(const PlayableFrameData& frame) override;

    // The target resolved again (null for 0 or a gone object).
    AudioSource* GetTarget() const;
    // Stores the instance id (0 for none) and asks for a rebuild, also for the same id.
    void SetTarget(int32_t instanceID);

    static void OnApplyFMOD(dynamic_array<PlayableOutput*>& outputs);

    int32_t m_Target = 0;
    bool m_NeedsReconnect = false;
    uint64_t m_FrameDSPClock = 0;
    uint32_t m_FrameSampleRate = 0;
};

// Makes an output in graph with the hash of its name.
AudioPlayableOutput* CreateAudioPlayableOutput(PlayableGraph& graph, const char* name);
