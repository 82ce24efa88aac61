/*
 * Drives the audio part of a playable graph once per frame. PrepareFrameHook leaves a DSP clock
 * and sample rate in the output, and OnApplyFMOD later consumes them, walking the playables under
 * each output's source and then zeroing both values. SetTarget and output changes do no work on
 * the groups themselves; they raise m_NeedsReconnect, which the next walk of a prepared source
 * turns into a rebuild. A frame therefore has to be prepared before it is applied, and a pending
 * rebuild survives the frames that are skipped.
 */
#include "Modules/Audio/Public/Director/AudioPlayableOutput.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/Director/AudioPlayable.h"
#include "Modules/Audio/Public/Director/AudioPlayableTraversal.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"

#include <cstring>

namespace
{
    const char kAudioPlayableOutputPath[] = "Modules/Audio/Public/Director/AudioPlayableOutput";
}

AudioPlayableOutput::AudioPlayableOutput(uint32_t nameHash, PlayableGraph* graph) : PlayableOutput(nameHash, graph) {}

AudioPlayableOutput::~AudioPlayableOutput() = default;

const void* AudioPlayableOutput::GetScriptingClass() const
{
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return nullptr;
    const AudioModuleScriptingClasses* classes = GetAudioModuleScriptingClasses();
    return classes != nullptr ? classes->audioPlayableOutput : nullptr;
}

bool AudioPlayableOutput::IsOfScriptingClass(const void* managedClass) const
{
    // The null test matters because GetScriptingClass answers null without a scripting domain; a
    // null argument would otherwise count as a match.
    return (managedClass != nullptr && managedClass == GetScriptingClass()) || PlayableOutput::IsOfScriptingClass(managedClass);
}

void AudioPlayableOutput::CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries)
{
    entries.push_back({&AudioPlayableOutput::OnApplyFMOD, 5});
}

void AudioPlayableOutput::PrepareFrameHook(const PlayableFrameData& frame)
{
    // A non-zero clock also serves as the mark that this output has a frame to apply.
    m_FrameDSPClock = frame.dspClock;
    m_FrameSampleRate = frame.sampleRate;
}

AudioSource* AudioPlayableOutput::GetTarget() const
{
    return m_Target != 0 ? PPtr<AudioSource>(m_Target).Get() : nullptr;
}

void AudioPlayableOutput::SetTarget(int32_t instanceID)
{
    // Only the id is kept. It is resolved when OnApplyFMOD calls GetTarget, so the existing groups
    // stay as they are until then.
    m_Target = instanceID;
    m_NeedsReconnect = true;
}

void AudioPlayableOutput::OnApplyFMOD(dynamic_array<PlayableOutput*>& outputs)
{
    // 1.
    AudioManager* manager = GetAudioManagerIfExists();
    FMOD::System* system = manager != nullptr && !manager->IsAudioDisabled() ? manager->GetFMODSystem() : nullptr;
    // Leaving before the loop touches no output, so clocks and rebuild requests are still there
    // when a system is available again.
    if (system == nullptr)
    {
        LogMessage("AudioPlayableOutput::OnApplyFMOD: Could not get FMOD System.", 0, "", 0, 0x1, 0);
        return;
    }
    // 2.
    for (PlayableOutput* base : outputs)
    {
        // The cast is unchecked: every entry must be an AudioPlayableOutput.
        AudioPlayableOutput* output = static_cast<AudioPlayableOutput*>(base);
        Playable* source = output->GetSourcePlayable();
        PlayableGraph* graph = output->GetGraph();
        if (output->m_FrameDSPClock == 0)
            continue;
        // An output without a live source keeps its pending state for a later frame.
        if (source == nullptr || graph == nullptr)
            continue;
        // With the graph in frame 12, a source prepared in frame 12 is walked, while one last
        // prepared in frame 11 only loses its frame values below.
        if (graph->GetFrameId() == source->GetPreparedFrameId())
        {
            AudioSource* target = output->GetTarget();
            // A missing target does not stop playback, but a target that is not added to the
            // manager does. A manually updated graph counts as not playing here.
            const bool allPlaying = IsWorldPlaying() && graph->IsPlaying() && graph->GetTimeUpdateMode() != kPlayableUpdateManual &&
                                    source->GetPlayState() == kPlayablePlaying && (target == nullptr || target->IsAddedToManager());
            AudioPlayableTraversalData root;
            root.targetSource = target;
            root.fmodSystem = system;
            root.playable = source;
            root.port = output->GetSourceInputPort();
            root.allPlaying = allPlaying;
            root.dspClock = output->m_FrameDSPClock;
            root.sampleRate = output->m_FrameSampleRate;
            // The order is fixed: the connect pass settles the groups of the whole tree, the DSP
            // pass then works on the result, and only after both are the collected groups
            // released.
            if (output->m_NeedsReconnect)
            {
                // The apply's temporary: freed before the frame pass.
                dynamic_array<FMOD::ChannelGroup*> discardGroups(kMemTempAlloc);
                // Each pass gets its own copy, since a walk takes its record by mutable reference.
                // The frame pass below thus starts from a root with restoreMix false and no
                // retired list.
                AudioPlayableTraversalData connect = root;
                connect.restoreMix = true;
                connect.retiredGroups = &discardGroups;
                TraverseAudioPlayables(kConnectPassVisitor, connect);
                AudioPlayableTraversalData dsp = root;
                dsp.restoreMix = true;
                dsp.retiredGroups = &discardGroups;
                TraverseAudioPlayables(kDSPPassVisitor, dsp);
                for (size_t i = 0; i < discardGroups.size(); ++i)
                {
                    if (discardGroups[i] != nullptr)
                        ReportKitError(kAudioPlayableOutputPath, 97, "discardGroups[i]->release()", discardGroups[i]->release());
                }
            }
            // Runs in the same frame as a rebuild too, so newly connected playables are updated
            // and weighted without waiting a frame.
            TraverseAudioPlayables(kFramePassVisitor, root);
            // 7.
            output->m_NeedsReconnect = false;
        }
        // A source not prepared in the graph's current frame: the frame values go, the
        // rebuild request stays until a frame that applies it. Dropped here, a script's
        // SetTarget (or a source change) made in such a frame would be lost: the groups would
        // stay under the old target until some later change.
        output->m_FrameDSPClock = 0;
        output->m_FrameSampleRate = 0;
    }
}

AudioPlayableOutput* CreateAudioPlayableOutput(PlayableGraph& graph, const char* name)
{
    // The hash covers the characters without the terminator, so name must not be null, and equal
    // names give equal hashes.
    AudioPlayableOutput* output = new AudioPlayableOutput(CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name))), &graph);
    graph.AddOutput(output);
    return output;
}
