/*
 * Writes values into ShaderPropertySheet through its setters, then checks the descriptors, the raw
 * stored bytes and the hashes that result. The small readers at the top go from a name to an index
 * and from there to the value's bytes, so a conversion made on storing stays visible. TestTexture
 * stands in for a real texture and lets a test choose size, dimension, usage mode and secondary
 * texture. Each test builds its own sheets, but the active colour space, the log handler and the
 * global pass context belong to the whole process. Tests that change these undo it through a scope
 * object or an explicit destroy call, which keeps them independent of their order.
 */
#include "Runtime/shaders/ShaderPropertySheet.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderGlobalProperties.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/tests/ShaderTestSupport.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Sheets identify properties by this integer, so a lookup works only if the same string gives the
// same index each time.
int32_t Id(const char* name)
{
    return FastPropertyName(name).index;
}

// Reads the bytes as they lie in the sheet, whereas GetFloatAtIndex converts a gamma colour back.
// The index is used unchecked, so it has to come from a lookup that succeeded.
float StoredFloat(const ShaderPropertySheet& sheet, int32_t index)
{
    float value;
    // GetValue hands out a byte pointer; copying avoids reading those bytes through a float
    // pointer.
    memcpy(&value, sheet.GetValue(index), 4);
    return value;
}

// A missing property gives an empty vector, which never equals a four-element expectation, so the
// comparison fails without index -1 reaching GetValue.
std::vector<float> StoredVector(const ShaderPropertySheet& sheet, const char* name)
{
    const int32_t index = sheet.FindProperty(Id(name), kShaderPropVector);
    if (index < 0)
        return {};
    std::vector<float> value(4);
    memcpy(value.data(), sheet.GetValue(index), 16);
    return value;
}

// A texture without any graphics resource behind it. It fills the base class's id and texel sizes
// directly and answers the virtual queries from its own fields.
class TestTexture : public Texture
{
public:
    TestTexture(int32_t id, int32_t width, int32_t height, int32_t dimension) : m_Width(width), m_Height(height), m_Dimension(dimension)
    {
        m_TexID = id;
        // Texel sizes are the reciprocals of the size: a width of 256 gives 1/256. Neither
        // dimension may be zero.
        m_TexelSizeX = 1.0f / float(width);
        m_TexelSizeY = 1.0f / float(height);
    }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return m_Dimension; }
    // Only the sign of the vertical texel size changes; the data height stays positive, and a
    // second call undoes the first.
    void Flip() { m_TexelSizeY = -m_TexelSizeY; }
    void SetUsageMode(int32_t mode) { m_UsageMode = mode; }
    TextureID GetSecondaryTextureID() const override { return m_Secondary; }
    bool IsSecondaryBindMultisampled() const override { return m_SecondaryMultisampled; }
    int32_t GetVRUsage() const override { return m_VRUsage; }
    // Sets the three answers together, so that a test can't leave the flags of one secondary
    // texture with the id of another.
    void SetSecondary(TextureID id, bool multisampled, int32_t vrUsage)
    {
        m_Secondary = id;
        m_SecondaryMultisampled = multisampled;
        m_VRUsage = vrUsage;
    }

private:
    // Id 0 stands for no secondary texture, which is the state until SetSecondary is called.
    TextureID m_Secondary = 0;
    bool m_SecondaryMultisampled = false;
    int32_t m_VRUsage = 0;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Dimension;
};
} // namespace

