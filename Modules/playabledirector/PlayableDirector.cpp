/*
 * Plays a playable asset on a GameObject by building a graph from it, binding the graph's outputs
 * to scene objects and driving its play state. Instantiate builds the graph and DestroyGraph drops
 * it; nearly everything else decides when to call them. While a graph lives its root playable
 * holds the time. Without one, m_CurrentTime and m_TargetPlayState carry the position and the wish
 * to play over to the next graph. The end of the code stores these settings, converts older data
 * and registers the type.
 */
#include "Modules/playabledirector/PlayableDirector.h"

#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/Director/AudioPlayableOutput.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/director/Playable.h"
#include "Modules/director/PlayableAssets.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Modules/director/TexturePlayables.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/StringChecksums.h"

#include <algorithm>
#include <type_traits>
#include <vector>

TypeRecord PlayableDirector::s_TypeRecord;

namespace
{
constexpr int32_t kManualUpdateMode = 3;
// The one wrap mode in which a finished graph is dropped and the director goes back to its initial
// time.
constexpr int32_t kWrapNone = 2;

template<class T>
T* Resolve(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->GetType()->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// Gives null both for id 0 and for an id whose object cannot be found, so callers test the result
// and not just the id.
Object* ResolveObject(int32_t instanceID)
{
    return instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
}
} // namespace

PlayableDirector::PlayableDirector(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode), m_SceneBindings(kMemDynamicArray), m_BoundAnimators(this)
{
    m_LateUpdateNode.behaviour = this;
}

// A director destroyed without leaving its managers leaves the late-update list here.
PlayableDirector::~PlayableDirector()
{
    if (m_LateUpdateNode.IsInList())
        BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
}

bool PlayableDirector::HasGraph() const
{
    return m_Graph.IsValid();
}

// Can be null even while a graph exists, so each caller tests the result before using it.
Playable* PlayableDirector::GetRoot() const
{
    return m_RootPlayable.IsValid() ? m_RootPlayable.Resolve() : nullptr;
}

bool PlayableDirector::IsGameObjectActive() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}

void PlayableDirector::CheckConsistency()
{
    Behaviour::CheckConsistency();
    // Only an object of the wrong kind clears the reference. An id that resolves to nothing at the
    // moment is kept.
    if (m_PlayableAsset.instanceID != 0 && ResolveObject(m_PlayableAsset.instanceID) != nullptr && !IsPlayableAsset(m_PlayableAsset.instanceID))
        m_PlayableAsset.instanceID = 0;
}

void PlayableDirector::CleanupOnMainThread()
{
    if (m_LateUpdateNode.IsInList())
        BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
    m_BoundAnimators.Clear();
    DestroyGraph();
    Behaviour::CleanupOnMainThread();
}

void PlayableDirector::Awake(int32_t mode)
{
    // Brings the root of a living graph in line with the stored wrap mode.
    if (mode == 0)
        if (Playable* root = GetRoot())
            root->SetWrapMode(m_WrapMode);
    // Reactivation keeps what the deactivation kept: the director resumes there.
    if ((mode & kAwakeActivation) == 0)
    {
        // Set before the base call because AddToManager starts from these two values.
        m_CurrentTime = m_InitialTime;
        m_TargetPlayState = m_InitialState;
    }
    Behaviour::Awake(mode);
}

void PlayableDirector::Deactivate(int32_t mode)
{
    // With either of the two low bits set, the position is given up and the next start is from the
    // initial values. Otherwise the root's time and the playing flag are kept for a later
    // activation.
    if ((mode & 3) != 0)
    {
        m_CurrentTime = m_InitialTime;
        m_TargetPlayState = m_InitialState;
        DestroyGraph();
    }
    else if (HasGraph())
    {
        // Time and state must be read before DestroyGraph, which clears both handles.
        if (Playable* root = GetRoot())
            m_CurrentTime = root->GetTime();
        // Asks the graph itself, because GetPlayState also reports paused for a finished root or a
        // director outside its managers.
        m_TargetPlayState = m_Graph.Resolve()->IsPlaying() ? kPlaying : kPaused;
        DestroyGraph();
    }
    Behaviour::Deactivate(mode);
}

// Runs only while the node is in the late-update list, which AddToManager joins only in a playing
// world. Elsewhere the check for a finished graph is left to Play and Resume.
void PlayableDirector::LateUpdate()
{
    ResetIfDone();
}

