/*
 * Tests a curve paired with a binding that writes the evaluated value into a field of a plain
 * block. Curve builds such a record from a kind, a byte offset and time-value pairs; Evaluate
 * samples the curve and passes the result to SetFloatValue. The tests cover the writing by kind
 * and the independence of copies.
 */
#include "Modules/animation/clips/PropertyCurve.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// A plain block with a float and a bool, and a binding of the playables layer's shape.
struct Block
{
    // Neither start value is a result that any case writes, so a field still holding it was left
    // alone.
    float speed = -1.0f;
    uint8_t on = 7;
};

struct BlockBinding
{
    enum Kind
    {
        kFloat,
        kBool,
        kOther,
    };
    Kind kind = kFloat;
    size_t offset = 0;
    // The offset counts bytes from the start of the block, and the block is not checked for null
    // here.
    void SetFloatValue(Block* block, float value) const
    {
        char* field = reinterpret_cast<char*>(block) + offset;
        if (kind == kFloat)
            std::memcpy(field, &value, sizeof(value));
        else if (kind == kBool)
            *reinterpret_cast<uint8_t*>(field) = value > 0.001f || value < -0.001f ? 1 : 0;
    }
};

typedef PropertyCurve<BlockBinding, Block*> BlockCurve;

BlockCurve Curve(BlockBinding::Kind kind, size_t offset, std::initializer_list<std::pair<float, float>> keys)
{
    BlockCurve record;
    record.binding.kind = kind;
    record.binding.offset = offset;
    for (const auto& [time, value] : keys)
        record.curve.AddKey(KeyframeTpl<float>(time, value));
    return record;
}
} // namespace

TEST(PropertyCurveTest, EvaluateWritesThroughTheBinding)
{
    const struct
    {
        BlockBinding::Kind kind;
        std::initializer_list<std::pair<float, float>> keys;
        float time;
        float speed;
        uint8_t on;
    } kCases[] = {
        // One key: its value at any time, also far outside it.
        {BlockBinding::kFloat, {{2.0f, 4.5f}}, -100.0f, 4.5f, 7},
        {BlockBinding::kFloat, {{0.0f, 0.0f}, {1.0f, 1.0f}}, 1.0f, 1.0f, 7},
        // Bools: 1 beyond +-0.001, else 0.
        {BlockBinding::kBool, {{0.0f, 0.001f}}, 0.0f, -1.0f, 0},
        {BlockBinding::kBool, {{0.0f, -0.001f}}, 0.0f, -1.0f, 0},
        {BlockBinding::kBool, {{0.0f, 0.0011f}}, 0.0f, -1.0f, 1},
        {BlockBinding::kBool, {{0.0f, -0.5f}}, 0.0f, -1.0f, 1},
        // Other kinds write nothing.
        {BlockBinding::kOther, {{0.0f, 3.0f}}, 0.0f, -1.0f, 7},
    };
    for (const auto& entry : kCases)
    {
        Block block;
        // kOther is aimed at speed, so a stray write would change the -1 expected there.
        BlockCurve record = Curve(entry.kind, entry.kind == BlockBinding::kBool ? offsetof(Block, on) : offsetof(Block, speed), entry.keys);
        record.Evaluate(&block, entry.time);
        EXPECT_EQ(entry.speed, block.speed) << entry.keys.begin()->second;
        EXPECT_EQ(entry.on, block.on) << entry.keys.begin()->second;
    }
    BlockCurve record = Curve(BlockBinding::kFloat, offsetof(Block, speed), {{0.0f, 2.0f}});
    // The binding would write through the null block, so Evaluate has to stop before calling it.
    record.Evaluate(nullptr, 0.0f);
}

TEST(PropertyCurveTest, ACopyOwnsItsKeys)
{
    BlockCurve source = Curve(BlockBinding::kFloat, offsetof(Block, speed), {{0.0f, 1.0f}, {1.0f, 3.0f}});
    {
        BlockCurve copy(source);
        // Removes one of the two keys, as the end index is exclusive. The source is checked after
        // the copy is gone, so shared key storage would show up as a lost key.
        copy.curve.RemoveKeys(0, 1);
        EXPECT_EQ(1, copy.curve.GetKeyCount());
    }
    // Asserted rather than expected, since reading key 0 below needs the keys to be there.
    ASSERT_EQ(2, source.curve.GetKeyCount());
    EXPECT_EQ(1.0f, source.curve.GetKey(0).value);
    Block block;
    source.Evaluate(&block, 1.0f);
    EXPECT_EQ(3.0f, block.speed);
}
