// Compressed rotation curves: key times in hundredths, the 32-bit quaternion packing,
// shared or separate slopes, the stored form and records that cannot be unpacked.

#include "Runtime/meshes/CompressedAnimationCurve.h"

#include "Runtime/math/QuaternionCurve.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Builds a curve with one key per given time, in the order given and without sorting, so a test
// can also hand over times that run backwards. Each key holds the identity rotation.
QuaternionCurve MakeCurve(std::initializer_list<float> times)
{
    QuaternionCurve curve;
    curve.path = "Hips/Spine";
    for (float time : times)
    {
        KeyframeQuaternion key(time, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f));
        curve.curve.GetKeysForEditing().push_back(key);
    }
    // The keys were pushed straight into the container, so whatever the curve has cached about its
    // keys must be dropped before it is used.
    curve.curve.InvalidateCache();
    return curve;
}

// Reads one packed rotation as a little-endian 32-bit word, whatever the byte order of the host.
// There is no range check: the vector must hold at least (item + 1) * 4 bytes.
uint32_t Word(const PackedBitVector& vector, uint32_t item)
{
    const uint8_t* b = vector.m_Data.data() + item * 4;
    // Each byte is widened before the shift. An unwidened uint8_t would promote to signed int, and
    // a top byte of 128 or more shifted by 24 would reach the sign bit.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

TEST(CompressedAnimationCurve, KeyTimesAreStoredAsDifferencesInHundredths)
{
    struct Case
    {
        std::vector<float> times;
        std::vector<uint32_t> items;
        int bits;
        std::vector<float> back;
    };
    // Each item is the distance from the key before, and the first is the distance from zero, so a
    // lone key at 0.25 stores 25. The bit size is the smallest that holds the largest item: 123
    // needs 7 bits, 50 needs 6 and 25 needs 5. Anything finer than a hundredth is lost, so 1.234
    // comes back as 1.23.
    const Case cases[] = {
        {{0.0f, 1.234f}, {0, 123}, 7, {0.0f, 1.23f}},
        {{0.0f, 0.5f, 1.0f}, {0, 50, 50}, 6, {0.0f, 0.5f, 1.0f}},
        {{0.25f}, {25}, 5, {0.25f}},
    };
    for (const Case& c : cases)
    {
        AnimationCurveQuaternion curve;
        for (float time : c.times)
            curve.GetKeysForEditing().push_back(KeyframeQuaternion(time, Quaternionf()));
        PackedBitVector times;
        PackKeyTimes(times, curve);
        // This has to stop the test on a mismatch, because UnpackInts below writes into a buffer
        // sized from the expected items.
        ASSERT_EQ(times.m_NumItems, c.items.size());
        std::vector<uint32_t> items(c.items.size());
        times.UnpackInts(items.data());
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(times.m_BitSize, c.bits);
        AnimationCurveQuaternion back;
        UnpackKeyTimes(times, back);
        ASSERT_EQ(back.GetKeyCount(), int(c.back.size()));
        for (size_t i = 0; i < c.back.size(); ++i)
            EXPECT_FLOAT_EQ(back.GetKey(int(i)).time, c.back[i]) << i;
    }
}

TEST(CompressedAnimationCurve, QuaternionsDropTheirLargestComponent)
{
    struct Case
    {
        Quaternionf q;
        uint32_t code;
    };
    // The low two bits of the code are the index of the dropped component and bit 2 is set when
    // that component was negative. For (0.1, -0.9, 0.3, 0.3) component 1 is the largest in
    // magnitude and negative, so the code is 1 | 4 = 5.
    const Case cases[] = {
        {Quaternionf(0, 0, 0, 1), 3},
        {Quaternionf(0, 0, 0, -1), 7},
        {Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), 0}, // ties go to the lower index
        {Quaternionf(0.1f, -0.9f, 0.3f, 0.3f), 5},
        {Quaternionf(0.2f, 0.1f, 0.95f, 0.2f), 2},
    };
    for (const Case& c : cases)
    {
        PackedBitVector vector;
        PackQuaternions(vector, &c.q, 1);
        ASSERT_EQ(vector.m_Data.size(), 4u);
        EXPECT_EQ(Word(vector, 0) & 7, c.code);
        // The dropped component must be rebuilt from the three kept ones, and the sign bit decides
        // its sign. That is why the comparison below can expect the same quaternion and not its
        // negation, which would describe the same rotation.
        Quaternionf back;
        UnpackQuaternions(vector, &back);
        // 9 bits over [-1, 1], truncated: within 2 / 511 per kept component.
        EXPECT_NEAR(back.x, c.q.x, 0.005f);
        EXPECT_NEAR(back.y, c.q.y, 0.005f);
        EXPECT_NEAR(back.z, c.q.z, 0.005f);
        EXPECT_NEAR(back.w, c.q.w, 0.005f);
    }
    // With component 0 dropped, component 1 takes 9 bits and 2, 3 take 10 each:
    // truncate(0.75 x 511) = 383, truncate(0.75 x 1023) = 767.
    PackedBitVector vector;
    const Quaternionf half(0.5f, 0.5f, 0.5f, 0.5f);
    PackQuaternions(vector, &half, 1);
    // The code fills bits 0 to 2, component 1 starts at bit 3, component 2 at bit 12 and component
    // 3 at bit 22, which uses all 32 bits. The 0.75 is 0.5 mapped from [-1, 1] to [0, 1].
    EXPECT_EQ(Word(vector, 0), 0u | 383u << 3 | 767u << 12 | 767u << 22);
}

