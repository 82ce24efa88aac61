/*
 * Checks that a packed property record survives being flattened to words and viewed again, that
 * damaged bytes give an empty view, and how texture bindings and the fallback resolver fill in
 * what is absent. RecordArrays supplies the sample record for the flattening and resolver tests;
 * its bounds, descriptors and value bytes must agree with one another. The default texture source
 * and the property resolver are set through global functions, so a test that changes one sets the
 * former source, or a null resolver, again before it ends.
 */
#include "Runtime/GfxDevice/GfxPropertyValues.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GfxPropertyResolver.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTest.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using GfxPropertyValuesTest = GfxDeviceTest;

// Two floats (one an array of two), a vector, a texture and a buffer: the arrays of a
// record the way a sheet keeps them.
struct RecordArrays
{
    // Packs the values by hand: 12 bytes of floats, 16 of vector, the texture record, 4 of buffer
    // id. The descriptors below expect the texture record to take 36 bytes, since the buffer sits
    // at 64 = 28 + 36.
    RecordArrays()
    {
        const float floats[3] = {1.5f, 2.0f, 3.0f};
        const float vector[4] = {4, 5, 6, 7};
        const GfxTextureBindingRecord texture = {41, 2, 2, 0, 0, -1, -1, -1, -1};
        const int32_t buffer = 99;
        values.resize(3 * 4 + 16 + sizeof(texture) + 4);
        memcpy(values.data(), floats, 12);
        memcpy(values.data() + 12, vector, 16);
        memcpy(values.data() + 28, &texture, sizeof(texture));
        memcpy(values.data() + 28 + sizeof(texture), &buffer, 4);
    }
    // Section t covers the entries from bounds[t] up to, but not including, bounds[t + 1]: floats
    // 0 and 1, the vector 2, nothing in the third section, the texture 3, the buffer 4. The last
    // bound, 5, is the property count.
    const int32_t bounds[6] = {0, 2, 3, 3, 4, 5};
    const int32_t names[5] = {10, 11, 20, 30, 40};
    // The low 20 bits are the byte offset into `values`, the bits above them the element count. 4u
    // | (2u << 20) is the array of two floats that starts behind the first float.
    const uint32_t descriptors[5] = {0u | (1u << 20), 4u | (2u << 20), 12u | (1u << 20), 28u | (1u << 20), 64u | (1u << 20)};
    std::vector<uint8_t> values;

    GfxPropertyValues View() const { return GfxPropertyValues(bounds, names, descriptors, values.data(), values.size(), 0x1234u, 0x5678u); }
};

TEST_F(GfxPropertyValuesTest, FlattenedValuesReadBackAsTheRecordTheyWereWrittenFrom)
{
    const RecordArrays arrays;
    const GfxPropertyValues record = arrays.View();
    // The byte size is rounded up to whole words, so the storage is large enough and word-aligned.
    std::vector<uint32_t> flat((record.GetFlattenedSize() + 3) / 4);
    record.WriteFlattened(flat.data());

    GfxPropertyValues view;
    ASSERT_TRUE(GfxPropertyValues::ViewFlattened(flat.data(), record.GetFlattenedSize(), view));
    ASSERT_EQ(5, view.GetPropertyCount());
    for (int32_t type = 0; type <= kGfxPropertyTypeCount; ++type)
        EXPECT_EQ(arrays.bounds[type], view.GetSectionBound(type)) << type;
    EXPECT_EQ(0, memcmp(arrays.names, view.GetNames(), sizeof(arrays.names)));
    ASSERT_EQ(arrays.values.size(), view.GetValueByteCount());
    EXPECT_EQ(0, memcmp(arrays.values.data(), view.GetValueBytes(), arrays.values.size()));
    EXPECT_EQ(0x1234u, view.GetHash());
    EXPECT_EQ(0x5678u, view.GetLayoutHash());

    // A name is found in its own section only, with its element count and value.
    const int32_t array = view.FindProperty(11, kGfxPropertyFloat);
    // Indices run across all sections: the second float is 1 and the texture, found further down,
    // is 3.
    ASSERT_EQ(1, array);
    EXPECT_EQ(2, GfxPropertyArraySize(view.GetDescriptor(array)));
    float second = 0.0f;
    // The array starts at byte 4 of the values, so 4 bytes more reach 3.0f, its second element.
    memcpy(&second, view.GetValue(array) + 4, 4);
    EXPECT_EQ(3.0f, second);
    EXPECT_EQ(-1, view.FindProperty(11, kGfxPropertyVector));
    EXPECT_EQ(-1, view.FindProperty(12, kGfxPropertyFloat));
    const int32_t texture = view.FindProperty(30, kGfxPropertyTexture);
    ASSERT_EQ(3, texture);
    EXPECT_EQ(41, view.GetTextureEntry(texture).textureID);
    EXPECT_EQ(2, view.GetTextureEntry(texture).textureDimension);
    int32_t buffer = 0;
    memcpy(&buffer, view.GetValue(view.FindProperty(40, kGfxPropertyBuffer)), 4);
    EXPECT_EQ(99, buffer);

    // No properties flatten to the bounds and the hashes alone.
    const GfxPropertyValues none;
    EXPECT_TRUE(none.IsEmpty());
    // Six bounds and two hashes of 4 bytes each.
    EXPECT_EQ(32u, none.GetFlattenedSize());
}

