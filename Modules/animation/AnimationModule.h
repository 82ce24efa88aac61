#pragma once

// Registers the animation module (module "Animation"): its classes (Motion,
// AnimationClip, Animation) and the runtime core's start-up and clean-up as module callbacks.
void RegisterModule_Animation();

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