// Indices follow the property's type, while value offsets follow the order of the calls. The
// descriptor ties the two together, so an index says nothing about where the value lies.
TEST(ShaderPropertySheetTest, SectionsKeepTypeOrderWhileValuesKeepAdditionOrder)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    // An empty sheet still flattens to 32 bytes; a view that is refused reports the same size.
    EXPECT_EQ(32u, sheet.GetFlattenedSize());
    sheet.ComputeHash();
    // With no properties both hashes are plain zero, not the library's hash of no bytes.
    EXPECT_EQ(0u, sheet.GetHash());
    EXPECT_EQ(0u, sheet.GetLayoutHash());

    const float b[4] = {1, 2, 3, 4};
    sheet.SetFloat(Id("A"), 1.0f);
    sheet.SetVector(Id("B"), b);
    sheet.SetFloat(Id("C"), 2.0f);
    ASSERT_EQ(3, sheet.GetPropertyCount());
    EXPECT_EQ(Id("A"), sheet.GetName(0));
    EXPECT_EQ(Id("C"), sheet.GetName(1));
    EXPECT_EQ(Id("B"), sheet.GetName(2));
    // A takes bytes 0 to 3, B the 16 bytes from 4 to 19, and C starts at 20. C is nevertheless at
    // index 1, because floats come before vectors.
    EXPECT_EQ(0u, ShaderPropOffset(sheet.GetDescriptor(0)));
    EXPECT_EQ(20u, ShaderPropOffset(sheet.GetDescriptor(1)));
    EXPECT_EQ(4u, ShaderPropOffset(sheet.GetDescriptor(2)));
    // A bound is the index at which a type's section starts. Two floats put the vectors at 2, and
    // the one vector puts the matrices at 3.
    EXPECT_EQ(2, sheet.GetSectionBound(kShaderPropVector));
    EXPECT_EQ(3, sheet.GetSectionBound(kShaderPropMatrix));
    // FindProperty searches just the section of the given type, so a vector is not found as a
    // float; HasProperty takes no type.
    EXPECT_EQ(-1, sheet.FindProperty(Id("B"), kShaderPropFloat));
    EXPECT_TRUE(sheet.HasProperty(Id("B")));

    // The append flag skips the search: two entries, lookups find the first.
    sheet.SetFloat(Id("D"), 5.0f, kShaderPropFlagAppend);
    sheet.SetFloat(Id("D"), 6.0f, kShaderPropFlagAppend);
    EXPECT_EQ(5, sheet.GetPropertyCount());
    EXPECT_FLOAT_EQ(5.0f, StoredFloat(sheet, sheet.FindProperty(Id("D"), kShaderPropFloat)));
}

// The conversion happens on writing and depends on the active colour space at that moment. The
// property remembers that it is a gamma colour, so later writes need no flag.
TEST(ShaderPropertySheetTest, GammaColoursAreStoredLinearAndReadBackAsWritten)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    {
        // The inner block ends this scope before the gamma one starts. The destructor removes the
        // colour space query and doesn't restore an earlier one, so these scopes must not be
        // nested.
        ScopedColorSpace linear(kLinearColorSpace);
        sheet.SetFloat(Id("_Gamma"), 0.5f, kShaderPropFlagGammaColor);
        const int32_t index = sheet.FindProperty(Id("_Gamma"), kShaderPropFloat);
        // The sRGB curve gives ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.2140.
        EXPECT_NEAR(0.2140f, StoredFloat(sheet, index), 1e-4f);
        EXPECT_NEAR(0.5f, sheet.GetFloatAtIndex(index), 1e-5f);
        // Once a gamma colour, always converted.
        sheet.SetFloat(Id("_Gamma"), 1.5f);
        // Above 1 a plain power of 2.2 takes over from the sRGB curve: 1.5 becomes about 2.44.
        // Overwriting adds no entry, so the index found earlier still holds.
        EXPECT_FLOAT_EQ(powf(1.5f, 2.2f), StoredFloat(sheet, index));
        sheet.SetFloat(Id("_Gamma"), 1.0f);
        EXPECT_FLOAT_EQ(1.0f, StoredFloat(sheet, index));
        sheet.SetFloat(Id("_Gamma"), -0.1f);
        // Negative input falls on the straight part of the curve, giving about -0.00774.
        EXPECT_FLOAT_EQ(-0.1f / 12.92f, StoredFloat(sheet, index));
        // The way back does not mirror this: a negative stored value reads as 0, not as the -0.1
        // that was written.
        EXPECT_FLOAT_EQ(0.0f, sheet.GetFloatAtIndex(index));

        const float color[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        sheet.SetVector(Id("_Tint"), color, kShaderPropFlagGammaColor);
        const std::vector<float> stored = StoredVector(sheet, "_Tint");
        EXPECT_NEAR(0.2140f, stored[0], 1e-4f);
        EXPECT_NEAR(0.2140f, stored[2], 1e-4f);
        EXPECT_FLOAT_EQ(0.5f, stored[3]);
        // Alpha of a gamma colour is never converted; the rest stays.
        sheet.SetVectorComponent(Id("_Tint"), 3, color, 0.25f, kShaderPropFlagGammaColor);
        const std::vector<float> after = StoredVector(sheet, "_Tint");
        EXPECT_FLOAT_EQ(stored[0], after[0]);
        EXPECT_FLOAT_EQ(0.25f, after[3]);
        float readBack[4];
        // Undoes the conversion, so the stored 0.2140 reads as 0.5 again.
        sheet.GetColorAtIndex(sheet.FindProperty(Id("_Tint"), kShaderPropVector), readBack);
        EXPECT_NEAR(0.5f, readBack[1], 1e-5f);
    }
    ScopedColorSpace gamma(kGammaColorSpace);
    // In gamma space the same flag converts nothing, and 0.5 is stored as it is.
    sheet.SetFloat(Id("_GammaInGamma"), 0.5f, kShaderPropFlagGammaColor);
    EXPECT_FLOAT_EQ(0.5f, StoredFloat(sheet, sheet.FindProperty(Id("_GammaInGamma"), kShaderPropFloat)));
}

