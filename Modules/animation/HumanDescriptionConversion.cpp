/*
 * Copies humanoid descriptions field by field between the managed value types and the builder's
 * native records. Each direction works from the outside in: the description walks its two arrays,
 * each element converts its strings, and a human bone passes its limit on to the limit conversion.
 * Managed elements are reached by address inside their array, so the struct sizes asserted in the
 * header have to match the managed layout. Going to managed also needs the module's class table,
 * which supplies the element classes for the new arrays.
 */
#include "Modules/animation/HumanDescriptionConversion.h"

#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/avatars/HumanDescription.h"

namespace
{
// A null managed string becomes an empty one, so the native side cannot tell null from empty.
EngineString ManagedToUTF8(ManagedStringPtr string)
{
    EngineString text;
    if (string != nullptr)
        scripting::ConvertStringToUTF8Checked(text, string);
    return text;
}

ManagedStringPtr EngineToManagedString(const EngineString& text)
{
    // The length is passed along with the characters, so the string's end is not left to a
    // terminator.
    return scripting::CreateStringWithLength(text.c_str(), int32_t(text.size()));
}

// Returns a reference into the array's own storage, so writing through it changes the managed
// element. The size of Managed serves as the element stride; a struct of another size would reach
// the wrong bytes from index 1 on. The index is not checked here, so callers stay below the array
// length.
template<class Managed>
Managed& ManagedElementAt(ManagedArrayPtr array, int32_t index)
{
    return *static_cast<Managed*>(scripting::GetArrayElementAddress(array, index, sizeof(Managed)));
}
} // namespace

void HumanLimitFromManaged(const ManagedHumanLimit& managed, HumanLimit& native)
{
    native.m_Min = managed.m_Min;
    native.m_Max = managed.m_Max;
    native.m_Center = managed.m_Center;
    native.m_AxisLength = managed.m_AxisLength;
    native.m_Modified = managed.m_UseDefaultValues != 1;
}

void HumanLimitToManaged(const HumanLimit& native, ManagedHumanLimit& managed)
{
    managed.m_Min = native.m_Min;
    managed.m_Max = native.m_Max;
    managed.m_Center = native.m_Center;
    managed.m_AxisLength = native.m_AxisLength;
    // Only 0 or 1 is written, so the flag is not kept bit for bit: a managed value of 2 reads as
    // modified and comes back as 0.
    managed.m_UseDefaultValues = native.m_Modified ? 0 : 1;
}

void HumanBoneFromManaged(const ManagedHumanBone& managed, HumanBone& native)
{
    native.m_BoneName = ManagedToUTF8(managed.m_BoneName);
    native.m_HumanName = ManagedToUTF8(managed.m_HumanName);
    HumanLimitFromManaged(managed.m_Limit, native.m_Limit);
}

void HumanBoneToManaged(const HumanBone& native, ManagedHumanBone& managed)
{
    managed.m_BoneName = EngineToManagedString(native.m_BoneName);
    managed.m_HumanName = EngineToManagedString(native.m_HumanName);
    HumanLimitToManaged(native.m_Limit, managed.m_Limit);
}

void SkeletonBoneFromManaged(const ManagedSkeletonBone& managed, SkeletonBone& native)
{
    native.m_Name = ManagedToUTF8(managed.m_Name);
    native.m_ParentName = ManagedToUTF8(managed.m_ParentName);
    native.m_Position = managed.m_Position;
    native.m_Rotation = managed.m_Rotation;
    native.m_Scale = managed.m_Scale;
}

void SkeletonBoneToManaged(const SkeletonBone& native, ManagedSkeletonBone& managed)
{
    managed.m_Name = EngineToManagedString(native.m_Name);
    managed.m_ParentName = EngineToManagedString(native.m_ParentName);
    managed.m_Position = native.m_Position;
    managed.m_Rotation = native.m_Rotation;
    managed.m_Scale = native.m_Scale;
}

void HumanDescriptionFromManaged(const ManagedHumanDescription& managed, HumanDescription& native)
{
    // Clearing first makes the resize below build fresh elements. Resizing alone would keep old
    // bones, along with any field the element conversion does not set.
    native.m_Human.clear();
    native.m_Skeleton.clear();
    native.m_Human.resize(size_t(scripting::GetArrayLength(managed.m_Human)));
    // The bound is the list just sized from the managed array, so an empty array never reaches the
    // element access.
    for (size_t i = 0; i < native.m_Human.size(); ++i)
        HumanBoneFromManaged(ManagedElementAt<ManagedHumanBone>(managed.m_Human, int32_t(i)), native.m_Human[i]);
    native.m_Skeleton.resize(size_t(scripting::GetArrayLength(managed.m_Skeleton)));
    for (size_t i = 0; i < native.m_Skeleton.size(); ++i)
        SkeletonBoneFromManaged(ManagedElementAt<ManagedSkeletonBone>(managed.m_Skeleton, int32_t(i)), native.m_Skeleton[i]);
    native.m_ArmTwist = managed.m_ArmTwist;
    native.m_ForeArmTwist = managed.m_ForeArmTwist;
    native.m_UpperLegTwist = managed.m_UpperLegTwist;
    native.m_LegTwist = managed.m_LegTwist;
    native.m_ArmStretch = managed.m_ArmStretch;
    native.m_LegStretch = managed.m_LegStretch;
    native.m_FeetSpacing = managed.m_FeetSpacing;
    native.m_HasTranslationDoF = managed.m_HasTranslationDoF != 0;
}

// Overwrites the managed struct in place. The native root-motion fields and skeleton-check flag
// have no managed counterpart and are not carried over.
void HumanDescriptionToManaged(const HumanDescription& native, ManagedHumanDescription& managed)
{
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    // Without the class table or one of the classes, the matching array is left null, while the
    // floats and the translation flag are still copied.
    ManagedClassPtr humanBone = classes != nullptr ? classes->GetHumanBoneClass() : nullptr;
    ManagedClassPtr skeletonBone = classes != nullptr ? classes->GetSkeletonBoneClass() : nullptr;
    managed.m_Human = humanBone != nullptr ? scripting::CreateArray(humanBone, sizeof(ManagedHumanBone), int32_t(native.m_Human.size())) : nullptr;
    // The array is tested again in the loop condition, so a null one skips the elements even when
    // the native list has bones.
    for (size_t i = 0; managed.m_Human != nullptr && i < native.m_Human.size(); ++i)
        HumanBoneToManaged(native.m_Human[i], ManagedElementAt<ManagedHumanBone>(managed.m_Human, int32_t(i)));
    managed.m_Skeleton =
        skeletonBone != nullptr ? scripting::CreateArray(skeletonBone, sizeof(ManagedSkeletonBone), int32_t(native.m_Skeleton.size())) : nullptr;
    for (size_t i = 0; managed.m_Skeleton != nullptr && i < native.m_Skeleton.size(); ++i)
        SkeletonBoneToManaged(native.m_Skeleton[i], ManagedElementAt<ManagedSkeletonBone>(managed.m_Skeleton, int32_t(i)));
    managed.m_ArmTwist = native.m_ArmTwist;
    managed.m_ForeArmTwist = native.m_ForeArmTwist;
    managed.m_UpperLegTwist = native.m_UpperLegTwist;
    managed.m_LegTwist = native.m_LegTwist;
    managed.m_ArmStretch = native.m_ArmStretch;
    managed.m_LegStretch = native.m_LegStretch;
    managed.m_FeetSpacing = native.m_FeetSpacing;
    managed.m_HasTranslationDoF = native.m_HasTranslationDoF ? 1 : 0;
}
