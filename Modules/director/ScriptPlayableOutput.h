#pragma once

// The output whose consumer is managed code: in update stage 2 its callback runs the
// process pass of every script output, calling ProcessFrame of each playing playable
// of the output's tree with the output's user data. Main thread only.

#include "Modules/director/Playable.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class ScriptPlayableOutput : public PlayableOutput
{
public:
    ScriptPlayableOutput(uint32_t nameHash, PlayableGraph* graph) : PlayableOutput(nameHash, graph) {}

    int32_t GetOutputKind() const override { return kPlayableOutputScript; }
    // The core's ScriptPlayableOutput class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) override;
    void OnOutputChanged() override {}

    // The stage-2 callback: for each output with a live source, in order, the process
    // pass from the source (or from the playable on its source input port, when that
    // port is one of the source's inputs; nothing when that input is empty). An output
    // whose graph is evaluating logs "A PlayableGraph is being directly or indirectly
    // evaluated recursively." and is skipped.
    static void ScriptOutputsProcessFrame(dynamic_array<PlayableOutput*>& outputs);
};

// A script output named name (its hash is the name's CRC-32), linked at the end of the
// graph's outputs.
ScriptPlayableOutput* CreateScriptPlayableOutput(PlayableGraph& graph, const char* name);