void PlayableDirector::AddToManager()
{
    if (IsWorldPlaying())
        if (BehaviourUpdateList* list = GetLateUpdateBehaviourManager())
            list->AddBehaviour(m_LateUpdateNode, -1);
    // A director that is meant to be paused builds no graph here; a later Play does.
    if (m_TargetPlayState != kPlaying)
        return;
    if (!HasGraph())
        Instantiate();
    if (HasGraph())
        Play();
}

void PlayableDirector::RemoveFromManager()
{
    if (m_LateUpdateNode.IsInList())
        BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
    // Only a disabled component is handled here, and its graph is stopped but kept, so that
    // enabling it again plays the same graph on.
    if (!HasGraph() || GetEnabled())
        return;
    if (Playable* root = GetRoot())
        m_CurrentTime = root->GetTime();
    PlayableGraph* graph = m_Graph.Resolve();
    // Read before Stop, which would make a playing graph look paused and keep AddToManager from
    // starting it again.
    m_TargetPlayState = graph->IsPlaying() ? kPlaying : kPaused;
    graph->Stop();
}

void PlayableDirector::ResetIfDone()
{
    // A paused graph is left alone even when its root is done, and so is a graph in another wrap
    // mode.
    if (m_WrapMode != kWrapNone || !HasGraph() || !m_Graph.Resolve()->IsPlaying())
        return;
    Playable* root = GetRoot();
    if (root == nullptr || !root->IsDone())
        return;
    // From here GetTime answers with the initial time: a run from 2 to 10 seconds reads 2 again
    // once it has been dropped.
    m_CurrentTime = m_InitialTime;
    m_TargetPlayState = m_InitialState;
    DestroyGraph();
}

void PlayableDirector::Play()
{
    // A finished run is dropped first, so Play starts over from the initial time instead of
    // playing a graph that is already done.
    ResetIfDone();
    if (!HasGraph() && IsGameObjectActive())
        Instantiate();
    if (HasGraph() && GetEnabled())
        m_Graph.Resolve()->Play();
    // Set even when nothing could start, for example on a disabled component, so that AddToManager
    // starts it later. It has to follow ResetIfDone, which may put the initial state here.
    m_TargetPlayState = kPlaying;
}

void PlayableDirector::Pause()
{
    // Without a graph the target state stays as it was, so a pending wish to play is not cancelled
    // by Pause.
    if (!HasGraph())
        return;
    m_Graph.Resolve()->Stop();
    m_TargetPlayState = kPaused;
}

void PlayableDirector::Resume()
{
    ResetIfDone();
    // Unlike Play, this never builds a graph. If the call above has just dropped a finished one,
    // nothing happens.
    if (!HasGraph() || !IsGameObjectActive() || !GetEnabled())
        return;
    m_TargetPlayState = kPlaying;
    m_Graph.Resolve()->Play();
}

void PlayableDirector::Stop()
{
    m_CurrentTime = m_InitialTime;
    // The target becomes the initial state and not paused, so a director whose initial state is
    // playing starts again when it is next added to its managers.
    m_TargetPlayState = m_InitialState;
    DestroyGraph();
}

// Evaluates with a zero time step, and also for an inactive or disabled director, which
// EvaluateNextFrame refuses.
void PlayableDirector::Evaluate()
{
    if (!HasGraph())
        Instantiate();
    if (HasGraph())
        m_Graph.Resolve()->Evaluate(0.0);
}

void PlayableDirector::EvaluateNextFrame()
{
    if (!IsGameObjectActive() || !GetEnabled())
        return;
    if (!HasGraph())
        Instantiate();
    if (HasGraph())
        m_Graph.Resolve()->EvaluateNextFrame();
}

void PlayableDirector::RebuildGraph()
{
    // Rebuilding would pull the graph away from under its own evaluation, so the call is refused
    // with a message.
    if (HasGraph() && m_Graph.Resolve()->IsEvaluating())
    {
        LogMessage("PlayableDirector::RebuildGraph can not be called while the graph is being evaluated.", 0, "", 0, 0x1);
        return;
    }
    // Taken before the graph goes, since GetPlayState reports paused without one. A finished root
    // also counts as paused, so it is not started again below.
    const int32_t state = GetPlayState();
    DestroyGraph();
    // DestroyGraph only queues the destruction. An idle manager carries it out here, before the
    // new graph is made.
    GetPlayableManager().ProcessPendingCommandsIfIdle();
    Instantiate();
    GetPlayableManager().ProcessPendingCommandsIfIdle();
    m_TargetPlayState = kPaused;
    if (state == kPlaying && HasGraph())
    {
        m_Graph.Resolve()->Play();
        m_TargetPlayState = kPlaying;
    }
}