TEST_F(GfxPropertyValuesTest, FlattenedBytesThatCannotHoldWhatTheyStateGiveNoProperties)
{
    const RecordArrays arrays;
    const GfxPropertyValues record = arrays.View();
    const size_t size = record.GetFlattenedSize();
    std::vector<uint32_t> flat((size + 3) / 4);
    record.WriteFlattened(flat.data());
    // Word 5 is the last of the six bounds. At 8 bytes for a name and its descriptor, 0x10000000
    // properties would need 2 GiB.
    std::vector<uint32_t> lying = flat;
    // The property count says far more than the bytes hold.
    lying[5] = 0x10000000u;

    struct Case
    {
        const char* name;
        const void* source;
        size_t size;
    };
    // 31 is one byte below the fixed 32. The third size is 68: 32 plus 8 bytes for each of five
    // properties is 72, less one word, so the bounds fit but not the tables they announce.
    const Case cases[] = {
        {"null", nullptr, size},
        {"shorter than the bounds and hashes", flat.data(), 31},
        {"shorter than the stated names and descriptors", flat.data(), 32 + 8 * 5 - 4},
        {"a count past the bytes", lying.data(), size},
    };
    for (const Case& c : cases)
    {
        // Starting from a filled record shows that a failed call empties the view and does not
        // leave the old properties in it.
        GfxPropertyValues view = record;
        EXPECT_FALSE(GfxPropertyValues::ViewFlattened(c.source, c.size, view)) << c.name;
        EXPECT_TRUE(view.IsEmpty()) << c.name;
        EXPECT_EQ(0u, view.GetValueByteCount()) << c.name;
        EXPECT_EQ(-1, view.FindProperty(10, kGfxPropertyFloat)) << c.name;
    }
}

// The id carries the dimension asked for, so the 103 expected below stands for a request with
// dimension 3.
uint32_t DefaultTextureOfDimension(int32_t dimension)
{
    return uint32_t(100 + dimension);
}

TEST_F(GfxPropertyValuesTest, TextureBindingsTakeTheInstalledDefaultForNoTextureAndForAMultisamplingMismatch)
{
    const GfxTextureBindingRecord none = {0, 3, 3, 0, 0, -1, -1, -1, -1};
    const GfxTextureBindingRecord plain = {7, 2, 2, 0, 0, -1, -1, -1, -1};
    const GfxTextureBindingRecord multisampled = {8, 2, 2, 0, 1, -1, -1, -1, -1};

    // Before the textures area installs a source there is no default: id 0.
    const GfxDefaultTextureSource installed = GetGfxDefaultTextureSource();
    SetGfxDefaultTextureSource(nullptr);
    GfxTextureParam binding = {};
    ResolveGfxTextureBinding(none, 5, 6, false, binding);
    EXPECT_EQ(0, binding.textureID);
    EXPECT_EQ(5, binding.unit);
    EXPECT_EQ(6, binding.samplerIndex);

    SetGfxDefaultTextureSource(DefaultTextureOfDimension);
    struct Case
    {
        const char* name;
        const GfxTextureBindingRecord* entry;
        bool samplerMultisampled;
        int32_t textureID;
        bool reported;
    };
    // A multisampling mismatch in either direction swaps in the default for the texture's
    // dimension, 100 + 2, and is reported. Having no texture also gives a default, 100 + 3, but
    // silently.
    const Case cases[] = {
        {"no texture", &none, false, 103, false},
        {"a texture", &plain, false, 7, false},
        {"multisampled on a multisampled sampler", &multisampled, true, 8, false},
        {"multisampled on a plain sampler", &multisampled, false, 102, true},
        {"plain on a multisampled sampler", &plain, true, 102, true},
    };
    for (const Case& c : cases)
    {
        // Made anew for each case, so that a message from one is not counted in the next.
        LogCapture log;
        GfxTextureParam out = {};
        ResolveGfxTextureBinding(*c.entry, 1, 2, c.samplerMultisampled, out);
        EXPECT_EQ(c.textureID, out.textureID) << c.name;
        // The flag follows the entry even where the default replaced its texture: the multisampled
        // entry on a plain sampler gives id 102 with the flag still set.
        EXPECT_EQ(c.entry->bindMultisampled, int32_t(out.multisampled)) << c.name;
        EXPECT_EQ(c.reported, !log.Messages().empty()) << c.name;
    }
    SetGfxDefaultTextureSource(installed);
}

