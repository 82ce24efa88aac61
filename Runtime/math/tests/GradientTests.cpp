/*
 * Checks how a gradient stores, sorts and evaluates its keys, and how its serialized form is read
 * back. Serialization runs along two paths: bytes written directly are read either by the direct
 * reader or through a type tree that describes their layout. For the older layout, a stand-alone
 * struct with packed colours generates both the tree and the bytes, and a current Gradient is read
 * from them, which exercises the conversion. Several tests patch the written bytes by offset, so
 * they depend on the field order and sizes declared here.
 */
#include "Runtime/math/Gradient.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// The colour's own alpha is fixed at 1, since opacity is set through separate alpha keys.
GradientColorKey ColorKey(float r, float g, float b, float time)
{
    return GradientColorKey{ ColorRGBA(r, g, b, 1.0f), time };
}

// The layout a gradient had before its keys became float colours: each key one
// "rgba" word. Version 1 (the default of a generated tree).
struct GradientVersion1
{
    // The stored offsets follow from these fields: colours at 0 to 31, colour times at 32 to 47,
    // alpha times at 48 to 63, the mode at 64 to 67 and the two counts at 68 and 69. That makes 70
    // bytes, and the byte-swapping test relies on it.
    ColorRGBA32 keys[8];
    uint16_t ctimes[8] = {};
    uint16_t atimes[8] = {};
    int32_t mode = 0;
    uint8_t colorCount = 2;
    uint8_t alphaCount = 2;

    // Gives the name of the type that will read the data, not of this struct, so that the
    // generated tree describes a Gradient.
    static const char* GetTypeString() { return "Gradient"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The names are part of the format: they become the field names of the generated tree.
        const char* keyNames[] = { "key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7" };
        const char* ctimeNames[] = { "ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7" };
        const char* atimeNames[] = { "atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7" };
        // Three separate loops keep each array together in the stream. Moving a time next to its
        // key would shift the offsets that the byte-swapping test patches.
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(keys[i], keyNames[i]);
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(ctimes[i], ctimeNames[i]);
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(atimes[i], atimeNames[i]);
        transfer.Transfer(mode, "m_Mode");
        transfer.Transfer(colorCount, "m_NumColorKeys");
        transfer.Transfer(alphaCount, "m_NumAlphaKeys");
    }
};

// Two gradients one after the other, as a two-gradient colour stores them.
struct TwoGradients
{
    Gradient first;
    Gradient second;
    static const char* GetTypeString() { return "TwoGradients"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// Generates the tree and the bytes from the same old-layout object, so the two agree, then reads
// them into a current Gradient.
Gradient ReadThroughTreeOf(GradientVersion1& stored)
{
    const TypeTree tree = GenerateTree(stored, "Gradient");
    Gradient gradient;
    ReadThroughTree(gradient, "Gradient", tree, WriteDirect(stored));
    return gradient;
}
}

TEST(Gradient, DefaultIsOpaqueWhiteAndItsOptimizedFormHasThreeSamples)
{
    const Gradient gradient;
    EXPECT_EQ(ColorRGBA::white, gradient.Evaluate(0.3f));
    EXPECT_EQ(2, gradient.GetColorKeyCount());
    // Times are 16-bit integers, with 65535 standing for 1.0.
    EXPECT_EQ(65535, gradient.GetAlphaTime(1));
    OptimizedGradient optimized;
    gradient.InitializeOptimized(optimized);
    EXPECT_EQ(3, optimized.count);
    const float expected[4] = { 0.0f, 1.0f, 1.0f, 1.0f };
    // Checks four slots although the count is 3: the slot after the last sample must also hold
    // time 1 and opaque white.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i], optimized.times[i]) << i;
        EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), optimized.colors[i]) << i;
    }
    EXPECT_EQ(1.0f, optimized.inverseDeltas[1]);
}

