#pragma once

// The generic animation binding: turns a curve's GenericBinding (path and attribute
// hashes, class, script, custom type) and the transform its path leads to into a
// BoundCurve, through a serialized field of a component found in the class's type
// tree, the GameObject's active state, an Animator muscle, or a binder another class
// registered for its custom binding type. One process-wide cache, alive between the
// run-time initialisation and clean-up; main thread only.

#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GameObject;
class MonoBehaviour;
class Object;
class Transform;
struct TypeRecord;

// Bound kinds of the legacy and generic bindings.
enum BoundKind : uint32_t
{
    kBoundNone = 0,
    kBoundTransformPosition = 1,
    kBoundTransformRotation = 2,
    kBoundTransformScale = 3,
    kBoundTransformEuler = 4,
    kBoundFloat = 5,
    kBoundBool = 6,
    kBoundGameObjectActive = 7,
    kBoundMuscle = 8,
    kBoundObjectReference = 9,
    kBoundInt = 10,
    kBoundEnum = 11,
    kBoundMaterialReference = 12,
    kBoundSpriteReference = 13,
    kBoundMaterialFloat = 14,
    kBoundMaterialColor = 15,
    kBoundMaterialScaleOffset = 16,
};

constexpr int32_t kMuscleBindingType = 8;
// The Animator's persistent class id: its curves are muscles and root curves.
constexpr int32_t kAnimatorClassID = 95;
constexpr int32_t kCustomBindingTypeCount = 31;

// A binding given by names: the '/'-separated path below a root, the attribute, the
// class, the script's instance id (0 for none) and whether it is an object-reference
// curve.
struct NamedCurveBinding
{
    EngineString path;
    EngineString attribute;
    const TypeRecord* type = nullptr;
    int32_t script = 0;
    bool isPPtrCurve = false;
};

class GenericBindingCache
{
public:
    GenericBindingCache();
    ~GenericBindingCache();
    GenericBindingCache(const GenericBindingCache&) = delete;
    GenericBindingCache& operator=(const GenericBindingCache&) = delete;

    // Types outside 0 to 30 are refused (false). A class registered twice has two
    // entries; the first that accepts an attribute wins.
    bool RegisterCustomBinding(const TypeRecord* type, int32_t bindingType, const CustomAnimationBinder* binder);
    const CustomAnimationBinder* GetBinder(int32_t bindingType) const;

    void CreateGenericBinding(const EngineString& path, const TypeRecord* type, int32_t script, const EngineString& attribute, bool isPPtrCurve,
        GenericBinding& out) const;
    // The value type of the bound value ("float", "bool", "int" message parameter
    // types, or the referenced class), null when the binding does not bind.
    const TypeRecord* BindGeneric(const GenericBinding& binding, Transform& transform, BoundCurve& out);
    const TypeRecord* BindScriptOrCustom(const GenericBinding& binding, Transform& transform, BoundCurve& out);
    // The script tables go with a managed domain reload.
    void ClearScriptTables();
    size_t GetScriptTableCount() const;

    // Between curve bindings and serialized property paths. The object a named binding
    // drives below the root (its GameObject, its script's component, or the first
    // component of its class), or null.
    Object* FindBindingTarget(GameObject& root, const NamedCurveBinding& binding) const;
    // The curve attribute the first binder of the target's class (or a base) turns the
    // property path into; empty when none does.
    EngineString AttributeFromPropertyPath(Object& target, const char* propertyPath) const;
    // The property path a custom-bound named binding drives; empty for every other.
    EngineString PropertyPathFromBinding(GameObject& root, const NamedCurveBinding& binding);

    struct FieldEntry
    {
        uint32_t hash;
        int32_t offset;
        int32_t kind;
        const TypeRecord* referencedType;
    };
    struct FieldTable
    {
        const void* key;
        const TypeRecord* type;
        uint32_t count;
        FieldEntry* entries;
    };

private:
    const TypeRecord* BindCustom(const GenericBinding& binding, Transform& transform, BoundCurve& out);
    const TypeRecord* BindNative(const GenericBinding& binding, Transform& transform, BoundCurve& out);
    const TypeRecord* BindScript(const GenericBinding& binding, Transform& transform, BoundCurve& out);
    FieldTable* BuildNativeTable(Object& object, const TypeRecord* type);
    FieldTable* BuildScriptTable(MonoBehaviour& behaviour, ManagedObjectPtr instance, const TypeRecord* type);

    struct CustomClass
    {
        const TypeRecord* type;
        int32_t bindingType;
    };
    dynamic_array<CustomClass> m_CustomClasses;
    dynamic_array<const CustomAnimationBinder*> m_Binders;
    dynamic_array<FieldTable*> m_NativeTables;
    dynamic_array<FieldTable*> m_ScriptTables;
    uint32_t m_ActiveStateHash;
};

// Null outside the run-time initialisation and clean-up.
GenericBindingCache* GetGenericBindingCache();

// The transform binding the muscle clip builder makes: path hash, attribute 1
// position, 2 rotation, 3 scale, 4 Euler angles; the integer flag keeps its value.
void CreateTransformBinding(const EngineString& path, int32_t attribute, GenericBinding& out);
bool IsTransformBinding(const GenericBinding& binding);

// Reading and writing values through a bound curve. Kinds without a meaning here and
// without a binder write nothing and report no change.
float GetBoundFloatValue(const BoundCurve& bound);
// True when the stored value changed.
bool SetBoundFloatValue(const BoundCurve& bound, float value);
int32_t GetBoundPPtrValue(const BoundCurve& bound);
bool SetBoundPPtrValue(const BoundCurve& bound, int32_t instanceID);
// The target's Awake with mode 16, after values were written into its fields.
void AwakeBoundTarget(Object* target);