int32_t PlayableDirector::GetPlayState() const
{
    if (!HasGraph())
        return kPaused;
    PlayableGraph* graph = m_Graph.Resolve();
    // A graph switched to manual updates while the director itself is not set to manual does not
    // count as playing.
    if (graph->GetTimeUpdateMode() == kManualUpdateMode && m_DirectorUpdateMode != kManualUpdateMode)
        return kPaused;
    if (!IsAddedToManager())
        return kPaused;
    // A root that is done reads as paused even if its graph still runs.
    if (Playable* root = GetRoot())
        if (root->IsDone())
            return kPaused;
    return graph->IsPlaying() ? kPlaying : kPaused;
}

double PlayableDirector::GetTime() const
{
    if (HasGraph())
        if (Playable* root = GetRoot())
            return root->GetTime();
    // Used only without a root. While one exists, m_CurrentTime may lag behind it until Deactivate
    // or RemoveFromManager copies the root's time back.
    return m_CurrentTime;
}

// Stored in both places, so the time holds for the living root and for the next graph that
// Instantiate builds.
void PlayableDirector::SetTime(double time)
{
    m_CurrentTime = time;
    if (HasGraph())
        if (Playable* root = GetRoot())
            root->SetTime(time);
}

// The root of a living graph is not moved, so GetTime keeps answering with the root's time until
// the graph is dropped.
void PlayableDirector::SetInitialTime(double time)
{
    m_InitialTime = time;
    m_CurrentTime = time;
}

// Gives 0 both when the asset is missing and when it cannot tell its duration.
double PlayableDirector::GetDuration() const
{
    if (ResolveObject(m_PlayableAsset.instanceID) == nullptr)
        return 0.0;
    double duration = 0.0;
    return GetPlayableAssetDuration(m_PlayableAsset.instanceID, duration) ? duration : 0.0;
}

void PlayableDirector::SetWrapMode(int32_t mode)
{
    m_WrapMode = mode;
    if (Playable* root = GetRoot())
        root->SetWrapMode(mode);
}

// Only stored here; Instantiate passes it to the next graph.
void PlayableDirector::SetDirectorUpdateMode(int32_t mode)
{
    if (m_DirectorUpdateMode != mode)
        m_DirectorUpdateMode = mode;
}

void PlayableDirector::SetPlayableAsset(Object* asset)
{
    // The graph goes even if the same asset is set again. No new one is built here: that waits for
    // a call such as Play or Evaluate.
    DestroyGraph();
    m_PlayableAsset.instanceID = asset != nullptr ? asset->GetInstanceID() : 0;
}

void PlayableDirector::ProcessPendingGraphChanges()
{
    GetPlayableManager().ProcessPendingCommandsIfIdle();
}

void PlayableDirector::SetGenericBinding(Object* key, Object* value)
{
    if (key == nullptr)
        return;
    const int32_t keyID = key->GetInstanceID();
    // A null value is stored as id 0 and the entry stays: HasGenericBinding then gives true while
    // GetGenericBinding gives null.
    const int32_t valueID = value != nullptr ? value->GetInstanceID() : 0;
    auto found = std::find_if(m_SceneBindings.begin(), m_SceneBindings.end(), [keyID](const DirectorGenericBinding& b) { return b.key.instanceID == keyID; });
    // An existing key is overwritten, so this call adds no second entry for it.
    if (found != m_SceneBindings.end())
        found->value.instanceID = valueID;
    else
    {
        DirectorGenericBinding binding;
        binding.key.instanceID = keyID;
        binding.value.instanceID = valueID;
        m_SceneBindings.push_back(binding);
    }
    // Outputs take their targets from the bindings only in BindOutputs, so a living graph needs
    // another pass to see the change.
    if (HasGraph())
        BindOutputs();
}

Object* PlayableDirector::GetGenericBinding(Object* key) const
{
    if (key == nullptr)
        return nullptr;
    for (const DirectorGenericBinding& binding : m_SceneBindings)
        if (binding.key.instanceID == key->GetInstanceID())
            return ResolveObject(binding.value.instanceID);
    return nullptr;
}

