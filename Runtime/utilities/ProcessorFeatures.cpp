/*
 * Detects the processor's instruction sets once and hands out the stored answer.
 * ReadProcessorIdentification collects raw register values, DecodeProcessorFeatures turns them
 * into flags using nothing but its argument, and GetProcessorFeatures keeps the decoded result in
 * a local static. The reference at the end forces that first call during static initialisation.
 */
#include "Runtime/utilities/ProcessorFeatures.h"

#include <cpuid.h>

namespace
{
constexpr uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr uint32_t kLeaf1EcxSse3 = 1u << 0;
constexpr uint32_t kLeaf1EcxSsse3 = 1u << 9;
constexpr uint32_t kLeaf1EcxFma = 1u << 12;
constexpr uint32_t kLeaf1EcxSse41 = 1u << 19;
constexpr uint32_t kLeaf1EcxSse42 = 1u << 20;
constexpr uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr uint32_t kLeaf1EcxAvx = 1u << 28;
constexpr uint32_t kLeaf1EcxF16c = 1u << 29;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr uint32_t kLeaf7EbxAvx512f = 1u << 16;
// The SSE (bit 1) and AVX (bit 2) register state.
constexpr uint64_t kXcr0SseAndAvx = 0x6;

ProcessorIdentification ReadProcessorIdentification()
{
    ProcessorIdentification identification = {};
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Fails when leaf 1 is not supported; the all-zero identification then decodes to sse alone.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return identification;
    identification.leaf1Ecx = ecx;
    identification.leaf1Edx = edx;
    // xgetbv faults unless the operating system has turned the register on.
    if ((ecx & kLeaf1EcxOsxsave) != 0)
    {
        unsigned int low = 0, high = 0;
        // Register number 0 in ecx selects XCR0, returned in two halves through edx and eax.
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        identification.xcr0 = (uint64_t(high) << 32) | low;
    }
    // Leaf 7 may be asked for only if the highest basic leaf reaches it. It also takes a subleaf
    // in ecx, hence the call with an explicit 0.
    if (__get_cpuid_max(0, nullptr) >= 7)
    {
        identification.hasLeaf7 = true;
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        identification.leaf7Ebx = ebx;
    }
    return identification;
}
} // namespace

ProcessorFeatures DecodeProcessorFeatures(const ProcessorIdentification& identification)
{
    const uint32_t ecx = identification.leaf1Ecx;
    ProcessorFeatures features = {};
    features.sse = true;
    features.sse2 = (identification.leaf1Edx & kLeaf1EdxSse2) != 0;
    features.sse3 = (ecx & kLeaf1EcxSse3) != 0;
    features.ssse3 = (ecx & kLeaf1EcxSsse3) != 0;
    features.sse41 = (ecx & kLeaf1EcxSse41) != 0;
    features.sse42 = (ecx & kLeaf1EcxSse42) != 0;
    features.fma = (ecx & kLeaf1EcxFma) != 0;
    features.f16c = (ecx & kLeaf1EcxF16c) != 0;
    // The instructions are usable only if the system also saves both register states. An xcr0 of
    // 0x3 masks to 0x2 and fails; 0x7 masks to 0x6 and passes.
    features.avx = (ecx & kLeaf1EcxAvx) != 0 && (ecx & kLeaf1EcxOsxsave) != 0
        && (identification.xcr0 & kXcr0SseAndAvx) == kXcr0SseAndAvx;
    if (features.avx && identification.hasLeaf7)
    {
        features.avx2 = (identification.leaf7Ebx & kLeaf7EbxAvx2) != 0;
        features.avx512f = (identification.leaf7Ebx & kLeaf7EbxAvx512f) != 0;
    }
    return features;
}

const ProcessorFeatures& GetProcessorFeatures()
{
    // The language runs this initialiser once, even if another static initialiser calls here
    // first.
    static const ProcessorFeatures s_Features = DecodeProcessorFeatures(ReadProcessorIdentification());
    return s_Features;
}

namespace
{
// Filled while the program starts, before any thread can ask.
[[maybe_unused]] const ProcessorFeatures& s_DetectedAtStart = GetProcessorFeatures();
} // namespace
