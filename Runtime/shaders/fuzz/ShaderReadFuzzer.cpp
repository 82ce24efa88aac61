// libFuzzer target over a stored shader's read: after a first byte (its low bit: the
// record is byte-swapped) the bytes are a Shader record read with the direct reader and through the
// shader's own type tree, slice decoding and program lookups included. Run with
// QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, it writes its seed corpus there instead:
// the records of the "shaders" fixture set in both byte orders, and variants with one
// slice, one of which states a decompressed length far past what its bytes can hold.
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "tools/quarn-fixture/ShaderFixture.h"

#include <cstdio>
#include <string>

namespace
{
void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartFuzzRuntime();
}

// Touches every compiled program the read kept.
void UseProgramData(const Shader& shader)
{
    for (uint32_t index = 0; index < 64; ++index)
    {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!shader.GetProgramBinary(index, data, length))
            break;
        int32_t codeOffset = 0;
        if (SerializedSubProgram* sub = CreateSubProgramFromBlob(data, data + length, &codeOffset))
            QuarnDelete(sub, kMemShader);
    }
}

void ReadOnce(const uint8_t* data, size_t size)
{
    // No record bytes after the first: nothing to read (the cached reader is never
    // handed an empty buffer by the engine).
    if (size < 2)
        return;
    const bool swap = (data[0] & 1) != 0;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    {
        Shader shader(kMemShader, CreationMode::Default);
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer transfer(0, kMemTempAlloc, swap);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        shader.Transfer(transfer);
        transfer.GetCachedReader().End();
        UseProgramData(shader);
    }
    {
        static TypeTree* s_Tree = nullptr;
        if (s_Tree == nullptr)
        {
            Shader model(kMemShader, CreationMode::Default);
            s_Tree = new TypeTree();
            TypeTreeGenerateTransfer generate(*s_Tree, 0, &model, int32_t(sizeof(Shader)));
            generate.BeginTransfer(CommonString::Base(), "Shader", &model, 0);
            model.Transfer(generate);
            generate.EndTransfer();
        }
        Shader shader(kMemShader, CreationMode::Default);
        ByteArrayCacheReader cache(bytes);
        TypeTreeReadTransfer transfer;
        transfer.Init(s_Tree->Root(), 0, bytes.size(), swap ? kSwapEndianess : 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
        ConversionFunction conversion = nullptr;
        if (transfer.BeginTransfer(CommonString::Base(), "Shader", &conversion, true) > 0)
        {
            shader.Transfer(transfer);
            transfer.EndTransfer();
        }
        transfer.GetCachedReader().End();
        UseProgramData(shader);
    }
}
} // namespace

static int WriteSeedCorpus(const std::string& folder)
{
    Start();
    int written = 0;
    auto write = [&](uint8_t swap, const std::vector<uint8_t>& bytes) {
        const std::string path = folder + "/shader-" + std::to_string(written++);
        if (FILE* file = fopen(path.c_str(), "wb"))
        {
            fwrite(&swap, 1, 1, file);
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
    };
    Shader shader(kMemShader, CreationMode::Default);
    FillFixtureShader(shader);
    const std::vector<FixtureShaderSlice> slices = FixtureShaderSlices();
    const ShaderPackedPrograms both = PackFixtureSlices(slices);
    write(0, StoreShaderWithSlices(shader, both, false));
    write(1, StoreShaderWithSlices(shader, both, true));
    write(0, StoreShaderWithSlices(shader, PackFixtureSlices({slices[0]}), false));
    // Just under the fuzzer's allocation limit, so that sizing by the claim would show
    // as time rather than as a refused allocation.
    ShaderPackedPrograms overstated = PackFixtureSlices({slices[0]});
    overstated.decompressedLengths[0] = 0x7F000000u;
    write(0, StoreShaderWithSlices(shader, overstated, false));
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    ReadOnce(data, size);
    return 0;
}
