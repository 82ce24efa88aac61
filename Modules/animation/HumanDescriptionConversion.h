#pragma once

// The humanoid description as scripts hand it to the avatar builder, and its
// conversion to and from the builder's native description. The managed records are
// value types of "QuarnEngine.AnimationModule.dll" whose layouts are fixed here:
// HumanBone 64 bytes (two strings, the limit with its use-default-values int32),
// SkeletonBone 56 bytes (two strings, position, rotation, scale), the description two
// arrays, seven floats and the translation flag byte. A limit that uses its default
// values (exactly 1) is not modified; any other value is. These are the layouts the
// avatar-building call reads and scripts fill (a bone's limit.useDefaultValues): the
// flag lives in the human bone's limit, where the builder reads it, and a skeleton bone
// carries no transform-modified value, the builder's skeleton bone having nothing to
// take it. Main thread: managed strings and arrays are made and read.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <cstddef>
#include <cstdint>

struct HumanBone;
struct HumanDescription;
struct HumanLimit;
struct SkeletonBone;

struct ManagedHumanLimit
{
    Vector3f m_Min;
    Vector3f m_Max;
    Vector3f m_Center;
    float m_AxisLength;
    int32_t m_UseDefaultValues;
};

struct ManagedHumanBone
{
    ManagedStringPtr m_BoneName;
    ManagedStringPtr m_HumanName;
    ManagedHumanLimit m_Limit;
};

struct ManagedSkeletonBone
{
    ManagedStringPtr m_Name;
    ManagedStringPtr m_ParentName;
    Vector3f m_Position;
    Quaternionf m_Rotation;
    Vector3f m_Scale;
};

struct ManagedHumanDescription
{
    ManagedArrayPtr m_Human;
    ManagedArrayPtr m_Skeleton;
    float m_ArmTwist;
    float m_ForeArmTwist;
    float m_UpperLegTwist;
    float m_LegTwist;
    float m_ArmStretch;
    float m_LegStretch;
    float m_FeetSpacing;
    uint8_t m_HasTranslationDoF;
};

static_assert(sizeof(ManagedHumanBone) == 64 && offsetof(ManagedHumanBone, m_Limit) == 16 && offsetof(ManagedHumanLimit, m_UseDefaultValues) == 40,
    "managed HumanBone layout");
static_assert(sizeof(ManagedSkeletonBone) == 56 && offsetof(ManagedSkeletonBone, m_Rotation) == 28 && offsetof(ManagedSkeletonBone, m_Scale) == 44,
    "managed SkeletonBone layout");
static_assert(offsetof(ManagedHumanDescription, m_ArmTwist) == 16 && offsetof(ManagedHumanDescription, m_HasTranslationDoF) == 44,
    "managed HumanDescription layout");

void HumanLimitFromManaged(const ManagedHumanLimit& managed, HumanLimit& native);
void HumanLimitToManaged(const HumanLimit& native, ManagedHumanLimit& managed);
void HumanBoneFromManaged(const ManagedHumanBone& managed, HumanBone& native);
void HumanBoneToManaged(const HumanBone& native, ManagedHumanBone& managed);
void SkeletonBoneFromManaged(const ManagedSkeletonBone& managed, SkeletonBone& native);
void SkeletonBoneToManaged(const SkeletonBone& native, ManagedSkeletonBone& managed);
// The native lists hold exactly the managed elements afterwards (empty for a null
// array); the root-motion fields and the skeleton-check flag are left as they are.
void HumanDescriptionFromManaged(const ManagedHumanDescription& managed, HumanDescription& native);
// New managed arrays of the module's HumanBone and SkeletonBone classes (null when the
// assembly lacks a class).
void HumanDescriptionToManaged(const HumanDescription& native, ManagedHumanDescription& managed);
