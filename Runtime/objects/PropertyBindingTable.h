#pragma once

#include "Runtime/objects/AnimationBindings.h"

#include <cstddef>
#include <cstdint>

class Object;
struct TypeRecord;

// The part of an animation binding record that a property binding table reads and
// writes: the property index (set by the animation system from GetBindingType), the
// path hash (written by FindBinding), a flag byte (a set flag means the binding is
// not a plain native property) and the object the getter and setter act on.
struct PropertyBinding
{
    uint32_t propertyIndex = 0;
    uint32_t pathHash = 0;
    uint8_t flag = 0;
    Object* target = nullptr;
};

// The native properties of one animatable component class, known by the CRC-32 of
// their paths ("m_Color.r", "m_AnchoredPosition.x" ...), each with a value type (the
// "float" or "bool" record; bools travel as 0.0 and 1.0), a getter and a setter.
// Built once per class by its class initialiser and only read afterwards; getters
// and setters run on the thread that evaluates animation. Lookups are linear scans in
// registration order, so of two paths with the same CRC-32 the first one wins.
class PropertyBindingTable final : public CustomBindingInterface
{
public:
    static constexpr uint32_t kMaxProperties = 16;

    typedef float (*Getter)(Object* target);
    typedef void (*Setter)(Object* target, float value);

    PropertyBindingTable() = default;
    PropertyBindingTable(const PropertyBindingTable&) = delete;
    PropertyBindingTable& operator=(const PropertyBindingTable&) = delete;

    // A table allocated 16-byte aligned under the label "Animation"; Destroy frees it.
    static PropertyBindingTable* Create();
    static void Destroy(PropertyBindingTable* table);

    // Adds a property at the next position. A table holds at most 16: a further
    // registration is refused, logged, and answers false.
    bool Register(const char* path, const TypeRecord* valueType, Getter getter, Setter setter);
    uint32_t GetCount() const { return count; }
    uint32_t GetPathHash(uint32_t index) const { return pathHashes[index]; }

    // The getter / setter at the binding's property index, on the binding's target.
    virtual float GetValue(const PropertyBinding& binding) const;
    virtual void SetValue(const PropertyBinding& binding, float value) const;
    // Native properties hold no object references: nothing, and 0.
    virtual void SetObjectReferenceValue(const PropertyBinding& binding, int32_t instanceID) const;
    virtual int32_t GetObjectReferenceValue(const PropertyBinding& binding) const;
    // Stores the path's hash in the binding when a property has it; false for a set
    // flag, an unknown path or an empty table.
    virtual bool FindBinding(const char* path, bool flag, PropertyBinding& binding) const;
    // The value type of the binding's path hash, and its position in outIndex; null
    // (outIndex untouched) when the hash is unknown or the binding's flag is set.
    virtual const TypeRecord* GetBindingType(const PropertyBinding& binding, uint32_t& outIndex) const;

    // As a custom binding: the attribute word is the path's hash, the bound word the
    // property's position.
    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    bool GenerateBinding(const char* attribute, bool isPPtrCurve, GenericBinding& binding) const override;
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override;

private:
    // -1 when no property has the hash.
    int32_t FindHash(uint32_t hash) const;

    uint32_t pathHashes[kMaxProperties] = {};
    Getter getters[kMaxProperties] = {};
    Setter setters[kMaxProperties] = {};
    const TypeRecord* valueTypes[kMaxProperties] = {};
    uint32_t count = 0;
};

// The standard CRC-32 of a path up to its terminator.
uint32_t ComputePropertyPathHash(const char* path);