bool PlayableDirector::HasGenericBinding(Object* key) const
{
    if (key == nullptr)
        return false;
    for (const DirectorGenericBinding& binding : m_SceneBindings)
        if (binding.key.instanceID == key->GetInstanceID())
            return true;
    return false;
}

void PlayableDirector::SetReferenceValue(int32_t id, int32_t instanceID)
{
    m_ExposedReferences.SetReferenceValue(id, ResolveObject(instanceID));
}

int32_t PlayableDirector::GetReferenceValue(int32_t id, bool& isValid) const
{
    Object* object = m_ExposedReferences.GetReferenceValue(id, isValid);
    return object != nullptr ? object->GetInstanceID() : 0;
}

void PlayableDirector::ClearReferenceValue(int32_t id)
{
    m_ExposedReferences.ClearReferenceValue(id);
}

void PlayableDirector::Instantiate()
{
    // Returns before DestroyGraph, so a director whose asset is missing keeps the graph it has.
    if (m_PlayableAsset.instanceID == 0 || ResolveObject(m_PlayableAsset.instanceID) == nullptr)
        return;
    DestroyGraph();
    PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
    m_Graph = graph->GetHandle();
    graph->SetTimeUpdateMode(m_DirectorUpdateMode);
    graph->SetResolver(scripting::GetManagedWrapper(this));
    PlayableHandle root = PlayableHandle::Null;
    double duration = 0.0;
    bool hasDuration = false;
    if (m_Graph.IsValid() && IsPlayableAsset(m_PlayableAsset.instanceID))
    {
        root = CreatePlayableFromAsset(m_PlayableAsset.instanceID, m_Graph, GetGameObjectPtr());
        if (root.IsValid())
            hasDuration = GetPlayableAssetDuration(m_PlayableAsset.instanceID, duration);
    }
    // Without a root the new graph is of no use. It is queued for destruction and the handle
    // cleared, so HasGraph gives false and callers skip their play or evaluate step.
    if (!root.IsValid())
    {
        GetPlayableManager().QueueGraphDestroy(m_Graph);
        m_Graph = PlayableGraphHandle::Null;
        LogMessage("PlayableAsset returned a null Playable on Instantiate", 0, "", 0, 0x1);
        return;
    }
    m_RootPlayable = root;
    Playable* playable = root.Resolve();
    // Carries on from the stored time, which is how a reactivated director resumes where it was.
    playable->SetTime(m_CurrentTime);
    playable->SetWrapMode(m_WrapMode);
    if (hasDuration)
        playable->SetDuration(duration);
    BindOutputs();
    // An asset that made no outputs gets a script output fed by the root, with the asset as its
    // reference object. It is added after BindOutputs, so only a later pass can bind it.
    if (graph->GetOutputCount() == 0)
    {
        ScriptPlayableOutput* output = CreateScriptPlayableOutput(*graph, "root");
        output->SetReferenceObject(ResolveObject(m_PlayableAsset.instanceID) != nullptr ? m_PlayableAsset.instanceID : 0);
        output->SetSourcePlayable(playable);
        output->SetSourceInputPort(-1);
    }
}

void PlayableDirector::BindOutputs()
{
    if (!HasGraph())
        return;
    // Links from an earlier pass go first, so an Animator that is no longer bound does not stay
    // linked to this director.
    m_BoundAnimators.Clear();
    for (PlayableOutput* output : m_Graph.Resolve()->GetOutputs())
    {
        // The reference object is the key into the scene bindings. An output without a live key
        // keeps the target it has.
        const int32_t keyID = output->GetReferenceObject();
        if (keyID == 0 || ResolveObject(keyID) == nullptr)
            continue;
        Object* value = nullptr;
        for (const DirectorGenericBinding& binding : m_SceneBindings)
            if (binding.key.instanceID == keyID)
            {
                value = ResolveObject(binding.value.instanceID);
                break;
            }
        switch (output->GetOutputKind())
        {
        case kPlayableOutputAnimation:
        {
            // The binding may name the Animator or the GameObject that carries it. A value of
            // another type leaves the target null, which detaches the output.
            Animator* target = nullptr;
            if (value != nullptr && value->GetType()->IsDerivedFrom(&GameObject::s_TypeRecord))
                target = static_cast<Animator*>(static_cast<GameObject*>(value)->GetComponentOfType(&Animator::s_TypeRecord));
            else if (value != nullptr && value->GetType()->IsDerivedFrom(&Animator::s_TypeRecord))
                target = static_cast<Animator*>(value);
            static_cast<AnimationPlayableOutput*>(output)->SetTarget(target);
            // Adds this director to the Animator's own list of users, a link that the next Clear
            // takes down.
            if (target != nullptr)
                m_BoundAnimators.AddUser(target->GetDirectorUsers());
            break;
        }
        case kPlayableOutputAudio:
            static_cast<AudioPlayableOutput*>(output)->SetTarget(
                value != nullptr && value->GetType()->IsDerivedFrom(&AudioSource::s_TypeRecord) ? value->GetInstanceID() : 0);
            break;
        case kPlayableOutputTexture:
            static_cast<TexturePlayableOutput*>(output)->SetTarget(
                value != nullptr && value->GetType()->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? value->GetInstanceID() : 0);
            break;
        case kPlayableOutputScript:
            if (ManagedObjectPtr wrapper = value != nullptr ? scripting::GetManagedWrapper(value) : nullptr)
                output->SetUserData(wrapper);
            break;
        default:
            break;
        }
    }
}

