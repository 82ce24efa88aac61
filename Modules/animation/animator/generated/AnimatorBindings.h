#pragma once

// The script calls of QuarnEngine.Animator and of
// QuarnEngine.AnimatorClipInfo::ClipInstanceToScriptingObject, in the order of their
// table. Run once by the animation module's binding step.
void RegisterAnimatorBindings();
// How many names the table holds.
int GetAnimatorBindingCount();
// The two calls of QuarnEngine.AnimatorUtility: a hierarchy optimized and deoptimized.
void RegisterAnimatorUtilityBindings();
