#pragma once

// The last step of building an avatar from a GameObject hierarchy: from the list of
// its transforms (pre-order from the root, each with its name and its '/'-joined path
// below the root) and a human description, the avatar skeleton with its poses and name
// ids, the path table, and either a root-motion skeleton (generic) or a Human with its
// hands (humanoid), handed to the Avatar. Main thread.

#include "Runtime/utilities/EngineString.h"

#include <cstdint>
#include <vector>

class Avatar;
class Transform;
struct HumanDescription;
struct Skeleton;

struct NamedTransform
{
    Transform* transform = nullptr;
    EngineString m_Name;
    // Below the list's root; empty for the root itself.
    EngineString m_Path;
};

struct AvatarBuildOptions
{
    enum AvatarType : int32_t
    {
        kGeneric = 2,
        kHumanoid = 3,
    };
    int32_t avatarType = kGeneric;
};

namespace AvatarBuilder
{
// The root and everything below it, in pre-order.
void CollectNamedTransforms(Transform& root, std::vector<NamedTransform>& out);
// Sets the bits of start and of each parent up to stop (or the skeleton's root).
void SetNodeChainBits(const Skeleton& skeleton, std::vector<bool>& bits, int32_t start, int32_t stop);
// False, with "Transform '%s' parent '%s' must be included in the HumanDescription
// Skeleton" logged and the avatar left as it was, when a transform named like a human
// bone lies outside the hips' subtree (its human node would have no parent).
bool BuildAvatarConstant(Avatar& avatar, const std::vector<NamedTransform>& transforms, const HumanDescription& description,
    const AvatarBuildOptions& options);
} // namespace AvatarBuilder
