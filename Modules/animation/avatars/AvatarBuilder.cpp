#include "Modules/animation/avatars/AvatarBuilder.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/HumanCreate.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr size_t kArenaBlockSize = 30720;

bool SameName(const EngineString& a, const EngineString& b)
{
    return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}

uint32_t Crc(const char* bytes, size_t length)
{
    return CRC32End(CRC32Update(CRC32Begin(), bytes, length));
}

// The path's id, entered into the table when new.
uint32_t InsertPathIntoTOS(AvatarTOS& table, const EngineString& path)
{
    const uint32_t id = Crc(path.c_str(), path.size());
    table.emplace(id, path);
    return id;
}

uint32_t NameID(const EngineString& path)
{
    const char* slash = strrchr(path.c_str(), '/');
    const char* name = slash != nullptr ? slash + 1 : path.c_str();
    return Crc(name, strlen(name));
}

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

int32_t IndexOfID(const Skeleton& skeleton, uint32_t id)
{
    for (uint32_t i = 0; i < skeleton.m_Count; ++i)
        if (skeleton.m_ID[i] == id)
            return int32_t(i);
    return -1;
}

const HumanBone* FindHumanBone(const HumanDescription& description, const EngineString& humanName)
{
    for (const HumanBone& bone : description.m_Human)
        if (SameName(bone.m_HumanName, humanName))
            return &bone;
    return nullptr;
}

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

void CollectInto(Transform& transform, const EngineString& path, std::vector<NamedTransform>& out)
{
    out.push_back(NamedTransform{&transform, EngineString(transform.GetName()), path});
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
    {
        Transform& child = transform.GetChild(c);
        EngineString childPath = path;
        if (!childPath.empty())
            childPath += "/";
        childPath += child.GetName();
        CollectInto(child, childPath, out);
    }
}
} // namespace

void AvatarBuilder::CollectNamedTransforms(Transform& root, std::vector<NamedTransform>& out)
{
    out.clear();
    CollectInto(root, EngineString(), out);
}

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

