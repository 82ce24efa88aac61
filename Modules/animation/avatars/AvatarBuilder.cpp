/*
 * Turns a transform hierarchy and a HumanDescription into an AvatarConstant and hands it to an
 * Avatar. BuildAvatar drives the work: a humanoid's description is checked, transforms are
 * collected into a parent-first list and checked, then BuildAvatarConstant makes the skeletons,
 * the poses and a humanoid's Human in an arena that SetAsset copies from. The list order is the
 * avatar skeleton's node order, and node ids, hashes of paths, tie that skeleton to the human and
 * root motion skeletons. A failed check fills the error string and returns false, and the avatar
 * keeps what it had.
 */
#include "Modules/animation/avatars/AvatarBuilder.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/HumanCreate.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>

namespace
{
// Block size of the arena that holds one build's intermediate data.
constexpr size_t kArenaBlockSize = 30720;

// Compares bytes, so case matters. The sizes are compared first, which keeps memcmp within both
// strings.
bool SameName(const EngineString& a, const EngineString& b)
{
    return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}

uint32_t Crc(const char* bytes, size_t length)
{
    return CRC32End(CRC32Update(CRC32Begin(), bytes, length));
}

// The path's id, entered into the table when new.
uint32_t HashNameIntoTable(AvatarTOS& table, const EngineString& path)
{
    const uint32_t id = Crc(path.c_str(), path.size());
    // emplace leaves an existing entry alone, so two siblings of the same name, having the same
    // path, share one id and one table entry.
    table.emplace(id, path);
    return id;
}

// Hashes only the part after the last slash: "Root/Hips/Leg" gives the id of "Leg". A path without
// a slash is hashed whole.
uint32_t NameID(const EngineString& path)
{
    const char* slash = strrchr(path.c_str(), '/');
    const char* name = slash != nullptr ? slash + 1 : path.c_str();
    return Crc(name, strlen(name));
}

// The fourth components are fixed, 0 for the translation and 1 for the scale. FromRestPose fills
// them the same way, so entries from both sources can stand in one pose.
xform FromTransform(const Transform& transform)
{
    const Vector3f p = transform.GetLocalPosition();
    const Quaternionf q = transform.GetLocalRotation();
    const Vector3f s = transform.GetLocalScale();
    xform x;
    x.t = float3{p.x, p.y, p.z, 0.0f};
    x.q = float4{q.x, q.y, q.z, q.w};
    x.s = float3{s.x, s.y, s.z, 1.0f};
    return x;
}

xform FromRestPose(const SkeletonBone& bone)
{
    xform x;
    x.t = float3{bone.m_Position.x, bone.m_Position.y, bone.m_Position.z, 0.0f};
    x.q = float4{bone.m_Rotation.x, bone.m_Rotation.y, bone.m_Rotation.z, bone.m_Rotation.w};
    x.s = float3{bone.m_Scale.x, bone.m_Scale.y, bone.m_Scale.z, 1.0f};
    return x;
}

// The first match wins when ids repeat; -1 means the skeleton has no such node.
int32_t IndexOfID(const Skeleton& skeleton, uint32_t id)
{
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        if (skeleton.m_ID[i] == id)
            return int32_t(i);
    return -1;
}

// The result points into the description's vector, so it holds only while that vector is
// unchanged. Null means that the description does not name this human bone.
const HumanBone* FindHumanBone(const HumanDescription& description, const EngineString& humanName)
{
    for (const HumanBone& bone : description.m_Human)
        if (SameName(bone.m_HumanName, humanName))
            return &bone;
    return nullptr;
}

// The description gives limits in degrees and the axes hold radians, so 90 becomes about 1.5708. A
// node of -1 or one without axes is passed over, which lets callers hand in bone indices
// unfiltered.
void WriteLimit(Skeleton& skeleton, int32_t node, const HumanLimit& limit)
{
    if (node < 0 || uint32_t(node) >= skeleton.m_Count)
        return;
    const int32_t axesID = skeleton.m_Node[node].m_AxesId;
    if (axesID < 0 || uint32_t(axesID) >= skeleton.m_AxesCount)
        return;
    Axes& axes = skeleton.m_AxesArray[axesID];
    constexpr float kRadians = 0.017453292f;
    axes.m_Limit.m_Min = float3{limit.m_Min.x * kRadians, limit.m_Min.y * kRadians, limit.m_Min.z * kRadians, 0.0f};
    axes.m_Limit.m_Max = float3{limit.m_Max.x * kRadians, limit.m_Max.y * kRadians, limit.m_Max.z * kRadians, 0.0f};
}

bool InFilter(const std::vector<EngineString>& filter, const EngineString& name)
{
    // An empty filter lets every name through, so callers pass {} to collect a whole hierarchy.
    if (filter.empty())
        return true;
    for (const EngineString& entry : filter)
        if (SameName(entry, name))
            return true;
    return false;
}

// Walks depth first and adds a transform before its children, the parent-first order that later
// steps rely on. The filter decides only what is added: children of a filtered-out transform are
// still visited, and their paths still contain its name.
void CollectInto(Transform& transform, EngineString& path, std::vector<NamedTransform>& out, const std::vector<EngineString>& filter)
{
    const EngineString name(transform.GetName());
    if (InFilter(filter, name))
        out.push_back(NamedTransform{&transform, name, path});
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
    {
        Transform& child = transform.GetChild(c);
        // One path buffer serves the whole walk. With "A" in it, child "B" makes it "A/B" for the
        // recursion, and the resize brings back "A" for the next sibling.
        const size_t length = path.size();
        if (!path.empty())
            path += "/";
        path += child.GetName();
        CollectInto(child, path, out, filter);
        path.resize(length);
    }
}

// Lets a check store its message and return false in one statement.
bool BuildRefused(EngineString& error, const EngineString& message)
{
    error = message;
    return false;
}

bool ListHasName(const std::vector<NamedTransform>& list, const EngineString& name)
{
    for (const NamedTransform& entry : list)
        if (SameName(entry.m_Name, name))
            return true;
    return false;
}

// Compares the transforms themselves, unlike ListHasName, so another transform of the same name
// does not count.
bool ListHasTransform(const std::vector<NamedTransform>& list, const Transform* transform)
{
    for (const NamedTransform& entry : list)
        if (entry.transform == transform)
            return true;
    return false;
}

// The result goes to a %s in a message, where a null pointer must not arrive.
const char* TransformNameOrEmpty(const Transform* transform)
{
    return transform != nullptr ? transform->GetName() : "";
}
} // namespace