// Two limits apply to an array: a fixed maximum of 1023 elements, and the size the property got
// when it was first added, which later writes can't enlarge.
TEST(ShaderPropertySheetTest, ArraysAreCappedWithTheirWarnings)
{
    ShaderLogCapture log;
    ShaderPropertySheet sheet(kMemTempAlloc);
    // A count of zero adds no property and returns -1.
    EXPECT_EQ(-1, sheet.SetArrayProperty(Id("_Empty"), kShaderPropFloat, nullptr, 0));
    EXPECT_EQ(0, sheet.GetPropertyCount());

    std::vector<float> values(2000, 1.0f);
    const int32_t big = sheet.SetArrayProperty(Id("_Big"), kShaderPropFloat, values.data(), 1500);
    EXPECT_TRUE(log.Has("Property (_Big) exceeds maximum allowed array size (1500). Cap to (1023)."));
    EXPECT_EQ(1023, ShaderPropArraySize(sheet.GetDescriptor(big)));
    log.Clear();
    // 2000 is over both the maximum and the existing 1023 elements, yet only one message is
    // logged.
    sheet.SetArrayProperty(Id("_Big"), kShaderPropFloat, values.data(), 2000);
    ASSERT_EQ(1u, log.Messages().size());
    EXPECT_EQ(0x200, log.Messages()[0].mode);

    const float four[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const int32_t small = sheet.SetArrayProperty(Id("_Small"), kShaderPropVector, four, 1);
    (void)small;
    sheet.SetArrayProperty(Id("_Four"), kShaderPropFloat, four, 4);
    log.Clear();
    const float eight[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The property was created with four elements, so just the first four nines are written and
    // its size stays 4.
    const int32_t index = sheet.SetArrayProperty(Id("_Four"), kShaderPropFloat, eight, 8);
    EXPECT_TRUE(log.Has("Property (_Four) exceeds previous array size (8 vs 4). Cap to previous size."));
    EXPECT_EQ(4, ShaderPropArraySize(sheet.GetDescriptor(index)));
    // A null source writes zeros over the given count only.
    sheet.SetArrayProperty(Id("_Four"), kShaderPropFloat, nullptr, 2);
    float stored[4];
    memcpy(stored, sheet.GetValue(index), 16);
    EXPECT_EQ(0.0f, stored[0]);
    EXPECT_EQ(0.0f, stored[1]);
    // This is the 9 of the capped write, not the 3 of the first one: elements past the count of 2
    // keep what they had.
    EXPECT_EQ(9.0f, stored[2]);
}

TEST(ShaderPropertySheetTest, AddedArraysAreZeroFilled)
{
    // Dirty the temporary allocator's memory first, so that unwritten bytes would show.
    {
        // The 64 floats fill 16 vectors, 256 bytes. The sheet has to be destroyed before the next
        // one is made, so that its memory can be handed out again.
        ShaderPropertySheet dirty(kMemTempAlloc);
        std::vector<float> ones(64, 7.0f);
        dirty.SetArrayProperty(Id("_Dirty"), kShaderPropVector, ones.data(), 16);
    }
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.AddArrayProperty(Id("_Added"), kShaderPropVector, 16);
    const int32_t index = sheet.FindProperty(Id("_Added"), kShaderPropVector);
    ASSERT_GE(index, 0);
    const uint8_t* bytes = sheet.GetValue(index);
    // 16 vectors of 16 bytes each, checked byte by byte.
    for (int i = 0; i < 16 * 16; ++i)
        ASSERT_EQ(0, bytes[i]) << i;
    // Present already: nothing happens.
    sheet.AddArrayProperty(Id("_Added"), kShaderPropVector, 4);
    EXPECT_EQ(1, sheet.GetPropertyCount());
}

TEST(ShaderPropertySheetTest, ValuesPastTheOffsetRangeAreRefusedAndTheSheetStaysAsItWas)
{
    ShaderLogCapture log;
    ShaderPropertySheet sheet(kMemTempAlloc);
    // 16 arrays of 1023 matrices: 65,472 bytes each, 1,047,552 in all.
    for (int i = 0; i < 16; ++i)
        sheet.AddArrayProperty(Id(("_M" + std::to_string(i)).c_str()), kShaderPropMatrix, 1023);
    ASSERT_EQ(16, sheet.GetPropertyCount());
    ASSERT_EQ(1047552u, sheet.GetValueByteCount());
    // 1,048,576 bytes fit exactly (the last value ends at the last addressable offset).
    sheet.AddArrayProperty(Id("_Fill"), kShaderPropFloat, 256);
    ASSERT_EQ(17, sheet.GetPropertyCount());
    EXPECT_TRUE(log.Messages().empty());
    // This value would have to start at offset 1,048,576, one past the last that a descriptor can
    // hold. The refusal leaves no entry and no bytes behind and logs one message that names the
    // property.
    sheet.SetFloat(Id("_OneTooMany"), 1.0f);
    EXPECT_EQ(17, sheet.GetPropertyCount());
    EXPECT_EQ(1048576u, sheet.GetValueByteCount());
    EXPECT_EQ(-1, sheet.FindProperty(Id("_OneTooMany"), kShaderPropFloat));
    ASSERT_EQ(1u, log.Messages().size());
    EXPECT_EQ(1, log.Messages()[0].mode);
    EXPECT_NE(std::string::npos, log.Messages()[0].text.find("_OneTooMany"));
}

// The result has the properties of the first sheet. Each is blended towards its namesake in the
// second, with a missing one counting as zero.
TEST(ShaderPropertySheetTest, LerpBlendsTheFirstSheetsFloatsAndVectors)
{
    ShaderPropertySheet a(kMemTempAlloc);
    ShaderPropertySheet b(kMemTempAlloc);
    a.SetFloat(Id("_X"), 2.0f);
    b.SetFloat(Id("_X"), 6.0f);
    a.SetFloat(Id("_OnlyA"), 4.0f);
    b.SetFloat(Id("_OnlyB"), 4.0f);
    const float va[4] = {0, 0, 0, 1};
    const float vb[4] = {4, 4, 4, 1};
    a.SetVector(Id("_V"), va);
    b.SetVector(Id("_V"), vb);
    ShaderPropertySheet out(kMemTempAlloc);
    out.LerpProperties(a, b, 0.25f);
    // 2 + (6 - 2) * 0.25 = 3.
    EXPECT_FLOAT_EQ(3.0f, StoredFloat(out, out.FindProperty(Id("_X"), kShaderPropFloat)));
    // The second sheet lacks this float, so it blends towards zero: 4 + (0 - 4) * 0.25 = 3. It is
    // not carried over unchanged.
    EXPECT_FLOAT_EQ(3.0f, StoredFloat(out, out.FindProperty(Id("_OnlyA"), kShaderPropFloat)));
    EXPECT_EQ(-1, out.FindProperty(Id("_OnlyB"), kShaderPropFloat));
    // The first three components go from 0 towards 4 and reach 1; the last is 1 on both sides and
    // stays.
    EXPECT_EQ((std::vector<float>{1, 1, 1, 1}), StoredVector(out, "_V"));
}

// The hashes are compiled in line with the sheet; they must stay the library's
// chain: names seeded by the sheet's seed, descriptors by the names' hash (the layout
// hash), values by the layout hash.
TEST(ShaderPropertySheetTest, HashesAreTheChainOfLibraryHashes)
{
    // XXH32 works in blocks of 16 bytes, which four names fill exactly. One and three names stay
    // below a block, five leave a remainder, and 36 make nine blocks.
    for (int count : {1, 3, 4, 5, 36})
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        const float v[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        for (int i = 0; i < count; ++i)
        {
            const int32_t name = Id(("_Hash" + std::to_string(i)).c_str());
            if (i % 3 == 0)
                sheet.SetFloat(name, float(i));
            else if (i % 3 == 1)
                sheet.SetVector(name, v);
            else
                sheet.SetMatrix(name, v);
        }
        sheet.ComputeHash();
        // The names are taken from the sheet, not from the loop above, because the sheet has
        // regrouped them by type and hashes them in that order.
        const std::vector<int32_t> names(sheet.GetNames().begin(), sheet.GetNames().end());
        std::vector<uint32_t> descriptors;
        for (int32_t i = 0; i < sheet.GetPropertyCount(); ++i)
            descriptors.push_back(sheet.GetDescriptor(i));
        const uint32_t nameHash = XXH32(names.data(), 4 * names.size(), 0x8F37154Bu);
        // Each hash seeds the next, so a renamed property changes all three, while a changed value
        // leaves the layout hash alone.
        const uint32_t layoutHash = XXH32(descriptors.data(), 4 * descriptors.size(), nameHash);
        EXPECT_EQ(layoutHash, sheet.GetLayoutHash()) << count;
        EXPECT_EQ(XXH32(sheet.GetValueBytes(), sheet.GetValueByteCount(), layoutHash), sheet.GetHash()) << count;
    }
}

TEST(ShaderPropertySheetTest, FlattenedCopiesAndCopiesReadTheSame)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    const float v[4] = {1, 2, 3, 4};
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    sheet.SetFloat(Id("_F"), 0.5f);
    sheet.SetVector(Id("_V"), v);
    sheet.SetMatrix(Id("_M"), m);
    sheet.SetBuffer(Id("_B"), 77);
    // The hashes have to be computed before flattening, since the attached view is first compared
    // without computing its own.
    sheet.ComputeHash();
    EXPECT_NE(0u, sheet.GetHash());

    // The size is in bytes, so it is rounded up to whole words: 41 bytes would need 11. Word
    // storage also gives the flattened data 4-byte alignment.
    std::vector<uint32_t> storage((sheet.GetFlattenedSize() + 3) / 4);
    sheet.WriteFlattened(storage.data());
    ShaderPropertySheet attached(kMemTempAlloc);
    // The view reads straight from storage, which therefore has to outlive it and must not be
    // resized while it is attached.
    attached.AttachFlattened(storage.data(), sheet.GetFlattenedSize());
    EXPECT_EQ(sheet.GetPropertyCount(), attached.GetPropertyCount());
    EXPECT_EQ(sheet.GetHash(), attached.GetHash());
    EXPECT_EQ(sheet.GetLayoutHash(), attached.GetLayoutHash());
    EXPECT_EQ(StoredVector(sheet, "_V"), StoredVector(attached, "_V"));
    // Hashing the view's own bytes gives the value it carried, which shows that the contents came
    // through and not just the stored hash.
    attached.ComputeHash();
    EXPECT_EQ(sheet.GetHash(), attached.GetHash());
    // Growing the view copies it into owned memory; the flattened bytes stay.
    const std::vector<uint32_t> before = storage;
    attached.SetFloat(Id("_New"), 9.0f);
    EXPECT_EQ(before, storage);
    // The new float joins the float section, which moves _V from index 1 to 2; its value is still
    // found through its descriptor.
    EXPECT_EQ(StoredVector(sheet, "_V"), StoredVector(attached, "_V"));

    // A size too small for what the bounds state gives an empty sheet.
    ShaderPropertySheet cut(kMemTempAlloc);
    // Forty bytes are just eight more than an empty sheet needs, far too few for the names,
    // descriptors and values of four properties.
    cut.AttachFlattened(storage.data(), 40);
    EXPECT_TRUE(cut.IsEmpty());
    EXPECT_EQ(32u, cut.GetFlattenedSize());

    // The copy brings the hash along; nothing is recomputed before the comparison.
    ShaderPropertySheet copy(kMemTempAlloc, sheet);
    EXPECT_EQ(sheet.GetHash(), copy.GetHash());
    ShaderPassContext source(kMemTempAlloc);
    source.leadingWord = 5;
    source.keywords.Enable(3);
    source.applyStencil = false;
    source.properties.CopyFrom(sheet);
    ShaderPassContext target(kMemTempAlloc);
    target.CopyFrom(source);
    EXPECT_EQ(5u, target.leadingWord);
    EXPECT_TRUE(target.keywords == source.keywords);
    EXPECT_FALSE(target.applyStencil);
    // Recomputed on the target, so the match depends on the bytes that went through two copies.
    target.properties.ComputeHash();
    EXPECT_EQ(sheet.GetHash(), target.properties.GetHash());
}

// Setting a texture also maintains three vectors named after it: _ST for scale and offset,
// _TexelSize for its size and _HDR for decode values.
TEST(ShaderPropertySheetTest, TexturesCarryTheirCompanions)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    // The three -1 entries give no companion names; the sheet still creates the companions under
    // the texture's name plus a suffix.
    const TexturePropertyName mainTex = {Id("_MainTex"), -1, -1, -1};
    TestTexture texture(11, 256, 128, kTexDim2D);
    sheet.SetTexture(mainTex, &texture);
    // The distance from one section's start to the next is the number of properties of that type.
    EXPECT_EQ(1, sheet.GetSectionBound(kShaderPropTexture + 1) - sheet.GetSectionBound(kShaderPropTexture));
    for (const char* companion : {"_MainTex_ST", "_MainTex_TexelSize", "_MainTex_HDR"})
    {
        const int32_t index = sheet.FindProperty(Id(companion), kShaderPropVector);
        ASSERT_GE(index, 0) << companion;
        EXPECT_NE(0u, sheet.GetDescriptor(index) & kShaderPropCompanionBit);
    }
    EXPECT_EQ((std::vector<float>{1, 1, 0, 0}), StoredVector(sheet, "_MainTex_ST"));
    // The order is 1/width, 1/height, width, height.
    EXPECT_EQ((std::vector<float>{1.0f / 256, 1.0f / 128, 256, 128}), StoredVector(sheet, "_MainTex_TexelSize"));
    EXPECT_EQ((std::vector<float>{1, 1, 0, 0}), StoredVector(sheet, "_MainTex_HDR"));
    const int32_t count = sheet.GetPropertyCount();
    texture.Flip();
    // Setting the texture again refreshes the companions in place: no property is added, and the
    // flipped texel height arrives as -1/128.
    sheet.SetTexture(mainTex, &texture);
    EXPECT_EQ(count, sheet.GetPropertyCount());
    EXPECT_FLOAT_EQ(-1.0f / 128, StoredVector(sheet, "_MainTex_TexelSize")[1]);
    // The image code's decode values by usage mode (gamma project: no decoding).
    texture.SetUsageMode(2);
    sheet.SetTexture(mainTex, &texture);
    EXPECT_EQ((std::vector<float>{5, 1, 0, 1}), StoredVector(sheet, "_MainTex_HDR"));
    texture.SetUsageMode(4);
    sheet.SetTexture(mainTex, &texture);
    EXPECT_EQ((std::vector<float>{2, 1, -1, 0}), StoredVector(sheet, "_MainTex_HDR"));
    texture.SetUsageMode(0);

    // Scales this close to 1 are stored as exactly 1. The offset gets no such rounding, so
    // 0.0000004 survives.
    const float scale[2] = {1.0000005f, 0.9999995f};
    const float offset[2] = {0.0000004f, 0.3f};
    sheet.SetTextureScaleAndOffset(mainTex, scale, offset);
    EXPECT_EQ((std::vector<float>{1, 1, 0.0000004f, 0.3f}), StoredVector(sheet, "_MainTex_ST"));

    // No texture: id and dimension reset, sizes and decode values default, _ST kept.
    sheet.SetTexture(mainTex, nullptr);
    const ShaderTextureEntry entry = sheet.GetTextureEntry(sheet.FindProperty(Id("_MainTex"), kShaderPropTexture));
    EXPECT_EQ(0, entry.textureID);
    EXPECT_EQ(0, entry.textureDimension);
    EXPECT_EQ((std::vector<float>{1, 1, 1, 1}), StoredVector(sheet, "_MainTex_TexelSize"));
    EXPECT_EQ((std::vector<float>{1, 1, 0.0000004f, 0.3f}), StoredVector(sheet, "_MainTex_ST"));

    const TexturePropertyName other = {Id("_Other"), -1, -1, -1};
    // Component 2 is the horizontal offset. No _ST exists yet, so the others come from the default
    // 1, 1, 0, 0.
    sheet.SetTextureScaleAndOffsetComponent(other, 2, 0.5f);
    EXPECT_EQ((std::vector<float>{1, 1, 0.5f, 0}), StoredVector(sheet, "_Other_ST"));

    // A bare id makes no companions.
    sheet.SetTextureID(Id("_Bare"), 11, kTexDim2D, 0);
    EXPECT_EQ(-1, sheet.FindProperty(Id("_Bare_ST"), kShaderPropVector));
    sheet.SetTextureID(Id("_Bare2"), 11, kTexDim2D, 0);
    sheet.SetTextureID(Id("_Bare3"), 12, kTexDim2D, 0);
    // Clears the id wherever it is used, not only in the first match: _Bare and _Bare2 lose 11,
    // while _Bare3 keeps 12.
    sheet.ClearTextureID(11);
    EXPECT_EQ(0, sheet.GetTextureEntry(sheet.FindProperty(Id("_Bare"), kShaderPropTexture)).textureID);
    EXPECT_EQ(0, sheet.GetTextureEntry(sheet.FindProperty(Id("_Bare2"), kShaderPropTexture)).textureID);
    EXPECT_EQ(12, sheet.GetTextureEntry(sheet.FindProperty(Id("_Bare3"), kShaderPropTexture)).textureID);
}

