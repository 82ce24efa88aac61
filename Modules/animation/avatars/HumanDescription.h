#pragma once

// The avatar builder's input: which transform plays which human bone, the reference
// skeleton with transform names, parent names and rest poses (its first bone is the
// root's), seven tuning values copied into the Human, a root-motion transform for
// generic avatars and two flags. Made for one build and never stored; names compare
// byte for byte.

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/EngineString.h"

#include <vector>

struct HumanLimit
{
    // Degrees per axis; written into the bone's axes only when modified.
    Vector3f m_Min = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_Max = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    float m_AxisLength = 0.0f;
    bool m_Modified = false;
};

struct HumanBone
{
    HumanBone() = default;
    explicit HumanBone(const EngineString& humanName) : m_HumanName(humanName) {}
    // The name of the transform that plays the bone.
    EngineString m_BoneName;
    // One of the 55 human bone names.
    EngineString m_HumanName;
    HumanLimit m_Limit;
};

struct SkeletonBone
{
    EngineString m_Name;
    // Empty: the actual parent is not compared.
    EngineString m_ParentName;
    Vector3f m_Position = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf m_Rotation = Quaternionf::identity;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
};

struct HumanDescription
{
    std::vector<HumanBone> m_Human;
    std::vector<SkeletonBone> m_Skeleton;
    float m_ArmTwist = 0.5f;
    float m_ForeArmTwist = 0.5f;
    float m_UpperLegTwist = 0.5f;
    float m_LegTwist = 0.5f;
    float m_ArmStretch = 0.05f;
    float m_LegStretch = 0.05f;
    float m_FeetSpacing = 0.0f;
    EngineString m_RootMotionBoneName;
    Quaternionf m_RootMotionBoneRotation = Quaternionf::identity;
    bool m_HasTranslationDoF = false;
    bool m_CheckSkeleton = true;
};