// Leaves m_CurrentTime and m_TargetPlayState alone, so callers that want to resume must save them
// first. Does nothing without a graph.
void PlayableDirector::DestroyGraph()
{
    if (!HasGraph())
        return;
    // The graph may outlive this call, as its destruction is only queued, so its outputs let go of
    // their targets now.
    for (PlayableOutput* output : m_Graph.Resolve()->GetOutputs())
    {
        switch (output->GetOutputKind())
        {
        case kPlayableOutputAnimation: static_cast<AnimationPlayableOutput*>(output)->SetTarget(nullptr); break;
        case kPlayableOutputAudio: static_cast<AudioPlayableOutput*>(output)->SetTarget(0); break;
        case kPlayableOutputTexture: static_cast<TexturePlayableOutput*>(output)->SetTarget(0); break;
        default: break;
        }
    }
    GetPlayableManager().QueueGraphDestroy(m_Graph);
    // Both handles are cleared at once, so HasGraph is false from here on, whenever the queued
    // destruction runs.
    m_RootPlayable = PlayableHandle::Null;
    m_Graph = PlayableGraphHandle::Null;
}

void PlayableDirector::OnDidDeleteMotion(Object* receiver, int32_t, MessageData&)
{
    // Drops the whole graph and does not rebuild it. The cast holds because the callback is
    // registered for this class's type record.
    static_cast<PlayableDirector*>(receiver)->DestroyGraph();
}

void PlayableDirector::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&s_TypeRecord, kDidDeleteMotion, OnDidDeleteMotion, nullptr);
}

// The director's stored records. One exposed reference: the property name id (under
// "first", aligned) and the object.
struct DirectorStoredPropertyName
{
    static const char* GetTypeString() { return "string"; }
    int32_t id = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "id");
        transfer.Align();
    }
};

struct DirectorStoredExposedReference
{
    static const char* GetTypeString() { return "pair"; }
    DirectorStoredPropertyName first;
    ObjectReferenceByID second;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// A type of its own, so that the traits below can store it as a map while it remains a plain
// vector in memory. The vector itself neither sorts nor rejects duplicate ids.
struct DirectorStoredReferenceMap : std::vector<DirectorStoredExposedReference>
{
};

struct DirectorStoredExposedReferenceTable
{
    static const char* GetTypeString() { return "ExposedReferenceTable"; }
    DirectorStoredReferenceMap m_References;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_References, "m_References");
        transfer.Align();
    }
};

// The scene references of older data: an asset and the GameObjects it named, read
// into temporary memory for the conversion.
inline constexpr char kDirectorGameObjectReferenceTypeString[] = "PPtr<GameObject>";
struct DirectorSceneReferences
{
    static const char* GetTypeString() { return "DirectorSceneReferences"; }
    ObjectReferenceByID asset;
    // The type name is a template argument, which a string literal cannot be, hence the named
    // constant above.
    dynamic_array<ReferenceByID<kDirectorGameObjectReferenceTypeString>> sceneReferences{kMemTempAlloc};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(asset, "asset");
        transfer.Transfer(sceneReferences, "sceneReferences");
    }
};