TEST(CompressedAnimationCurve, SlopesAreStoredOnceUnlessATangentIsBroken)
{
    QuaternionCurve curve = MakeCurve({0.0f, 0.5f, 1.0f});
    AnimationCurveQuaternion::KeyframeContainer& keys = curve.curve.GetKeysForEditing();
    for (int i = 0; i < 3; ++i)
        keys[size_t(i)].inSlope = keys[size_t(i)].outSlope = Quaternionf(0.1f * float(i), -0.2f, 0.3f, 0.0f);
    CompressedAnimationCurve compressed;
    ASSERT_TRUE(compressed.CompressQuaternionCurve(curve));
    // Three keys with four components each give 12 floats when the in and out slopes agree and one
    // set serves for both.
    EXPECT_EQ(compressed.m_Slopes.m_NumItems, 12u);

    // One differing component on one key is enough to switch the whole curve to separate slopes: 3
    // keys x 4 components x 2 sides = 24. The same record is compressed into again, so the count
    // also shows that old contents are replaced, not added to.
    keys[1].outSlope.y = 0.7f;
    ASSERT_TRUE(compressed.CompressQuaternionCurve(curve));
    EXPECT_EQ(compressed.m_Slopes.m_NumItems, 24u);
    QuaternionCurve back;
    ASSERT_TRUE(compressed.DecompressQuaternionCurve(back));
    ASSERT_EQ(back.curve.GetKeyCount(), 3);
    // The stored slopes now span -0.2 to 0.7 and are quantised over that range, hence a tolerance
    // where the equal slopes further down are compared exactly.
    EXPECT_NEAR(back.curve.GetKey(1).outSlope.y, 0.7f, 0.02f);
    EXPECT_NEAR(back.curve.GetKey(1).inSlope.y, -0.2f, 0.02f);

    // All slopes equal: no bits, and every slope comes back exactly.
    for (KeyframeQuaternion& key : keys)
        key.inSlope = key.outSlope = Quaternionf(0.25f, 0.25f, 0.25f, 0.25f);
    ASSERT_TRUE(compressed.CompressQuaternionCurve(curve));
    EXPECT_EQ(compressed.m_Slopes.m_BitSize, 0);
    ASSERT_TRUE(compressed.DecompressQuaternionCurve(back));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.curve.GetKey(i).outSlope.z, 0.25f);
}

TEST(CompressedAnimationCurve, CurvesComeBackWithPathWrapModesAndStoredForm)
{
    QuaternionCurve curve = MakeCurve({0.0f, 0.4f, 2.0f});
    // A quarter turn about y. Its y and w are equal in size, so the tie drops y, and the checks
    // below cover one rebuilt and one stored component.
    curve.curve.GetKeysForEditing()[1].value = Quaternionf(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    // The two modes differ, so a swap of the two fields would show.
    curve.curve.SetPreInfinityInternal(1);
    curve.curve.SetPostInfinityInternal(2);
    CompressedAnimationCurve compressed;
    ASSERT_TRUE(compressed.CompressQuaternionCurve(curve));

    // Written and read back through the streamed and the type-tree forms.
    const std::vector<uint8_t> bytes = WriteDirect(compressed);
    const TypeTree tree = GenerateTree(compressed, "CompressedAnimationCurve");
    CompressedAnimationCurve streamed;
    // The read must consume exactly what was written. A smaller count would mean that the two
    // directions disagree on the layout.
    EXPECT_EQ(ReadDirect(streamed, bytes), bytes.size());
    CompressedAnimationCurve converted;
    ReadThroughTree(converted, "CompressedAnimationCurve", tree, bytes);
    for (const CompressedAnimationCurve* record : {&compressed, &streamed, &converted})
    {
        QuaternionCurve back;
        ASSERT_TRUE(record->DecompressQuaternionCurve(back));
        EXPECT_STREQ(back.path.c_str(), "Hips/Spine");
        EXPECT_EQ(back.curve.GetPreInfinityInternal(), 1);
        EXPECT_EQ(back.curve.GetPostInfinityInternal(), 2);
        ASSERT_EQ(back.curve.GetKeyCount(), 3);
        // The last time is the sum of the stored differences: 40 + 160 = 200 hundredths.
        EXPECT_FLOAT_EQ(back.curve.GetKey(2).time, 2.0f);
        EXPECT_NEAR(back.curve.GetKey(1).value.y, 0.7071f, 0.005f);
        EXPECT_NEAR(back.curve.GetKey(1).value.w, 0.7071f, 0.005f);
    }
}

namespace
{
// The record as stored without its two wrap modes.
struct CompressedWithoutWrapModes
{
    // Borrowed, not owned: the record must outlive this wrapper.
    CompressedAnimationCurve* record;
    // Reports the full record's type name, so that the tree generated from this struct is taken
    // for a tree of that type.
    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Field names and their order make up the stored layout. The names have to be the ones the
        // full record uses, or the read through the tree could not match them.
        transfer.Transfer(record->m_Path, "m_Path");
        PackedIntVectorField times{&record->m_Times};
        transfer.Transfer(times, "m_Times");
        PackedItemsField values{&record->m_Values};
        transfer.Transfer(values, "m_Values");
        PackedFloatVectorField slopes{&record->m_Slopes};
        transfer.Transfer(slopes, "m_Slopes");
    }
};
} // namespace