// The dimension declared with AddTextureProperty is compared with that of the assigned texture. A
// mismatch is logged but doesn't stop the binding.
TEST(ShaderPropertySheetTest, DimensionMismatchesAreReportedAndStillBound)
{
    ShaderLogCapture log;
    ShaderPropertySheet sheet(kMemTempAlloc);
    const TexturePropertyName mainTex = {Id("_MainTex"), -1, -1, -1};
    const TexturePropertyDefault declared2D = {"white", kTexDim2D};
    sheet.AddTextureProperty(mainTex, &declared2D);
    TestTexture cube(21, 32, 32, kTexDimCube);
    sheet.SetTexture(mainTex, &cube);
    EXPECT_TRUE(log.Has("Error assigning cubemap texture to 2D texture property '_MainTex': Dimensions must match"));
    EXPECT_EQ(21, sheet.GetTextureEntry(sheet.FindProperty(Id("_MainTex"), kShaderPropTexture)).textureID);

    log.Clear();
    const TexturePropertyName volume = {Id("_Volume"), -1, -1, -1};
    const TexturePropertyDefault declared3D = {"", kTexDim3D};
    sheet.AddTextureProperty(volume, &declared3D);
    // Id 0 means no texture, so the dimension is not checked and the given size is ignored: the
    // result is 1, 1, 1, 1 and not 0.25, 0.25, 4, 4.
    sheet.SetTextureIDWithSize(volume, 0, 4, 4, 0.25f, 0.25f);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ((std::vector<float>{1, 1, 1, 1}), StoredVector(sheet, "_Volume_TexelSize"));
    // With a real id the texture counts as 2D, which clashes with the declared 3D.
    sheet.SetTextureIDWithSize(volume, 5, 4, 4, 0.25f, 0.25f);
    EXPECT_TRUE(log.Has("Error assigning 2D texture to 3D texture property '_Volume': Dimensions must match"));

    log.Clear();
    const TexturePropertyName any = {Id("_Any"), -1, -1, -1};
    // This property was never declared with a dimension, so there is nothing to compare and no
    // message.
    sheet.SetTexture(any, &cube);
    EXPECT_TRUE(log.Messages().empty());
}