template<>
struct SerializeTraits<DirectorStoredReferenceMap>
{
    typedef DirectorStoredExposedReference value_type;
    static const char* GetTypeString() { return CommonString::Map(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(DirectorStoredReferenceMap& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(DirectorStoredReferenceMap& data, size_t size) { data.resize(size); }
};

template<class TransferFunction>
void PlayableDirector::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    // Version 3 is the current layout; the conversions at the end handle versions 1 and 2. The
    // order of the calls below is the order of the stored fields, so moving one changes the
    // format.
    transfer.SetVersion(3);
    transfer.Transfer(m_PlayableAsset, "m_PlayableAsset");
    transfer.Transfer(m_InitialState, "m_InitialState");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_DirectorUpdateMode, "m_DirectorUpdateMode");
    transfer.Transfer(m_InitialTime, "m_InitialTime");
    transfer.Transfer(m_SceneBindings, "m_SceneBindings");
    transfer.Align();
    // Stored tables are always in id order, and read ones are put back in it.
    if constexpr (!TransferFunction::IsReading())
        m_ExposedReferences.Sort();
    // The table passes through stored records in both directions. When writing, the entries are
    // rebuilt from the same values; when reading, they are replaced by what was read.
    DirectorStoredExposedReferenceTable stored;
    for (const ExposedReferenceEntry& entry : m_ExposedReferences.GetEntries())
    {
        DirectorStoredExposedReference element;
        element.first.id = entry.id;
        element.second.instanceID = entry.instanceID;
        stored.m_References.push_back(element);
    }
    transfer.Transfer(stored, "m_ExposedReferences");
    std::vector<ExposedReferenceEntry>& entries = m_ExposedReferences.GetEntries();
    entries.clear();
    for (const DirectorStoredExposedReference& element : stored.m_References)
        entries.push_back(ExposedReferenceEntry{element.first.id, element.second.instanceID});
    if constexpr (TransferFunction::IsReading())
        m_ExposedReferences.Sort();

    // Only this reader gets the conversions. Data of version 1 passes through both blocks, data of
    // version 2 only through the second.
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        // In version 1 the wrap mode was stored under this other name.
        if (transfer.IsVersionAtMost(1))
            transfer.Transfer(m_WrapMode, "m_ExtrapolationMode");
        if (transfer.IsVersionAtMost(2))
        {
            dynamic_array<DirectorSceneReferences> old(kMemTempAlloc);
            transfer.Transfer(old, "m_SceneReferences");
            for (const DirectorSceneReferences& element : old)
            {
                if (element.sceneReferences.empty() || element.asset.instanceID == 0 || ResolveObject(element.asset.instanceID) == nullptr)
                    continue;
                const int32_t asset = element.asset.instanceID;
                auto found = std::find_if(m_SceneBindings.begin(), m_SceneBindings.end(), [asset](const DirectorGenericBinding& b) { return b.key.instanceID == asset; });
                // A binding that already names a living object wins over the older reference.
                if (found != m_SceneBindings.end() && found->value.instanceID != 0 && ResolveObject(found->value.instanceID) != nullptr)
                    continue;
                // Only the first reference is carried over. An asset 12 with the references 40 and
                // 41 and no binding becomes the binding 12 to 40, or 12 to 0 if 40 cannot be
                // found.
                const int32_t first = element.sceneReferences[0].instanceID;
                const int32_t value = ResolveObject(first) != nullptr ? first : 0;
                // A binding whose value is empty or gone is refilled in place, which keeps a
                // single entry for the key.
                if (found != m_SceneBindings.end())
                    found->value.instanceID = value;
                else
                {
                    DirectorGenericBinding binding;
                    binding.key.instanceID = asset;
                    binding.value.instanceID = value;
                    m_SceneBindings.push_back(binding);
                }
            }
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(PlayableDirector)

QUARN_INSTANTIATE_TRANSFERS(PlayableDirector);

void RegisterPlayableDirectorType()
{
    // Static, so the record outlives this call. It names Behaviour as the base type, which the
    // IsDerivedFrom checks rely on.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PlayableDirector::s_TypeRecord, &Behaviour::s_TypeRecord, "PlayableDirector", "", PlayableDirector::kClassID,
        int32_t(sizeof(PlayableDirector)), false, true);
    s_Info.factory = ProduceObjectOfClass<PlayableDirector>;
    // This hook installs the handler that drops the graph when a motion is deleted.
    s_Info.initializeClass = PlayableDirector::InitializeClass;
    // The record's module names the assembly its managed class is looked up in, and the
    // games' data folders carry the managed PlayableDirector in the director module's
    // own "QuarnEngine.DirectorModule.dll": under "Core" the component would map to
    // Behaviour's class and scripts would not reach it.
    s_Info.module = "Director";
    TypeRegistry::RegisterType(s_Info);
}
