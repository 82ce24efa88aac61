/*
 * Checks how StatePacker writes values to a BitStream and reads them back, in two modes. In a
 * delta state a value is compared with the one at the same place in the previous record: unchanged
 * it costs a 0 bit, changed a 1 bit and then the value, while a bool is just its own bit. A pass
 * also fills a new record, which becomes the previous state of the next pass. Sender and receiver
 * therefore have to serialize the same values in the same order. Full mode has no records and
 * writes the values without flags.
 */
#include "Modules/networking/StatePacker.h"
#include "Modules/networking/kit/BitStream.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace networking;

namespace
{
// Lays out one float as the packer's record holds it, four raw bytes in the machine's own order,
// so the result can serve as a previous state.
std::vector<uint8_t> FloatState(float value)
{
    std::vector<uint8_t> state(4);
    memcpy(state.data(), &value, 4);
    return state;
}

// Copies the bytes out instead of casting the pointer, since a value in a record need not lie at
// an aligned address.
float RecordedFloat(const std::vector<uint8_t>& state, size_t at = 0)
{
    float value = 0;
    memcpy(&value, state.data() + at, 4);
    return value;
}
} // namespace

TEST(LegacyStatePacker, DeltaFloatsAgainstTheirReference)
{
    struct Case
    {
        const char* name;
        bool hasPrevious;
        float previous;
        float value;
        // 1 is the flag alone; 33 is the flag and the 32 bits of the float.
        size_t bits;
        bool changed;
        // What both sides hold afterwards: the old reference when nothing was sent, otherwise the
        // new value.
        float recorded;
    };
    // The maximum is 0.01. From 1.0 to 1.005 is 0.005, so one bit goes and 1.0 stays recorded;
    // 1.02 is 0.02 away and is sent. A NaN needs its own row because comparisons with it are
    // false, so a plain test for a large difference would miss it.
    const Case cases[] = {
        {"equal", true, 1.0f, 1.0f, 1, false, 1.0f},
        {"within the maximum: the reference stays", true, 1.0f, 1.005f, 1, false, 1.0f},
        {"beyond the maximum", true, 1.0f, 1.02f, 33, true, 1.02f},
        {"a NaN is a change", true, 1.0f, std::nanf(""), 33, true, std::nanf("")},
        {"no previous state: zero", false, 0.0f, 0.0f, 1, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> previous = FloatState(c.previous);
        BitStream stream;
        std::vector<uint8_t> recorded;
        // In the row without a previous state the pointer is null although the size stays 4, so
        // the null pointer has to be enough to mean zero.
        StatePacker writer(stream, &recorded, c.hasPrevious ? previous.data() : nullptr, 4, false);
        // Serialize takes a reference, as the same call also reads into its argument, so the
        // constant row is copied first.
        float value = c.value;
        writer.Serialize(value, 0.01f);
        EXPECT_EQ(c.bits, stream.GetNumberOfBitsUsed());
        EXPECT_EQ(c.changed, writer.HasChanged());
        // The described form, bit for bit: the flag, then the value when it goes.
        BitStream described;
        described.WriteBool(c.bits > 1);
        if (c.bits > 1)
            described.WriteFloat(c.value);
        EXPECT_EQ(described.GetBytes(), stream.GetBytes());
        ASSERT_EQ(4u, recorded.size());
        // A NaN is not equal even to itself, so EXPECT_EQ would fail on the right result.
        if (std::isnan(c.recorded))
        {
            EXPECT_TRUE(std::isnan(RecordedFloat(recorded)));
        }
        else
        {
            EXPECT_EQ(c.recorded, RecordedFloat(recorded));
        }

        // The receiver, with the same previous state, ends with the sender's record.
        std::vector<uint8_t> received;
        StatePacker reader(stream, &received, c.hasPrevious ? previous.data() : nullptr, 4, true);
        // A value found in no row, so a read that leaves the variable alone shows up. In the
        // unchanged rows the result comes from the previous state, not from the stream.
        float read = -7.0f;
        reader.Serialize(read, 0.01f);
        EXPECT_TRUE(reader.IsOk());
        EXPECT_EQ(recorded.size(), received.size());
        if (!std::isnan(c.recorded))
        {
            EXPECT_EQ(c.recorded, read);
        }
    }

    // Small drifts add up against the last value sent: 1.005 kept 1.0, so 1.02 goes.
    BitStream stream;
    std::vector<uint8_t> first;
    std::vector<uint8_t> previous = FloatState(1.0f);
    float drift = 1.005f;
    StatePacker(stream, &first, previous.data(), 4, false).Serialize(drift, 0.01f);
    std::vector<uint8_t> second;
    float further = 1.02f;
    // The record of the first pass serves as the previous state here. It holds 1.0, not 1.005, so
    // the difference measured is 0.02.
    StatePacker later(stream, &second, first.data(), int32_t(first.size()), false);
    later.Serialize(further, 0.01f);
    EXPECT_TRUE(later.HasChanged());

    // Against an empty previous state every value compares with zero: a first int 0
    // is one 0 bit.
    BitStream integers;
    std::vector<uint8_t> record;
    int32_t zero = 0;
    StatePacker first32(integers, &record, nullptr, 0, false);
    first32.Serialize(zero);
    EXPECT_EQ(1u, integers.GetNumberOfBitsUsed());
    EXPECT_FALSE(first32.HasChanged());
    // An unchanged value still takes its four bytes in the record. Places in the record thus do
    // not depend on what was sent, and the next state finds its reference there.
    EXPECT_EQ(std::vector<uint8_t>(4, 0), record);
}

// A vector or rotation writes, in a delta state, the bits and record its components
// write one by one: all standing still (taken at once), one moved, a NaN, a previous
// state too short for the whole value, and after a flag that leaves the stream unaligned.
TEST(LegacyStatePacker, VectorsAndRotationsWriteWhatTheirComponentsWouldOneByOne)
{
    struct Case
    {
        const char* name;
        std::vector<float> previous;
        Quaternionf value;
        // Puts one bit in front, so the values start in the middle of a byte.
        bool leadingFlag;
    };
    const float nan = std::nanf("");
    // In the row with a short previous state, its two floats end inside the position: x and y have
    // a reference there, z lies past the end.
    const Case cases[] = {
        {"standing still", {1, 2, 3, 4, 1, 2, 3, 4}, {1.005f, 2, 3, 4}, false},
        {"one component moved", {1, 2, 3, 4, 1, 2, 3, 4}, {1, 2.5f, 3, 4}, false},
        {"a NaN", {1, 2, 3, 4, 1, 2, 3, 4}, {1, 2, nan, 4}, false},
        {"a previous state too short", {1, 2}, {1, 2, 3, 4}, false},
        {"unaligned", {1, 2, 3, 4, 1, 2, 3, 4}, {1, 2, 3, 4}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> previous(c.previous.size() * 4);
        memcpy(previous.data(), c.previous.data(), previous.size());
        // Packs the same position and rotation either whole or float by float in the order x, y,
        // z, w, and returns whether the packer saw a change. The caller keeps the stream and the
        // record for comparison.
        auto write = [&](bool whole, BitStream& stream, std::vector<uint8_t>& recorded) {
            StatePacker writer(stream, &recorded, previous.data(), int32_t(previous.size()), false);
            // Written straight to the stream and not through the packer, so it enters neither the
            // record nor the packer's answer about changes.
            if (c.leadingFlag)
                stream.WriteBool(true);
            Vector3f position(c.value.x, c.value.y, c.value.z);
            Quaternionf rotation = c.value;
            if (whole)
            {
                writer.Serialize(position, 0.01f);
                writer.Serialize(rotation, 0.01f);
            }
            else
            {
                for (float* component : {&position.x, &position.y, &position.z})
                    writer.Serialize(*component, 0.01f);
                for (float* component : {&rotation.x, &rotation.y, &rotation.z, &rotation.w})
                    writer.Serialize(*component, 0.01f);
            }
            return writer.HasChanged();
        };
        BitStream wholeStream, componentStream;
        std::vector<uint8_t> wholeRecord, componentRecord;
        // The two passes share no stream or record, so it does not matter which argument is
        // evaluated first.
        EXPECT_EQ(write(false, componentStream, componentRecord), write(true, wholeStream, wholeRecord));
        // Has to hold before the bytes are compared, because the length of one stream is used for
        // both.
        ASSERT_EQ(componentStream.GetNumberOfBitsUsed(), wholeStream.GetNumberOfBitsUsed());
        EXPECT_EQ(0, memcmp(componentStream.GetData(), wholeStream.GetData(), componentStream.GetNumberOfBytesUsed()));
        EXPECT_EQ(componentRecord, wholeRecord);
    }
}

TEST(LegacyStatePacker, DeltaStatesRoundTripEveryKindAndCostOneBitWhenUnchanged)
{
    struct State
    {
        bool flag;
        char letter;
        int16_t small;
        int32_t number;
        Vector3f position;
        Quaternionf rotation;
        NetworkViewID view;
        EngineString text;
        uint8_t block[4];
    };
    // Writer and reader share this one function, which keeps their order equal. Nothing in the
    // stream names a value, so a different order would give a value the bits and the reference of
    // another.
    auto serialize = [](StatePacker& packer, State& s) {
        packer.Serialize(s.flag);
        packer.Serialize(s.letter);
        packer.Serialize(s.small);
        packer.Serialize(s.number);
        packer.Serialize(s.position, 0.00001f);
        packer.Serialize(s.rotation, 0.0001f);
        packer.Serialize(s.view);
        packer.Serialize(s.text);
        int32_t length = 4;
        packer.Serialize(s.block, length);
    };
    State sent{true, 'q', 0x1234, -5, {1, 2, 3}, {0, 0, 0, 1}, {3, 1000, 1}, EngineString("hello"), {1, 2, 0, 9}};

    // The first state against nothing: everything but the zero values goes.
    BitStream first;
    std::vector<uint8_t> senderRecord;
    StatePacker firstWriter(first, &senderRecord, nullptr, 0, false);
    serialize(firstWriter, sent);
    EXPECT_TRUE(firstWriter.HasChanged());
    std::vector<uint8_t> receiverRecord;
    // Starts with zeros. The three zero components of the rotation are not sent in the first
    // state, since they equal the missing reference; w is 1 and goes in full.
    State received{false, 0, 0, 0, {0, 0, 0}, {0, 0, 0, 0}, {}, EngineString(), {0, 0, 0, 0}};
    StatePacker firstReader(first, &receiverRecord, nullptr, 0, true);
    serialize(firstReader, received);
    EXPECT_TRUE(firstReader.IsOk());
    // The records have to match byte for byte, because the next state sends only differences from
    // them.
    EXPECT_EQ(senderRecord, receiverRecord);
    EXPECT_EQ('q', received.letter);
    EXPECT_EQ(0x1234, received.small);
    EXPECT_EQ(-5, received.number);
    EXPECT_EQ(2.0f, received.position.y);
    EXPECT_EQ(1.0f, received.rotation.w);
    EXPECT_EQ(sent.view, received.view);
    EXPECT_EQ(std::string("hello"), received.text.c_str());
    EXPECT_EQ(9, received.block[3]);

    // The same state again: one bit per value (the bool its own), nothing changed.
    BitStream second;
    std::vector<uint8_t> secondRecord;
    StatePacker secondWriter(second, &secondRecord, senderRecord.data(), int32_t(senderRecord.size()), false);
    serialize(secondWriter, sent);
    EXPECT_FALSE(secondWriter.HasChanged());
    // One bit each for the flag, letter, small and number, three for the position, four for the
    // rotation, and one each for the view, text and block: 14 bits.
    EXPECT_EQ(1u + 1 + 1 + 1 + 3 + 4 + 1 + 1 + 1, second.GetNumberOfBitsUsed());
    EXPECT_EQ(senderRecord, secondRecord);
    State again = received;
    // The receiver's own copies are spoiled on purpose. An unchanged value is put back from the
    // previous record, so -5 and "hello" return although the stream carries neither.
    again.text = "scratch";
    again.number = 99;
    std::vector<uint8_t> againRecord;
    StatePacker secondReader(second, &againRecord, receiverRecord.data(), int32_t(receiverRecord.size()), true);
    serialize(secondReader, again);
    EXPECT_TRUE(secondReader.IsOk());
    EXPECT_EQ(-5, again.number);
    EXPECT_EQ(std::string("hello"), again.text.c_str());

    // A bool that flips is a change, still one bit.
    BitStream third;
    std::vector<uint8_t> thirdRecord;
    sent.flag = false;
    StatePacker thirdWriter(third, &thirdRecord, senderRecord.data(), int32_t(senderRecord.size()), false);
    // Only the flag is packed, which works with the whole previous record because the flag is the
    // first value in it.
    thirdWriter.Serialize(sent.flag);
    EXPECT_TRUE(thirdWriter.HasChanged());
    EXPECT_EQ(1u, third.GetNumberOfBitsUsed());
}

TEST(LegacyStatePacker, ReadsPastTheEndKeepThePreviousValue)
{
    // The record of the int 42, lowest byte first.
    const std::vector<uint8_t> previous = {42, 0, 0, 0};
    struct Case
    {
        const char* name;
        std::vector<bool> bits;
    };
    // In the second row the first bit announces a change, and then two bits stand where a whole
    // int is needed.
    const Case cases[] = {
        {"the stream ends before the flag", {}},
        {"the flag says changed, the value is missing", {true, false, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream stream;
        for (bool bit : c.bits)
            stream.WriteBool(bit);
        std::vector<uint8_t> recorded;
        StatePacker reader(stream, &recorded, previous.data(), 4, true);
        // Differs from the recorded 42, so the check below can tell a restored value from one left
        // alone.
        int32_t value = 7;
        reader.Serialize(value);
        EXPECT_FALSE(reader.IsOk());
        EXPECT_EQ(42, value);
        // The failed read still records the previous value, so the record keeps its full length.
        EXPECT_EQ(previous, recorded);
    }
    // Full mode leaves the value as it was.
    BitStream empty;
    // Made without a previous state, so there is nothing to fall back on when the read fails.
    StatePacker full(empty, true);
    int32_t value = 7;
    full.Serialize(value);
    EXPECT_FALSE(full.IsOk());
    EXPECT_EQ(7, value);
}

TEST(LegacyStatePacker, FullModeWritesNumbersMostSignificantByteFirst)
{
    BitStream stream;
    StatePacker writer(stream, false);
    int16_t small = 0x1234;
    int32_t number = 0x01020304;
    float one = 1.0f;
    writer.Serialize(small);
    writer.Serialize(number);
    writer.Serialize(one, 0.0f);
    EXPECT_TRUE(writer.HasChanged());
    // No flags stand between the values: 2, 4 and 4 bytes make 10, and 1.0f is 0x3F800000. The
    // extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00}), stream.GetBytes());

    // Texts keep at most 4096 characters.
    BitStream texts;
    StatePacker textWriter(texts, false);
    const std::string source(5000, 'x');
    // 5000 characters go in and 4096 come out, while the reader still reports success: the cut
    // does not count as an error.
    EngineString longText(source.data(), source.size());
    textWriter.Serialize(longText);
    StatePacker textReader(texts, true);
    EngineString read;
    textReader.Serialize(read);
    EXPECT_TRUE(textReader.IsOk());
    EXPECT_EQ(4096u, read.size());
}
