/*
 * Plays a clip's float curves into the fields of a managed object. Create resolves each curve's
 * path against the object once and keeps the bound ones; Apply then evaluates them at a given time
 * and writes the results. The hooks at the end expose this to the animation module through untyped
 * pointers, so create, apply and destroy must all work on the same set type.
 */
#include "Modules/animation/animator/AnimatedScriptFieldSet.h"

#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Runtime/memory/Allocation.h"

#include <new>

AnimatedScriptFieldSet* AnimatedScriptFieldSet::Create(const AnimationClip* clip, ManagedObjectPtr object)
{
    if (clip == nullptr)
        return nullptr;
    void* memory = NewWithLabel(sizeof(AnimatedScriptFieldSet), kMemAnimation, 16, __FILE__, __LINE__);
    AnimatedScriptFieldSet* set = new (memory) AnimatedScriptFieldSet();
    // With a null object the set is still returned, just without fields.
    set->BindCurves(*clip, object);
    return set;
}

void AnimatedScriptFieldSet::Destroy(AnimatedScriptFieldSet* set)
{
    if (set == nullptr)
        return;
    // The set was built by placement new in labelled memory, so its destructor is called by hand
    // and the memory goes back under the same label.
    set->~AnimatedScriptFieldSet();
    FreeWithLabel(set, kMemAnimation);
}

AnimatedScriptFieldSet::~AnimatedScriptFieldSet()
{
    for (AnimatedScriptField* field : m_Evaluators)
    {
        field->~AnimatedScriptField();
        FreeWithLabel(field, kMemAnimation);
    }
    m_Evaluators.clear();
}

void AnimatedScriptFieldSet::BindCurves(const AnimationClip& clip, ManagedObjectPtr object)
{
    if (object == nullptr)
        return;
    for (const FloatCurve& curve : clip.GetFloatCurves())
    {
        ScriptFieldBinding binding;
        if (!ResolveScriptFieldPath(curve.attribute.c_str(), object, binding))
            continue;
        // Allocated only after the path has resolved, so a skipped curve leaves nothing to free.
        // The set owns the field until its destructor runs.
        void* memory = NewWithLabel(sizeof(AnimatedScriptField), kMemAnimation, alignof(AnimatedScriptField), __FILE__, __LINE__);
        AnimatedScriptField* field = new (memory) AnimatedScriptField();
        field->binding = binding;
        field->curve = curve.curve;
        m_Evaluators.push_back(field);
    }
}

void AnimatedScriptFieldSet::Apply(ManagedObjectPtr object, float time)
{
    if (object == nullptr)
        return;
    // Fields are written in the clip's curve order, so if two curves bind to the same field, the
    // later one's value remains.
    for (AnimatedScriptField* field : m_Evaluators)
        field->binding.SetFloatValue(object, field->curve.Evaluate(time));
}

namespace
{
void* CreateSet(Object* clip, void* instance)
{
    // The type is checked before the downcast; an object that is not a clip becomes null, and
    // Create then returns no set.
    const AnimationClip* animation =
        clip != nullptr && clip->GetType()->IsDerivedFrom(&AnimationClip::s_TypeRecord) ? static_cast<const AnimationClip*>(clip) : nullptr;
    return AnimatedScriptFieldSet::Create(animation, static_cast<ManagedObjectPtr>(instance));
}

void ApplySet(void* properties, void* instance, float time)
{
    static_cast<AnimatedScriptFieldSet*>(properties)->Apply(static_cast<ManagedObjectPtr>(instance), time);
}

void DestroySet(void* properties)
{
    AnimatedScriptFieldSet::Destroy(static_cast<AnimatedScriptFieldSet*>(properties));
}
} // namespace

// Module start-up calls this after InitializeAnimationModule, and clean-up removes the hooks
// before CleanupAnimationModule.
void InstallAnimatedScriptFields()
{
    AnimatedPropertiesHooks hooks;
    hooks.create = CreateSet;
    hooks.apply = ApplySet;
    hooks.destroy = DestroySet;
    SetAnimatedPropertiesHooks(&hooks);
}

void UninstallAnimatedScriptFields()
{
    SetAnimatedPropertiesHooks(nullptr);
}