// Appends to the list without clearing it. The path starts at the hierarchy's root even when the
// walk starts lower, so a transform gets the same path, and so the same id, from any starting
// point.
void AvatarBuilder::CollectTransforms(Transform& transform, std::vector<NamedTransform>& list, const std::vector<EngineString>& filter)
{
    EngineString path = CalculateTransformPath(transform, &transform.GetRoot());
    CollectInto(transform, path, list, filter);
}

void AvatarBuilder::CollectNamedTransforms(Transform& root, std::vector<NamedTransform>& out)
{
    out.clear();
    CollectTransforms(root, out, {});
}

// The first entry in list order wins when several transforms share the name.
Transform* AvatarBuilder::FindTransformByName(const EngineString& name, const std::vector<NamedTransform>& list)
{
    for (const NamedTransform& entry : list)
        if (SameName(entry.m_Name, name))
            return entry.transform;
    return nullptr;
}

// Searches the half-open range from begin to end. The index counts from begin, so a caller that
// starts past the first element must add the offset back.
int32_t AvatarBuilder::FindNamedTransformIndex(const NamedTransform* begin, const NamedTransform* end, const EngineString& name)
{
    for (const NamedTransform* it = begin; it < end; ++it)
        if (SameName(it->m_Name, name))
            return int32_t(it - begin);
    return -1;
}

// Resolves in two steps: the id gives the human name, whose description entry gives the transform
// name looked up in the list. The first entry with that human name decides, and null comes back
// when its transform is not in the list.
Transform* AvatarBuilder::GetHumanBoneTransform(int32_t bone, const std::vector<HumanBone>& human, const std::vector<NamedTransform>& list,
    const std::vector<EngineString>& boneNames)
{
    if (bone < 0 || size_t(bone) >= boneNames.size())
        return nullptr;
    for (const HumanBone& entry : human)
        if (SameName(entry.m_HumanName, boneNames[size_t(bone)]))
            return FindTransformByName(entry.m_BoneName, list);
    return nullptr;
}

void AvatarBuilder::CollectTransformAndAncestors(Transform& transform, std::vector<NamedTransform>& list, const std::vector<EngineString>& filter,
    bool includeSelf)
{
    Transform& root = transform.GetRoot();
    std::vector<Transform*> chain;
    if (includeSelf)
        chain.push_back(&transform);
    for (Transform* up = transform.GetParent(); up != nullptr; up = up->GetParent())
        chain.push_back(up);
    // The chain was gathered upwards, so it is read backwards to put the root first and keep
    // parents ahead of children, as the other collectors do.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        const EngineString name((*it)->GetName());
        if (InFilter(filter, name))
            list.push_back(NamedTransform{*it, name, CalculateTransformPath(**it, &root)});
    }
}

