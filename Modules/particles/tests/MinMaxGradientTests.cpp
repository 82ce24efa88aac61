/*
 * Checks a particle colour that is a fixed colour, a gradient, a random pick along one gradient,
 * or a random blend of two colours or two gradients. Gradients are allocated when a mode needs
 * them, and the way a mode is entered matters: SetMode resets colours and gradients to white,
 * PrepareForMode keeps them. The tests also look at the optimized output by mode and read the
 * stored form back, with version-1 colours packed into bytes in both byte orders.
 */
#include "Modules/particles/MinMaxGradient.h"

#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The version-1 form: colours packed into one "rgba" word each.
struct MinMaxGradientVersion1
{
    uint16_t mode = kMinMaxGradientTwoColors;
    ColorRGBA32 minColor { 0, 0, 255, 128 };
    ColorRGBA32 maxColor { 255, 0, 0, 255 };
    Gradient maxGradient;
    Gradient minGradient;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(mode, "minMaxState");
        transfer.Align();
        // The two colours take the eight bytes from offset 4, after the padded mode; the
        // byte-order test below counts on these offsets.
        transfer.Transfer(minColor, "minColor");
        transfer.Transfer(maxColor, "maxColor");
        transfer.Transfer(maxGradient, "maxGradient");
        transfer.Transfer(minGradient, "minGradient");
    }
};

void SetRedToBlue(Gradient& gradient)
{
    const GradientColorKey keys[] = { { ColorRGBA(1, 0, 0, 1), 0.0f }, { ColorRGBA(0, 0, 1, 1), 1.0f } };
    gradient.SetColorKeys(keys, 2);
}

// The tolerance is well under 1/255, about 0.0039, so an error of one step in a byte channel is
// noticed.
void ExpectColor(const ColorRGBA& expected, const ColorRGBA& actual, const char* what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-4f) << what << " channel " << i;
}
}

// SetMode has to turn both the grey colour and the red-to-blue gradient white, while
// PrepareForMode must leave green at 0.2. The random-colour mode needs the max gradient alone.
TEST(MinMaxGradient, ModesAllocateWhatTheyNeedAndResetColours)
{
    MinMaxGradient value;
    EXPECT_EQ(kMinMaxGradientColor, value.GetMode());
    EXPECT_EQ(ColorRGBA(1, 1, 1, 1), value.GetMaxColor());
    EXPECT_EQ(nullptr, value.GetMaxGradient());
    EXPECT_EQ(nullptr, value.GetMinGradient());

    value.PrepareForMode(kMinMaxGradientSingleGradient);
    value.SetMaxColor(ColorRGBA(0.5f, 0.5f, 0.5f, 1));
    SetRedToBlue(*value.GetMaxGradient());
    value.SetMode(kMinMaxGradientTwoGradients);
    EXPECT_EQ(ColorRGBA(1, 1, 1, 1), value.GetMaxColor());
    ASSERT_NE(nullptr, value.GetMinGradient());
    EXPECT_EQ(ColorRGBA(1, 1, 1, 1), value.GetMaxGradient()->Evaluate(0.0f));

    MinMaxGradient kept;
    kept.SetMinColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    kept.PrepareForMode(kMinMaxGradientRandomColor);
    EXPECT_EQ(0.2f, kept.GetMinColor().g);
    EXPECT_NE(nullptr, kept.GetMaxGradient());
    EXPECT_EQ(nullptr, kept.GetMinGradient());

    // Modes past the table need no gradient.
    MinMaxGradient odd;
    odd.SetMode(9);
    EXPECT_EQ(nullptr, odd.GetMaxGradient());
}

TEST(MinMaxGradient, EvaluationAndOptimizedFormsByMode)
{
    MinMaxGradient value;
    value.SetMode(kMinMaxGradientTwoGradients);
    // The gradient is coloured after SetMode, which would turn it white again. The loop below
    // changes mode by PrepareForMode, so the keys survive the plain colour cases that come first.
    SetRedToBlue(*value.GetMaxGradient());
    struct Case
    {
        uint16_t mode;
        float t, r;
        ColorRGBA expected;
    };
    // For two colours at r 0.5, red 1 and 0.2 give 0.6. For two gradients at t 0.5 the max side is
    // (0.5, 0, 0.5) and the min side white, which blend to (0.75, 0.5, 0.75). The random-colour
    // mode looks up the gradient at r and not at t, so r 1 gives blue.
    const Case cases[] = {
        { kMinMaxGradientColor, 0.3f, 0.6f, ColorRGBA(0.2f, 0.4f, 0.6f, 1) },
        { kMinMaxGradientTwoColors, 0.3f, 0.5f, ColorRGBA(0.6f, 0.2f, 0.3f, 1) },
        { kMinMaxGradientSingleGradient, 0.25f, 0.9f, ColorRGBA(0.75f, 0, 0.25f, 1) },
        { kMinMaxGradientTwoGradients, 0.5f, 0.5f, ColorRGBA(0.75f, 0.5f, 0.75f, 1) },
        { kMinMaxGradientRandomColor, 0.0f, 1.0f, ColorRGBA(0, 0, 1, 1) },
    };
    for (const Case& c : cases)
    {
        value.PrepareForMode(c.mode);
        value.SetMinColor(ColorRGBA(1, 0, 0, 1));
        value.SetMaxColor(ColorRGBA(0.2f, 0.4f, 0.6f, 1));
        ExpectColor(c.expected, EvaluateMinMaxGradient(value, c.t, c.r), "mode");
    }

    OptimizedGradient out[2];
    // A fill pattern makes writes visible: two colours write nothing, the random-colour mode only
    // out[0], and two gradients also out[1], which takes the min gradient.
    std::memset(static_cast<void*>(out), 0x5a, sizeof(out));
    const std::vector<uint8_t> untouched(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + sizeof(out));
    value.PrepareForMode(kMinMaxGradientTwoColors);
    value.InitializeOptimized(out);
    EXPECT_EQ(0, std::memcmp(untouched.data(), out, sizeof(out)));
    value.PrepareForMode(kMinMaxGradientRandomColor);
    value.InitializeOptimized(out);
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), out[0].colors[0]);
    EXPECT_EQ(0, std::memcmp(untouched.data() + sizeof(OptimizedGradient), &out[1], sizeof(OptimizedGradient)));
    value.PrepareForMode(kMinMaxGradientTwoGradients);
    value.InitializeOptimized(out);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), out[1].colors[0]);
}

