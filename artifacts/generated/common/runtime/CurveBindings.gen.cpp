// The managed handles of native curves, gradients and rectangle offsets: each managed
// AnimationCurve, Gradient and RectOffset owns one native record behind its native
// pointer field, made by Init and freed by Cleanup when the object is finalised.
#include "artifacts/generated/common/runtime/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/math/RectOffset.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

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

// ---- Gradient: keys are checked before the gradient, a failing array changes nothing ----
constexpr int32_t kCurveBindingLogError = 1;

ManagedClassPtr CurveBindingClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

// Whether a key array can be set: not null and at most the gradient's key count; the
// failure is logged as an error.
bool CurveBindingGradientKeysValid(ManagedArrayPtr keys, const char* nullMessage, const char* kind)
{
    if (keys == nullptr)
    {
        LogMessage(nullMessage, 0, "", __LINE__, kCurveBindingLogError);
        return false;
    }
    const int32_t count = scripting::GetArrayLength(keys);
    if (count > Gradient::kMaxKeys)
    {
        LogMessage(FormatString("Max number of %s keys is %d (given %d)", kind, Gradient::kMaxKeys, count).c_str(), 0, "", __LINE__,
            kCurveBindingLogError);
        return false;
    }
    return true;
}

template<class Key>
const Key* CurveBindingKeys(ManagedArrayPtr keys)
{
    return scripting::GetArrayLength(keys) != 0 ? static_cast<const Key*>(scripting::GetArrayFirstElementAddress(keys)) : nullptr;
}

int32_t Gradient_get_mode(ManagedObjectPtr self)
{
    return HandleSelf<Gradient>(self).GetMode();
}

void Gradient_set_mode(ManagedObjectPtr self, int32_t mode)
{
    HandleSelf<Gradient>(self).SetMode(mode);
}

ManagedArrayPtr Gradient_get_colorKeys(ManagedObjectPtr self)
{
    const Gradient& gradient = HandleSelf<Gradient>(self);
    const int32_t count = gradient.GetColorKeyCount();
    ManagedArrayPtr keys = scripting::CreateArray(CurveBindingClass("GradientColorKey"), sizeof(GradientColorKey), count);
    auto* out = count != 0 ? static_cast<GradientColorKey*>(scripting::GetArrayFirstElementAddress(keys)) : nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        const ColorRGBA& key = gradient.GetKey(i);
        out[i].color = ColorRGBA(key.r, key.g, key.b, 1.0f);
        out[i].time = float(gradient.GetColorTime(i)) / 65535.0f;
    }
    return keys;
}

ManagedArrayPtr Gradient_get_alphaKeys(ManagedObjectPtr self)
{
    const Gradient& gradient = HandleSelf<Gradient>(self);
    const int32_t count = gradient.GetAlphaKeyCount();
    ManagedArrayPtr keys = scripting::CreateArray(CurveBindingClass("GradientAlphaKey"), sizeof(GradientAlphaKey), count);
    auto* out = count != 0 ? static_cast<GradientAlphaKey*>(scripting::GetArrayFirstElementAddress(keys)) : nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        out[i].alpha = gradient.GetKey(i).a;
        out[i].time = float(gradient.GetAlphaTime(i)) / 65535.0f;
    }
    return keys;
}

void Gradient_set_colorKeys(ManagedObjectPtr self, ManagedArrayPtr keys)
{
    if (!CurveBindingGradientKeysValid(keys, "SetKeys: Invalid input ColorKey array", "color"))
        return;
    HandleSelf<Gradient>(self).SetColorKeys(CurveBindingKeys<GradientColorKey>(keys), uint32_t(scripting::GetArrayLength(keys)));
}

void Gradient_set_alphaKeys(ManagedObjectPtr self, ManagedArrayPtr keys)
{
    if (!CurveBindingGradientKeysValid(keys, "SetKeys: Invalid input AlphaKey array", "alpha"))
        return;
    HandleSelf<Gradient>(self).SetAlphaKeys(CurveBindingKeys<GradientAlphaKey>(keys), uint32_t(scripting::GetArrayLength(keys)));
}

void Gradient_SetKeys(ManagedObjectPtr self, ManagedArrayPtr colorKeys, ManagedArrayPtr alphaKeys)
{
    if (!CurveBindingGradientKeysValid(colorKeys, "SetKeys: Invalid input ColorKey array", "color") ||
        !CurveBindingGradientKeysValid(alphaKeys, "SetKeys: Invalid input AlphaKey array", "alpha"))
        return;
    HandleSelf<Gradient>(self).SetKeys(CurveBindingKeys<GradientColorKey>(colorKeys), uint32_t(scripting::GetArrayLength(colorKeys)),
        CurveBindingKeys<GradientAlphaKey>(alphaKeys), uint32_t(scripting::GetArrayLength(alphaKeys)));
}

void Gradient_Evaluate(ManagedObjectPtr self, float time, ColorRGBA* out)
{
    const Gradient& gradient = HandleSelf<Gradient>(self);
    *out = gradient.Evaluate(std::clamp(time, 0.0f, 1.0f));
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
    {"QuarnEngine.Gradient::INTERNAL_CALL_Evaluate", Fn(Gradient_Evaluate)},
    {"QuarnEngine.Gradient::get_colorKeys", Fn(Gradient_get_colorKeys)},
    {"QuarnEngine.Gradient::set_colorKeys", Fn(Gradient_set_colorKeys)},
    {"QuarnEngine.Gradient::get_alphaKeys", Fn(Gradient_get_alphaKeys)},
    {"QuarnEngine.Gradient::set_alphaKeys", Fn(Gradient_set_alphaKeys)},
    {"QuarnEngine.Gradient::get_mode", Fn(Gradient_get_mode)},
    {"QuarnEngine.Gradient::set_mode", Fn(Gradient_set_mode)},
    {"QuarnEngine.Gradient::SetKeys", Fn(Gradient_SetKeys)},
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
