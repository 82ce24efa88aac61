// Normal maps with x in alpha and y in green unpacked to plain RGB normals.

#include "Runtime/cameras/NormalMapUnpacking.h"

#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

TEST(NormalMapUnpackingTest, RebuildsZFromAlphaAndGreen)
{
    struct Case
    {
        uint8_t r, g, b, a;
        uint8_t outB;
    };
    const Case cases[] = {
        {9, 128, 77, 128, 254}, // z just below 1, truncated
        {9, 128, 77, 255, 0},   // x² + y² slightly above 1
        {9, 255, 77, 255, 0},   // far outside the unit disc
        {9, 0, 77, 128, 0},     // y = -1: z² slightly below 0 after rounding
        {9, 218, 77, 128, 179}, // y ≈ 0.7098: z ≈ 0.7044
        {9, 128, 77, 0, 0},     // x = -1
    };
    for (const Case& c : cases)
    {
        uint8_t pixel[4] = {c.r, c.g, c.b, c.a};
        UnpackNormalMapAG(pixel, 1);
        EXPECT_EQ(pixel[0], c.a) << int(c.a) << ", " << int(c.g);
        EXPECT_EQ(pixel[1], c.g);
        EXPECT_EQ(pixel[2], c.outB) << int(c.a) << ", " << int(c.g);
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST(NormalMapUnpackingTest, TheImageFormWalksItsRowsAndLeavesEmptyImagesAlone)
{
    // Two rows of two pixels with a pitch of three pixels: the padding stays.
    uint8_t pixels[2 * 12];
    for (int i = 0; i < 24; ++i)
        pixels[i] = 128;
    ImageReference image(2, 2, 12, 4, pixels);
    UnpackNormalMapAG(image);
    for (int row = 0; row < 2; ++row)
    {
        for (int x = 0; x < 2; ++x)
        {
            const uint8_t* pixel = pixels + row * 12 + x * 4;
            EXPECT_EQ(pixel[2], 254);
            EXPECT_EQ(pixel[3], 255);
        }
        EXPECT_EQ(pixels[row * 12 + 8 + 3], 128);
    }

    uint8_t untouched[4] = {1, 2, 3, 4};
    ImageReference empty(0, 1, 0, 4, untouched);
    UnpackNormalMapAG(empty);
    UnpackNormalMapAG(untouched, 0);
    EXPECT_EQ(untouched[2], 3);
    EXPECT_EQ(untouched[3], 4);
}