// Looks at the description alone, without a hierarchy: first that required body bones are present,
// then that no human bone is named twice, then that no transform serves two bones. The first
// failure ends the check and its message is the one reported.
bool AvatarBuilder::ValidateHumanDescription(const HumanDescription& description, EngineString& error, bool requireHumanBones)
{
    const std::vector<HumanBone>& human = description.m_Human;
    if (requireHumanBones && human.empty())
        return BuildRefused(error, "No human bone found. Ensure both rig type match");
    for (int32_t b = 0; b < HumanTrait::GetBodyBoneCount(); ++b)
        if (HumanTrait::RequiredBone(b) && FindHumanBone(description, HumanTrait::GetBodyBoneName(b)) == nullptr)
            return BuildRefused(error, FormatString("Required human bone '%s' not found", HumanTrait::GetBodyBoneName(b).c_str()));
    // Duplicates name the later element first, the earlier one last.
    for (size_t i = 0; i < human.size(); ++i)
    {
        // An entry without a transform name has nothing assigned, so later entries are not held
        // against it.
        if (human[i].m_BoneName.empty())
            continue;
        for (size_t j = i + 1; j < human.size(); ++j)
            if (SameName(human[j].m_HumanName, human[i].m_HumanName))
                return BuildRefused(error, FormatString("Found duplicate human bone '%s' with transform '%s' and '%s'", human[i].m_HumanName.c_str(),
                                       human[j].m_BoneName.c_str(), human[i].m_BoneName.c_str()));
    }
    for (size_t i = 0; i < human.size(); ++i)
    {
        if (human[i].m_BoneName.empty())
            continue;
        for (size_t j = i + 1; j < human.size(); ++j)
            if (SameName(human[j].m_BoneName, human[i].m_BoneName))
                return BuildRefused(error, FormatString("Found duplicate transform '%s' for human bone '%s' and '%s'", human[i].m_BoneName.c_str(),
                                       human[j].m_HumanName.c_str(), human[i].m_HumanName.c_str()));
    }
    return true;
}

// Drops transforms that neither carry a human bone nor lead to a listed child. With Root, Hips,
// Prop, Tip nested in that order and only Hips a bone, Tip goes first, then Prop, now childless;
// Hips stays as a bone and Root stays because of Hips.
void AvatarBuilder::RemoveNonBoneLeaves(std::vector<NamedTransform>& list, const std::vector<HumanBone>& human)
{
    // From the end, so that a leaf's removal makes its parent a leaf in turn. Children
    // are recognised by name among the elements from u on.
    for (size_t u = list.size(); u-- > 0;)
    {
        const Transform& t = *list[u].transform;
        bool keep = false;
        for (size_t c = 0; c < t.GetChildrenCount() && !keep; ++c)
        {
            const EngineString childName(t.GetChild(c).GetName());
            // The list is parent-first, so a child stands after its parent and the entries before
            // u need no search.
            for (size_t k = u; k < list.size() && !keep; ++k)
                keep = SameName(list[k].m_Name, childName);
        }
        if (keep)
            continue;
        const EngineString name(t.GetName());
        for (const HumanBone& bone : human)
            keep = keep || SameName(bone.m_BoneName, name);
        // Erasing shifts only the entries behind u, which have been visited already, so the
        // downward count stays right.
        if (!keep)
            list.erase(list.begin() + std::ptrdiff_t(u));
    }
}

// Checks a humanoid's list against the description in steps that build on each other: described
// body bones are present, the hips have a listed parent, bones hang below their required
// ancestors, and listed transforms have listed parents. The list must be the pruned one from
// CollectAvatarTransforms, or stray leaves would be held to the same rules.
bool AvatarBuilder::ValidateHumanTransforms(const HumanDescription& description, const std::vector<NamedTransform>& list, Transform& root,
    EngineString& error)
{
    for (int32_t b = 0; b < HumanTrait::GetBodyBoneCount(); ++b)
    {
        const EngineString humanName = HumanTrait::GetBodyBoneName(b);
        const HumanBone* bone = FindHumanBone(description, humanName);
        if (bone != nullptr && !ListHasName(list, bone->m_BoneName))
            return BuildRefused(error, FormatString("Transform '%s' for human bone '%s' not found", bone->m_BoneName.c_str(), humanName.c_str()));
    }
    const std::vector<EngineString> boneNames = HumanTrait::GetBoneNamesByBoneId();
    if (const Transform* hips = GetHumanBoneTransform(kHips, description.m_Human, list, boneNames))
    {
        const Transform* parent = hips->GetParent();
        if (parent == nullptr)
            return BuildRefused(error, FormatString("Hips bone '%s' must have a parent", hips->GetName()));
        if (!ListHasName(list, EngineString(parent->GetName())))
            return BuildRefused(error, FormatString("Hips bone parent '%s' must be included in the HumanDescription Skeleton", parent->GetName()));
    }
    // Every bone below the transform of its nearest required ancestor bone.
    for (int32_t id = 0; id < HumanTrait::kBoneCount; ++id)
    {
        const Transform* t = GetHumanBoneTransform(id, description.m_Human, list, boneNames);
        if (t == nullptr)
            continue;
        // Optional bones are stepped over, because the description may leave them out. If a bone's
        // parent is optional and that one's parent is required, the bone is tested against the
        // latter; reaching -1 means there is nothing to test.
        int32_t required = HumanTrait::GetParentBone(id);
        while (required != -1 && !HumanTrait::RequiredBone(required))
            required = HumanTrait::GetParentBone(required);
        if (required == -1)
            continue;
        const Transform* a = GetHumanBoneTransform(required, description.m_Human, list, boneNames);
        if (a != nullptr && !t->IsChildOf(*a))
            return BuildRefused(error, FormatString("Transform '%s' is not an ancestor of '%s'", a->GetName(), t->GetName()));
    }
    for (const NamedTransform& entry : list)
    {
        const Transform* parent = entry.transform->GetParent();
        // The root, its children and the children of the first listed transform need no listed
        // parent, since a name filter may have left the root itself out. front() is valid here
        // because the loop body runs only for a list with entries.
        if (entry.transform == &root || parent == &root || parent == list.front().transform)
            continue;
        if (!ListHasTransform(list, parent))
            return BuildRefused(error, FormatString("Transform '%s' parent '%s' must be included in the HumanDescription Skeleton", entry.transform->GetName(),
                                   TransformNameOrEmpty(parent)));
    }
    if (description.m_CheckSkeleton)
        return ValidateSkeletonAgainstDescription(description, list, &root, error);
    // Success also depends on the string being empty on entry, so callers must pass in a cleared
    // one.
    return error.empty();
}