TEST(Gradient, KeySettersStoreClampedTimesInOrder)
{
    Gradient gradient;
    const GradientColorKey one[] = { ColorKey(0.2f, 0.4f, 0.6f, 0.3f) };
    // A lone key is doubled: its colour goes to both ends, at 0 and 65535, and its own time of 0.3
    // is dropped.
    gradient.SetColorKeys(one, 1);
    EXPECT_EQ(2, gradient.GetColorKeyCount());
    EXPECT_EQ(0, gradient.GetColorTime(0));
    EXPECT_EQ(65535, gradient.GetColorTime(1));
    EXPECT_EQ(0.4f, gradient.GetKey(1).g);

    const GradientColorKey times[] = { ColorKey(1, 0, 0, 1.5f), ColorKey(0, 1, 0, -0.5f), ColorKey(0, 0, 1, 0.5f) };
    // 1.5 is clamped to 65535 and -0.5 to 0, while 0.5 * 65535 = 32767.5 rounds up to 32768.
    // Sorted by time, the order is green, blue, red, which the two evaluations at the ends
    // confirm.
    gradient.SetColorKeys(times, 3);
    EXPECT_EQ(0, gradient.GetColorTime(0));
    EXPECT_EQ(32768, gradient.GetColorTime(1));
    EXPECT_EQ(65535, gradient.GetColorTime(2));
    EXPECT_EQ(ColorRGBA(0, 1, 0, 1), gradient.Evaluate(0.0f));
    EXPECT_EQ(ColorRGBA(1, 0, 0, 1), gradient.Evaluate(1.0f));

    GradientColorKey nine[9];
    for (int i = 0; i < 9; ++i)
        nine[i] = ColorKey(float(i), 0, 0, float(i) / 8.0f);
    // The ninth key is dropped, so slot 7 holds the key with red 7. That value also shows that a
    // colour above 1 is stored as it is.
    gradient.SetColorKeys(nine, 9);
    EXPECT_EQ(8, gradient.GetColorKeyCount());
    EXPECT_EQ(7.0f, gradient.GetKey(7).r);

    // Equal times keep the order they were given in.
    const GradientAlphaKey equal[] = { { 0.1f, 0.5f }, { 0.9f, 0.2f }, { 0.3f, 0.5f }, { 0.7f, 0.5f } };
    // The key with alpha 0.9 moves to the front because its time is 0.2. The other three share 0.5
    // and must stay as 0.1, 0.3, 0.7, so the sort has to be stable.
    gradient.SetAlphaKeys(equal, 4);
    EXPECT_EQ(0.9f, gradient.GetKey(0).a);
    EXPECT_EQ(0.1f, gradient.GetKey(1).a);
    EXPECT_EQ(0.3f, gradient.GetKey(2).a);
    EXPECT_EQ(0.7f, gradient.GetKey(3).a);
}

TEST(Gradient, EvaluatesByBlendingOrSteppingAndClampsToTheEndKeys)
{
    Gradient gradient;
    const GradientColorKey keys[] = { ColorKey(1, 0, 0, 0.25f), ColorKey(0, 0, 1, 0.75f) };
    const GradientAlphaKey alphas[] = { { 0.0f, 0.0f }, { 1.0f, 1.0f } };
    gradient.SetKeys(keys, 2, alphas, 2);
    struct Case { int32_t mode; float t; ColorRGBA expected; };
    // Mode 0 blends between neighbouring keys. Mode 1 takes the first key at or after t: at 0.25
    // the colour is still red, at 0.26 it is blue, and alpha is already 1 at both because its next
    // key lies at 1.0.
    const Case cases[] = {
        { 0, 0.0f, ColorRGBA(1, 0, 0, 0) },
        { 0, 0.5f, ColorRGBA(0.5f, 0, 0.5f, 0.5f) },
        { 0, 1.0f, ColorRGBA(0, 0, 1, 1) },
        { 1, 0.25f, ColorRGBA(1, 0, 0, 1) },
        { 1, 0.26f, ColorRGBA(0, 0, 1, 1) },
        { 1, 0.0f, ColorRGBA(1, 0, 0, 0) },
    };
    for (const Case& c : cases)
    {
        gradient.SetMode(c.mode);
        const ColorRGBA v = gradient.Evaluate(c.t);
        // The tolerance covers the 16-bit times: 0.25 is stored as 16384 / 65535, slightly more
        // than a quarter.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.expected[i], v[i], 1e-4f) << c.mode << " at " << c.t << " channel " << i;
    }

    gradient.SetMode(0);
    gradient.SetConstantColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    // A constant colour leaves one key of each kind, and evaluation then gives opaque white. Once
    // a second alpha key is ensured, the stored alpha of 0.4 shows.
    EXPECT_EQ(ColorRGBA(1, 1, 1, 1), gradient.Evaluate(0.5f));
    gradient.EnsureTwoAlphaKeys();
    EXPECT_EQ(0.4f, gradient.Evaluate(0.9f).a);
}