TEST(MinMaxGradient, StoredFormRoundTripsAndUpgradesPackedColours)
{
    MinMaxGradient twoColors;
    twoColors.SetMode(kMinMaxGradientTwoColors);
    twoColors.SetMinColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    const std::vector<uint8_t> bytes = WriteDirect(twoColors);
    // Two default gradients follow the colours, though the mode needs none.
    Gradient defaults;
    const std::vector<uint8_t> gradientBytes = WriteDirect(defaults);
    // 4 bytes of mode with padding and two colours of four floats, 16 bytes each, so the gradients
    // start at byte 36.
    ASSERT_EQ(4 + 32 + 2 * gradientBytes.size(), bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data() + 36, gradientBytes.data(), gradientBytes.size()));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 36 + gradientBytes.size(), gradientBytes.data(), gradientBytes.size()));
    EXPECT_EQ(nullptr, twoColors.GetMaxGradient());

    MinMaxGradient gradients;
    gradients.SetMode(kMinMaxGradientTwoGradients);
    // Only the min gradient is changed, so exchanging the two sides on reading would alter the
    // bytes written back.
    SetRedToBlue(*gradients.GetMinGradient());
    const std::vector<uint8_t> gradientForm = WriteDirect(gradients);
    MinMaxGradient direct;
    EXPECT_EQ(gradientForm.size(), ReadDirect(direct, gradientForm));
    ASSERT_NE(nullptr, direct.GetMinGradient());
    EXPECT_EQ(gradientForm, WriteDirect(direct));
    MinMaxGradient tree;
    ReadThroughTree(tree, "MinMaxGradient", GenerateTree(gradients, "MinMaxGradient"), gradientForm);
    EXPECT_EQ(gradientForm, WriteDirect(tree));

    for (bool swapped : { false, true })
    {
        MinMaxGradientVersion1 stored;
        MinMaxGradient read;
        const TypeTree storedTree = GenerateTree(stored, "MinMaxGradient");
        std::vector<uint8_t> storedBytes = WriteDirect(stored, 0, swapped);
        // The swapped writer turns each colour round as one word, so a second reversal restores
        // its channels: the min colour goes from 80 ff 00 00 back to 00 00 ff 80.
        if (swapped)
        {
            // A file of the other byte order swaps the mode and the gradients, but the
            // bytes of a packed colour stand r, g, b, a in either order.
            std::reverse(storedBytes.begin() + 4, storedBytes.begin() + 8);
            std::reverse(storedBytes.begin() + 8, storedBytes.begin() + 12);
        }
        if (!swapped)
        {
            ReadThroughTree(read, "MinMaxGradient", storedTree, storedBytes);
        }
        else
        {
            // The other byte order reads through the swapping tree reader.
            dynamic_array<uint8_t> copy;
            copy.assign(storedBytes.data(), storedBytes.data() + storedBytes.size());
            ByteArrayCacheReader cache(copy);
            TypeTreeReadTransfer transfer;
            transfer.Init(storedTree.Root(), 0, copy.size(), kSwapEndianess, kMemTempAlloc).InitRead(&cache, 0, copy.size());
            ConversionFunction conversion = nullptr;
            // BeginTransfer enters the root node and has to come before the value's own Transfer,
            // with EndTransfer after it. The ASSERT leaves the test if the node does not match, so
            // the value is not read from it.
            ASSERT_GT(transfer.BeginTransfer(CommonString::Base(), "MinMaxGradient", &conversion, true), 0);
            read.Transfer(transfer);
            transfer.EndTransfer();
        }
        EXPECT_EQ(kMinMaxGradientTwoColors, read.GetMode()) << swapped;
        ExpectColor(ColorRGBA(0, 0, 1, 128.0f / 255.0f), read.GetMinColor(), swapped ? "swapped min" : "min");
        ExpectColor(ColorRGBA(1, 0, 0, 1), read.GetMaxColor(), swapped ? "swapped max" : "max");
    }
}
