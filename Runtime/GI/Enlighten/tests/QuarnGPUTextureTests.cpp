/*
 * Checks how the realtime GI output format is chosen, how a texture exposes its updater, and what
 * happens when either allocation fails. The format choice is shared state that outlives a test, so
 * the first test ends by selecting RGB9e5 again. The second test swaps in an allocator that fails
 * on request and compares allocation counts around the whole sequence.
 */
#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The irradiance format follows the device: RGB9e5 (22) when it has it, else RGBM in
// RGBA32 (4); the updater's format check passes only for its own kit format.
TEST(QuarnGPUTexture, TheFormatCheckFollowsTheChosenIrradianceFormat)
{
    // Engine and kit number the formats differently: engine 22 pairs with kit 11, and engine 4
    // with kit 3.
    const struct
    {
        bool deviceHasRGB9e5;
        int32_t irradiance;
        int32_t kitIrradiance;
    } cases[] = {{true, 22, 11}, {false, 4, 3}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.deviceHasRGB9e5);
        EXPECT_EQ(SelectRealtimeGIOutputFormat(entry.deviceHasRGB9e5), entry.irradiance);
        EXPECT_EQ(GetRealtimeGIOutputFormat(0), entry.irradiance);
        EXPECT_EQ(GetRealtimeGIOutputFormat(1), 4) << "directionality never changes";
        EXPECT_EQ(IsRealtimeGIOutputRGB9e5(), entry.deviceHasRGB9e5);
        uint32_t pixels[4] = {};
        for (int32_t index = 0; index < 2; ++index)
        {
            QuarnGPUTextureUpdater* updater = QuarnGPUTextureUpdater::Create(GetRealtimeGIKitFormat(index), 64, pixels, 2, 2, 1, index);
            QuarnGPUTexture* texture = QuarnGPUTexture::Create(updater);
            ASSERT_NE(texture, nullptr);
            Enlighten::IGpuTextureUpdater* kitUpdater = texture->GetUpdater();
            // Index 0 is irradiance and follows the device; index 1 is directionality and stays at
            // kit format 3 in both cases.
            const int32_t own = index == 0 ? entry.kitIrradiance : 3;
            EXPECT_TRUE(kitUpdater->SupportsFormat(own));
            // Probes with the other of the two kit formats: 11 when the updater's own is 3,
            // otherwise 3.
            EXPECT_FALSE(kitUpdater->SupportsFormat(own == 3 ? 11 : 3));
            EXPECT_EQ(kitUpdater->GetData(), pixels);
            EXPECT_EQ(kitUpdater->GetRowPitch(), 64);
            EXPECT_EQ(kitUpdater->GetSlicePitch(), 0);
            texture->Release();
        }
    }
    SelectRealtimeGIOutputFormat(true);
}

namespace
{
// Fails the allocations whose description equals the refused text and passes the others on. The
// whole string is compared, so refusing "QuarnGPUTexture" still lets "QuarnGPUTextureUpdater"
// through.
class RefusingAllocator final : public Geo::AnsiAllocator
{
public:
    void* Allocate(size_t size, size_t alignment, const char* file, int line, const char* description) override
    {
        if (std::string(description) == refused)
            return nullptr;
        return Geo::AnsiAllocator::Allocate(size, alignment, file, line, description);
    }
    std::string refused;
};
} // namespace

// A failed allocation of either object yields no texture; nothing is left allocated.
TEST(QuarnGPUTexture, AFailedAllocationYieldsNoTexture)
{
    const int64_t live = Geo::GetLiveAllocationCount();
    RefusingAllocator allocator;
    Geo::SetAllocator(&allocator);
    allocator.refused = "QuarnGPUTextureUpdater";
    QuarnGPUTextureUpdater* updater = QuarnGPUTextureUpdater::Create(3, 16, nullptr, 1, 1, -1, 0);
    EXPECT_EQ(updater, nullptr);
    // The null updater goes straight into Create, which has to pass the failure on as a null
    // texture.
    EXPECT_EQ(QuarnGPUTexture::Create(updater), nullptr);
    allocator.refused = "QuarnGPUTexture";
    updater = QuarnGPUTextureUpdater::Create(3, 16, nullptr, 1, 1, -1, 0);
    ASSERT_NE(updater, nullptr);
    QuarnGPUTexture* texture = QuarnGPUTexture::Create(updater);
    EXPECT_EQ(texture, nullptr);
    // A failed Create leaves the updater with the caller, so it is released here, while the
    // allocator that made it is still installed.
    updater->Release();
    // The allocator is a local object, so it is uninstalled before it goes out of scope.
    Geo::SetAllocator(nullptr);
    EXPECT_EQ(Geo::GetLiveAllocationCount(), live);
}