bool AvatarBuilder::ValidateSkeletonAgainstDescription(const HumanDescription& description, const std::vector<NamedTransform>& list, const Transform*,
    EngineString& error)
{
    const std::vector<SkeletonBone>& skeleton = description.m_Skeleton;
    for (const NamedTransform& entry : list)
    {
        const Transform* parent = entry.transform->GetParent();
        // The topmost transform has no parent to compare.
        if (parent == nullptr)
            continue;
        const SkeletonBone* bone = nullptr;
        for (const SkeletonBone& candidate : skeleton)
            if (SameName(candidate.m_Name, entry.m_Name))
            {
                bone = &candidate;
                break;
            }
        if (bone == nullptr)
            return BuildRefused(error, FormatString("Transform '%s' not found in HumanDescription.", entry.m_Name.c_str()));
        // A bone stored without a parent name makes no claim about its place, so it passes.
        if (bone->m_ParentName.empty())
            continue;
        // Under the first (root) bone any parent is accepted.
        const EngineString actual(parent->GetName());
        // Taking the actual name as the expected one makes the comparison below succeed. If the
        // first bone is "Model" and Hips names "Model" as its parent, a hierarchy whose root is
        // called "Model 2" still passes.
        const EngineString& expected = SameName(bone->m_ParentName, skeleton.front().m_Name) ? actual : bone->m_ParentName;
        if (!SameName(actual, expected))
            return BuildRefused(error, FormatString("Parent for '%s' differs from one found in HumanDescription. '%s' was found instead of '%s'.",
                                   entry.m_Name.c_str(), actual.c_str(), expected.c_str()));
    }
    return error.empty();
}

// Fills avatarList with the transforms that become skeleton nodes. humanList starts from the same
// filter, is pruned and serves only the humanoid checks, so leaves missing from it remain in the
// avatar skeleton. Both lists are appended to and should arrive empty.
bool AvatarBuilder::CollectAvatarTransforms(GameObject& gameObject, std::vector<NamedTransform>& avatarList, std::vector<NamedTransform>& humanList,
    const HumanDescription& description, int32_t avatarType, bool useSkeletonNames, EngineString& error)
{
    Transform* transform = gameObject.GetTransformPtr();
    if (transform == nullptr)
        return BuildRefused(error, FormatString("Transform '%s' must be the top most parent, found '%s'.", gameObject.GetName(), ""));
    Transform& root = transform->GetRoot();
    // Paths are taken from the root, so a build that starts below it is refused.
    if (&root != transform)
        return BuildRefused(error, FormatString("Transform '%s' must be the top most parent, found '%s'.", transform->GetName(), root.GetName()));
    if (avatarType == AvatarBuildOptions::kGeneric && !description.m_RootMotionBoneName.empty())
    {
        std::vector<NamedTransform> every;
        // Searches without the name filter: this check asks only whether the hierarchy has the
        // bone at all.
        CollectTransforms(root, every, {});
        if (FindTransformByName(description.m_RootMotionBoneName, every) == nullptr)
            return BuildRefused(error, FormatString("Cannot find root motion transform '%s'.", description.m_RootMotionBoneName.c_str()));
    }
    // If the names are not used, or the description has no skeleton, the filter stays empty and
    // the whole hierarchy is taken.
    std::vector<EngineString> filter;
    if (useSkeletonNames)
        for (const SkeletonBone& bone : description.m_Skeleton)
            filter.push_back(bone.m_Name);
    CollectTransforms(root, avatarList, filter);
    if (avatarType != AvatarBuildOptions::kHumanoid)
        return true;
    CollectTransforms(root, humanList, filter);
    RemoveNonBoneLeaves(humanList, description.m_Human);
    return ValidateHumanTransforms(description, humanList, root, error);
}

// Returns an empty string on success, otherwise a message with the game object's name. Each stage
// runs only if the one before it succeeded, and the avatar is changed only by the last step of the
// last stage.
EngineString AvatarBuilder::BuildAvatar(Avatar& avatar, GameObject& gameObject, const HumanDescription& description, const AvatarBuildOptions& options)
{
    EngineString error;
    bool built = true;
    if (options.avatarType == AvatarBuildOptions::kHumanoid)
        built = ValidateHumanDescription(description, error, false);
    std::vector<NamedTransform> avatarList;
    if (built)
    {
        std::vector<NamedTransform> humanList;
        built = CollectAvatarTransforms(gameObject, avatarList, humanList, description, options.avatarType, options.useSkeletonNames, error);
    }
    if (built)
        built = BuildAvatarConstant(avatar, avatarList, description, options, error);
    if (built)
        return EngineString();
    // BuildAvatarConstant returns false without a message when an allocation gives null, so an
    // empty error at this point means that.
    if (error.empty())
        error = "the avatar's data could not be allocated";
    return FormatString("AvatarBuilder '%s': %s", gameObject.GetName(), error.c_str());
}