TEST(Gradient, StoredFormRoundTripsThroughBothBackEnds)
{
    Gradient gradient;
    const GradientColorKey keys[] = { ColorKey(0.1f, 0.2f, 0.3f, 0.0f), ColorKey(0.5f, 0.6f, 0.7f, 0.4f), ColorKey(1, 0, 1, 1.0f) };
    const GradientAlphaKey alphas[] = { { 0.25f, 0.1f }, { 0.75f, 0.9f } };
    gradient.SetKeys(keys, 3, alphas, 2);
    gradient.SetMode(1);

    // Eight 16-byte float colours, two arrays of eight 16-bit times, a 4-byte mode and two 1-byte
    // counts.
    const std::vector<uint8_t> bytes = WriteDirect(gradient);
    // 166 bytes of fields, padded to 168.
    EXPECT_EQ(8u * 16u + 16u + 16u + 4u + 2u + 2u, bytes.size());
    Gradient direct;
    ReadDirect(direct, bytes);
    const TypeTree tree = GenerateTree(gradient, "Gradient");
    // The version in the tree's root tells this layout from the one with packed colours, which is
    // version 1.
    EXPECT_EQ(2, tree.Root()->m_Version);
    Gradient throughTree;
    ReadThroughTree(throughTree, "Gradient", tree, bytes);
    for (const Gradient* read : { &direct, &throughTree })
    {
        // Compares every slot, not just the three and two in use, because the stored form holds
        // all eight whatever the counts say.
        for (int i = 0; i < Gradient::kMaxKeys; ++i)
        {
            EXPECT_EQ(gradient.GetKey(i), read->GetKey(i)) << i;
            EXPECT_EQ(gradient.GetColorTime(i), read->GetColorTime(i)) << i;
            EXPECT_EQ(gradient.GetAlphaTime(i), read->GetAlphaTime(i)) << i;
        }
        EXPECT_EQ(3, read->GetColorKeyCount());
        EXPECT_EQ(2, read->GetAlphaKeyCount());
        EXPECT_EQ(1, read->GetMode());
    }
}

TEST(Gradient, VersionOneKeysReadAsBytesOver255)
{
    GradientVersion1 stored;
    stored.keys[0] = ColorRGBA32(255, 0, 51, 102);
    stored.keys[1] = ColorRGBA32(1, 2, 3, 4);
    stored.ctimes[1] = 65535;
    stored.atimes[1] = 65535;
    const Gradient gradient = ReadThroughTreeOf(stored);
    // 51 and 102 become 0.2 and 0.4. The comparison is exact, so the conversion has to give the
    // same floats as dividing each byte by 255.
    EXPECT_EQ(ColorRGBA(1.0f, 0.0f, 51.0f / 255.0f, 102.0f / 255.0f), gradient.GetKey(0));
    EXPECT_EQ(ColorRGBA(1.0f / 255.0f, 2.0f / 255.0f, 3.0f / 255.0f, 4.0f / 255.0f), gradient.GetKey(1));
    EXPECT_EQ(65535, gradient.GetColorTime(1));
}