bool AvatarBuilder::BuildAvatarConstant(Avatar& avatar, const std::vector<NamedTransform>& list, const HumanDescription& description,
    const AvatarBuildOptions& options)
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
        const Transform* parentTransform = list[i].transform->GetParent();
        for (uint32_t j = 0; j < n && parent == -1; ++j)
            if (list[j].transform == parentTransform)
                parent = int32_t(j);
        skeleton->m_Node[i].m_ParentId = parent;
        skeleton->m_Node[i].m_AxesId = -1;
        skeleton->m_ID[i] = InsertPathIntoTOS(table, list[i].m_Path);
    }
    SkeletonPose* defaultPose = CreateSkeletonPose(n, arena);
    SkeletonPose* avatarPose = CreateSkeletonPose(n, arena);
    SkeletonPose* work = CreateSkeletonPose(n, arena);
    uint32_t* nameIDs = n > 0 ? static_cast<uint32_t*>(arena.Allocate(sizeof(uint32_t) * n, 4)) : nullptr;
    if (defaultPose == nullptr || avatarPose == nullptr || work == nullptr || (n > 0 && nameIDs == nullptr))
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        nameIDs[i] = NameID(list[i].m_Path);
        defaultPose->m_X[i] = FromTransform(*list[i].transform);
    }
    SkeletonPoseCopy(*defaultPose, *avatarPose);
    // The description's rest poses: the first bone's on the root, the others by name.
    if (!description.m_Skeleton.empty() && n > 0)
    {
        avatarPose->m_X[0] = FromRestPose(description.m_Skeleton[0]);
        for (size_t k = 1; k < description.m_Skeleton.size(); ++k)
            for (uint32_t j = 1; j < n; ++j)
                if (SameName(list[j].m_Name, description.m_Skeleton[k].m_Name))
                {
                    avatarPose->m_X[j] = FromRestPose(description.m_Skeleton[k]);
                    break;
                }
    }

    xform rootMotionX = xformIdentity();
    rootMotionX.s.w = 1.0f;
    AvatarConstant* constant = nullptr;
    if (options.avatarType != AvatarBuildOptions::kHumanoid)
    {
        int32_t r = -1;
        for (uint32_t i = 0; i < n && r == -1; ++i)
            if (SameName(list[i].m_Name, description.m_RootMotionBoneName))
                r = int32_t(i);
        Skeleton* rootMotion = nullptr;
        if (r != -1)
        {
            const Quaternionf& q = description.m_RootMotionBoneRotation;
            rootMotionX.q = float4{q.x, q.y, q.z, q.w};
            std::vector<bool> chain(n, false);
            SetNodeChainBits(*skeleton, chain, r, 0);
            uint32_t flagged = 0;
            for (bool bit : chain)
                flagged += bit ? 1 : 0;
            rootMotion = CreateSkeleton(flagged, 0, arena);
            if (rootMotion == nullptr)
                return false;
            uint32_t k = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (chain[i])
                {
                    rootMotion->m_ID[k] = skeleton->m_ID[i];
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
            bones += (body[i] != -1) + (left[i] != -1) + (right[i] != -1);
            if (body[i] == kHips)
                hips = int32_t(i);
        }
        std::vector<bool> flagged(n, false);
        for (uint32_t i = 0; i < n; ++i)
            if (body[i] != -1 || left[i] != -1 || right[i] != -1)
                SetNodeChainBits(*skeleton, flagged, int32_t(i), hips);
        // A flagged node must hang from another flagged node or from the hips' parent:
        // a bone named again outside the hips' subtree would have no parent.
        const int32_t hipsParent = hips >= 0 ? skeleton->m_Node[hips].m_ParentId : -1;
        for (uint32_t c = 0; c < n; ++c)
        {
            if (!flagged[c])
                continue;
            const int32_t parent = skeleton->m_Node[c].m_ParentId;
            if (parent >= 0 && (flagged[size_t(parent)] || parent == hipsParent))
                continue;
            if (int32_t(c) == hips && parent == hipsParent)
                continue;
            const EngineString message = FormatString("Transform '%s' parent '%s' must be included in the HumanDescription Skeleton", list[c].m_Name.c_str(),
                parent >= 0 ? list[size_t(parent)].m_Name.c_str() : "");
            LogMessage(message.c_str(), 0, "", 0, 1);
            return false;
        }
        uint32_t flaggedCount = 0;
        for (bool bit : flagged)
            flaggedCount += bit ? 1 : 0;

        // The human skeleton: node 0 the hips' parent, then the flagged nodes in order.
        Skeleton* humanSkeleton = CreateSkeleton(flaggedCount + 1, bones, arena);
        if (humanSkeleton == nullptr)
            return false;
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
            humanSkeleton->m_Node[k].m_ParentId = parent >= 0 ? IndexOfID(*humanSkeleton, skeleton->m_ID[parent]) : -1;
            humanSkeleton->m_Node[k].m_AxesId = (body[c] != -1 || left[c] != -1 || right[c] != -1) ? nextAxes++ : -1;
            ++k;
        }
        SkeletonPose* humanPose = CreateSkeletonPose(flaggedCount + 1, arena);
        SkeletonPose* humanGlobal = CreateSkeletonPose(flaggedCount + 1, arena);
        Human* human = humanPose != nullptr && humanGlobal != nullptr ? CreateHuman(humanSkeleton, humanPose, 0, 0, arena) : nullptr;
        if (human == nullptr)
            return false;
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
            if (bone != nullptr && bone->m_Limit.m_Modified && human->m_HumanBoneIndex[b] != -1)
                WriteLimit(*humanSkeleton, human->m_HumanBoneIndex[b], bone->m_Limit);
        }
        for (int32_t f = 0; f < kLastHandBone; ++f)
        {
            const HumanBone* leftBone = human->m_HasLeftHand ? FindHumanBone(description, HumanTrait::GetLeftHandBoneName(f)) : nullptr;
            if (leftBone != nullptr && leftBone->m_Limit.m_Modified)
                WriteLimit(*humanSkeleton, human->m_LeftHand->m_HandBoneIndex[f], leftBone->m_Limit);
            const HumanBone* rightBone = human->m_HasRightHand ? FindHumanBone(description, HumanTrait::GetRightHandBoneName(f)) : nullptr;
            if (rightBone != nullptr && rightBone->m_Limit.m_Modified)
                WriteLimit(*humanSkeleton, human->m_RightHand->m_HandBoneIndex[f], rightBone->m_Limit);
        }
        constant = CreateAvatarConstant(skeleton, avatarPose, defaultPose, human, nullptr, -1, rootMotionX, arena);
    }
    if (constant == nullptr)
        return false;
    constant->m_SkeletonNameIDCount = n;
    constant->m_SkeletonNameIDArray = nameIDs;
    avatar.SetAsset(*constant, table);
    return true;
}
