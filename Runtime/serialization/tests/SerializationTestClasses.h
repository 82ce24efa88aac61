#pragma once

// Object classes of the serialization tests, registered with the type registry
// before the type tree is numbered.

#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct SamplePoint
{
    static const char* GetTypeString() { return "SamplePoint"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
    float x = 0;
    float y = 0;
};

// Every kind of field, with fixed and variable sizes.
class SampleObject : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40001;
    SampleObject(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override { ++resetCount; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Distinct values derived from the seed.
    void Fill(int seed);
    bool SameFields(const SampleObject& other) const;

    int32_t m_Int = 0;
    float m_Float = 0;
    bool m_Flag = false;
    EngineString m_Name;
    dynamic_array<int32_t> m_Values;
    SamplePoint m_Point;
    dynamic_array<EngineString> m_Tags;
    dynamic_array<SamplePoint> m_Path;
    int64_t m_Large = 0;
    uint16_t m_Small = 0;
    int resetCount = 0;
};

// The first layout of an evolving class.
class LayoutObjectV1 : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40002;
    LayoutObjectV1(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float m_Speed = 0;
    EngineString m_Removed;
    int32_t m_OldCount = 0;
    int32_t m_Level = 0;
    dynamic_array<EngineString> m_Names;
    SamplePoint m_Anchor;
    dynamic_array<int32_t> m_Ids;
};

// The second layout: reordered, m_OldCount renamed to m_Count, m_Removed gone,
// m_Added new, m_Speed a double and m_Level a UInt8.
class LayoutObjectV2 : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40003;
    LayoutObjectV2(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    SamplePoint m_Anchor;
    dynamic_array<int32_t> m_Ids;
    int32_t m_Count = 0;
    int32_t m_Added = -7;
    double m_Speed = 0;
    dynamic_array<EngineString> m_Names;
    uint8_t m_Level = 0;
};

// Reads one int; writes one int and, when asked, four more bytes.
class SingleIntObject : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40004;
    SingleIntObject(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Value = 0;
    bool m_WriteExtra = false;
};

// A class without a stored form: it transfers nothing.
class FormlessObject : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40005;
    FormlessObject(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};

// An object of a test class made through the registry (a new run-time id).
template<typename T>
T* NewSerializationTestObject()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}
