/*
 * Drives managed ProcessFrame callbacks for script outputs: a stage callback receives the outputs,
 * picks a start playable for each, and walks its inputs depth first. A frame record is passed down
 * by copy, gathering weight, speed, delay and play state along the path. The graph's evaluating
 * flag is raised around each walk so that a nested evaluation of the same graph is refused.
 * CreateScriptPlayableOutput makes an output and links it into its graph.
 */
#include "Modules/director/ScriptPlayableOutput.h"

#include "Modules/director/Playable_local.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"

#include <cstring>

// Null until the core class table has been built; asking here does not build it.
const void* ScriptPlayableOutput::GetScriptingClass() const
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Class(112) : nullptr;
}

bool ScriptPlayableOutput::IsOfScriptingClass(const void* managedClass) const
{
    // The null test comes first because GetScriptingClass can itself return null, and two nulls
    // would otherwise compare as a match.
    return managedClass != nullptr && (managedClass == GetScriptingClass() || PlayableOutput::IsOfScriptingClass(managedClass));
}

void ScriptPlayableOutput::CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries)
{
    entries.push_back({&ScriptPlayableOutput::ScriptOutputsProcessFrame, 2});
}

namespace
{
    // The process visit: a playable with no delay pending above it that is itself
    // playing gets ProcessFrame, then its inputs in port order, each with the path's
    // weights, speeds, parent delay and play states; a playable reached along several
    // paths is processed once per path.
    void PlayProcessPass(Playable* playable, const PlayableFrameData& frame)
    {
        // Returning here drops the whole subtree on this path, not just this playable: inputs
        // below a paused playable are not visited through it.
        if (frame.effectiveParentDelay > 0.0 || playable->GetPlayState() != kPlayablePlaying)
            return;
        playable->ProcessFrame(frame);
        // A playable's own delay holds back its inputs but not itself. At speed 2 with a delay of
        // 0.5 the inputs receive 1.0 and return at once, although this playable has just been
        // processed.
        const double pendingDelay = double(frame.effectiveSpeed) * playable->GetDelay() + frame.effectiveParentDelay;
        // The count is read after ProcessFrame and again on every turn, so the loop follows inputs
        // that the callback added or removed.
        for (int32_t port = 0; port < playable->GetInputCount(); ++port)
        {
            const PortEntry input = playable->GetInput(port);
            Playable* source = input.peer;
            if (source == nullptr || source == ReservedPortPeer)
                continue;
            // Each input starts from a fresh copy of the parent's record, so siblings do not
            // affect each other. A parent weight of 0.5 and a port weight of 0.4 give the child an
            // effective weight of 0.2.
            PlayableFrameData child = frame;
            child.effectiveWeight = frame.effectiveWeight * input.weight;
            child.weight = input.weight;
            child.effectiveParentDelay = pendingDelay;
            child.effectiveParentSpeed = frame.effectiveSpeed;
            child.parentPlayState = frame.effectivePlayState;
            child.effectivePlayState = PlayableLocal::CombinePlayState(frame.effectivePlayState, source);
            child.effectiveSpeed = float(double(frame.effectiveSpeed) * source->GetSpeed());
            PlayProcessPass(source, child);
        }
    }
}

void ScriptPlayableOutput::ScriptOutputsProcessFrame(dynamic_array<PlayableOutput*>& outputs)
{
    for (PlayableOutput* output : outputs)
    {
        Playable* source = output->GetSourcePlayable();
        PlayableGraph* graph = output->GetGraph();
        if (source == nullptr || graph == nullptr)
            continue;
        // A ProcessFrame that leads back here for the same graph finds the flag set below.
        // Skipping before the flag is touched keeps the outer walk's mark in place.
        if (graph->IsEvaluating())
        {
            LogMessage("A PlayableGraph is being directly or indirectly evaluated recursively.", 0, "", 0, 0x1, 0);
            continue;
        }
        Playable* start = source;
        bool hasParent = false;
        const int32_t port = output->GetSourceInputPort();
        // A port outside the input range, such as -1, selects the source itself as the start.
        if (port >= 0 && port < source->GetInputCount())
        {
            start = source->GetInput(port).peer;
            if (start == nullptr || start == ReservedPortPeer)
                continue;
            hasParent = true;
        }
        graph->SetEvaluating(true);
        PlayableFrameData frame;
        // The id is the one the start was last prepared with, taken from the start and not from
        // the output's source.
        frame.frameId = start->GetPreparedFrameId();
        frame.delta = graph->GetLastDelta();
        frame.userData = output->GetUserData();
        // A start without a parent is the traversal's root: its own speed and play
        // state; a start below the source keeps the unit values of the record.
        if (!hasParent)
        {
            frame.effectiveSpeed = float(start->GetSpeed());
            frame.effectivePlayState = PlayableLocal::CombinePlayState(kPlayablePlaying, start);
        }
        PlayProcessPass(start, frame);
        graph->SetEvaluating(false);
    }
}

ScriptPlayableOutput* CreateScriptPlayableOutput(PlayableGraph& graph, const char* name)
{
    // The output keeps a hash of the name, so equal names give equal hashes. The name must be a
    // valid C string, since its length is measured here.
    ScriptPlayableOutput* output = new ScriptPlayableOutput(CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name))), &graph);
    graph.AddOutput(output);
    return output;
}
