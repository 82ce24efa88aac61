#include "Runtime/shaders/ShaderProgramData.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr int kRendererPlatformCount = 26;
constexpr int kNoShaderPlatform = 21;
constexpr int kNullRenderer = 4;

// Most bytes an LZ4 block of the given size can decode to: a block cannot expand more
// than 255 times, and a short one carries a few literal bytes besides. A slice that
// states more is damaged, and sizing the program data by it would reserve memory the
// slice can never fill.
uint64_t MaxLz4DecodedSize(uint64_t compressedSize)
{
    return compressedSize * 255 + 64;
}

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

// The table and every entry lie inside the data.
bool ProgramTableFits(const dynamic_array<uint8_t>& data)
{
    const uint64_t size = data.size();
    if (size < 4)
        return false;
    const uint64_t count = ReadWord(data.data());
    if (4 + 8 * count > size)
        return false;
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint64_t offset = ReadWord(data.data() + 4 + 8 * i);
        const uint64_t length = ReadWord(data.data() + 8 + 8 * i);
        if (offset > size || length > size - offset)
            return false;
    }
    return true;
}
} // namespace

int GetShaderCompilerPlatform(int rendererId)
{
    static const int kPlatforms[kRendererPlatformCount] = {21, 21, 4, 21, 21, 21, 21, 21, 5, 21, 21, 9, 10, 11, 12, 21, 14, 15, 4, 16,
        17, 18, 19, 20, 1, 21};
    return rendererId >= 0 && rendererId < kRendererPlatformCount ? kPlatforms[rendererId] : kNoShaderPlatform;
}

uint32_t FindPlatformIndexForRenderer(const dynamic_array<uint32_t>& platforms, int rendererId)
{
    if (rendererId == kNullRenderer)
        return 0;
    const uint32_t platform = uint32_t(GetShaderCompilerPlatform(rendererId));
    for (size_t i = 0; i < platforms.size(); ++i)
        if (platforms[i] == platform)
            return uint32_t(i);
    LogMessage(FormatString("Desired shader compiler platform %u is not available in shader blob", platform).c_str(), 0, "", 0, 1, 0);
    return 0;
}

uint32_t FindDesiredPlatformIndex(const dynamic_array<uint32_t>& platforms)
{
    GfxDevice* device = GetRealGfxDeviceUnchecked();
    return FindPlatformIndexForRenderer(platforms, device != nullptr ? int(device->GetRenderer()) : kNullRenderer);
}

bool DecodeShaderProgramData(const ShaderPackedPrograms& packed, uint32_t sliceIndex, dynamic_array<uint8_t>& programData)
{
    const size_t count = packed.platforms.size();
    if (count == 0)
        return true;
    programData.resize_uninitialized(0);
    if (packed.offsets.size() != count || packed.compressedLengths.size() != count || packed.decompressedLengths.size() != count ||
        sliceIndex >= count)
        return false;
    const uint64_t offset = packed.offsets[sliceIndex];
    const uint64_t compressed = packed.compressedLengths[sliceIndex];
    const uint64_t decompressed = packed.decompressedLengths[sliceIndex];
    const uint64_t blobSize = packed.compressedBlob.size();
    if (compressed == 0 || decompressed == 0 || offset >= blobSize || compressed > blobSize - offset ||
        decompressed > MaxLz4DecodedSize(compressed))
        return false;
    // The LZ4 block decoder keeps no state: one instance serves every call and thread.
    static Lz4Decompressor s_Decompressor;
    programData.resize_uninitialized(size_t(decompressed), true);
    uint64_t sourceSize = compressed;
    uint64_t destinationSize = decompressed;
    const bool decoded = s_Decompressor.DecompressMemory(packed.compressedBlob.data() + offset, &sourceSize, programData.data(), &destinationSize);
    if (!decoded || destinationSize != decompressed || !ProgramTableFits(programData))
    {
        programData.resize_uninitialized(0);
        return false;
    }
    return true;
}

bool GetShaderProgramBinary(const dynamic_array<uint8_t>& programData, uint32_t index, const uint8_t*& outData, uint32_t& outLength)
{
    outData = nullptr;
    outLength = 0;
    // Decoded data was checked whole; the bounds are checked again so that data filled
    // any other way cannot point outside itself.
    if (programData.size() < 4)
        return false;
    const uint32_t count = ReadWord(programData.data());
    if (index >= count || 4 + 8 * uint64_t(index) + 8 > programData.size())
        return false;
    const uint64_t offset = ReadWord(programData.data() + 4 + 8 * size_t(index));
    const uint64_t length = ReadWord(programData.data() + 8 + 8 * size_t(index));
    if (offset > programData.size() || length > programData.size() - offset)
        return false;
    outData = programData.data() + offset;
    outLength = uint32_t(length);
    return true;
}
