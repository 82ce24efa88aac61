// The native side of QuarnEngine.LODGroup: the group's plain fields, its levels as
// scripts hold them (height, fade width, renderer array), forcing a level and the
// global cross-fade duration.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

using namespace binding;

namespace
{
// Lets scripts read and change a level-of-detail group by turning each call into a call on the
// native LODGroup behind the wrapper. Single values pass straight through, while levels travel as
// an array of fixed-layout records that is built fresh on reading and checked, clamped and copied
// on writing. The cross-fade duration belongs to the LODGroupManager and so is shared by the
// groups. None of this is reachable until RegisterLODGroupBindings has handed over the table that
// pairs script names with functions.
constexpr int32_t kLODGroupBindingLogWarning = 0x200;
constexpr int32_t kLODGroupBindingLogError = 1;
// Limits only what SetLODs accepts. GetLODs goes by the group's own count instead.
constexpr size_t kLODGroupBindingMaxLODs = 8;

// QuarnEngine.LOD as scripts hold it.
struct LODGroupBindingManagedLOD
{
    float screenRelativeTransitionHeight;
    float fadeTransitionWidth;
    ManagedArrayPtr renderers;
};
// Two 4-byte floats put the array pointer at offset 8, and an 8-byte pointer brings the size to 16
// with no padding. GetLODs and SetLODs use this size as the array stride, so a changed field would
// make them read the wrong elements.
static_assert(sizeof(LODGroupBindingManagedLOD) == 16 && offsetof(LODGroupBindingManagedLOD, renderers) == 8,
    "the LOD record is shared with scripts");

float LODGroup_get_crossFadeAnimationDuration()
{
    // Without a manager, reading still gives a usable half second.
    LODGroupManager* manager = GetLODGroupManagerPtr();
    return manager != nullptr ? manager->crossFadeAnimationDuration : 0.5f;
}

void LODGroup_set_crossFadeAnimationDuration(float duration)
{
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // values; duration <= 0.0f would let NaN through.
    if (!(duration > 0.0f))
        scripting::RaiseArgumentException("Duration must be positive.");
    // With no manager the value is dropped silently, and the getter goes on answering 0.5.
    if (LODGroupManager* manager = GetLODGroupManagerPtr())
        manager->crossFadeAnimationDuration = duration;
}

float LODGroup_get_size(ManagedObjectPtr self) { return Self<LODGroup>(self).GetSize(); }
void LODGroup_set_size(ManagedObjectPtr self, float size) { Self<LODGroup>(self).SetSize(size); }
int32_t LODGroup_get_lodCount(ManagedObjectPtr self) { return Self<LODGroup>(self).GetLODCount(); }
int32_t LODGroup_get_fadeMode(ManagedObjectPtr self) { return Self<LODGroup>(self).GetFadeMode(); }
void LODGroup_set_fadeMode(ManagedObjectPtr self, int32_t mode) { Self<LODGroup>(self).SetFadeMode(mode); }
bool LODGroup_get_animateCrossFading(ManagedObjectPtr self) { return Self<LODGroup>(self).GetAnimateCrossFading(); }
void LODGroup_set_animateCrossFading(ManagedObjectPtr self, bool value) { Self<LODGroup>(self).SetAnimateCrossFading(value); }

// The vector is returned through a pointer supplied by the caller, which must be valid for
// writing; the setter below likewise takes its vector by address.
void LODGroup_INTERNAL_get_localReferencePoint(ManagedObjectPtr self, Vector3f* out)
{
    *out = Self<LODGroup>(self).GetLocalReferencePoint();
}

void LODGroup_INTERNAL_set_localReferencePoint(ManagedObjectPtr self, const Vector3f* point)
{
    Self<LODGroup>(self).SetLocalReferencePoint(*point);
}

void LODGroup_RecalculateBounds(ManagedObjectPtr self) { Self<LODGroup>(self).RecalculateBounds(); }
void LODGroup_ForceLOD(ManagedObjectPtr self, int32_t index) { Self<LODGroup>(self).ForceLOD(index); }
bool LODGroup_get_enabled(ManagedObjectPtr self) { return Self<LODGroup>(self).GetEnabled(); }
void LODGroup_set_enabled(ManagedObjectPtr self, bool value) { Self<LODGroup>(self).SetEnabled(value); }

// Builds a snapshot: an outer array of records, each with its own renderer array. Changing the
// result does not touch the group until scripts pass it back to SetLODs.
ManagedArrayPtr LODGroup_GetLODs(ManagedObjectPtr self)
{
    const LODGroup& group = Self<LODGroup>(self);
    const ManagedClassPtr lodClass = scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "LOD");
    const ManagedClassPtr rendererClass = scripting::GetManagedClassOfNativeType(&Renderer::s_TypeRecord);
    ManagedArrayPtr result = scripting::CreateArray(lodClass, sizeof(LODGroupBindingManagedLOD), group.GetLODCount());
    for (int32_t j = 0; j < group.GetLODCount(); ++j)
    {
        const LOD& level = group.GetLOD(j);
        // Sized from the level's renderer list, so slot i in the script array always stands for
        // entry i of that list. A level without renderers gets an array of length zero.
        ManagedArrayPtr renderers = scripting::CreateArray(rendererClass, sizeof(ManagedObjectPtr), int32_t(level.renderers.size()));
        for (size_t i = 0; i < level.renderers.size(); ++i)
        {
            scripting::SetArrayObjectElement(renderers, int32_t(i), WrapInstanceID(level.renderers[i].instanceID));
        }
        // The records lie inline in the outer array, so each is filled in place through its
        // address. It is fetched after the inner array is complete, which leaves only plain field
        // writes between fetching and finishing the record.
        auto* element = static_cast<LODGroupBindingManagedLOD*>(scripting::GetArrayElementAddress(result, j, sizeof(LODGroupBindingManagedLOD)));
        element->screenRelativeTransitionHeight = level.screenRelativeHeight;
        element->fadeTransitionWidth = level.fadeTransitionWidth;
        element->renderers = renderers;
    }
    return result;
}

