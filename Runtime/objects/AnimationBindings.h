#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstddef>
#include <cstdint>

class GameObject;
struct JobWaitHandle;
class Object;
struct TypeRecord;

// A clip curve's binding as the animation module builds it: the path of the animated
// object, the attribute word a custom binding writes when it accepts the curve's
// attribute name, the custom binding type that accepted it and whether the curve holds
// object references.
struct GenericBinding
{
    uint32_t path = 0;
    uint32_t attribute = 0;
    int32_t customType = 0;
    bool isPPtrCurve = false;
    // Instance id of the script of a script-field binding, else 0.
    int32_t script = 0;
    // Persistent class id of the bound class, -1 for none.
    int32_t typeID = -1;
    // Set when the attribute names a script field of enum type; not stored.
    bool isIntCurve = false;
    // The stored record's size (the clip's binding constant).
    static constexpr size_t kMinimumSerializedSize = 28;
};

class CustomBindingInterface;

// A curve bound to one object: the word its binding keeps (a channel or material
// index, a property id) and the object the values are read from and written to.
struct BoundCurve
{
    uint32_t boundAttribute = 0;
    Object* targetObject = nullptr;
    int32_t customType = 0;
    // Where the value lives (a field's address; the material index for the material
    // kinds), what is stored there (the animation module's bound kinds, 0 = not
    // bound), the binder of a custom binding, and the target's instance id.
    void* targetPointer = nullptr;
    uint32_t kind = 0;
    const CustomBindingInterface* customBinding = nullptr;
    int32_t targetInstanceID = 0;
};

// What a class offers the animation module for properties that are not plain stored
// fields: reading and writing values of bound curves, accepting attribute names, binding
// to a target, and converting between attribute names and stored property paths. One
// object per class, built by the class initialiser while the animation module exists,
// read by the thread that evaluates animation.
class CustomBindingInterface
{
public:
    virtual ~CustomBindingInterface() = default;

    virtual float GetFloatValue(const BoundCurve& bound) const = 0;
    virtual void SetFloatValue(const BoundCurve& bound, float value) const = 0;
    virtual void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const = 0;
    virtual int32_t GetPPtrValue(const BoundCurve& bound) const = 0;
    // Whether the binding accepts the attribute; on success it writes the attribute word.
    virtual bool GenerateBinding(const char* attribute, bool isPPtrCurve, GenericBinding& binding) const = 0;
    // The value type of the binding on the target (null: it does not bind), the bound
    // word written into `bound`.
    virtual const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const = 0;
    virtual EngineString PropertyPathToAttributeName(Object* /*target*/, const char* /*path*/) const { return EngineString(); }
    virtual EngineString AttributeToPropertyPath(const BoundCurve& /*bound*/) const { return EngineString(); }
};

// The animation module's name for a class's binder.
using CustomAnimationBinder = CustomBindingInterface;

// The animation module's services to the classes it animates, published with
// SetAnimationModule (null while the module is absent).
class AnimationModuleInterface
{
public:
    virtual ~AnimationModuleInterface() = default;
    // Routes the class's curves of the custom type to the binding object, which the
    // class keeps and frees after the module is gone.
    virtual void RegisterCustomBinding(const TypeRecord* type, int32_t customType, CustomBindingInterface* binding) = 0;

    // Skeleton-driven skinning. The Animator component on the GameObject or its nearest
    // ancestor (null when none); the skeleton index of each name hash in that Animator's
    // skeleton (false when one is not there); the Animator's pose fence, which the
    // skinned renderers read and replace so that its next pose work waits for theirs.
    virtual Object* FindAnimatorInParents(GameObject& /*gameObject*/) { return nullptr; }
    virtual bool MapSkeletonHashes(Object& /*animator*/, const uint32_t* /*hashes*/, size_t /*count*/, uint16_t* /*out*/) { return false; }
    virtual JobWaitHandle* GetAnimatorPoseFence(Object& /*animator*/) { return nullptr; }

    // Animated properties of a script playable: an object made from an animation clip
    // for the playable's managed behaviour, which writes the clip's values into the
    // behaviour's fields when evaluated at a local time (null when the module makes
    // none), and released by DestroyAnimatedProperties.
    virtual void* CreateAnimatedProperties(Object* /*clip*/, ManagedObjectPtr /*instance*/) { return nullptr; }
    virtual void EvaluateAnimatedProperties(void* /*properties*/, ManagedObjectPtr /*instance*/, float /*time*/) {}
    virtual void DestroyAnimatedProperties(void* /*properties*/) {}
};
