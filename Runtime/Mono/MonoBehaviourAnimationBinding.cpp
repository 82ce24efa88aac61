/*
 * Lets animation curves read and write a behaviour's enabled flag as a float through one stateless
 * binding object. Registration creates that object and hands its pointer to the animation module,
 * and cleanup destroys it. The static pointer also records whether registration has happened, so
 * repeated calls of either function do nothing more.
 */
#include "Runtime/Mono/MonoBehaviourAnimationBinding.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"

#include <cstring>
#include <new>

namespace
{
class MonoBehaviourEnabledBinding final : public CustomBindingInterface
{
public:
    float GetFloatValue(const BoundCurve& bound) const override
    {
        return static_cast<MonoBehaviour*>(bound.targetObject)->GetEnabled() ? 1.0f : 0.0f;
    }
    void SetFloatValue(const BoundCurve& bound, float value) const override
    {
        static_cast<MonoBehaviour*>(bound.targetObject)->SetEnabled(value > 0.001f || value < -0.001f);
    }
    // The flag is a plain value and not an object reference, so the pointer-curve half of the
    // interface is inert.
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const char* attribute, bool isPPtrCurve, GenericBinding& binding) const override
    {
        if (isPPtrCurve || strcmp(attribute, "m_Enabled") != 0)
            return false;
        binding.attribute = 1;
        return true;
    }
    const TypeRecord* BindValue(Object&, const GenericBinding&, BoundCurve&) const override { return &MessageParameterTypes::Bool; }
};

MonoBehaviourEnabledBinding* s_EnabledBinding = nullptr;
} // namespace

void RegisterMonoBehaviourAnimationBinding()
{
    AnimationModuleInterface* animation = GetAnimationModule();
    // Without an animation module nothing is allocated, and a second call keeps the first object.
    if (animation == nullptr || s_EnabledBinding != nullptr)
        return;
    // Built by placement new in labelled memory, which is why cleanup calls the destructor by hand
    // and frees under the same label.
    s_EnabledBinding = new (MallocWithLabel(sizeof(MonoBehaviourEnabledBinding), 16, kMemAnimation)) MonoBehaviourEnabledBinding();
    animation->RegisterCustomBinding(&MonoBehaviour::s_TypeRecord, kMonoBehaviourEnabledBindingType, s_EnabledBinding);
}

void CleanupMonoBehaviourAnimationBinding()
{
    if (s_EnabledBinding == nullptr)
        return;
    s_EnabledBinding->~MonoBehaviourEnabledBinding();
    FreeWithLabel(s_EnabledBinding, kMemAnimation);
    s_EnabledBinding = nullptr;
}

const CustomBindingInterface* GetMonoBehaviourEnabledBinding()
{
    return s_EnabledBinding;
}
