#pragma once

// Plays a runtime animator controller inside a playable graph. From the controller's
// constant it makes the controller's memory, workspace and input, and an internal tree
// reached through its single input: a layer mixer with, per layer, the state machine
// mixer of the layer's machine and motion set, whose inputs are the current-state
// mixer, the next-state mixer and a transition pose; each state mixer holds one clip
// playable per blend-tree leaf of the machine and a fallback pose. Every frame the
// state machines step (they drive the tree through views of it) and the layer weights
// are pushed into the layer mixer. Building, stepping and clean-up on the main thread;
// the evaluation passes are the base's forwarding ones and run in the Animator's jobs.

#include "Modules/animation/AnimationPlayables.h"
#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/director/PlayableHandles.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnimationClipPlayable;
class AnimationLayerMixerPlayable;
class RuntimeAnimatorController;
class StateMachineMixerPlayable;
class TransitionPosePlayable;
struct ControllerConstant;
struct ControllerInput;
struct ControllerMemory;
struct ControllerWorkspace;
struct StateMachineInput;

class AnimatorControllerPlayable final : public AnimationPlayable, private StateMachineMessageSink
{
public:
    AnimatorControllerPlayable();
    ~AnimatorControllerPlayable() override;

    // The module's AnimatorControllerPlayable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;

    // Binds a controller (null: none). The same one again changes nothing. A controller
    // without a usable constant leaves the playable bound but not initialized, with the
    // warning "The Animator Controller (%s) you have used is not valid. Animations will
    // not play".
    void SetAnimatorController(RuntimeAnimatorController* controller);
    RuntimeAnimatorController* GetAnimatorController() const { return m_Controller; }
    // Initialized exactly while the controller's memory exists.
    bool IsInitialized() const { return m_Memory != nullptr; }

    // (Re)creates the internal tree and starts the state machines in their default
    // states.
    void BuildInternalTree();
    void DestroyInternalTree();
    // One step of every state machine, then the triggers a transition consumed are
    // reset and the layer weights pushed into the layer mixer.
    void UpdateStateMachines(float deltaTime);
    // Layer 0 at 1; every other layer at its weight times its motion set's weight.
    void UpdateLayerWeights();

    // Steps the machines by the frame's time unless nothing is bound or the memory is
    // being played back; the first frame with a non-zero step ends the first
    // evaluation.
    void PrepareFrame(const PlayableFrameData& frame) override;
    // The tree, then the controller's records, then the base's.
    void Cleanup() override;

    // Per layer of weight above 0: the clip playables of the current-state mixer (unless
    // a transition pose stands in for it) and of the next-state mixer, each weighted by
    // the layer, its state mixer's and its own port weight; a leaf at port weight 0 only
    // records the weight it would have had, one whose state fell to weight 0 collects
    // its leaving range.
    void CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight) override;
    void GetAnimationClips(dynamic_array<AnimationClip*>& clips) override;
    // Only itself: the tree below holds no further controller.
    void CollectControllerPlayables(dynamic_array<AnimationPlayable*>& playables) override;
    void AddControllerUsers(UserList& users) override;
    Object* GetAsset() const override;

    // The controller's records; null while not initialized.
    const ControllerConstant* GetConstant() const { return m_Constant; }
    ControllerMemory* GetMemory() const { return m_Memory; }
    ControllerInput* GetControllerInput() const { return m_Input; }
    // The internal tree: the layer mixer and the state machine mixer of a machine's
    // motion set (null for one the layers do not use).
    AnimationLayerMixerPlayable* GetLayerMixer() const;
    StateMachineMixerPlayable* GetStateMachineMixer(uint32_t stateMachine, uint32_t motionSet) const;

private:
    struct ClipView;
    struct PoseView;
    struct StateMixer;
    struct MachineMixer;
    // The state machine playables of one machine: one mixer per motion set.
    struct MachineEntry
    {
        std::vector<std::unique_ptr<MachineMixer>> mixers;
        std::vector<StateMachineMixerView*> views;
    };

    // The message sink the state machines are handed: behaviours get no messages yet.
    bool IsAnimatorValid() const override { return IsInitialized(); }
    bool WantsStateMachineMessages() const override { return false; }
    bool AreStateMachineMessagesSuppressed() const override { return true; }
    void SendStateMachineMessage(uint32_t, int32_t, uint32_t) override {}

    // Makes the controller's memory, workspace and input; false (nothing kept) when
    // the constant is missing or unusable.
    bool CreateControllerData();
    void ReleaseControllerData();
    template<typename T>
    T* AddToGraph(T* playable);
    std::unique_ptr<MachineMixer> BuildMachineMixer(uint32_t leafCount);
    // Fills the state machine's input and workspace pointers for a step.
    void PrepareStateMachineStep(uint32_t stateMachine, float deltaTime, float speed, StateMachineInput& input);
    // What the state machines wrote into the views, given to the playables.
    void ApplyViews();

    RuntimeAnimatorController* m_Controller = nullptr;
    const ControllerConstant* m_Constant = nullptr;
    ControllerInput* m_Input = nullptr;
    ControllerMemory* m_Memory = nullptr;
    ControllerWorkspace* m_Workspace = nullptr;
    PlayableHandle m_LayerMixer = PlayableHandle::Null;
    std::vector<MachineEntry> m_StateMachines;
};