TEST(ShaderPropertySheetTest, RenderTextureSecondaryBindsTheSecondTextureWithTheDataSize)
{
    ShaderLogCapture log;
    ShaderPropertySheet sheet(kMemTempAlloc);
    const TexturePropertyName depth = {Id("_DepthTex"), -1, -1, -1};
    TestTexture target(11, 64, 32, kTexDim2D);
    // Looks the property up afresh on each call, so it shows the state after the latest set.
    const auto entry = [&] { return sheet.GetTextureEntry(sheet.FindProperty(Id("_DepthTex"), kShaderPropTexture)); };

    // Id 31 differs from the texture's own 11, so the entry shows which of the two was bound.
    target.SetSecondary(31, true, 2);
    sheet.SetTextureFromRenderTextureSecondary(depth, &target);
    EXPECT_EQ(31, entry().textureID);
    EXPECT_EQ(kTexDim2D, entry().textureDimension);
    EXPECT_EQ(1, entry().bindMultisampled);
    EXPECT_EQ(2, entry().vrUsage);
    EXPECT_EQ((std::vector<float>{1.0f / 64, 1.0f / 32, 64, 32}), StoredVector(sheet, "_DepthTex_TexelSize"));
    EXPECT_EQ((std::vector<float>{1, 1, 0, 0}), StoredVector(sheet, "_DepthTex_ST"));

    // Without a secondary texture (id 0, never the colour texture's id) or a texture: none.
    struct Case
    {
        bool hasTexture;
        TextureID secondary;
    };
    for (const Case c : {Case{true, 0}, Case{false, 31}})
    {
        // Binds id 31 again first, so that the zeros expected below must come from a reset and not
        // from the round before.
        sheet.SetTextureFromRenderTextureSecondary(depth, &target);
        target.SetSecondary(c.secondary, true, 2);
        sheet.SetTextureFromRenderTextureSecondary(depth, c.hasTexture ? &target : nullptr);
        EXPECT_EQ(0, entry().textureID) << c.hasTexture;
        EXPECT_EQ(0, entry().textureDimension);
        // In the first case the target still reports a multisampled bind and VR usage 2; both are
        // dropped because there is no texture to apply them to.
        EXPECT_EQ(0, entry().bindMultisampled);
        EXPECT_EQ(0, entry().vrUsage);
        EXPECT_EQ((std::vector<float>{1, 1, 1, 1}), StoredVector(sheet, "_DepthTex_TexelSize"));
        // Restores the secondary texture for the next round's first bind and for the check after
        // the loop.
        target.SetSecondary(31, true, 2);
    }
    EXPECT_TRUE(log.Messages().empty());

    // The property's declared dimension is checked against the render texture's.
    const TexturePropertyName volume = {Id("_VolumeDepth"), -1, -1, -1};
    const TexturePropertyDefault declared3D = {"", kTexDim3D};
    sheet.AddTextureProperty(volume, &declared3D);
    sheet.SetTextureFromRenderTextureSecondary(volume, &target);
    EXPECT_TRUE(log.Has("Error assigning 2D texture to 3D texture property '_VolumeDepth': Dimensions must match"));
    EXPECT_EQ(31, sheet.GetTextureEntry(sheet.FindProperty(Id("_VolumeDepth"), kShaderPropTexture)).textureID);
}

