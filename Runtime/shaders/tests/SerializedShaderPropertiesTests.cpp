/*
 * Checks that a list of shader properties survives being stored and read back, and that
 * AddProperty turns typed defaults and attribute lists into stored fields. The first test writes a
 * colour and a texture property, then reads them in native order, in swapped order and through a
 * type tree. Describe flattens a list to text, so one string comparison covers the fields it
 * prints. The second test inspects the records AddProperty builds, without a stream.
 */
#include "Runtime/shaders/SerializedShaderProperties.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Separates the fields with "|" and ends each property with ";", so a missing, extra or reordered
// property changes the text as a wrong value does. Floats go through std::to_string, which keeps
// six decimals.
std::string Describe(const SerializedProperties& properties)
{
    std::string out;
    for (const SerializedProperty& p : properties.m_Props)
    {
        out += std::string(p.m_Name.c_str()) + "|" + p.m_Description.c_str() + "|";
        for (const EngineString& attribute : p.m_Attributes)
            out += std::string(attribute.c_str()) + ",";
        out += "|" + std::to_string(p.m_Type) + "|" + std::to_string(p.m_Flags);
        for (float v : p.m_DefValue)
            out += "|" + std::to_string(v);
        out += "|" + std::string(p.m_DefTexture.m_DefaultName.c_str()) + "|" + std::to_string(p.m_DefTexture.m_TexDim) + ";";
    }
    return out;
}
} // namespace

TEST(SerializedShaderPropertiesTest, PropertiesRoundTripThroughEveryBackEnd)
{
    SerializedProperties properties;
    // An empty list is stored as its 32-bit count alone, four zero bytes.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), WriteDirect(properties));

    SerializedProperty color;
    color.m_Name = "_Co"; // three bytes and one of padding
    color.m_Description = "Main Color";
    color.m_Attributes.push_back(EngineString("HDR"));
    color.m_Attributes.push_back(EngineString("PerRendererData"));
    color.m_Type = kSerializedPropColor;
    color.m_DefValue[0] = 1.0f;
    color.m_DefValue[3] = 0.5f;
    properties.m_Props.push_back(color);
    SerializedProperty texture;
    texture.m_Name = "_Tex";
    texture.m_Type = kSerializedPropTexture;
    // All 32 bits are set, so a reader that keeps fewer of them gives another text.
    texture.m_Flags = 0xFFFFFFFFu;
    texture.m_DefTexture.m_DefaultName = "white";
    texture.m_DefTexture.m_TexDim = 4;
    properties.m_Props.push_back(texture);

    const std::vector<uint8_t> direct = WriteDirect(properties);
    // The first property: "_Co" padded to 8 bytes, then its description.
    ASSERT_GT(direct.size(), 16u);
    // Bytes 0 to 3 hold the property count, so the name's length is at 4, its text at 8 to 10, the
    // padding at 11 and the description's length, 10, at 12.
    EXPECT_EQ(3, direct[4]);
    EXPECT_EQ(0, direct[11]);
    EXPECT_EQ(10, direct[12]);
    const std::vector<uint8_t> swapped = WriteDirect(properties, 0, true);
    const TypeTree tree = GenerateTree(properties, "SerializedProperties");
    const std::string expected = Describe(properties);
    for (int backEnd = 0; backEnd < 3; ++backEnd)
    {
        SerializedProperties read;
        read.m_Props.resize_initialized(5); // surplus elements go
        size_t used = 0;
        if (backEnd == 0)
            used = ReadDirect(read, direct);
        else if (backEnd == 1)
            used = ReadDirect(read, swapped, 0, true);
        else
            used = ReadThroughTree(read, "SerializedProperties", tree, direct);
        EXPECT_EQ(direct.size(), used) << backEnd;
        EXPECT_EQ(expected, Describe(read)) << backEnd;
    }

    // A truncated list reads no count past its end.
    for (size_t cut : {size_t(2), size_t(10), direct.size() / 2, direct.size() - 2})
    {
        // Two bytes end inside the count and ten inside the first name; the last cut leaves off
        // the final two bytes.
        SerializedProperties read;
        bool outOfBounds = false;
        ReadDirect(read, std::vector<uint8_t>(direct.begin(), direct.begin() + long(cut)), 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << cut;
    }
}

TEST(SerializedShaderPropertiesTest, FlagAttributesBecomeBitsAndDefaultsFollowTheType)
{
    dynamic_array<EngineString> attributes;
    // Flag names match in either case and leave the list: "hdr" and "HDR" both give the HDR bit,
    // "SRGB" the gamma bit, and "Foo" alone remains as an attribute.
    for (const char* text : {"hdr", "Foo", "SRGB", "HDR"})
        attributes.push_back(EngineString(text));
    SerializedProperties properties;
    properties.AddProperty("_Tint", "Tint", attributes, ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    properties.AddProperty("_Scale", "Scale", dynamic_array<EngineString>(), 2.5f);
    properties.AddProperty("_Blend", "Blend", dynamic_array<EngineString>(), Vector3f(0.5f, 0.0f, 1.0f));
    SerializedTextureProperty bump;
    bump.m_DefaultName = "bump";
    bump.m_TexDim = 2;
    properties.AddProperty("_BumpMap", "Normal map", dynamic_array<EngineString>(), bump);
    ASSERT_EQ(4u, properties.m_Props.size());

    const SerializedProperty& tint = properties.m_Props[0];
    EXPECT_EQ(kSerializedPropHDRFlag | kSerializedPropGammaFlag, tint.m_Flags);
    ASSERT_EQ(1u, tint.m_Attributes.size());
    EXPECT_STREQ("Foo", tint.m_Attributes[0].c_str());
    EXPECT_EQ(kSerializedPropColor, tint.m_Type);
    EXPECT_EQ(0.4f, tint.m_DefValue[3]);

    const SerializedProperty& scale = properties.m_Props[1];
    EXPECT_EQ(kSerializedPropFloat, scale.m_Type);
    // A float fills element 0 and leaves the other three at zero; a Vector3f, below, leaves
    // element 3 at zero.
    EXPECT_EQ((std::vector<float>{2.5f, 0, 0, 0}), std::vector<float>(scale.m_DefValue, scale.m_DefValue + 4));
    EXPECT_STREQ("", scale.m_DefTexture.m_DefaultName.c_str());
    // 1 is the dimension of a property that was given no texture.
    EXPECT_EQ(1, scale.m_DefTexture.m_TexDim);
    EXPECT_EQ((std::vector<float>{0.5f, 0, 1, 0}), std::vector<float>(properties.m_Props[2].m_DefValue, properties.m_Props[2].m_DefValue + 4));
    EXPECT_STREQ("bump", properties.m_Props[3].m_DefTexture.m_DefaultName.c_str());
    EXPECT_EQ(2, properties.m_Props[3].m_DefTexture.m_TexDim);
}
