#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The compiled programs of a shader asset: one LZ4 slice per target platform in the
// stored form, of which only the running device's is decoded into the asset's
// program data. The program data is a table {UInt32 n; n x {UInt32 offset, UInt32
// length}} followed by the compiled programs.

// The shader compiler platform of a renderer id (21 for renderers without one).
int GetShaderCompilerPlatform(int rendererId);

// The slice for the real device: 0 on the null device; the first slice of its
// platform; 0 after the error "Desired shader compiler platform %u is not available
// in shader blob" when no slice has it.
uint32_t FindDesiredPlatformIndex(const dynamic_array<uint32_t>& platforms);
// The same for a given renderer id.
uint32_t FindPlatformIndexForRenderer(const dynamic_array<uint32_t>& platforms, int rendererId);

// The packed slices as stored: four parallel arrays and the concatenated slices.
struct ShaderPackedPrograms
{
    dynamic_array<uint32_t> platforms{kMemTempAlloc};
    dynamic_array<uint32_t> offsets{kMemTempAlloc};
    dynamic_array<uint32_t> compressedLengths{kMemTempAlloc};
    dynamic_array<uint32_t> decompressedLengths{kMemTempAlloc};
    dynamic_array<uint8_t> compressedBlob{kMemTempAlloc};
};

// Decodes the chosen slice into programData. Nothing is kept unless the four arrays
// agree in length, the slice lies inside the blob and decodes to exactly its stated
// length, and the decoded table (4 + 8n bytes) and each of its entries fit the data;
// otherwise programData is left empty. False when nothing was kept. No slices at all
// is no error (true, empty data).
bool DecodeShaderProgramData(const ShaderPackedPrograms& packed, uint32_t sliceIndex, dynamic_array<uint8_t>& programData);

// Compiled program `index` of decoded program data; false (null, 0) when the data is
// empty or the index is not below the entry count.
bool GetShaderProgramBinary(const dynamic_array<uint8_t>& programData, uint32_t index, const uint8_t*& outData, uint32_t& outLength);
