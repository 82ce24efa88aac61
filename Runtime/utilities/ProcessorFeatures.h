#pragma once

// The processor's instruction-set extensions, read once from the identification
// instruction and never changed afterwards, so any thread reads them without a lock.

#include <cstdint>

struct ProcessorFeatures
{
    bool sse;
    bool sse2;
    bool sse3;
    bool ssse3;
    bool sse41;
    bool sse42;
    bool fma;
    bool f16c;
    bool avx;
    bool avx2;
    bool avx512f;
};

// What the identification instruction answered: leaf 1's ECX and EDX, whether leaf 7
// exists and its EBX, and the extended control register 0 (read only when leaf 1
// reports that the operating system uses it; 0 otherwise).
struct ProcessorIdentification
{
    uint32_t leaf1Ecx;
    uint32_t leaf1Edx;
    bool hasLeaf7;
    uint32_t leaf7Ebx;
    uint64_t xcr0;
};

// SSE is always set. SSE2 to F16C are the processor's own bits. AVX also needs the
// operating system to save the SSE and AVX register state; AVX2 and AVX-512F are
// examined only when AVX is set and leaf 7 exists.
ProcessorFeatures DecodeProcessorFeatures(const ProcessorIdentification& identification);

// This machine's features, detected on the first call (made at start-up).
const ProcessorFeatures& GetProcessorFeatures();