// A resolver that answers every vector with the global record's first vector and
// every texture with texture 55, noting what it was asked.
struct FakeResolver
{
    static void FindValue(GfxPropertyLookup& out, const GfxPropertyValues*, const GfxPropertyValues* global, int32_t nameID, GfxPropertyType type)
    {
        s_Asked.push_back(nameID);
        out = GfxPropertyLookup{};
        // The vector section starts at entry 2, whose bytes start at 12. The offset below repeats
        // that number by hand and has to change together with RecordArrays.
        out.value = global->GetValue(global->GetSectionBound(kGfxPropertyVector));
        out.offset = 12;
        out.source = type == kGfxPropertyVector ? kGfxPropertySourceGlobal : kGfxPropertySourceNotFound;
    }
    static void FindTexture(GfxPropertyLookup& out, const GfxPropertyValues*, const GfxPropertyValues*, int32_t nameID, int32_t dimension, bool)
    {
        s_Asked.push_back(nameID);
        out = GfxPropertyLookup{};
        out.texture.textureID = 55;
        out.texture.textureDimension = dimension;
        out.source = kGfxPropertySourceGlobal;
    }
    // Static because the resolver is a pair of plain function pointers with no object behind them.
    // It keeps growing until a test clears it.
    static std::vector<int32_t> s_Asked;
};
std::vector<int32_t> FakeResolver::s_Asked;

// The vector record's four floats and the texture record's id of a one-vector,
// one-texture stream.
void ReadStream(const dynamic_array<uint8_t>& stream, float vector[4], int32_t& textureID)
{
    // {index 0, count 1} and the vector, the terminator, the texture count and record.
    memcpy(vector, stream.data() + 4, 16);
    GfxTextureParam texture = {};
    // The record starts at byte 28, which holds only for a stream of exactly one vector and one
    // texture.
    memcpy(&texture, stream.data() + 4 + 16 + 4 + 4, sizeof(texture));
    textureID = texture.textureID;
}

TEST_F(GfxPropertyValuesTest, StageValuesWithFallbackTakeWhatTheInstalledResolverFindsAndDefaultsWithoutOne)
{
    GpuProgramParameters parameters;
    parameters.AddVectorParam("_Tint", 0, 0, 0, 4, -1, -1, nullptr);
    parameters.AddTextureParam("_Map", 0, 0, false, 2, nullptr);
    parameters.FinishAdding();
    const RecordArrays arrays;
    const GfxPropertyValues global = arrays.View();

    const GfxPropertyResolver fake = {FakeResolver::FindValue, FakeResolver::FindTexture};
    FakeResolver::s_Asked.clear();
    SetGfxPropertyResolver(&fake);
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    ParameterPatchTable patches;
    // The first record is null, so what the resolver finds is marked as global and has to show up
    // in `patches`.
    parameters.PrepareValuesWithFallback(nullptr, &global, stream, 0, &patches);
    SetGfxPropertyResolver(nullptr);
    // Values are resolved before textures, the order in which the stream stores them, and each
    // name is asked for once.
    const std::vector<int32_t> asked = {FastPropertyName("_Tint").index, FastPropertyName("_Map").index};
    EXPECT_EQ(asked, FakeResolver::s_Asked);
    float vector[4] = {};
    int32_t textureID = 0;
    ReadStream(stream, vector, textureID);
    EXPECT_EQ(4.0f, vector[0]);
    EXPECT_EQ(7.0f, vector[3]);
    EXPECT_EQ(55, textureID);
    // What came from the global values is listed for a later refresh.
    EXPECT_EQ(1u, patches.patches[ParameterPatchTable::kVector].size());
    EXPECT_EQ(1u, patches.patches[ParameterPatchTable::kTexture].size());

    // Without a resolver (the null one puts the defaults back): zeros, no texture.
    const GfxDefaultTextureSource installed = GetGfxDefaultTextureSource();
    // With a source installed, the missing texture could take that source's id instead of 0.
    SetGfxDefaultTextureSource(nullptr);
    stream.clear();
    parameters.PrepareValuesWithFallback(nullptr, &global, stream);
    SetGfxDefaultTextureSource(installed);
    // ReadStream uses fixed offsets, so it relies on a record being written even for a vector that
    // nobody supplies.
    ReadStream(stream, vector, textureID);
    EXPECT_EQ(0.0f, vector[0]);
    EXPECT_EQ(0.0f, vector[3]);
    EXPECT_EQ(0, textureID);
}
} // namespace