// A record read from a stored form without the wrap modes keeps the curve defaults
// (clamp on both sides), as every curve made by a read does.
TEST(CompressedAnimationCurve, AStoredFormWithoutWrapModesClampsBothSides)
{
    QuaternionCurve curve = MakeCurve({0.0f, 1.0f});
    CompressedAnimationCurve compressed;
    ASSERT_TRUE(compressed.CompressQuaternionCurve(curve));
    CompressedWithoutWrapModes stored{&compressed};
    const std::vector<uint8_t> bytes = WriteDirect(stored);
    // The tree comes from the reduced struct and not from the full record, so it describes exactly
    // the bytes written and has no entry for the wrap modes.
    const TypeTree tree = GenerateTree(stored, "CompressedAnimationCurve");
    CompressedAnimationCurve read;
    ReadThroughTree(read, "CompressedAnimationCurve", tree, bytes);
    QuaternionCurve back;
    ASSERT_TRUE(read.DecompressQuaternionCurve(back));
    ASSERT_EQ(back.curve.GetKeyCount(), 2);
    EXPECT_EQ(back.curve.GetPreInfinityInternal(), 2);
    EXPECT_EQ(back.curve.GetPostInfinityInternal(), 2);
}

// Times the unsigned differences cannot hold are refused, and so are records whose
// rotations or slopes are fewer than their keys.
TEST(CompressedAnimationCurve, RecordsThatCannotBeHeldOrUnpackedAreRefused)
{
    CompressedAnimationCurve compressed;
    // The first element spells out its type because a nested braced list gives the loop nothing to
    // deduce from. The times fail in turn through a first difference below zero, a step from 2
    // back to 1, and a value that is not a number.
    for (std::initializer_list<float> times : {std::initializer_list<float>{-0.5f, 1.0f}, {0.0f, 2.0f, 1.0f}, {0.0f, NAN}})
    {
        EXPECT_FALSE(compressed.CompressQuaternionCurve(MakeCurve(times)));
        EXPECT_EQ(compressed.m_Times.m_NumItems, 0u);
    }
    // The intact record has 3 rotations in 12 bytes and 12 slopes. Each cut below breaks one of
    // these relations to the three keys.
    ASSERT_TRUE(compressed.CompressQuaternionCurve(MakeCurve({0.0f, 1.0f, 2.0f})));
    struct Cut
    {
        const char* what;
        void (*apply)(CompressedAnimationCurve&);
    };
    // The cleared vectors also get a bit size, because a vector of 0 bits needs no data and would
    // still be valid. At 6 bits, 12 slopes need 9 bytes; at 8 bits, 3 times need 3 bytes.
    const Cut cuts[] = {
        {"fewer rotations", [](CompressedAnimationCurve& c) { c.m_Values.m_NumItems = 2; }},
        {"rotation data cut", [](CompressedAnimationCurve& c) { c.m_Values.m_Data.resize_uninitialized(8); }},
        {"fewer slopes", [](CompressedAnimationCurve& c) { c.m_Slopes.m_NumItems = 11; }},
        {"slope data cut", [](CompressedAnimationCurve& c) { c.m_Slopes.m_Data.clear(); c.m_Slopes.m_BitSize = 6; }},
        {"time data cut", [](CompressedAnimationCurve& c) { c.m_Times.m_Data.clear(); c.m_Times.m_BitSize = 8; }},
    };
    for (const Cut& cut : cuts)
    {
        // A fresh copy for each cut keeps the damage from adding up, so a refusal belongs to that
        // cut alone.
        CompressedAnimationCurve broken = compressed;
        cut.apply(broken);
        // Starts with one key so that the count of zero below proves that a failed unpack empties
        // the curve instead of leaving the old keys.
        QuaternionCurve back = MakeCurve({0.0f});
        EXPECT_FALSE(broken.DecompressQuaternionCurve(back)) << cut.what;
        EXPECT_EQ(back.curve.GetKeyCount(), 0) << cut.what;
    }
}
} // namespace
