// The native side of QuarnEngine.Playables' PlayableGraph, PlayableHandle and
// PlayableOutputHandle. Handles arrive by reference and are checked first: a null,
// never-made or destroyed handle raises its kind's exception and the call answers its
// neutral value without any effect. A playable of another graph is refused without an
// exception. Main thread.
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/PlayableBindings_local.h"
#include "Runtime/threads/Log.h"

using namespace binding;

namespace
{
// The playable of a checked graph, through the graph's membership check: a null,
// never-made or destroyed handle raises, a playable of another graph is null.
Playable* ContainedPlayable(const PlayableGraphHandle& graph, const PlayableHandle* playable)
{
    // A null pointer is turned into an empty handle, so the membership check deals with it in the
    // same way as with a handle that was never made.
    const PlayableHandle handle = playable != nullptr ? *playable : PlayableHandle{nullptr, 0};
    // Resolved only after the membership test, so callers never get a pointer to a playable that
    // belongs to a different graph.
    return PlayableGraph::ContainsPlayable(graph, handle) ? handle.Resolve() : nullptr;
}

// Shared by the connect and disconnect calls. It only logs; the caller must still leave without
// touching the inputs.
void LogInputsLocked()
{
    LogMessage("Cannot change inputs on playables where canChangeInputs is false.", 0, "", 0, 0x1, 0);
}

// ---- PlayableGraph
void Graph_Create(PlayableGraphHandle* result)
{
    *result = PlayableGraphHandle::Null;
    *result = GetPlayableManager().CreateGraph();
}

void Graph_Destroy(const PlayableGraphHandle* graph)
{
    // Called for its exception only: a bad handle leaves here and is never queued.
    CheckedGraph(graph);
    // The graph goes to the manager's queue and is not destroyed in this call. The handle is
    // passed by value, so the caller's variable is not needed afterwards.
    GetPlayableManager().QueueGraphDestroy(*graph);
}

// The question itself must not raise, so it avoids CheckedGraph: a null pointer and a dead handle
// both answer false.
bool Graph_IsValid(const PlayableGraphHandle* graph) { return graph != nullptr && graph->IsValid(); }
// The pattern of the short graph calls: CheckedGraph either yields a graph or raises, and its
// result is used without a null test. A version that returned null would break all of them.
bool Graph_IsPlaying(const PlayableGraphHandle* graph) { return CheckedGraph(graph)->IsPlaying(); }
bool Graph_IsDone(const PlayableGraphHandle* graph) { return CheckedGraph(graph)->IsDone(); }
void Graph_Play(const PlayableGraphHandle* graph) { CheckedGraph(graph)->Play(); }
void Graph_Stop(const PlayableGraphHandle* graph) { CheckedGraph(graph)->Stop(); }
// The script's float is widened to the double the graph works with. The float's rounding stays:
// 0.1f arrives as about 0.1000000015.
void Graph_Evaluate(const PlayableGraphHandle* graph, float deltaTime) { CheckedGraph(graph)->Evaluate(double(deltaTime)); }
int32_t Graph_GetTimeUpdateMode(const PlayableGraphHandle* graph) { return CheckedGraph(graph)->GetTimeUpdateMode(); }
void Graph_SetTimeUpdateMode(const PlayableGraphHandle* graph, int32_t mode) { CheckedGraph(graph)->SetTimeUpdateMode(mode); }
ManagedObjectPtr Graph_GetResolver(const PlayableGraphHandle* graph) { return CheckedGraph(graph)->GetResolver(); }
// The managed pointer is passed through as it is, without a null test, so a script's null reaches
// the graph as null.
void Graph_SetResolver(const PlayableGraphHandle* graph, ManagedObjectPtr resolver) { CheckedGraph(graph)->SetResolver(resolver); }
int32_t Graph_GetPlayableCount(const PlayableGraphHandle* graph) { return CheckedGraph(graph)->GetPlayableCount(); }
int32_t Graph_GetRootPlayableCount(const PlayableGraphHandle* graph) { return CheckedGraph(graph)->GetRootPlayableCount(); }
int32_t Graph_GetOutputCount(const PlayableGraphHandle* graph) { return CheckedGraph(graph)->GetOutputCount(); }

// The result is set to the null handle before the check, so when the graph is bad and the call
// raises, the script is left with a null handle and not with old contents.
void Graph_CreatePlayableHandle(const PlayableGraphHandle* graph, PlayableHandle* result)
{
    *result = PlayableHandle::Null;
    *result = CheckedGraph(graph)->CreatePlayable()->GetHandle();
}

bool Graph_CreateScriptOutputInternal(const PlayableGraphHandle* graph, ManagedStringPtr name, PlayableOutputHandle* result)
{
    // Checked before the name is converted, so a bad graph leaves no converted text behind.
    PlayableGraph* checked = CheckedGraph(graph);
    ScriptPlayableOutput* output = nullptr;
    {
        // The text lives only in this block and is released as soon as the output has been made.
        // The output pointer is declared outside because it is still needed below.
        MarshalledString text(name);
        output = CreateScriptPlayableOutput(*checked, text.c_str());
    }
    *result = output->GetHandle();
    // The only return value: a bad graph raises instead of answering false.
    return true;
}

// The index is handed on without a range test here, unlike Graph_GetOutputInternal, so the range
// is a matter for GetRootPlayable. The result starts as the null handle in case the graph check
// raises.
void Graph_GetRootPlayableInternal(const PlayableGraphHandle* graph, int32_t index, PlayableHandle* result)
{
    *result = PlayableHandle::Null;
    *result = CheckedGraph(graph)->GetRootPlayable(index);
}

void Graph_DestroyOutputInternal(const PlayableGraphHandle* graph, const PlayableOutputHandle* output)
{
    // Kept as a separate statement so that the graph is checked before the output, and a call with
    // both handles bad reports the graph.
    PlayableGraph* checked = CheckedGraph(graph);
    checked->DestroyOutput(CheckedOutput(output));
}

// Reports a missing output through the bool. On false the result is not written, so the script
// must not read it.
bool Graph_GetOutputInternal(const PlayableGraphHandle* graph, int32_t index, PlayableOutputHandle* result)
{
    PlayableGraph* checked = CheckedGraph(graph);
    // With two outputs, indices 0 and 1 pass, while -1 and 2 answer false. GetOutput is then only
    // asked for an output that exists, and its result can be used without a null test.
    if (index < 0 || index >= checked->GetOutputCount())
        return false;
    *result = checked->GetOutput(index)->GetHandle();
    return true;
}

// The managed type is passed on unchanged; what counts as a match is decided in the graph.
int32_t Graph_GetOutputCountByTypeInternal(const PlayableGraphHandle* graph, ManagedTypeObjectPtr type)
{
    return CheckedGraph(graph)->GetOutputCountByType(type);
}

// The index counts among the outputs of the given type and not among all outputs, so it pairs with
// Graph_GetOutputCountByTypeInternal.
bool Graph_GetOutputByTypeInternal(const PlayableGraphHandle* graph, ManagedTypeObjectPtr type, int32_t index, PlayableOutputHandle* result)
{
    PlayableOutput* output = CheckedGraph(graph)->GetOutputByType(type, index);
    // Null stands for no such output. The bool carries that to the script, and the result keeps
    // its previous contents.
    if (output == nullptr)
        return false;
    *result = output->GetHandle();
    return true;
}

// Tests the graph, then the source, then the destination, then whether inputs may change, and only
// then links. Each refusal comes before the link, so a failed call leaves both playables as they
// were.
bool Graph_ConnectInternal(const PlayableGraphHandle* graph, const PlayableHandle* source, int32_t sourcePort, const PlayableHandle* destination,
    int32_t destinationPort)
{
    CheckedGraph(graph);
    Playable* from = nullptr;
    // A null or dead source is not an error here: from stays null and the call goes on. Only the
    // destination must exist.
    if (source != nullptr && source->IsValid())
    {
        from = ContainedPlayable(*graph, source);
        // Reached with a live source, so null means that it belongs to another graph. This must
        // not be confused with the case of no source above.
        if (from == nullptr)
            return false;
    }
    // Stricter than the source: a null or destroyed destination raises inside this call, and one
    // from another graph gives null and the answer false.
    Playable* to = ContainedPlayable(*graph, destination);
    if (to == nullptr)
        return false;
    CheckedPlayable(destination);
    // Only the destination is asked, because the connection changes its inputs; the source gains
    // an output.
    if (!to->CanChangeInputs())
    {
        LogInputsLocked();
        return false;
    }
    // A taken input is refused: replacing its source would leave the old source's
    // output naming this playable.
    if (from != nullptr && destinationPort >= 0 && destinationPort < to->GetInputCount() && to->GetInput(destinationPort).peer != nullptr)
        return false;
    // Here from may still be null, and the ports may lie outside the current range, since the test
    // above only looks at existing inputs. Connect settles those cases, and its answer goes to the
    // script.
    return Playable::Connect(from, to, sourcePort, destinationPort);
}

void Graph_DisconnectInternal(const PlayableGraphHandle* graph, const PlayableHandle* playable, int32_t port)
{
    CheckedGraph(graph);
    // A playable of another graph gives null and ends the call silently, while a destroyed one
    // raises. The script sees no difference between the first case and success.
    Playable* target = ContainedPlayable(*graph, playable);
    if (target == nullptr)
        return;
    CheckedPlayable(playable);
    // The same permission as for connecting, so a playable with locked inputs can be neither
    // linked nor unlinked through these calls.
    if (!target->CanChangeInputs())
    {
        LogInputsLocked();
        return;
    }
    // Clears the link at both ends. Clearing just this input would leave the source's output
    // pointing at a playable that no longer reads from it.
    target->DisconnectInputBothSides(port);
}

void Graph_DestroyPlayableInternal(const PlayableGraphHandle* graph, const PlayableHandle* playable)
{
    PlayableGraph* checked = CheckedGraph(graph);
    // Membership is settled before anything is destroyed, so one graph can't be used to destroy a
    // playable of another.
    Playable* target = ContainedPlayable(*graph, playable);
    if (target == nullptr)
        return;
    CheckedPlayable(playable);
    checked->DestroyPlayable(target);
    // Follows directly, so that playables waiting for destruction go within this call and not at
    // some later point. The target pointer must not be used after it.
    checked->DestroyPendingPlayables();
}

// Differs from the single destroy in the middle step, which takes the handle and not the resolved
// pointer. What is removed along with this playable is decided in DestroySubgraph.
void Graph_DestroySubgraphInternal(const PlayableGraphHandle* graph, const PlayableHandle* playable)
{
    PlayableGraph* checked = CheckedGraph(graph);
    Playable* target = ContainedPlayable(*graph, playable);
    if (target == nullptr)
        return;
    CheckedPlayable(playable);
    // Comes before the pending pass below: in the reverse order, playables this step leaves
    // pending would outlive the call.
    checked->DestroySubgraph(*playable);
    checked->DestroyPendingPlayables();
}

// ---- PlayableHandle
bool Handle_IsValid(const PlayableHandle* playable) { return playable != nullptr && playable->IsValid(); }
// The pattern of the short playable calls: the check raises for a bad handle, so the pointer is
// used at once. A new call in this group should go through CheckedPlayable as well.
ManagedTypeObjectPtr Handle_GetPlayableType(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetPlayableType(); }
// Raises for a bad handle, although Handle_GetScriptInstance answers null for the same handle.
void Handle_SetScriptInstance(const PlayableHandle* playable, ManagedObjectPtr instance) { CheckedPlayable(playable)->SetScriptInstance(instance); }
bool Handle_CanChangeInputs(const PlayableHandle* playable) { return CheckedPlayable(playable)->CanChangeInputs(); }
bool Handle_CanSetWeights(const PlayableHandle* playable) { return CheckedPlayable(playable)->CanSetWeights(); }
bool Handle_CanDestroy(const PlayableHandle* playable) { return CheckedPlayable(playable)->CanDestroy(); }
int32_t Handle_GetPlayState(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetPlayState(); }
void Handle_Play(const PlayableHandle* playable) { CheckedPlayable(playable)->Play(); }
void Handle_Pause(const PlayableHandle* playable) { CheckedPlayable(playable)->Pause(); }
double Handle_GetSpeed(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetSpeed(); }
void Handle_SetSpeed(const PlayableHandle* playable, double speed) { CheckedPlayable(playable)->SetSpeed(speed); }
double Handle_GetTime(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetTime(); }
// Time, like speed, duration and delay, is a double on both sides, so no precision is lost in the
// call.
void Handle_SetTime(const PlayableHandle* playable, double time) { CheckedPlayable(playable)->SetTime(time); }
bool Handle_IsDone(const PlayableHandle* playable) { return CheckedPlayable(playable)->IsDone(); }
void Handle_SetDone(const PlayableHandle* playable, bool done) { CheckedPlayable(playable)->SetDone(done); }
double Handle_GetDuration(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetDuration(); }
void Handle_SetDuration(const PlayableHandle* playable, double duration) { CheckedPlayable(playable)->SetDuration(duration); }
bool Handle_GetPropagateSetTime(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetPropagateSetTime(); }
void Handle_SetPropagateSetTime(const PlayableHandle* playable, bool value) { CheckedPlayable(playable)->SetPropagateSetTime(value); }

void Handle_GetGraph(const PlayableHandle* playable, PlayableGraphHandle* result)
{
    *result = PlayableGraphHandle::Null;
    // A valid playable may still have no graph, hence the test below. In that case the null handle
    // written first is the answer.
    PlayableGraph* graph = CheckedPlayable(playable)->GetGraph();
    if (graph != nullptr)
        *result = graph->GetHandle();
}

// This count is the upper limit used by Handle_GetInputHandle: with a count of 3, the valid ports
// are 0 to 2.
int32_t Handle_GetInputCount(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetInputCount(); }
void Handle_SetInputCount(const PlayableHandle* playable, int32_t count) { CheckedPlayable(playable)->SetInputCount(count); }
int32_t Handle_GetOutputCount(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetOutputCount(); }
void Handle_SetOutputCount(const PlayableHandle* playable, int32_t count) { CheckedPlayable(playable)->SetOutputCount(count); }

// Sets the weight by naming the connected playable instead of a port number. The port is searched
// for first, so the cost grows with the number of inputs.
void Handle_SetInputWeight(const PlayableHandle* playable, const PlayableHandle* input, float weight)
{
    Playable* target = CheckedPlayable(playable);
    // Both handles are checked before the search, so a bad input handle raises and is not mistaken
    // for a playable that isn't connected.
    Playable* source = CheckedPlayable(input);
    const int32_t index = target->FindInputIndex(source);
    // A negative index means that the source feeds none of the inputs. The call then does nothing,
    // without an exception or a log entry.
    if (index >= 0)
        target->SetInputWeight(index, weight);
}

void Handle_SetDelay(const PlayableHandle* playable, double delay) { CheckedPlayable(playable)->SetDelay(delay); }
double Handle_GetDelay(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetDelay(); }
// Derived from the remaining delay and not stored separately: 0.5 is delayed, while 0 and negative
// values are not.
bool Handle_IsDelayed(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetDelay() > 0.0; }
double Handle_GetPreviousTime(const PlayableHandle* playable) { return CheckedPlayable(playable)->GetPreviousTime(); }

// Resolves the handle without the raising check, so a null or destroyed handle simply has no
// script instance.
ManagedObjectPtr Handle_GetScriptInstance(const PlayableHandle* playable)
{
    Playable* target = playable != nullptr ? playable->Resolve() : nullptr;
    return target != nullptr ? target->GetScriptInstance() : nullptr;
}

void Handle_GetInputHandle(const PlayableHandle* playable, int32_t index, PlayableHandle* result)
{
    *result = PlayableHandle::Null;
    Playable* target = CheckedPlayable(playable);
    // A port outside the range is not an error: the script gets the null handle written above.
    if (index < 0 || index >= target->GetInputCount())
        return;
    Playable* source = target->GetInput(index).peer;
    // A port can be empty, or hold ReservedPortPeer, a marker and not a playable. GetHandle must
    // not be called on either, and both are reported as the null handle.
    if (source != nullptr && source != ReservedPortPeer)
        *result = source->GetHandle();
}

// The mirror of Handle_GetInputHandle for the output side. The two should keep the same range and
// marker tests.
void Handle_GetOutputHandle(const PlayableHandle* playable, int32_t index, PlayableHandle* result)
{
    *result = PlayableHandle::Null;
    Playable* target = CheckedPlayable(playable);
    if (index < 0 || index >= target->GetOutputCount())
        return;
    Playable* destination = target->GetOutput(index).peer;
    // The marker can stand in outputs too, so testing for null alone would not be enough.
    if (destination != nullptr && destination != ReservedPortPeer)
        *result = destination->GetHandle();
}

void Handle_SetInputWeightFromIndex(const PlayableHandle* playable, int32_t index, float weight)
{
    Playable* target = CheckedPlayable(playable);
    // A refusal is logged and not raised, so the script continues and the weight keeps its old
    // value.
    if (!target->CanSetWeights())
    {
        LogMessage("Cannot change weights on playables where canSetWeights is false.", 0, "", 0, 0x1, 0);
        return;
    }
    // No range test is made here: the index goes to SetInputWeight as the script gave it.
    target->SetInputWeight(index, weight);
}

float Handle_GetInputWeightFromIndex(const PlayableHandle* playable, int32_t index) { return CheckedPlayable(playable)->GetInputWeight(index); }

// ---- PlayableOutputHandle
bool Output_IsValid(const PlayableOutputHandle* output) { return output != nullptr && output->IsValid(); }
ManagedTypeObjectPtr Output_GetPlayableOutputType(const PlayableOutputHandle* output) { return CheckedOutput(output)->GetOutputType(); }
// The output keeps an instance id, not a pointer. The script object is found from that id at each
// read, so no wrapper is stored on the native side.
ManagedObjectPtr Output_GetReferenceObject(const PlayableOutputHandle* output) { return WrapInstanceID(CheckedOutput(output)->GetReferenceObject()); }
// The reverse step: the object is reduced to its id before it is stored.
void Output_SetReferenceObject(const PlayableOutputHandle* output, ManagedObjectPtr object) { CheckedOutput(output)->SetReferenceObject(WrapperInstanceID(object)); }

// An output without a source is normal and gives the null handle. Only a bad output handle raises.
void Output_GetSourcePlayable(const PlayableOutputHandle* output, PlayableHandle* result)
{
    *result = PlayableHandle::Null;
    if (Playable* source = CheckedOutput(output)->GetSourcePlayable())
        *result = source->GetHandle();
}

void Output_SetSourcePlayable(const PlayableOutputHandle* output, const PlayableHandle* playable)
{
    // The output is checked before the playable, so with both handles bad the exception names the
    // output.
    PlayableOutput* checked = CheckedOutput(output);
    // As in ContainedPlayable, a null pointer becomes an empty handle, which gives the validation
    // a real value to look at.
    const PlayableHandle handle = playable != nullptr ? *playable : PlayableHandle{nullptr, 0};
    PlayableHandle::ValidateOrThrow(handle, true);
    // Stores the resolved playable, not the handle. The validation must come first, as Resolve
    // alone would turn a dead handle into a source of null without telling the script.
    checked->SetSourcePlayable(handle.Resolve());
}

// The port is a plain number stored beside the source; setting a new source through the call above
// does not set it here.
int32_t Output_GetSourceInputPort(const PlayableOutputHandle* output) { return CheckedOutput(output)->GetSourceInputPort(); }
void Output_SetSourceInputPort(const PlayableOutputHandle* output, int32_t port) { CheckedOutput(output)->SetSourceInputPort(port); }
float Output_GetWeight(const PlayableOutputHandle* output) { return CheckedOutput(output)->GetWeight(); }
void Output_SetWeight(const PlayableOutputHandle* output, float weight) { CheckedOutput(output)->SetWeight(weight); }

// All rows here take the graph handle by address, which the _Injected ending marks. A script
// declaration that passed the struct by value would not match these functions.
const InternalCallEntry kPlayableGraphCalls[] = {
    {"QuarnEngine.Playables.PlayableGraph::Create_Injected", Fn(Graph_Create)},
    {"QuarnEngine.Playables.PlayableGraph::Destroy_Injected", Fn(Graph_Destroy)},
    {"QuarnEngine.Playables.PlayableGraph::IsValid_Injected", Fn(Graph_IsValid)},
    {"QuarnEngine.Playables.PlayableGraph::IsPlaying_Injected", Fn(Graph_IsPlaying)},
    {"QuarnEngine.Playables.PlayableGraph::IsDone_Injected", Fn(Graph_IsDone)},
    {"QuarnEngine.Playables.PlayableGraph::Play_Injected", Fn(Graph_Play)},
    {"QuarnEngine.Playables.PlayableGraph::Stop_Injected", Fn(Graph_Stop)},
    {"QuarnEngine.Playables.PlayableGraph::Evaluate_Injected", Fn(Graph_Evaluate)},
    {"QuarnEngine.Playables.PlayableGraph::GetTimeUpdateMode_Injected", Fn(Graph_GetTimeUpdateMode)},
    {"QuarnEngine.Playables.PlayableGraph::SetTimeUpdateMode_Injected", Fn(Graph_SetTimeUpdateMode)},
    {"QuarnEngine.Playables.PlayableGraph::GetResolver_Injected", Fn(Graph_GetResolver)},
    {"QuarnEngine.Playables.PlayableGraph::SetResolver_Injected", Fn(Graph_SetResolver)},
    {"QuarnEngine.Playables.PlayableGraph::GetPlayableCount_Injected", Fn(Graph_GetPlayableCount)},
    {"QuarnEngine.Playables.PlayableGraph::GetRootPlayableCount_Injected", Fn(Graph_GetRootPlayableCount)},
    {"QuarnEngine.Playables.PlayableGraph::GetOutputCount_Injected", Fn(Graph_GetOutputCount)},
    {"QuarnEngine.Playables.PlayableGraph::CreatePlayableHandle_Injected", Fn(Graph_CreatePlayableHandle)},
    {"QuarnEngine.Playables.PlayableGraph::CreateScriptOutputInternal_Injected", Fn(Graph_CreateScriptOutputInternal)},
    {"QuarnEngine.Playables.PlayableGraph::GetRootPlayableInternal_Injected", Fn(Graph_GetRootPlayableInternal)},
    {"QuarnEngine.Playables.PlayableGraph::DestroyOutputInternal_Injected", Fn(Graph_DestroyOutputInternal)},
    {"QuarnEngine.Playables.PlayableGraph::GetOutputInternal_Injected", Fn(Graph_GetOutputInternal)},
    {"QuarnEngine.Playables.PlayableGraph::GetOutputCountByTypeInternal_Injected", Fn(Graph_GetOutputCountByTypeInternal)},
    {"QuarnEngine.Playables.PlayableGraph::GetOutputByTypeInternal_Injected", Fn(Graph_GetOutputByTypeInternal)},
    {"QuarnEngine.Playables.PlayableGraph::ConnectInternal_Injected", Fn(Graph_ConnectInternal)},
    {"QuarnEngine.Playables.PlayableGraph::DisconnectInternal_Injected", Fn(Graph_DisconnectInternal)},
    {"QuarnEngine.Playables.PlayableGraph::DestroyPlayableInternal_Injected", Fn(Graph_DestroyPlayableInternal)},
    {"QuarnEngine.Playables.PlayableGraph::DestroySubgraphInternal_Injected", Fn(Graph_DestroySubgraphInternal)},
};

// Most rows lead to one-line functions that differ only in the member they call, so a swapped pair
// would still compile. The name and the function have to be compared by eye.
const InternalCallEntry kPlayableHandleCalls[] = {
    {"QuarnEngine.Playables.PlayableHandle::IsValid_Injected", Fn(Handle_IsValid)},
    {"QuarnEngine.Playables.PlayableHandle::GetPlayableType_Injected", Fn(Handle_GetPlayableType)},
    {"QuarnEngine.Playables.PlayableHandle::SetScriptInstance_Injected", Fn(Handle_SetScriptInstance)},
    {"QuarnEngine.Playables.PlayableHandle::CanChangeInputs_Injected", Fn(Handle_CanChangeInputs)},
    {"QuarnEngine.Playables.PlayableHandle::CanSetWeights_Injected", Fn(Handle_CanSetWeights)},
    {"QuarnEngine.Playables.PlayableHandle::CanDestroy_Injected", Fn(Handle_CanDestroy)},
    {"QuarnEngine.Playables.PlayableHandle::GetPlayState_Injected", Fn(Handle_GetPlayState)},
    {"QuarnEngine.Playables.PlayableHandle::Play_Injected", Fn(Handle_Play)},
    {"QuarnEngine.Playables.PlayableHandle::Pause_Injected", Fn(Handle_Pause)},
    {"QuarnEngine.Playables.PlayableHandle::GetSpeed_Injected", Fn(Handle_GetSpeed)},
    {"QuarnEngine.Playables.PlayableHandle::SetSpeed_Injected", Fn(Handle_SetSpeed)},
    {"QuarnEngine.Playables.PlayableHandle::GetTime_Injected", Fn(Handle_GetTime)},
    {"QuarnEngine.Playables.PlayableHandle::SetTime_Injected", Fn(Handle_SetTime)},
    {"QuarnEngine.Playables.PlayableHandle::IsDone_Injected", Fn(Handle_IsDone)},
    {"QuarnEngine.Playables.PlayableHandle::SetDone_Injected", Fn(Handle_SetDone)},
    {"QuarnEngine.Playables.PlayableHandle::GetDuration_Injected", Fn(Handle_GetDuration)},
    {"QuarnEngine.Playables.PlayableHandle::SetDuration_Injected", Fn(Handle_SetDuration)},
    {"QuarnEngine.Playables.PlayableHandle::GetPropagateSetTime_Injected", Fn(Handle_GetPropagateSetTime)},
    {"QuarnEngine.Playables.PlayableHandle::SetPropagateSetTime_Injected", Fn(Handle_SetPropagateSetTime)},
    {"QuarnEngine.Playables.PlayableHandle::GetGraph_Injected", Fn(Handle_GetGraph)},
    {"QuarnEngine.Playables.PlayableHandle::GetInputCount_Injected", Fn(Handle_GetInputCount)},
    {"QuarnEngine.Playables.PlayableHandle::SetInputCount_Injected", Fn(Handle_SetInputCount)},
    {"QuarnEngine.Playables.PlayableHandle::GetOutputCount_Injected", Fn(Handle_GetOutputCount)},
    {"QuarnEngine.Playables.PlayableHandle::SetOutputCount_Injected", Fn(Handle_SetOutputCount)},
    {"QuarnEngine.Playables.PlayableHandle::SetInputWeight_Injected", Fn(Handle_SetInputWeight)},
    {"QuarnEngine.Playables.PlayableHandle::SetDelay_Injected", Fn(Handle_SetDelay)},
    {"QuarnEngine.Playables.PlayableHandle::GetDelay_Injected", Fn(Handle_GetDelay)},
    {"QuarnEngine.Playables.PlayableHandle::IsDelayed_Injected", Fn(Handle_IsDelayed)},
    {"QuarnEngine.Playables.PlayableHandle::GetPreviousTime_Injected", Fn(Handle_GetPreviousTime)},
    {"QuarnEngine.Playables.PlayableHandle::GetScriptInstance_Injected", Fn(Handle_GetScriptInstance)},
    {"QuarnEngine.Playables.PlayableHandle::GetInputHandle_Injected", Fn(Handle_GetInputHandle)},
    {"QuarnEngine.Playables.PlayableHandle::GetOutputHandle_Injected", Fn(Handle_GetOutputHandle)},
    {"QuarnEngine.Playables.PlayableHandle::SetInputWeightFromIndex_Injected", Fn(Handle_SetInputWeightFromIndex)},
    {"QuarnEngine.Playables.PlayableHandle::GetInputWeightFromIndex_Injected", Fn(Handle_GetInputWeightFromIndex)},
};

// Adding an output call takes a function above and a row here; the registration loop picks up the
// new row by itself.
const InternalCallEntry kPlayableOutputHandleCalls[] = {
    {"QuarnEngine.Playables.PlayableOutputHandle::IsValid_Injected", Fn(Output_IsValid)},
    {"QuarnEngine.Playables.PlayableOutputHandle::GetPlayableOutputType_Injected", Fn(Output_GetPlayableOutputType)},
    {"QuarnEngine.Playables.PlayableOutputHandle::GetReferenceObject_Injected", Fn(Output_GetReferenceObject)},
    {"QuarnEngine.Playables.PlayableOutputHandle::SetReferenceObject_Injected", Fn(Output_SetReferenceObject)},
    {"QuarnEngine.Playables.PlayableOutputHandle::GetSourcePlayable_Injected", Fn(Output_GetSourcePlayable)},
    {"QuarnEngine.Playables.PlayableOutputHandle::SetSourcePlayable_Injected", Fn(Output_SetSourcePlayable)},
    {"QuarnEngine.Playables.PlayableOutputHandle::GetSourceInputPort_Injected", Fn(Output_GetSourceInputPort)},
    {"QuarnEngine.Playables.PlayableOutputHandle::SetSourceInputPort_Injected", Fn(Output_SetSourceInputPort)},
    {"QuarnEngine.Playables.PlayableOutputHandle::GetWeight_Injected", Fn(Output_GetWeight)},
    {"QuarnEngine.Playables.PlayableOutputHandle::SetWeight_Injected", Fn(Output_SetWeight)},
};

// Takes the array by reference so that N is deduced from the table. No separate count has to be
// kept, and passing a bare pointer does not compile.
template<size_t N>
void RegisterCalls(const InternalCallEntry (&calls)[N])
{
    for (const InternalCallEntry& call : calls)
        scripting::RegisterInternalCall(call.name, call.function);
}
}

// Registers the playable table only. The graph and output tables have functions of their own, and
// scripts that use all three handle kinds need all three to have run.
void RegisterPlayableHandleBindings()
{
    RegisterCalls(kPlayableHandleCalls);
}

void RegisterPlayableGraphBindings()
{
    RegisterCalls(kPlayableGraphCalls);
}

void RegisterPlayableOutputHandleBindings()
{
    RegisterCalls(kPlayableOutputHandleCalls);
}