// The levels are checked before the group: their warnings and errors are logged even for
// a dead wrapper, which then raises.
void LODGroup_SetLODs(ManagedObjectPtr self, ManagedArrayPtr lods)
{
    size_t count = size_t(scripting::GetArrayLength(lods));
    if (count > kLODGroupBindingMaxLODs)
    {
        LogMessage(FormatString("SetLODs: Attempting to set more then the maximum number of LODS (%i) clamping", int(kLODGroupBindingMaxLODs)).c_str(),
            0, "", __LINE__, kLODGroupBindingLogWarning);
        // Ten levels passed in leave the first eight in use; the last two are never read or
        // checked.
        count = kLODGroupBindingMaxLODs;
    }
    dynamic_array<LOD> levels(kMemDynamicArray);
    // Sized in full before the loop, so the reference to the current level stays valid and the
    // previous level can be looked up by index.
    levels.resize_initialized(count);
    for (size_t j = 0; j < count; ++j)
    {
        const auto* element =
            static_cast<const LODGroupBindingManagedLOD*>(scripting::GetArrayElementAddress(lods, int32_t(j), sizeof(LODGroupBindingManagedLOD)));
        LOD& level = levels[j];
        level.screenRelativeHeight = std::clamp(element->screenRelativeTransitionHeight, 0.0f, 1.0f);
        // Heights must fall strictly from level to level, and the comparison uses clamped values.
        // Heights 0.6, 0.3, 0.1 pass, while 0.5, 0.5 fail at the second level. So do 1.5, 1.2,
        // because both have become 1.0.
        if (j != 0 && level.screenRelativeHeight >= levels[j - 1].screenRelativeHeight)
        {
            LogMessage("SetLODs: Attempting to set LOD where the screen relative size is greater then or equal to a higher detail LOD level.", 0,
                "", __LINE__, kLODGroupBindingLogError);
            // Nothing has been handed to the group yet, so a refused array leaves its existing
            // levels as they were rather than half replaced.
            return;
        }
        // Clamped without a warning and, unlike the height, not compared with the level before.
        level.fadeTransitionWidth = std::clamp(element->fadeTransitionWidth, 0.0f, 1.0f);
        const int32_t rendererCount = scripting::GetArrayLength(element->renderers);
        level.renderers.resize_initialized(size_t(rendererCount));
        for (int32_t i = 0; i < rendererCount; ++i)
        {
            // Levels keep renderers by instance ID, not by pointer, which is the form GetLODs
            // turns back into wrappers.
            level.renderers[size_t(i)].instanceID = WrapperInstanceID(scripting::GetArrayObjectElement(element->renderers, i));
        }
    }
    LODGroup* group = NativeOrNull<LODGroup>(self);
    if (group == nullptr)
    {
        // The storage is given back by hand before raising, so its release does not depend on the
        // raise running the destructor of the local array.
        levels.clear();
        levels.shrink_to_fit();
        scripting::RaiseNullReferenceExceptionForObject(self);
    }
    group->SetLODs(levels.data(), levels.size());
    // Must follow SetLODs, so that the bounds are worked out from the new levels and not the ones
    // just replaced.
    group->RecalculateBounds();
}

// Each string must match the class and method name scripts declare, and each function must have
// the signature that declaration expects, since the table itself carries no parameter types.
const InternalCallEntry kLODGroupCalls[] = {
    {"QuarnEngine.LODGroup::INTERNAL_get_localReferencePoint", Fn(LODGroup_INTERNAL_get_localReferencePoint)},
    {"QuarnEngine.LODGroup::INTERNAL_set_localReferencePoint", Fn(LODGroup_INTERNAL_set_localReferencePoint)},
    {"QuarnEngine.LODGroup::get_size", Fn(LODGroup_get_size)},
    {"QuarnEngine.LODGroup::set_size", Fn(LODGroup_set_size)},
    {"QuarnEngine.LODGroup::get_lodCount", Fn(LODGroup_get_lodCount)},
    {"QuarnEngine.LODGroup::get_fadeMode", Fn(LODGroup_get_fadeMode)},
    {"QuarnEngine.LODGroup::set_fadeMode", Fn(LODGroup_set_fadeMode)},
    {"QuarnEngine.LODGroup::get_animateCrossFading", Fn(LODGroup_get_animateCrossFading)},
    {"QuarnEngine.LODGroup::set_animateCrossFading", Fn(LODGroup_set_animateCrossFading)},
    {"QuarnEngine.LODGroup::get_enabled", Fn(LODGroup_get_enabled)},
    {"QuarnEngine.LODGroup::set_enabled", Fn(LODGroup_set_enabled)},
    {"QuarnEngine.LODGroup::RecalculateBounds", Fn(LODGroup_RecalculateBounds)},
    {"QuarnEngine.LODGroup::GetLODs", Fn(LODGroup_GetLODs)},
    {"QuarnEngine.LODGroup::SetLODs", Fn(LODGroup_SetLODs)},
    {"QuarnEngine.LODGroup::ForceLOD", Fn(LODGroup_ForceLOD)},
    {"QuarnEngine.LODGroup::get_crossFadeAnimationDuration", Fn(LODGroup_get_crossFadeAnimationDuration)},
    {"QuarnEngine.LODGroup::set_crossFadeAnimationDuration", Fn(LODGroup_set_crossFadeAnimationDuration)},
};
} // namespace

void RegisterLODGroupBindings()
{
    RegisterTable(kLODGroupCalls);
}
