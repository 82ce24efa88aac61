#pragma once

// The animator's side of one avatar, as far as the runtime needs it: set-up and tear-down
// of the per-instance records in their fixed orders, and one update in the fixed order of
// the avatar steps (root-motion pass, first-evaluation update, pose pass, retargeting, IK
// pass with the skeleton output, write-back). The graph is the caller's: a callback fills
// the output's motion and human poses.

#include "Modules/animation/runtime/avatar/AvatarRecords.h"

struct AvatarDriver;

// rootMotionPass: fill output.m_Motion (blended deltas); otherwise the values and human poses.
using AvatarGraphCallback = void (*)(void* context, AvatarDriver& driver, bool rootMotionPass);
// May set goals and look-at on the output's human pose; runs once per update before the
// second IK pass.
using AvatarIKCallback = void (*)(void* context, AvatarDriver& driver);

struct AvatarDriver
{
    AvatarConstant* m_Constant = nullptr;
    AvatarInput* m_Input = nullptr;
    AvatarMemory* m_Memory = nullptr;
    AvatarWorkspace* m_Workspace = nullptr;
    AvatarOutput* m_Output = nullptr;
    RuntimeAllocator* m_Allocator = nullptr;
    bool m_OwnsConstant = false;
    bool m_Initialised = false;
    // The animated object's world transform.
    xform m_Transform = xformIdentity();
    bool m_ApplyRootMotion = true;

    AvatarGraphCallback m_Graph = nullptr;
    AvatarIKCallback m_IK = nullptr;
    void* m_Context = nullptr;
};

// Keeps the constant (or, with a transform hierarchy and none given, creates a default
// one it owns), then memory, input, workspace, output and, with a value constant, the
// output values. False, with everything made so far torn down, when a record cannot be
// made; also false, creating nothing, without a constant and a transform hierarchy.
bool AvatarDriverSetUp(AvatarDriver& driver, AvatarConstant* constant, bool hasTransformHierarchy, const ValueArrayConstant* values,
    RuntimeAllocator& allocator);
void AvatarDriverTearDown(AvatarDriver& driver);
// One update of delta time dt.
void AvatarDriverUpdate(AvatarDriver& driver, float dt);
