#pragma once

// The controller an Animator samples one clip with: one layer at full weight over a
// machine of one looping state that plays clip 0 (the sampled clip of the list the
// Animator binds for sampling), named by the CRC-32 of the clip's name, with the
// parameter layout and defaults of the Animator's own controller.

class AnimationClip;
class RuntimeAllocator;
struct ControllerConstant;

// Every record comes from the allocator; null, with nothing left behind, when it runs
// dry.
ControllerConstant* BuildSingleClipController(const AnimationClip& clip, const ControllerConstant& source, RuntimeAllocator& allocator);
// Frees what the builder made; a null constant does nothing.
void DestroySingleClipController(ControllerConstant* constant, RuntimeAllocator& allocator);
