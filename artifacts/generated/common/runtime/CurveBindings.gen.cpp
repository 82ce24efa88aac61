// The managed handles of native curves, gradients and rectangle offsets: each managed
// AnimationCurve, Gradient and RectOffset owns one native record behind its native
// pointer field, made by Init and freed by Cleanup when the object is finalised.
#include "artifacts/generated/common/runtime/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/math/RectOffset.h"

#include <algorithm>

using namespace binding;

namespace
{
template<class Record>
Record* RecordOf(ManagedObjectPtr self)
{
    return self != nullptr ? static_cast<Record*>(scripting::GetWrapperNativePointer(self)) : nullptr;
}

// The keys of a managed Keyframe array: invalid ones dropped, sorted by time.
void SetCurveKeys(AnimationCurve& curve, ManagedArrayPtr keys)
{
    const int32_t count = scripting::GetArrayLength(keys);
    const auto* first = count != 0 ? static_cast<const Keyframe*>(scripting::GetArrayFirstElementAddress(keys)) : nullptr;
    curve.Assign(first, first + count);
    curve.RemoveInvalidKeys();
    AnimationCurve::KeyframeContainer& edited = curve.GetKeysForEditing();
    std::sort(edited.begin(), edited.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    curve.InvalidateCache();
}

void AnimationCurve_Init(ManagedObjectPtr self, ManagedArrayPtr keys)
{
    AnimationCurve* curve = new AnimationCurve();
    scripting::SetWrapperNativePointer(self, curve);
    SetCurveKeys(*curve, keys);
}

// The field is left as it is: the finaliser is the only caller.
void AnimationCurve_Cleanup(ManagedObjectPtr self)
{
    delete RecordOf<AnimationCurve>(self);
}

void Gradient_Init(ManagedObjectPtr self)
{
    scripting::SetWrapperNativePointer(self, new Gradient());
}

void Gradient_Cleanup(ManagedObjectPtr self)
{
    delete RecordOf<Gradient>(self);
}

void RectOffset_Init(ManagedObjectPtr self)
{
    scripting::SetWrapperNativePointer(self, new RectOffset());
}

void RectOffset_Cleanup(ManagedObjectPtr self)
{
    delete RecordOf<RectOffset>(self);
}

const InternalCallEntry kMathCalls[] = {
    {"QuarnEngine.AnimationCurve::Cleanup", Fn(AnimationCurve_Cleanup)},
    {"QuarnEngine.AnimationCurve::Init", Fn(AnimationCurve_Init)},
};

const InternalCallEntry kGradientCalls[] = {
    {"QuarnEngine.Gradient::Init", Fn(Gradient_Init)},
    {"QuarnEngine.Gradient::Cleanup", Fn(Gradient_Cleanup)},
};

const InternalCallEntry kGUIElementCalls[] = {
    {"QuarnEngine.RectOffset::Init", Fn(RectOffset_Init)},
    {"QuarnEngine.RectOffset::Cleanup", Fn(RectOffset_Cleanup)},
};
} // namespace

void RegisterMathBindings()
{
    RegisterTable(kMathCalls);
}

void RegisterGradientBindings()
{
    RegisterTable(kGradientCalls);
}

void RegisterGUIElementBindings()
{
    RegisterTable(kGUIElementCalls);
}
