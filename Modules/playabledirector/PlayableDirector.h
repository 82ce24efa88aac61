#pragma once

// The component that plays a playable asset: it builds the asset's playables in a graph
// of its own, binds the graph's outputs to scene objects through its generic bindings,
// resolves exposed references for the asset's scripts, keeps its time and play state
// across disable, deactivation and rebuilds, and tears the graph down when stopped,
// destroyed or, with wrap mode None, done. Class id 320 of module "Director". Main
// thread.

#include "Modules/director/ExposedReferenceTable.h"
#include "Modules/director/PlayableHandles.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/UserList.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A graph output's reference object (key) and the scene object it drives (value).
struct DirectorGenericBinding
{
    static const char* GetTypeString() { return "DirectorGenericBinding"; }
    ObjectReferenceByID key;
    ObjectReferenceByID value;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(key, "key");
        transfer.Transfer(value, "value");
    }
};

class PlayableDirector final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 320;
    enum PlayState : int32_t
    {
        kPaused = 0,
        kPlaying = 1,
    };

    PlayableDirector(MemoryLabel label, CreationMode mode);
    ~PlayableDirector() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // A stored asset that is no playable asset is forgotten.
    void CheckConsistency() override;
    void CleanupOnMainThread() override;
    // Takes the initial time and state.
    void Awake(int32_t mode) override;
    // A destroying deactivation resets to the initial time and state; another keeps the
    // root's time and whether it played; the graph goes in both cases.
    void Deactivate(int32_t mode) override;
    // The done-reset check.
    void LateUpdate() override;
    // Joins the late-update list while the world plays and builds and plays the graph
    // when the director is to play.
    void AddToManager() override;
    // Leaves the list; disabled, it keeps the root's time and play state and stops the
    // graph, keeping it.
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();

    void Play();
    void Pause();
    void Resume();
    void Stop();
    void Evaluate();
    void EvaluateNextFrame();
    // Not while the graph evaluates ("PlayableDirector::RebuildGraph can not be called
    // while the graph is being evaluated.").
    void RebuildGraph();
    int32_t GetPlayState() const;
    // The director's two virtual operations of its own, in this order: the time, and a
    // kind that is 3 for every director (kept in its table's place; nothing in the
    // player reads it).
    virtual double GetTime() const;
    virtual int32_t GetDirectorKind() const { return 3; }
    void SetTime(double time);
    double GetInitialTime() const { return m_InitialTime; }
    // The current time moves with it.
    void SetInitialTime(double time);
    double GetDuration() const;
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode);
    int32_t GetDirectorUpdateMode() const { return m_DirectorUpdateMode; }
    // Taken by the next graph.
    void SetDirectorUpdateMode(int32_t mode);
    bool GetPlayOnAwake() const { return m_InitialState == kPlaying; }
    void SetPlayOnAwake(bool play) { m_InitialState = play ? kPlaying : kPaused; }
    int32_t GetPlayableAsset() const { return m_PlayableAsset.instanceID; }
    // The graph goes; the next one is the new asset's.
    void SetPlayableAsset(Object* asset);
    const PlayableGraphHandle& GetGraphHandle() const { return m_Graph; }
    const PlayableHandle& GetRootPlayable() const { return m_RootPlayable; }
    void ProcessPendingGraphChanges();

    // At most one binding per key (a null key is refused); outputs are bound again at
    // once while a graph exists.
    void SetGenericBinding(Object* key, Object* value);
    Object* GetGenericBinding(Object* key) const;
    bool HasGenericBinding(Object* key) const;
    const dynamic_array<DirectorGenericBinding>& GetGenericBindings() const { return m_SceneBindings; }

    // Exposed references by property name id; the object is resolved first (0 for one
    // that is gone).
    void SetReferenceValue(int32_t id, int32_t instanceID);
    // isValid false and 0 without an entry; else the entry's object's id (0 when gone).
    int32_t GetReferenceValue(int32_t id, bool& isValid) const;
    void ClearReferenceValue(int32_t id);
    const ExposedReferenceTable& GetExposedReferences() const { return m_ExposedReferences; }

    // The Animators the outputs drive, linked both ways.
    UserList& GetBoundAnimators() { return m_BoundAnimators; }

private:
    bool HasGraph() const;
    Playable* GetRoot() const;
    bool IsGameObjectActive() const;
    void ResetIfDone();
    void Instantiate();
    void BindOutputs();
    void DestroyGraph();
    static void OnDidDeleteMotion(Object* receiver, int32_t, struct MessageData&);

    ObjectReferenceByID m_PlayableAsset;
    int32_t m_InitialState = kPlaying;
    int32_t m_WrapMode = 2;
    int32_t m_DirectorUpdateMode = 1;
    dynamic_array<DirectorGenericBinding> m_SceneBindings;
    double m_InitialTime = 0.0;
    double m_CurrentTime = 0.0;
    int32_t m_TargetPlayState = kPlaying;
    PlayableGraphHandle m_Graph{nullptr, 0};
    PlayableHandle m_RootPlayable{nullptr, 0};
    ExposedReferenceTable m_ExposedReferences;
    UserList m_BoundAnimators;
    BehaviourListNode m_LateUpdateNode;
};

void RegisterPlayableDirectorType();