// The target's properties are laid out differently from the source's, so companions located by the
// source's indices would hit the wrong vectors.
TEST(ShaderPropertySheetTest, CopiedTexturesFindTheirCompanionsByName)
{
    ShaderPropertySheet source(kMemTempAlloc);
    const TexturePropertyName mainTex = {Id("_MainTex"), -1, -1, -1};
    TestTexture texture(31, 64, 16, kTexDim2D);
    const float scale[2] = {2, 3};
    const float offset[2] = {0.5f, 0.25f};
    source.SetTextureWithScaleAndOffset(mainTex, &texture, scale, offset);

    ShaderPropertySheet target(kMemTempAlloc);
    const float unrelated[4] = {7, 7, 7, 7};
    target.SetFloat(Id("_SomeFloat"), 1.0f);
    target.SetVector(Id("_SomeVector"), unrelated);
    // A vector with a companion's name already exists; the copy has to overwrite it, or the lookup
    // below would still find the sevens.
    target.SetVector(Id("_MainTex_TexelSize"), unrelated);
    target.CopyTextureFrom(Id("_MainTex"), source);
    EXPECT_EQ(31, target.GetTextureEntry(target.FindProperty(Id("_MainTex"), kShaderPropTexture)).textureID);
    EXPECT_EQ((std::vector<float>{2, 3, 0.5f, 0.25f}), StoredVector(target, "_MainTex_ST"));
    EXPECT_EQ((std::vector<float>{1.0f / 64, 1.0f / 16, 64, 16}), StoredVector(target, "_MainTex_TexelSize"));
    EXPECT_EQ((std::vector<float>{7, 7, 7, 7}), StoredVector(target, "_SomeVector"));
}

