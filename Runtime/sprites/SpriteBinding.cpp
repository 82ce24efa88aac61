/*
 * Lets animation curves drive the sprite of a SpriteRenderer through one shared, stateless binding
 * object. The animation side first turns an attribute name into a binding, then binds it to a
 * target, and after that reads or writes instance ids through the bound curve. The object itself
 * is created at most once and handed to the animation module.
 */
#include "Runtime/sprites/SpriteBinding.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderer.h"

#include <cstring>
#include <new>

namespace
{
class SpriteBinding final : public CustomBindingInterface
{
public:
    // The cast is unchecked: it relies on the binding being registered for SpriteRenderer's type
    // and on BindValue having stored the target.
    static SpriteRenderer& Renderer(const BoundCurve& bound) { return *static_cast<SpriteRenderer*>(bound.targetObject); }

    static void WriteSprite(const BoundCurve& bound, int32_t instanceID) { Renderer(bound).SetSprite(instanceID); }
    static int32_t ReadSprite(const BoundCurve& bound) { return Renderer(bound).GetSprite(); }
    // Only "m_Sprite" on an object-reference curve binds (attribute 0).
    static bool ParseAttributeName(const char* attribute, bool isPPtrCurve, GenericBinding& binding)
    {
        if (strcmp(attribute, "m_Sprite") != 0 || !isPPtrCurve)
            return false;
        binding.attribute = 0;
        return true;
    }
    // The module found the curve's component; the value is always a Sprite.
    static const TypeRecord* ResolveValueType(Object& target, BoundCurve& bound)
    {
        // Later reads and writes find the renderer through this pointer, so binding must come
        // before them.
        bound.targetObject = &target;
        return &Sprite::s_TypeRecord;
    }

    // Float curves are refused by ParseAttributeName, so the float accessors have nothing to do.
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override { WriteSprite(bound, instanceID); }
    int32_t GetPPtrValue(const BoundCurve& bound) const override { return ReadSprite(bound); }
    bool GenerateBinding(const char* attribute, bool isPPtrCurve, GenericBinding& binding) const override
    {
        return ParseAttributeName(attribute, isPPtrCurve, binding);
    }
    const TypeRecord* BindValue(Object& target, const GenericBinding&, BoundCurve& bound) const override
    {
        return ResolveValueType(target, bound);
    }
};

SpriteBinding* s_SpriteBinding = nullptr;
} // namespace

void RegisterSpriteBinding()
{
    AnimationModuleInterface* animation = GetAnimationModule();
    // Without an animation module nothing is allocated, and a later call can still register.
    if (animation == nullptr || s_SpriteBinding != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(SpriteBinding), 16, kMemAnimation, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    s_SpriteBinding = new (memory) SpriteBinding();
    animation->RegisterCustomBinding(&SpriteRenderer::s_TypeRecord, kSpriteBindingType, s_SpriteBinding);
}

void UnregisterSpriteBinding()
{
    if (s_SpriteBinding == nullptr)
        return;
    s_SpriteBinding->~SpriteBinding();
    FreeWithLabel(s_SpriteBinding, kMemAnimation);
    // Cleared so that a repeated call does nothing and a new registration can build the object
    // again.
    s_SpriteBinding = nullptr;
}
