#pragma once

#include <cstddef>
#include <cstdint>

// The animation module's registration (RegisterModule_Animation) lives with the
// Animator, above the playables core (Modules/animation/animator).

// The module's script calls: the clips' and the legacy component's, the avatar masks',
// the avatar builder's, the motions', the avatars' and the human model's, the pose
// handlers'. The module's script-binding callback.
void RegisterAnimationModuleBindings();

// The module's start-up and clean-up callbacks: the runtime core's tables, the
// published module interface (GetAnimationModule, null after clean-up) and the
// classification of script classes as their caches are made.
void InitializeAnimationModule();
void CleanupAnimationModule();

class MonoScriptCache;

// Marks a script class cache as a state machine behaviour's (the class derives from
// StateMachineBehaviour) and as shared between Animators (it carries
// SharedBetweenAnimatorsAttribute). Run for every script cache made while the module
// is initialised.
void ClassifyScriptForAnimation(MonoScriptCache* cache);

// Enters the state machine behaviour messages into the script method table (entries
// 22 to 28, "OnStateEnter" to "OnStateMachineExit"), each with the check of its
// accepted parameter forms: (Animator, AnimatorStateInfo, int) for the state messages
// and (Animator, int) for the state machine ones, either optionally followed by an
// AnimatorControllerPlayable. Run by the module's start-up.
void RegisterStateMachineBehaviourMessages();

class GameObject;
class Object;
struct JobWaitHandle;

// The module's services that need the Animator, which lives above this area: its
// registration installs them, and the published interface forwards to them (each
// answers null or false while not installed).
struct AnimatorServiceHooks
{
    Object* (*findAnimatorInParents)(GameObject& gameObject) = nullptr;
    bool (*mapSkeletonHashes)(Object& animator, const uint32_t* hashes, size_t count, uint16_t* out) = nullptr;
    JobWaitHandle* (*getPoseFence)(Object& animator) = nullptr;
};
// Null uninstalls them.
void SetAnimatorServiceHooks(const AnimatorServiceHooks* hooks);

// The animated fields of script playables, made above this area (they write through the
// playables core's field bindings); the published interface forwards to them.
struct AnimatedPropertiesHooks
{
    void* (*create)(Object* clip, void* instance) = nullptr;
    void (*apply)(void* properties, void* instance, float time) = nullptr;
    void (*destroy)(void* properties) = nullptr;
};
// Null uninstalls them.
void SetAnimatedPropertiesHooks(const AnimatedPropertiesHooks* hooks);