// A file of the other byte order swaps the times and the mode but keeps the bytes of
// each packed key in r, g, b, a order.
TEST(Gradient, VersionOneKeysKeepTheirByteOrderInSwappedFiles)
{
    GradientVersion1 stored;
    // If the packed word were swapped along with the other fields, this key would read as (1, 0,
    // 1, 0) instead of (0, 1, 0, 1).
    stored.keys[0] = ColorRGBA32(0, 255, 0, 255);
    stored.keys[1] = ColorRGBA32(255, 0, 51, 102);
    stored.ctimes[1] = stored.atimes[1] = 65535;
    // 256 is 0x0100 and turns into 1 when its bytes are exchanged, so a missed swap shows. 65535
    // looks the same either way and could not reveal it.
    stored.ctimes[0] = 256;
    const TypeTree tree = GenerateTree(stored, "Gradient");
    const std::vector<uint8_t> native = WriteDirect(stored);
    // Stops here if the layout has another size, because the code below patches bytes at fixed
    // offsets.
    ASSERT_EQ(70u, native.size());
    std::vector<uint8_t> swapped = native;
    // Exchanges the bytes of the sixteen 16-bit times, while the 32 bytes of packed colours before
    // them stay as they are. The 4-byte mode follows at 64.
    for (size_t at = 32; at < 64; at += 2)
        std::swap(swapped[at], swapped[at + 1]);
    std::reverse(swapped.begin() + 64, swapped.begin() + 68);
    // The native pass is the control: both byte orders must give the same keys and times.
    for (const bool swap : { false, true })
    {
        SCOPED_TRACE(swap);
        Gradient gradient;
        ReadThroughTree(gradient, "Gradient", tree, swap ? swapped : native, swap ? uint32_t(kSwapEndianess) : 0u);
        EXPECT_EQ(ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f), gradient.GetKey(0));
        EXPECT_EQ(ColorRGBA(1.0f, 0.0f, 51.0f / 255.0f, 102.0f / 255.0f), gradient.GetKey(1));
        EXPECT_EQ(256, gradient.GetColorTime(0));
        EXPECT_EQ(65535, gradient.GetColorTime(1));
    }
}

TEST(Gradient, StoredKeyCountAboveEightReadsAsEight)
{
    GradientVersion1 stored;
    for (int i = 0; i < 8; ++i)
    {
        // The largest values, 30 * 7 = 210 and 8000 * 7 = 56000, still fit a byte and a 16-bit
        // time.
        stored.keys[i] = ColorRGBA32(uint8_t(30 * i), 0, 0, 255);
        stored.ctimes[i] = stored.atimes[i] = uint16_t(8000 * i);
    }
    GradientVersion1 eight = stored;
    eight.colorCount = eight.alphaCount = 8;
    stored.colorCount = stored.alphaCount = 9;

    const Gradient reference = ReadThroughTreeOf(eight);
    const Gradient gradient = ReadThroughTreeOf(stored);
    EXPECT_EQ(8, gradient.GetColorKeyCount());
    EXPECT_EQ(8, gradient.GetAlphaKeyCount());
    // The last key lies at 56000 / 65535, about 0.85, so 0.9 and 1.0 fall beyond it, where a count
    // of 9 would lead the lookup to a ninth key.
    for (float t : { 0.0f, 0.5f, 0.9f, 1.0f })
        EXPECT_EQ(reference.Evaluate(t), gradient.Evaluate(t)) << t;
    OptimizedGradient a, b;
    reference.InitializeOptimized(a);
    gradient.InitializeOptimized(b);
    EXPECT_EQ(a.count, b.count);

    // The same through the direct reader.
    Gradient fromDirect;
    std::vector<uint8_t> bytes = WriteDirect(fromDirect);
    // The two counts, before the two bytes of padding.
    bytes[bytes.size() - 4] = 9;
    // 200 lies far above the limit and would be negative as a signed byte, so a signed comparison
    // with 8 would let it pass.
    bytes[bytes.size() - 3] = 200;
    ReadDirect(fromDirect, bytes);
    EXPECT_EQ(8, fromDirect.GetColorKeyCount());
    EXPECT_EQ(8, fromDirect.GetAlphaKeyCount());
}

