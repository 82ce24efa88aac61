#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct ColorRGBA;
struct Vector3f;
struct Vector4f;

// The property declarations of a shader as stored in its parsed form: name, display
// name, attributes, type, flags, a four-float default and a default texture. The
// runtime build turns them into the shader's default property sheet.

// Property type codes.
enum SerializedPropertyType : int32_t
{
    kSerializedPropColor = 0,
    kSerializedPropVector = 1,
    kSerializedPropFloat = 2,
    kSerializedPropRange = 3,
    kSerializedPropTexture = 4,
};
// m_Flags bits, made from the well-known attributes (any case): "HideInInspector",
// "PerRendererData", "NoScaleOffset", "Normal", "HDR", "Gamma" or "sRGB" (the value
// of a vector or scalar property is given in gamma space).
constexpr uint32_t kSerializedPropHideInInspectorFlag = 0x01;
constexpr uint32_t kSerializedPropPerRendererDataFlag = 0x02;
constexpr uint32_t kSerializedPropNoScaleOffsetFlag = 0x04;
constexpr uint32_t kSerializedPropNormalFlag = 0x08;
constexpr uint32_t kSerializedPropHDRFlag = 0x10;
constexpr uint32_t kSerializedPropGammaFlag = 0x20;

struct SerializedTextureProperty
{
    static const char* GetTypeString() { return "SerializedTextureProperty"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_DefaultName, "m_DefaultName");
        transfer.Transfer(m_TexDim, "m_TexDim");
    }
    EngineString m_DefaultName;
    int32_t m_TexDim = 1;
};

struct SerializedProperty
{
    SerializedProperty() = default;
    // A property of the type: the flag attributes become m_Flags bits (each once),
    // the others are kept in order; defaults zero.
    SerializedProperty(const char* name, const char* description, int32_t type, const dynamic_array<EngineString>& attributes);

    static const char* GetTypeString() { return "SerializedProperty"; }
    static constexpr size_t kMinimumSerializedSize = 40;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Description, "m_Description");
        transfer.Transfer(m_Attributes, "m_Attributes");
        transfer.Align();
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_Flags, "m_Flags");
        transfer.Transfer(m_DefValue[0], "m_DefValue[0]");
        transfer.Transfer(m_DefValue[1], "m_DefValue[1]");
        transfer.Transfer(m_DefValue[2], "m_DefValue[2]");
        transfer.Transfer(m_DefValue[3], "m_DefValue[3]");
        transfer.Transfer(m_DefTexture, "m_DefTexture");
    }
    EngineString m_Name;
    EngineString m_Description;
    dynamic_array<EngineString> m_Attributes;
    int32_t m_Type = 0;
    uint32_t m_Flags = 0;
    float m_DefValue[4] = {};
    SerializedTextureProperty m_DefTexture;
};

struct SerializedProperties
{
    static const char* GetTypeString() { return "SerializedProperties"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Props, "m_Props");
        transfer.Align();
    }
    // Appends a property made as SerializedProperty's constructor makes it, with
    // the type's default: a colour (type 0), a vector (1), a float (2), a range's
    // default, minimum and maximum (3) or a default texture (4).
    void AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes, const ColorRGBA& value);
    void AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes, const Vector4f& value);
    void AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes, float value);
    void AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes, const Vector3f& range);
    void AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes,
        const SerializedTextureProperty& texture);

    dynamic_array<SerializedProperty> m_Props;
};
