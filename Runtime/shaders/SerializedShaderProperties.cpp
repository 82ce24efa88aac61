/*
 * Builds shader property records from declared names, attributes and default values. Each
 * AddProperty overload picks the type code, lets the constructor split the attributes into flag
 * bits and plain strings, fills in the defaults its type uses and appends the record to m_Props.
 * Defaults it does not set keep the values of the record's own initializers.
 */
#include "Runtime/shaders/SerializedShaderProperties.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/utilities/TextConversion.h"

namespace
{
// Flag attributes in bit order; "sRGB" is a second name of bit 5.
const char* const kFlagAttributes[] = {"HideInInspector", "PerRendererData", "NoScaleOffset", "Normal", "HDR", "Gamma"};

// The bit number is the position in kFlagAttributes, so that order must match the flag constants:
// "hdr" equals entry 4 and gives 1 << 4 = 0x10, kSerializedPropHDRFlag. Other attributes give -1.
int FlagBitOf(const EngineString& attribute)
{
    for (int bit = 0; bit < 6; ++bit)
    {
        if (StrICmp(attribute.c_str(), kFlagAttributes[bit]) == 0)
            return bit;
        if (bit == 5 && StrICmp(attribute.c_str(), "sRGB") == 0)
            return bit;
    }
    return -1;
}
} // namespace

SerializedProperty::SerializedProperty(const char* name, const char* description, int32_t type, const dynamic_array<EngineString>& attributes)
    : m_Name(name)
    , m_Description(description)
    , m_Type(type)
{
    // Enough for the case where no attribute is a flag; flags only make the list shorter.
    m_Attributes.reserve(attributes.size());
    for (const EngineString& attribute : attributes)
    {
        // A flag attribute given twice sets the same bit again, and neither copy is kept in
        // m_Attributes.
        const int bit = FlagBitOf(attribute);
        if (bit >= 0)
            m_Flags |= 1u << bit;
        else
            m_Attributes.push_back(attribute);
    }
}

void SerializedProperties::AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes, const ColorRGBA& value)
{
    SerializedProperty property(name, description, kSerializedPropColor, attributes);
    property.m_DefValue[0] = value.r;
    property.m_DefValue[1] = value.g;
    property.m_DefValue[2] = value.b;
    property.m_DefValue[3] = value.a;
    m_Props.push_back(property);
}

void SerializedProperties::AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes, const Vector4f& value)
{
    SerializedProperty property(name, description, kSerializedPropVector, attributes);
    property.m_DefValue[0] = value.x;
    property.m_DefValue[1] = value.y;
    property.m_DefValue[2] = value.z;
    property.m_DefValue[3] = value.w;
    m_Props.push_back(property);
}

void SerializedProperties::AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes, float value)
{
    SerializedProperty property(name, description, kSerializedPropFloat, attributes);
    property.m_DefValue[0] = value;
    m_Props.push_back(property);
}

void SerializedProperties::AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes, const Vector3f& range)
{
    SerializedProperty property(name, description, kSerializedPropRange, attributes);
    // The range shares the four-float default: 0.5 within 0 to 2 is stored as 0.5, 0, 2, 0.
    property.m_DefValue[0] = range.x;
    property.m_DefValue[1] = range.y;
    property.m_DefValue[2] = range.z;
    m_Props.push_back(property);
}

void SerializedProperties::AddProperty(const char* name, const char* description, const dynamic_array<EngineString>& attributes,
    const SerializedTextureProperty& texture)
{
    SerializedProperty property(name, description, kSerializedPropTexture, attributes);
    property.m_DefTexture.m_DefaultName = texture.m_DefaultName;
    property.m_DefTexture.m_TexDim = texture.m_TexDim;
    m_Props.push_back(property);
}
