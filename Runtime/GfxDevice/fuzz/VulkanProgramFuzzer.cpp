// Fuzz target of stored Vulkan programs: each input is a program blob as a game's files
// carry it, led by a small description of the parameters the subprogram names. The
// bytes go through stage unpacking and compressed SPIR-V decoding, the instancing and
// push-constant patches and the program's set and pipeline layouts, over the scripted
// driver. Whatever the bytes, nothing is read outside the input, and once the program
// is freed no shader module, set layout or pipeline layout is left.
//
// Input: byte 0 options (bit 0 instancing, 1 fragment constants as push constants,
// 2 cube-map arrays, 3 clip distances, 4 tessellation, 5 geometry); bytes 1-4 the
// counts of constant buffers (mod 9), textures (mod 9), buffers and random-write
// targets (mod 5); then per constant buffer its binding word and size, per texture its
// binding word, dimension and name choice, per buffer its word, per random-write
// target its word and slot; the rest is the blob.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the fixture's Vulkan programs with their parameters) into that folder
// instead of fuzzing.

#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/SpirvPatching.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"
#include "tools/quarn-fixture/VulkanPrograms.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
VulkanFake* s_Fake = nullptr;
VKDescriptorSetProvider* s_Provider = nullptr;

// Texture names the layouts treat apart: input attachments with and without an index.
const char* const kTextureNames[4] = {"_MainTex", "hlslcc_fbinput_3", "hlslcc_fbinputXa", "hlslcc_fbinput_8"};

bool Silence(LogOutputKind, const char*, va_list)
{
    return true;
}

// Reads the input front to back; past its end every read answers 0.
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
};

void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    s_Fake = new VulkanFake();
    s_Fake->gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
    if (!LoadVulkanLibrary())
        abort();
    LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(s_Fake));
    s_Provider = new VKDescriptorSetProvider(VulkanFake::DeviceHandle());
    SetLogOutputHook(Silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader reader{data, size};
    const uint8_t options = reader.Byte();
    const uint32_t constantBuffers = reader.Byte() % 9u, textures = reader.Byte() % 9u;
    const uint32_t buffers = reader.Byte() % 5u, randomWrites = reader.Byte() % 5u;
    VKProgramDescription description;
    for (uint32_t i = 0; i < constantBuffers; ++i)
    {
        const uint32_t word = reader.Word();
        description.constantBuffers.push_back({word, int32_t(reader.Word() & 0xFFFFF)});
    }
    for (uint32_t i = 0; i < textures; ++i)
    {
        const uint32_t word = reader.Word();
        const int32_t dimension = int32_t(reader.Byte() % 8u);
        description.textures.push_back({kTextureNames[reader.Byte() % 4u], word, dimension});
    }
    for (uint32_t i = 0; i < buffers; ++i)
        description.buffers.push_back({reader.Word()});
    for (uint32_t i = 0; i < randomWrites; ++i)
    {
        const uint32_t word = reader.Word();
        description.randomWrites.push_back({word, int32_t(reader.Byte() % 8u)});
    }
    // The blob in a buffer of its own size, so that a read past it is caught.
    const size_t blobSize = reader.at < size ? size - reader.at : 0;
    std::vector<uint8_t> blob(data + reader.at, data + reader.at + blobSize);
    description.blob = blob.empty() ? nullptr : blob.data();
    description.blobSize = blob.size();
    description.usesInstancing = (options & 1) != 0;
    description.instanceCount = description.usesInstancing ? 64 : 0;
    description.channelLocations[0] = 0;

    // Each stage through unpacking and both patches on its own.
    for (int stage = 0; stage < 5; ++stage)
    {
        dynamic_array<uint32_t> words(kMemTempAlloc);
        if (UnpackProgramStage(description.blob, description.blobSize, stage, words) != kVKStageUnpacked)
            continue;
        dynamic_array<uint32_t> patched(kMemTempAlloc);
        patched.assign(words.begin(), words.end());
        const int at = PatchInstancingArraySize(patched);
        if (at >= 0 && size_t(at) >= patched.size())
            abort();
        uint32_t blockSize = 0;
        MoveUniformBufferToPushConstants(words, 128, &blockSize);
    }

    VKProgramEnvironment environment;
    environment.device = VulkanFake::DeviceHandle();
    environment.provider = s_Provider;
    environment.fragmentPushConstants = (options & 2) != 0;
    environment.maxPushConstantsSize = 128;
    environment.imageCubeArray = (options & 4) != 0;
    environment.shaderClipDistance = (options & 8) != 0;
    environment.tessellationShader = (options & 16) != 0;
    environment.geometryShader = (options & 32) != 0;
    GpuProgramVK* program = CreateGpuProgramVK(description, environment);
    if (program == nullptr)
        abort();
    QuarnDelete(program, kMemGfxDevice);
    // A freed program leaves nothing of the driver's behind.
    if (s_Fake->liveShaderModules != 0 || s_Fake->livePipelineLayouts != 0 || s_Provider->GetLayoutCount() != 0)
        abort();
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    struct Seed
    {
        uint8_t options;
        std::vector<std::vector<uint32_t>> stages;
        std::vector<std::pair<uint32_t, uint32_t>> constantBuffers;
        bool texture;
    };
    constexpr uint32_t kVertex = 1u << 26, kFragment = 1u << 27;
    const Seed seeds[] = {
        {0x3C, {UnlitVulkanVertexStage(), UnlitVulkanFragmentStage()}, {{0u | kVertex, 144}, {1u | kFragment, 16}}, true},
        {0x3E, {UnlitVulkanVertexStage(), UnlitVulkanFragmentStage()}, {{0u | kVertex, 144}, {1u | kFragment, 16}}, true},
        {0x3D, {TransformedVulkanVertexStage(false), ErrorVulkanFragmentStage()}, {{0u | kVertex, 128}}, false},
        {0x00, {ClearVulkanVertexStage(), ClearVulkanFragmentStage()}, {}, false},
        {0x3C, {ShadowCasterVulkanVertexStage(), ConstantColorVulkanFragmentStage(0, 0, 0, 0)}, {{0u | kVertex, 160}}, false},
        {0x3C, {ScreenSpaceShadowsVulkanVertexStage(), ScreenSpaceShadowsVulkanFragmentStage()}, {{0u | kVertex, 128}, {1u | kFragment, 384}},
            true},
        {0x3C, {LitVulkanVertexStage(), LitShadowedVulkanFragmentStage(false)}, {{0u | kVertex, 144}, {1u | kFragment, 432}}, true},
    };
    int written = 0;
    for (const Seed& seed : seeds)
    {
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, seed.stages);
        if (blob.empty())
            return 1;
        std::vector<uint8_t> input = {seed.options, uint8_t(seed.constantBuffers.size()), uint8_t(seed.texture ? 1 : 0), 0, 0};
        for (const auto& buffer : seed.constantBuffers)
        {
            PutWord(input, buffer.first);
            PutWord(input, buffer.second);
        }
        if (seed.texture)
        {
            PutWord(input, 2u | kFragment);
            input.push_back(2);
            input.push_back(0);
        }
        input.insert(input.end(), blob.begin(), blob.end());
        if (!WriteFile(folder + "/seed-" + std::to_string(written), input))
            return 1;
        ++written;
    }
    std::printf("%d Vulkan program inputs written\n", written);
    return 0;
}
