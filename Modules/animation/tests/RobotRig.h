#pragma once

// The fixture's T-pose humanoid as GameObjects: a root (named "Robot" unless told
// otherwise) and one GameObject per bone, named after the bone it plays, placed at the
// rig's positions. With its human description: every bone, every transform a skeleton
// bone (the root first) with its parent's name and local pose.

#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/tests/HumanoidRig.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <vector>

namespace animtest
{
struct Robot
{
    // By rig node; node 0 is the root.
    std::vector<GameObject*> nodes;
    HumanDescription description;

    GameObject* Root() const { return nodes[0]; }
    GameObject* Node(int32_t bone) const
    {
        for (uint32_t n = 0; n < kHumanoidRigNodeCount; ++n)
            if (kHumanoidRigNodes[n].bone == bone)
                return nodes[n];
        return nullptr;
    }
    HumanBone* Bone(const char* humanName)
    {
        for (HumanBone& bone : description.m_Human)
            if (bone.m_HumanName == humanName)
                return &bone;
        return nullptr;
    }
    SkeletonBone* Skeleton(const char* name)
    {
        for (SkeletonBone& bone : description.m_Skeleton)
            if (bone.m_Name == name)
                return &bone;
        return nullptr;
    }
};

inline Robot MakeRobot(const char* rootName = "Robot")
{
    Robot robot;
    for (uint32_t n = 0; n < kHumanoidRigNodeCount; ++n)
    {
        const HumanoidRigNode& node = kHumanoidRigNodes[n];
        GameObject* parent = node.parent >= 0 ? robot.nodes[size_t(node.parent)] : nullptr;
        const EngineString name = node.bone >= 0 ? HumanTrait::GetBodyBoneName(node.bone) : EngineString(rootName);
        GameObject* gameObject = MakeGameObject(name.c_str(), parent);
        SkeletonBone rest;
        rest.m_Name = name;
        if (parent != nullptr)
        {
            const HumanoidRigNode& up = kHumanoidRigNodes[node.parent];
            rest.m_Position = Vector3f(node.x - up.x, node.y - up.y, node.z - up.z);
            rest.m_ParentName = parent->GetName();
            gameObject->GetTransformPtr()->SetLocalPosition(rest.m_Position);
            HumanBone bone(name);
            bone.m_BoneName = name;
            robot.description.m_Human.push_back(bone);
        }
        robot.description.m_Skeleton.push_back(rest);
        robot.nodes.push_back(gameObject);
    }
    return robot;
}
} // namespace animtest