// Marks start and its ancestors up to and including stop. With parents {-1, 0, 1, 1}, start 3 and
// stop 1 mark nodes 3 and 1. A stop that is not on the chain lets the walk run to the top. bits
// needs one element per skeleton node.
void AvatarBuilder::SetNodeChainBits(const Skeleton& skeleton, std::vector<bool>& bits, int32_t start, int32_t stop)
{
    int32_t node = start;
    while (node >= 0 && uint32_t(node) < skeleton.m_Count)
    {
        bits[size_t(node)] = true;
        if (node == stop)
            break;
        node = skeleton.m_Node[node].m_ParentId;
    }
}

// Builds everything in a temporary arena, first the parts common to both avatar types, then either
// the root motion chain or the Human. Node i of the avatar skeleton is list[i] throughout, so the
// list must stay as it is during the build. Early returns need no cleanup, since the arena goes
// with the scope.
bool AvatarBuilder::BuildAvatarConstant(Avatar& avatar, const std::vector<NamedTransform>& list, const HumanDescription& description,
    const AvatarBuildOptions& options, EngineString& error)
{
    ChunkedBlobAllocator arena(kArenaBlockSize, kMemTempAlloc);
    AvatarTOS table;
    const uint32_t n = uint32_t(list.size());

    // The avatar skeleton: parents by transform, ids by path.
    Skeleton* skeleton = CreateSkeleton(n, 0, arena);
    if (skeleton == nullptr)
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        int32_t parent = -1;
        // A parent that the filter left out is not found, so its child becomes a top node with
        // parent -1. A parent that is found has a lower index than its child, because the list is
        // parent-first.
        const Transform* parentTransform = list[i].transform->GetParent();
        for (uint32_t j = 0; j < n && parent == -1; ++j)
            if (list[j].transform == parentTransform)
                parent = int32_t(j);
        skeleton->m_Node[i].m_ParentId = parent;
        skeleton->m_Node[i].m_AxesId = -1;
        skeleton->m_ID[i] = HashNameIntoTable(table, list[i].m_Path);
    }
    // defaultPose holds the hierarchy as it stands now, avatarPose the description's rest pose,
    // and work receives the model-space pose of a humanoid.
    SkeletonPose* defaultPose = CreateSkeletonPose(n, arena);
    SkeletonPose* avatarPose = CreateSkeletonPose(n, arena);
    SkeletonPose* work = CreateSkeletonPose(n, arena);
    uint32_t* nameIDs = n > 0 ? static_cast<uint32_t*>(arena.Allocate(sizeof(uint32_t) * n, 4)) : nullptr;
    // With no transforms a null nameIDs is expected and not a failure.
    if (defaultPose == nullptr || avatarPose == nullptr || work == nullptr || (n > 0 && nameIDs == nullptr))
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        nameIDs[i] = NameID(list[i].m_Path);
        defaultPose->m_X[i] = FromTransform(*list[i].transform);
    }
    // Copying first means that a transform the description does not mention keeps its current
    // pose.
    SkeletonPoseCopy(*defaultPose, *avatarPose);
    // The description's rest poses: the first bone's on the root, the others by name.
    if (!description.m_Skeleton.empty() && n > 0)
    {
        avatarPose->m_X[0] = FromRestPose(description.m_Skeleton[0]);
        for (size_t k = 1; k < description.m_Skeleton.size(); ++k)
        {
            // The search starts at list[1], because entry 0 already has its pose. A match at
            // list[4] gives j = 3, and the pose is written to entry 4.
            const int32_t j = FindNamedTransformIndex(list.data() + 1, list.data() + n, description.m_Skeleton[k].m_Name);
            if (j >= 0)
                avatarPose->m_X[uint32_t(j) + 1] = FromRestPose(description.m_Skeleton[k]);
        }
    }

    xform rootMotionX = xformIdentity();
    rootMotionX.s.w = 1.0f;
    AvatarConstant* constant = nullptr;
    if (options.avatarType != AvatarBuildOptions::kHumanoid)
    {
        // The first transform with the root motion bone's name is taken. If none matches, r stays
        // -1 and the constant gets no root motion skeleton.
        int32_t r = -1;
        for (uint32_t i = 0; i < n && r == -1; ++i)
            if (SameName(list[i].m_Name, description.m_RootMotionBoneName))
                r = int32_t(i);
        Skeleton* rootMotion = nullptr;
        if (r != -1)
        {
            const Quaternionf& q = description.m_RootMotionBoneRotation;
            // Only the rotation comes from the description; translation and scale stay at the
            // identity.
            rootMotionX.q = float4{q.x, q.y, q.z, q.w};
            std::vector<bool> chain(n, false);
            SetNodeChainBits(*skeleton, chain, r, 0);
            uint32_t flagged = 0;
            for (bool bit : chain)
                flagged += bit ? 1 : 0;
            // The skeleton is created with a fixed node count, so the flagged nodes are counted
            // before any is copied.
            rootMotion = CreateSkeleton(flagged, 0, arena);
            if (rootMotion == nullptr)
                return false;
            uint32_t k = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (chain[i])
                {
                    rootMotion->m_ID[k] = skeleton->m_ID[i];
                    // The flagged nodes are one line of ancestors in parent-first order, so each
                    // one's parent is the node copied just before. Avatar nodes 0, 2 and 5 become
                    // nodes 0, 1 and 2 with parents -1, 0 and 1.
                    rootMotion->m_Node[k].m_ParentId = int32_t(k) - 1;
                    rootMotion->m_Node[k].m_AxesId = -1;
                    ++k;
                }
        }
        constant = CreateAvatarConstant(skeleton, avatarPose, defaultPose, nullptr, rootMotion, r, rootMotionX, arena);
    }
    else
    {
        // Bone maps: every transform named like a described bone's transform plays it.
        std::vector<int32_t> body(n, -1), left(n, -1), right(n, -1);
        bool hasLeft = false, hasRight = false;
        for (int32_t b = 0; b < kLastBone; ++b)
            if (const HumanBone* bone = FindHumanBone(description, HumanTrait::GetBodyBoneName(b)))
                for (uint32_t i = 0; i < n; ++i)
                    if (SameName(list[i].m_Name, bone->m_BoneName))
                        body[i] = b;
        for (int32_t f = 0; f < kLastHandBone; ++f)
        {
            if (const HumanBone* bone = FindHumanBone(description, HumanTrait::GetLeftHandBoneName(f)))
                for (uint32_t i = 0; i < n; ++i)
                    if (SameName(list[i].m_Name, bone->m_BoneName))
                        left[i] = f, hasLeft = true;
            if (const HumanBone* bone = FindHumanBone(description, HumanTrait::GetRightHandBoneName(f)))
                for (uint32_t i = 0; i < n; ++i)
                    if (SameName(list[i].m_Name, bone->m_BoneName))
                        right[i] = f, hasRight = true;
        }
        uint32_t bones = 0;
        int32_t hips = -1;
        for (uint32_t i = 0; i < n; ++i)
        {
            // Counts an entry in each map, so the sum is at least the number of axes ids handed
            // out further down, one for each mapped node.
            bones += (body[i] != -1) + (left[i] != -1) + (right[i] != -1);
            if (body[i] == kHips)
                hips = int32_t(i);
        }
        std::vector<bool> flagged(n, false);
        for (uint32_t i = 0; i < n; ++i)
            if (body[i] != -1 || left[i] != -1 || right[i] != -1)
                SetNodeChainBits(*skeleton, flagged, int32_t(i), hips);
        // Every bone's chain must end at the hips: a bone named again outside the hips'
        // subtree would flag its chain up to the skeleton root, giving human nodes with
        // no parent. Refused, naming that transform and its parent.
        const int32_t hipsParent = hips >= 0 ? skeleton->m_Node[hips].m_ParentId : -1;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (body[i] == -1 && left[i] == -1 && right[i] == -1)
                continue;
            int32_t node = int32_t(i);
            while (node != -1 && node != hips)
                node = skeleton->m_Node[node].m_ParentId;
            // Without hips both node and hips end at -1 and would compare equal, so the second
            // test is needed to refuse that case.
            if (node == hips && hips != -1)
                continue;
            const int32_t parent = skeleton->m_Node[i].m_ParentId;
            error = FormatString("Transform '%s' parent '%s' must be included in the HumanDescription Skeleton", list[i].m_Name.c_str(),
                parent >= 0 ? list[size_t(parent)].m_Name.c_str() : "");
            return false;
        }
        uint32_t flaggedCount = 0;
        for (bool bit : flagged)
            flaggedCount += bit ? 1 : 0;

        // The human skeleton: node 0 the hips' parent, then the flagged nodes in order.
        Skeleton* humanSkeleton = CreateSkeleton(flaggedCount + 1, bones, arena);
        if (humanSkeleton == nullptr)
            return false;
        // Carrying the parent's id lets the lookup in the loop below resolve the hips' parent to
        // node 0.
        humanSkeleton->m_ID[0] = hipsParent >= 0 ? skeleton->m_ID[hipsParent] : 0;
        humanSkeleton->m_Node[0].m_ParentId = -1;
        humanSkeleton->m_Node[0].m_AxesId = -1;
        uint32_t k = 1;
        int32_t nextAxes = 0;
        for (uint32_t c = 0; c < n; ++c)
        {
            if (!flagged[c])
                continue;
            humanSkeleton->m_ID[k] = skeleton->m_ID[c];
            const int32_t parent = skeleton->m_Node[c].m_ParentId;
            // The parent was copied earlier, since the list is parent-first, so its id is already
            // there to find. With Root 0, Hips 1 and Spine 2 in the avatar, the human nodes are
            // Root 0, Hips 1 with parent 0 and Spine 2 with parent 1, and the last two get axes 0
            // and 1.
            humanSkeleton->m_Node[k].m_ParentId = parent >= 0 ? IndexOfID(*humanSkeleton, skeleton->m_ID[parent]) : -1;
            humanSkeleton->m_Node[k].m_AxesId = (body[c] != -1 || left[c] != -1 || right[c] != -1) ? nextAxes++ : -1;
            ++k;
        }
        SkeletonPose* humanPose = CreateSkeletonPose(flaggedCount + 1, arena);
        SkeletonPose* humanGlobal = CreateSkeletonPose(flaggedCount + 1, arena);
        Human* human = humanPose != nullptr && humanGlobal != nullptr ? CreateHuman(humanSkeleton, humanPose, 0, 0, arena) : nullptr;
        if (human == nullptr)
            return false;
        // A hand exists only if one of its fingers was matched. The flag follows the allocation,
        // and the later hand steps test it before they use the pointer.
        if (hasLeft)
        {
            human->m_LeftHand = CreateHand(arena);
            human->m_HasLeftHand = !human->m_LeftHand.IsNull();
        }
        if (hasRight)
        {
            human->m_RightHand = CreateHand(arena);
            human->m_HasRightHand = !human->m_RightHand.IsNull();
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            // Bone indices refer to human skeleton nodes, not avatar nodes, so each index is
            // translated through the id. If several transforms play one bone, the last in list
            // order is kept.
            const int32_t node = IndexOfID(*humanSkeleton, skeleton->m_ID[i]);
            if (body[i] != -1)
                human->m_HumanBoneIndex[body[i]] = node;
            if (left[i] != -1 && human->m_HasLeftHand)
                human->m_LeftHand->m_HandBoneIndex[left[i]] = node;
            if (right[i] != -1 && human->m_HasRightHand)
                human->m_RightHand->m_HandBoneIndex[right[i]] = node;
        }
        human->m_ArmTwist = description.m_ArmTwist;
        human->m_ForeArmTwist = description.m_ForeArmTwist;
        human->m_UpperLegTwist = description.m_UpperLegTwist;
        human->m_LegTwist = description.m_LegTwist;
        human->m_ArmStretch = description.m_ArmStretch;
        human->m_LegStretch = description.m_LegStretch;
        human->m_FeetSpacing = description.m_FeetSpacing;
        human->m_HasTDoF = description.m_HasTranslationDoF;

        // The description pose in model space, on the human skeleton; its node 0 at
        // the identity.
        SkeletonPoseComputeGlobal(*skeleton, *avatarPose, *work);
        SkeletonPoseCopyByNodeId(*skeleton, *work, *humanSkeleton, *humanGlobal);
        humanGlobal->m_X[0] = xformIdentity();
        humanGlobal->m_X[0].s.w = 1.0f;
        // These steps read the bone indices and hand tables, so they come after the loop that
        // fills them.
        HumanMergeMissingBoneMasses(*human);
        HumanSetupFromPose(*human, *humanGlobal);
        if (human->m_HasLeftHand)
            HandBuildAxes(*human->m_LeftHand, *humanGlobal, *humanSkeleton, true);
        if (human->m_HasRightHand)
            HandBuildAxes(*human->m_RightHand, *humanGlobal, *humanSkeleton, false);

        // Limits the description marks as modified.
        for (int32_t b = 0; b < kLastBone; ++b)
        {
            const HumanBone* bone = FindHumanBone(description, HumanTrait::GetBodyBoneName(b));
            // Unmodified limits are left as the steps above set them. The description's values are
            // written after the axes are built, so they are the last to be stored.
            if (bone != nullptr && bone->m_Limit.m_Modified && human->m_HumanBoneIndex[b] != -1)
                WriteLimit(*humanSkeleton, human->m_HumanBoneIndex[b], bone->m_Limit);
        }
        for (int32_t f = 0; f < kLastHandBone; ++f)
        {
            // Null without a hand, so the tests on leftBone also guard the use of m_LeftHand; the
            // right side works the same way.
            const HumanBone* leftBone = human->m_HasLeftHand ? FindHumanBone(description, HumanTrait::GetLeftHandBoneName(f)) : nullptr;
            if (leftBone != nullptr && leftBone->m_Limit.m_Modified)
                WriteLimit(*humanSkeleton, human->m_LeftHand->m_HandBoneIndex[f], leftBone->m_Limit);
            const HumanBone* rightBone = human->m_HasRightHand ? FindHumanBone(description, HumanTrait::GetRightHandBoneName(f)) : nullptr;
            if (rightBone != nullptr && rightBone->m_Limit.m_Modified)
                WriteLimit(*humanSkeleton, human->m_RightHand->m_HandBoneIndex[f], rightBone->m_Limit);
        }
        // A humanoid gets no root motion skeleton, an index of -1 and the identity transform.
        constant = CreateAvatarConstant(skeleton, avatarPose, defaultPose, human, nullptr, -1, rootMotionX, arena);
    }
    if (constant == nullptr)
        return false;
    constant->m_SkeletonNameIDCount = n;
    constant->m_SkeletonNameIDArray = nameIDs;
    // The constant and its arrays lie in the arena, which ends with this function, so SetAsset has
    // to take its own copy now.
    avatar.SetAsset(*constant, table);
    return true;
}