TEST(ShaderPropertySheetTest, GlobalTexturePropertiesLiveInTheDefaultContextsSheet)
{
    // Has to come before the global texture calls, whose property is stored in this context's
    // sheet.
    CreateGlobalShaderPassContext();
    SetGlobalTextureProperty(FastPropertyName("_QuarnFBInput0"), 991, kTexDim2D);
    int32_t texture = 0;
    int32_t dimension = 0;
    ASSERT_TRUE(GetGlobalTextureProperty(FastPropertyName("_QuarnFBInput0"), texture, dimension));
    EXPECT_EQ(991, texture);
    EXPECT_EQ(kTexDim2D, dimension);
    // Refers to the sheet inside the context, so it must not be used once the context is destroyed
    // below.
    const ShaderPropertySheet& global = GetDefaultPassContextPtr()->properties;
    EXPECT_GE(global.FindProperty(Id("_QuarnFBInput0"), kShaderPropTexture), 0);
    EXPECT_TRUE(GetDefaultPassContextPtr()->applyStencil);
    ClearGlobalTextureProperties();
    EXPECT_FALSE(GetGlobalTextureProperty(FastPropertyName("_QuarnFBInput0"), texture, dimension));
    DestroyGlobalShaderPassContext();
    EXPECT_EQ(nullptr, GetDefaultPassContextPtr());
}