TEST(Gradient, WhatFollowsAGradientStartsAlignedAndItsTreeMarksTheFields)
{
    // The second gradient starts at 168, not 166.
    TwoGradients pair;
    pair.second.SetConstantColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f));
    const std::vector<uint8_t> bytes = WriteDirect(pair);
    ASSERT_EQ(2u * 168u, bytes.size());
    float red = 0.0f;
    // Byte 168 starts the second gradient's first key, whose first float is red. At 166 the copy
    // would pick up padding.
    memcpy(&red, bytes.data() + 168, sizeof(red));
    EXPECT_EQ(0.25f, red);
    TwoGradients direct;
    ReadDirect(direct, bytes);
    TwoGradients throughTree;
    ReadThroughTree(throughTree, "TwoGradients", GenerateTree(pair, "TwoGradients"), bytes);
    for (const TwoGradients* read : { &direct, &throughTree })
        EXPECT_EQ(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f), read->second.GetKey(0));

    const TypeTree tree = GenerateTree(pair.first, "Gradient");
    int fields = 0;
    // Walks the direct children of the root, one for each serialized field, and counts them as it
    // goes: 8 colours, 8 colour times, 8 alpha times, the mode and two counts make 27.
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling(), ++fields)
    {
        EXPECT_NE(0u, field->m_MetaFlag & 0x1u) << field.GetName();
        const bool key = strncmp(field.GetName(), "key", 3) == 0;
        // The bit 0x200000 must be set on the eight colour fields and on no other.
        EXPECT_EQ(key, (field->m_MetaFlag & 0x200000u) != 0) << field.GetName();
        const bool last = strcmp(field.GetName(), "m_NumAlphaKeys") == 0;
        // The alignment flag sits on the last field alone, which is what pads 166 bytes to 168.
        EXPECT_EQ(last, (field->m_MetaFlag & kAlignBytesFlag) != 0) << field.GetName();
    }
    EXPECT_EQ(27, fields);
}

TEST(Gradient, AStoredGradientWithOneKeyOfAKindReadsBackWithTwo)
{
    GradientVersion1 stored;
    stored.keys[0] = ColorRGBA32(255, 0, 0, 51);
    stored.ctimes[0] = stored.atimes[0] = 1000;
    stored.colorCount = stored.alphaCount = 1;
    const Gradient gradient = ReadThroughTreeOf(stored);
    EXPECT_EQ(2, gradient.GetColorKeyCount());
    EXPECT_EQ(2, gradient.GetAlphaKeyCount());
    // The stored time of 1000 is gone: the single key is spread to both ends, and slot 1 is a copy
    // of slot 0, including its alpha of 51 / 255.
    EXPECT_EQ(0, gradient.GetColorTime(0));
    EXPECT_EQ(65535, gradient.GetColorTime(1));
    EXPECT_EQ(65535, gradient.GetAlphaTime(1));
    const ColorRGBA second = gradient.GetKey(1);
    EXPECT_EQ(1.0f, second.r);
    EXPECT_EQ(0.0f, second.g);
    EXPECT_EQ(51.0f / 255.0f, second.a);

    Gradient direct;
    Gradient one;
    one.SetConstantColor(ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f));
    // The direct reader must repair the counts as well: a constant colour is written with one key
    // of each kind and comes back with two.
    ReadDirect(direct, WriteDirect(one));
    EXPECT_EQ(2, direct.GetColorKeyCount());
    EXPECT_EQ(2, direct.GetAlphaKeyCount());
}