// Compares the stored human pose with the default pose node by node and adds a line to the reports
// for each difference; the strings are not cleared. True also covers the cases with nothing to
// compare: no human, missing poses or no memory for the scratch pose.
bool AvatarBuilder::CheckHumanPose(const AvatarConstant& constant, const std::vector<NamedTransform>& list, EngineString& positionReport,
    EngineString& rotationReport)
{
    if (constant.m_Human.IsNull() || constant.m_Human->m_Skeleton.IsNull() || constant.m_Human->m_Skeleton->m_Count == 0)
        return true;
    if (constant.m_AvatarSkeleton.IsNull() || constant.m_DefaultPose.IsNull() || constant.m_Human->m_SkeletonPose.IsNull())
        return true;
    const Human& human = *constant.m_Human;
    const Skeleton& humanSkeleton = *human.m_Skeleton;
    const SkeletonPose& humanPose = *human.m_SkeletonPose;
    HeapRuntimeAllocator temp(kMemTempAlloc);
    SkeletonPose* q = CreateSkeletonPose(humanSkeleton.m_Count, temp);
    if (q == nullptr)
        return true;
    for (uint32_t j = 0; j < humanSkeleton.m_Count; ++j)
        q->m_X[j] = humanPose.m_X[j];
    SkeletonPoseCopyByNodeId(*constant.m_AvatarSkeleton, *constant.m_DefaultPose, humanSkeleton, *q);

    // Marks the nodes that play a body or finger bone; the loop below compares these by position
    // only.
    std::vector<bool> boneNode(humanSkeleton.m_Count, false);
    auto markBone = [&](int32_t node) {
        if (node >= 0 && uint32_t(node) < humanSkeleton.m_Count)
            boneNode[size_t(node)] = true;
    };
    for (int32_t b = 0; b < kLastBone; ++b)
        markBone(human.m_HumanBoneIndex[b]);
    for (const OffsetPtr<Hand>* hand : {&human.m_LeftHand, &human.m_RightHand})
        if (!hand->IsNull())
            for (int32_t f = 0; f < kLastHandBone; ++f)
                markBone((*hand)->m_HandBoneIndex[f]);
    // Goes from human node to avatar node to list entry, so the list must have the order the
    // avatar was built with. A node outside the index array or the list gets an empty name.
    auto nameOf = [&](uint32_t node) -> const char* {
        if (node >= constant.m_HumanSkeletonIndexCount)
            return "";
        const int32_t avatarNode = constant.m_HumanSkeletonIndexArray[node];
        return avatarNode >= 0 && size_t(avatarNode) < list.size() ? list[size_t(avatarNode)].m_Name.c_str() : "";
    };

    bool same = true;
    // The comparison starts at the left upper leg's node, so the nodes before it, such as the
    // hips' parent, are not compared. If that bone is missing, the start equals the count and
    // nothing is compared.
    const int32_t first = human.m_HumanBoneIndex[kLeftUpperLeg];
    // The distance is divided by the scale, so a stored 0 is replaced by 1.
    const float scale = human.m_Scale != 0.0f ? human.m_Scale : 1.0f;
    for (uint32_t j = first >= 0 ? uint32_t(first) : humanSkeleton.m_Count; j < humanSkeleton.m_Count; ++j)
    {
        const float3& a = humanPose.m_X[j].t;
        const float3& b = q->m_X[j].t;
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // Dividing by the human scale makes the tolerance relative to the character's size. A
        // distance of 0.003 is 3 mm at scale 1 and is reported; at scale 4 it is 0.75 mm and
        // passes.
        const float millimetres = std::sqrt(dx * dx + dy * dy + dz * dz) / scale * 1000.0f;
        if (millimetres > 1.0f)
        {
            positionReport += FormatString("\t'%s' : position error = %f mm\n", nameOf(j), double(millimetres));
            same = false;
        }
        if (boneNode[j])
            continue;
        // The rotation from one pose to the other. Its vector part has the length of the sine of
        // half the angle, so 0.01 gives about 1.146 degrees, and q and -q give the same result.
        const float4 relative = quat::Normalize(quat::Mul(quat::Conj(humanPose.m_X[j].q), q->m_X[j].q));
        const float vector = std::sqrt(relative.x * relative.x + relative.y * relative.y + relative.z * relative.z);
        // Rounding can push the length just above 1, where asin gives NaN and the comparison below
        // would be false, so it is capped.
        const float degrees = 2.0f * std::asin(std::fmin(vector, 1.0f)) * 57.29578f;
        if (degrees > 0.05f)
        {
            rotationReport += FormatString("\t'%s' : rotation error = %f deg\n", nameOf(j), double(degrees));
            same = false;
        }
    }
    // The scratch pose came from a heap allocator and is given back by hand, so a return added
    // above this line must do the same.
    DestroySkeletonPose(q, temp);
    return same;
}
