#pragma once

// Building an avatar from a GameObject hierarchy and a human description. BuildAvatar
// checks the description and the hierarchy (every refusal one message, the Avatar then
// untouched), collects the hierarchy's transforms (pre-order from the root, each with
// its name and its '/'-joined path below the root) and hands them to the last step:
// the avatar skeleton with its poses and name ids, the path table, and either a
// root-motion skeleton (generic) or a Human with its hands (humanoid), given to the
// Avatar. Names compare byte for byte; every lookup takes the first match in list
// order. Main thread.

#include "Runtime/utilities/EngineString.h"

#include <cstdint>
#include <vector>

class Avatar;
class GameObject;
class Transform;
struct AvatarConstant;
struct HumanBone;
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
    // Only transforms named by a skeleton bone of the description are collected (their
    // descendants are still visited).
    bool useSkeletonNames = false;
};

namespace AvatarBuilder
{
// Empty on success; else "AvatarBuilder '%s': %s" with the GameObject's name and the
// reason, the Avatar left as it was.
EngineString BuildAvatar(Avatar& avatar, GameObject& gameObject, const HumanDescription& description, const AvatarBuildOptions& options);

// The checks of the description alone: required body bones present, no human bone and
// no transform named twice.
bool ValidateHumanDescription(const HumanDescription& description, EngineString& error, bool requireHumanBones);
// The avatar list (and for humanoids the human list: the same without leaves that play
// no bone, checked against the description). False with the reason in error.
bool CollectAvatarTransforms(GameObject& gameObject, std::vector<NamedTransform>& avatarList, std::vector<NamedTransform>& humanList,
    const HumanDescription& description, int32_t avatarType, bool useSkeletonNames, EngineString& error);
// Appends the transform and everything below it in pre-order, paths relative to the
// transform's root; with a filter only the transforms it names.
void CollectTransforms(Transform& transform, std::vector<NamedTransform>& list, const std::vector<EngineString>& filter);
// The root and everything below it, in pre-order (the list emptied first).
void CollectNamedTransforms(Transform& root, std::vector<NamedTransform>& out);
// Drops, from the end, every element none of whose children is in the rest of the list
// and whose transform plays no bone: a chain of non-bone leaves goes as a whole.
void RemoveNonBoneLeaves(std::vector<NamedTransform>& list, const std::vector<HumanBone>& human);
bool ValidateHumanTransforms(const HumanDescription& description, const std::vector<NamedTransform>& list, Transform& root, EngineString& error);
// Every non-root element a skeleton bone with the same parent name (any parent under
// the first bone).
bool ValidateSkeletonAgainstDescription(const HumanDescription& description, const std::vector<NamedTransform>& list, const Transform* unused,
    EngineString& error);
// The transform of the bone id through the description and the list; null when the
// description does not name the bone or no transform has its name.
Transform* GetHumanBoneTransform(int32_t bone, const std::vector<HumanBone>& human, const std::vector<NamedTransform>& list,
    const std::vector<EngineString>& boneNames);
Transform* FindTransformByName(const EngineString& name, const std::vector<NamedTransform>& list);
// Within [begin, end); -1 when none.
int32_t FindNamedTransformIndex(const NamedTransform* begin, const NamedTransform* end, const EngineString& name);
// The ancestors from the root down (and the transform itself with includeSelf), those a
// non-empty filter names.
void CollectTransformAndAncestors(Transform& transform, std::vector<NamedTransform>& list, const std::vector<EngineString>& filter, bool includeSelf);
// Sets the bits of start and of each parent up to stop (or the skeleton's root).
void SetNodeChainBits(const Skeleton& skeleton, std::vector<bool>& bits, int32_t start, int32_t stop);
// False, with "Transform '%s' parent '%s' must be included in the HumanDescription
// Skeleton" (the transform and its parent) in error and the avatar left as it was, when
// a transform named like a human bone lies outside the hips' subtree (its human node
// would have no parent).
bool BuildAvatarConstant(Avatar& avatar, const std::vector<NamedTransform>& transforms, const HumanDescription& description,
    const AvatarBuildOptions& options, EngineString& error);
// The Human's own skeleton pose against the avatar's default pose: a line per node off
// by more than 1 mm ("\t'%s' : position error = %f mm\n") or, for nodes that play no
// bone, turned by more than 0.05 degree ("\t'%s' : rotation error = %f deg\n"),
// appended to the reports. True when nothing was reported.
bool CheckHumanPose(const AvatarConstant& constant, const std::vector<NamedTransform>& list, EngineString& positionReport,
    EngineString& rotationReport);
} // namespace AvatarBuilder
