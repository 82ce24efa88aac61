#include "Modules/director/ScriptPlayableOutput.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"

#include <cstring>

const void* ScriptPlayableOutput::GetScriptingClass() const
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Class(112) : nullptr;
}

bool ScriptPlayableOutput::IsOfScriptingClass(const void* managedClass) const
{
    return managedClass != nullptr && (managedClass == GetScriptingClass() || PlayableOutput::IsOfScriptingClass(managedClass));
}

void ScriptPlayableOutput::CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries)
{
    entries.push_back({&ScriptPlayableOutput::ScriptOutputsProcessFrame, 2});
}

namespace
{
    // The process visit: a playing playable (no delay pending above it) gets
    // ProcessFrame, then its inputs in port order; a playable reached along several
    // paths is processed once per path.
    void PlayProcessPass(Playable* playable, const PlayableFrameData& parent)
    {
        if (playable == nullptr || playable == ReservedPortPeer || playable->GetPlayState() != kPlayablePlaying)
            return;
        PlayableFrameData frame = parent;
        frame.effectiveSpeed = float(double(parent.effectiveSpeed) * playable->GetSpeed());
        playable->ProcessFrame(frame);
        for (int32_t port = 0; port < playable->GetInputCount(); ++port)
            PlayProcessPass(playable->GetInput(port).peer, frame);
    }
}

void ScriptPlayableOutput::ScriptOutputsProcessFrame(std::vector<PlayableOutput*>& outputs)
{
    for (PlayableOutput* output : outputs)
    {
        Playable* source = output->GetSourcePlayable();
        PlayableGraph* graph = output->GetGraph();
        if (source == nullptr || graph == nullptr)
            continue;
        if (graph->IsEvaluating())
        {
            LogMessage("A PlayableGraph is being directly or indirectly evaluated recursively.", 0, "", 0, 0x1, 0);
            continue;
        }
        Playable* start = source;
        const int32_t port = output->GetSourceInputPort();
        if (port >= 0 && port < source->GetInputCount())
        {
            start = source->GetInput(port).peer;
            if (start == nullptr)
                continue;
        }
        graph->SetEvaluating(true);
        PlayableFrameData frame;
        frame.frameId = start->GetPreparedFrameId();
        frame.delta = graph->GetLastDelta();
        frame.userData = output->GetUserData();
        PlayProcessPass(start, frame);
        graph->SetEvaluating(false);
    }
}

ScriptPlayableOutput* CreateScriptPlayableOutput(PlayableGraph& graph, const char* name)
{
    ScriptPlayableOutput* output = new ScriptPlayableOutput(CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name))), &graph);
    graph.AddOutput(output);
    return output;
}
