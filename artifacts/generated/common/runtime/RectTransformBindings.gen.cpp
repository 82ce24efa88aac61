// The native side of QuarnEngine.RectTransform and the DrivenRectTransformTracker.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/objects/RectTransform.h"

using namespace binding;

namespace
{
// Resolves the managed self to its native RectTransform, on which the calls below read or write
// one layout value for a script. Each call that takes a self goes through here, even one with
// nothing to read or store, so a bad self is met in the same way throughout. Vectors and the rect
// cross by pointer, the driven values directly. The table ties the script names to the functions,
// and the exported function at the end registers it.
RectTransform& RectSelf(ManagedObjectPtr self)
{
    return Self<RectTransform>(self);
}

// The caller's vector is written only once self is resolved and the value read, so it keeps its
// old content if resolving does not return.
void RectTransform_INTERNAL_get_anchorMin(ManagedObjectPtr self, Vector2f* out) { *out = RectSelf(self).GetAnchorMin(); }
void RectTransform_INTERNAL_get_anchorMax(ManagedObjectPtr self, Vector2f* out) { *out = RectSelf(self).GetAnchorMax(); }
void RectTransform_INTERNAL_get_anchoredPosition(ManagedObjectPtr self, Vector2f* out) { *out = RectSelf(self).GetAnchoredPosition(); }
void RectTransform_INTERNAL_get_sizeDelta(ManagedObjectPtr self, Vector2f* out) { *out = RectSelf(self).GetSizeDelta(); }
void RectTransform_INTERNAL_get_pivot(ManagedObjectPtr self, Vector2f* out) { *out = RectSelf(self).GetPivot(); }
// The setters read the value before the self check.
void RectTransform_INTERNAL_set_anchorMin(ManagedObjectPtr self, const Vector2f* in) { const Vector2f v = *in; RectSelf(self).SetAnchorMin(v); }
void RectTransform_INTERNAL_set_anchorMax(ManagedObjectPtr self, const Vector2f* in) { const Vector2f v = *in; RectSelf(self).SetAnchorMax(v); }
void RectTransform_INTERNAL_set_anchoredPosition(ManagedObjectPtr self, const Vector2f* in) { const Vector2f v = *in; RectSelf(self).SetAnchoredPosition(v); }
void RectTransform_INTERNAL_set_sizeDelta(ManagedObjectPtr self, const Vector2f* in) { const Vector2f v = *in; RectSelf(self).SetSizeDelta(v); }
void RectTransform_INTERNAL_set_pivot(ManagedObjectPtr self, const Vector2f* in) { const Vector2f v = *in; RectSelf(self).SetPivot(v); }
// Of the layout values this is the one without a setter row: scripts read the rect but set the
// anchors, position, size delta and pivot.
void RectTransform_INTERNAL_get_rect(ManagedObjectPtr self, Rectf* out) { *out = RectSelf(self).GetRect(); }

void RectTransform_ForceUpdateRectTransforms(ManagedObjectPtr self)
{
    // The returned reference is dropped; the call stays for its check of self.
    RectSelf(self);
    // A static call that is given no object, so the update is not limited to the rect the script
    // named.
    RectTransform::UpdateAllRectTransforms();
}

// Driven properties are an editor record: the player reads none and keeps none.
int32_t RectTransform_get_drivenProperties(ManagedObjectPtr self)
{
    RectSelf(self);
    // Holds whatever was written before: after set_drivenProperties(5) a read still gives 0.
    return 0;
}

void RectTransform_set_drivenProperties(ManagedObjectPtr self, int32_t)
{
    // The value parameter is unnamed because it goes nowhere. Resolving self is the whole effect,
    // and without it a bad self would pass unnoticed here but not in the other setters.
    RectSelf(self);
}

ManagedObjectPtr RectTransform_get_drivenByObject(ManagedObjectPtr self)
{
    RectSelf(self);
    return nullptr;
}

void RectTransform_set_drivenByObject(ManagedObjectPtr self, ManagedObjectPtr)
{
    // The driving object is not even resolved; only self is, so a null driver is accepted like any
    // other.
    RectSelf(self);
}

// Takes no self, so unlike the calls above it has no object to check and gives the same answer at
// any time.
bool DrivenRectTransformTracker_CanRecordModifications()
{
    return true;
}

const InternalCallEntry kRectTransformCalls[] = {
    {"QuarnEngine.RectTransform::INTERNAL_get_anchorMin", Fn(RectTransform_INTERNAL_get_anchorMin)},
    {"QuarnEngine.RectTransform::INTERNAL_set_anchorMin", Fn(RectTransform_INTERNAL_set_anchorMin)},
    {"QuarnEngine.RectTransform::INTERNAL_get_anchorMax", Fn(RectTransform_INTERNAL_get_anchorMax)},
    {"QuarnEngine.RectTransform::INTERNAL_set_anchorMax", Fn(RectTransform_INTERNAL_set_anchorMax)},
    {"QuarnEngine.RectTransform::INTERNAL_get_anchoredPosition", Fn(RectTransform_INTERNAL_get_anchoredPosition)},
    {"QuarnEngine.RectTransform::INTERNAL_set_anchoredPosition", Fn(RectTransform_INTERNAL_set_anchoredPosition)},
    {"QuarnEngine.RectTransform::INTERNAL_get_sizeDelta", Fn(RectTransform_INTERNAL_get_sizeDelta)},
    {"QuarnEngine.RectTransform::INTERNAL_set_sizeDelta", Fn(RectTransform_INTERNAL_set_sizeDelta)},
    {"QuarnEngine.RectTransform::INTERNAL_get_pivot", Fn(RectTransform_INTERNAL_get_pivot)},
    {"QuarnEngine.RectTransform::INTERNAL_set_pivot", Fn(RectTransform_INTERNAL_set_pivot)},
    {"QuarnEngine.RectTransform::INTERNAL_get_rect", Fn(RectTransform_INTERNAL_get_rect)},
    {"QuarnEngine.RectTransform::ForceUpdateRectTransforms", Fn(RectTransform_ForceUpdateRectTransforms)},
    {"QuarnEngine.RectTransform::get_drivenProperties", Fn(RectTransform_get_drivenProperties)},
    {"QuarnEngine.RectTransform::set_drivenProperties", Fn(RectTransform_set_drivenProperties)},
    {"QuarnEngine.RectTransform::get_drivenByObject", Fn(RectTransform_get_drivenByObject)},
    {"QuarnEngine.RectTransform::set_drivenByObject", Fn(RectTransform_set_drivenByObject)},
    {"QuarnEngine.DrivenRectTransformTracker::CanRecordModifications", Fn(DrivenRectTransformTracker_CanRecordModifications)},
};
} // namespace

void RegisterRectTransformBindings()
{
    RegisterTable(kRectTransformCalls);
}
