/*
 * Checks the conversions that run when a stored field has another basic type than the field being
 * read. Convert takes one value the whole way: a Field of the stored type yields a type tree and a
 * byte stream, and a Field of the wanted type is read from that stream through the tree, so the
 * two type names pick the conversion. The registry is shared by the tests of the process, so a
 * test that replaces an entry has to put the old one back.
 */
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Class records as a field type: only ever filled by the class-id conversions.
template<>
struct SerializeTraits<const TypeRecord*>
{
    // This name is the field half of the lookup key. Transfer below stays empty, so a stored value
    // reaches the pointer through a conversion alone.
    static const char* GetTypeString() { return CommonString::TypePointer(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = false;
    template<class TransferFunction>
    static void Transfer(const TypeRecord*&, TransferFunction&)
    {
    }
};

namespace
{
template<typename T>
struct Field
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Both sides use one field name, so the reader finds the stored field and just the types
        // can differ.
        transfer.Transfer(value, "m_Field");
    }
    T value{};
};

// Stores value as S and reads it back into a field of type F through the stored tree.
template<typename S, typename F>
F Convert(S value, bool swap = false, F initial = F{})
{
    Field<S> stored;
    stored.value = value;
    const TypeTree tree = GenerateTree(stored, "T");
    Field<F> back;
    // When no conversion exists for the pair, the caller gets initial back, which tells "left
    // alone" from "converted to 0".
    back.value = initial;
    // swap must reach both the writer and the reader's flags; with one of them missing, the bytes
    // would be taken in the wrong order.
    ReadThroughTree(back, "T", tree, WriteDirect(stored, 0, swap), swap ? uint32_t(kSwapEndianess) : 0u);
    return back.value;
}

TEST(TypeConversionTest, SeventyNineConversionsAreRegistered)
{
    EXPECT_EQ(GetTypeConversionCount(), 79);
    EXPECT_NE(FindTypeConversion("int", "float"), nullptr);
    // Keys compare as text, whether or not they point into the common block.
    char stored[] = "unsigned int";
    char field[] = "SInt64";
    EXPECT_NE(FindTypeConversion(stored, field), nullptr);
    struct Missing
    {
        const char* stored;
        const char* field;
    };
    // The last pair shows that equal type names have no entry of their own.
    const Missing missing[] = {{"SInt64", "int"}, {"float", "int"}, {"UInt8", "float"}, {"UInt64", "Type*"}, {"UInt8", "Type*"}, {"float", "float"}};
    for (const Missing& m : missing)
        EXPECT_EQ(FindTypeConversion(m.stored, m.field), nullptr) << m.stored << " to " << m.field;
}

TEST(TypeConversionTest, IntegersExtendTruncateAndCopy)
{
    for (bool swap : {false, true})
    {
        // 300 is 0x12C; the low byte 0x2C is 44.
        EXPECT_EQ((Convert<int32_t, uint8_t>(300, swap)), 44);
        EXPECT_EQ((Convert<int32_t, uint64_t>(-1, swap)), 0xFFFFFFFFFFFFFFFFull);
        // The stored type decides the extension: unsigned values are filled with zeros, while the
        // int -1 above is filled with its sign.
        EXPECT_EQ((Convert<uint32_t, int64_t>(0xFFFFFFFFu, swap)), 4294967295ll);
        EXPECT_EQ((Convert<int8_t, uint16_t>(-2, swap)), 0xFFFE);
        EXPECT_EQ((Convert<uint8_t, int8_t>(200, swap)), -56);
        // The whole 64-bit value is tested. Cut to 32 bits first, it would be 0 and give false.
        EXPECT_EQ((Convert<uint64_t, bool>(0x100000000ull, swap)), true);
        EXPECT_EQ((Convert<uint64_t, int32_t>(0x100000000ull, swap)), 0);
        EXPECT_EQ((Convert<int16_t, int32_t>(-300, swap)), -300);
        EXPECT_EQ((Convert<uint16_t, int64_t>(0xFFFF, swap)), 0xFFFF);
        EXPECT_EQ((Convert<int32_t, uint32_t>(-5, swap)), 0xFFFFFFFBu);
        EXPECT_EQ((Convert<uint8_t, bool>(0, swap)), false);
    }
}

TEST(TypeConversionTest, StoredBoolCountsAsAnUnsignedByte)
{
    Field<bool> stored;
    const TypeTree tree = GenerateTree(stored, "T");
    Field<int32_t> wide;
    ReadThroughTree(wide, "T", tree, {2});
    EXPECT_EQ(wide.value, 2);
    Field<uint8_t> byte;
    ReadThroughTree(byte, "T", tree, {2});
    EXPECT_EQ(byte.value, 2);
}

TEST(TypeConversionTest, FloatingPointConversions)
{
    EXPECT_EQ((Convert<float, double>(0.1f)), double(0.1f));
    EXPECT_EQ((Convert<double, float>(0.1)), 0.1f);
    // 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to 2^24.
    EXPECT_EQ((Convert<int32_t, float>(16777217)), 16777216.0f);
    EXPECT_EQ((Convert<float, double>(-2.5f, true)), -2.5);
    // No conversion from float to int: the field keeps its value.
    EXPECT_EQ((Convert<float, int32_t>(3.0f, false, 7)), 7);
    EXPECT_EQ((Convert<int64_t, int32_t>(3, false, 7)), 7);
}

TEST(TypeConversionTest, ClassIDsBecomeClassRecords)
{
    const TypeRecord* transform = FindTypeByClassID(4);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ((Convert<int32_t, const TypeRecord*>(4)), transform);
    EXPECT_EQ((Convert<uint16_t, const TypeRecord*>(4, true)), transform);
    // Starting from transform proves that the conversion writes null for an all-ones ID, since an
    // untouched field would still hold transform.
    EXPECT_EQ((Convert<uint16_t, const TypeRecord*>(0xFFFF, false, transform)), nullptr);
    EXPECT_EQ((Convert<int16_t, const TypeRecord*>(-1, false, transform)), nullptr);
    EXPECT_EQ((Convert<uint32_t, const TypeRecord*>(0xFFFFFFFFu, false, transform)), nullptr);
    const TypeRecord* unknown = Convert<int32_t, const TypeRecord*>(987654);
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown->className, "[UNREGISTERED]");
    EXPECT_EQ(unknown->persistentTypeID, 987654);
    // The placeholder record is kept: asking for the same unknown ID again gives the same pointer.
    EXPECT_EQ(unknown, FindOrCreateTypeByClassID(987654));
}

TEST(TypeConversionTest, RegistrationReplacesAnExistingPair)
{
    ConversionFunction original = FindTypeConversion("int", "SInt8");
    ASSERT_NE(original, nullptr);
    const ConversionFunction replacement = [](void* field, TypeTreeReadTransfer&) {
        *static_cast<int8_t*>(field) = 99;
        return true;
    };
    RegisterTypeConversion("int", "SInt8", replacement);
    EXPECT_EQ(GetTypeConversionCount(), 79);
    EXPECT_EQ((Convert<int32_t, int8_t>(1)), 99);
    // Later tests use the same registry and would otherwise read 99.
    RegisterTypeConversion("int", "SInt8", original);
    EXPECT_EQ((Convert<int32_t, int8_t>(1)), 1);
}
}
