/*
 * Feeds hand-built identification records to the decoder and compares the features it reports,
 * joined into one string, with the expected list. No case depends on the processor running the
 * tests. A second test reads the real machine through the cached accessor.
 */
#include "Runtime/utilities/ProcessorFeatures.h"

#include <gtest/gtest.h>

namespace
{
// CPUID leaf 1 ECX bits, in order: SSE3, SSSE3, FMA, SSE4.1, SSE4.2, AVX and F16C.
constexpr uint32_t kAllLeaf1Ecx = (1u << 0) | (1u << 9) | (1u << 12) | (1u << 19) | (1u << 20) | (1u << 28) | (1u << 29);
constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kSse2 = 1u << 26;
// CPUID leaf 7 EBX: bit 5 is AVX2, bit 16 is AVX-512F.
constexpr uint32_t kAvx2AndAvx512f = (1u << 5) | (1u << 16);

std::string Names(const ProcessorFeatures& f)
{
    std::string names;
    // The order here fixes the order of names in the expected strings.
    const struct
    {
        bool set;
        const char* name;
    } all[] = {{f.sse, "sse"}, {f.sse2, "sse2"}, {f.sse3, "sse3"}, {f.ssse3, "ssse3"}, {f.sse41, "sse41"}, {f.sse42, "sse42"},
        {f.fma, "fma"}, {f.f16c, "f16c"}, {f.avx, "avx"}, {f.avx2, "avx2"}, {f.avx512f, "avx512f"}};
    for (const auto& feature : all)
        if (feature.set)
            names += names.empty() ? feature.name : std::string(" ") + feature.name;
    return names;
}
} // namespace

// The processor's own bits stand whatever the operating system saves; AVX needs the
// SSE and AVX state saved, and AVX2 and AVX-512F are read only behind AVX and leaf 7.
TEST(ProcessorFeaturesTest, EachFeatureFollowsItsBitsAndOnlyAvxWaitsForTheSystem)
{
    const struct
    {
        const char* what;
        // Filled in order: leaf 1 ECX, leaf 1 EDX, whether leaf 7 exists, leaf 7 EBX, saved-state
        // mask. In the mask, bit 1 is SSE state and bit 2 AVX state, so 0x7 admits AVX and 0x3
        // does not.
        ProcessorIdentification identification;
        const char* expected;
    } cases[] = {
        {"nothing reported", {0, 0, false, 0, 0}, "sse"},
        {"everything, the system saving SSE and AVX state only", {kAllLeaf1Ecx | kOsxsave, kSse2, true, kAvx2AndAvx512f, 0x7},
            "sse sse2 sse3 ssse3 sse41 sse42 fma f16c avx avx2 avx512f"},
        {"AVX and FMA offered, the system not using the control register", {kAllLeaf1Ecx, kSse2, true, kAvx2AndAvx512f, 0},
            "sse sse2 sse3 ssse3 sse41 sse42 fma f16c"},
        {"the system saving SSE state but not AVX state", {kAllLeaf1Ecx | kOsxsave, kSse2, true, kAvx2AndAvx512f, 0x3},
            "sse sse2 sse3 ssse3 sse41 sse42 fma f16c"},
        {"AVX without leaf 7", {kAllLeaf1Ecx | kOsxsave, kSse2, false, kAvx2AndAvx512f, 0x7},
            "sse sse2 sse3 ssse3 sse41 sse42 fma f16c avx"},
        {"leaf 7 without AVX", {(1u << 12) | (1u << 29), 0, true, kAvx2AndAvx512f, 0x7}, "sse fma f16c"},
        {"AVX-512F alone in leaf 7", {(1u << 28) | kOsxsave, 0, true, 1u << 16, 0x7}, "sse avx avx512f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Names(DecodeProcessorFeatures(c.identification))) << c.what;
}

// Detected once: every call answers the same record.
TEST(ProcessorFeaturesTest, TheMachinesFeaturesAreReadOnce)
{
    const ProcessorFeatures& features = GetProcessorFeatures();
    // Compares addresses, not contents: a second detection into a new record would fail here.
    EXPECT_EQ(&features, &GetProcessorFeatures());
    EXPECT_TRUE(features.sse);
    EXPECT_TRUE(features.sse2); // every 64-bit x86 processor has it
}
