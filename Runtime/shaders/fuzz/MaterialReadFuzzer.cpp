// libFuzzer target over a stored material's read: after a first byte (its low bit:
// the record is byte-swapped) the bytes are a Material record read with the direct
// reader and through the material's own type tree; the saved maps, tags and pass
// switches read are walked. Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, it
// writes its seed corpus there instead: the materials of the "shaders" fixture set and
// one with every kind of entry, as the engine's writer stores them.
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderTags.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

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

// Touches what the read kept.
size_t Walk(Material& material)
{
    size_t sum = 0;
    const MaterialSavedProperties& saved = material.GetSavedProperties();
    for (const auto& [name, value] : saved.floats)
        sum += size_t(name) + (value > 0.0f ? 1 : 0);
    for (const auto& [name, color] : saved.colors)
        sum += size_t(name) + (color.r > 0.0f ? 1 : 0);
    for (const auto& [name, env] : saved.texEnvs)
        sum += size_t(name) + size_t(env.texture);
    sum += material.GetShaderKeywordString().size();
    sum += size_t(material.GetOverrideTagValueID(kShaderTagRenderType));
    sum += material.GetShaderPassEnabled(kShaderTagShadowCaster) ? 1 : 0;
    return sum;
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
        Material material(kMemMaterial, CreationMode::Default);
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer transfer(0, kMemTempAlloc, swap);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        material.Transfer(transfer);
        transfer.GetCachedReader().End();
        Walk(material);
    }
    {
        static TypeTree* s_Tree = nullptr;
        if (s_Tree == nullptr)
        {
            Material model(kMemMaterial, CreationMode::Default);
            s_Tree = new TypeTree();
            TypeTreeGenerateTransfer generate(*s_Tree, 0, &model, int32_t(sizeof(Material)));
            generate.BeginTransfer(CommonString::Base(), "Material", &model, 0);
            model.Transfer(generate);
            generate.EndTransfer();
        }
        Material material(kMemMaterial, CreationMode::Default);
        ByteArrayCacheReader cache(bytes);
        TypeTreeReadTransfer transfer;
        transfer.Init(s_Tree->Root(), 0, bytes.size(), swap ? kSwapEndianess : 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
        ConversionFunction conversion = nullptr;
        if (transfer.BeginTransfer(CommonString::Base(), "Material", &conversion, true) > 0)
        {
            material.Transfer(transfer);
            transfer.EndTransfer();
        }
        transfer.GetCachedReader().End();
        Walk(material);
    }
}
} // namespace

static int WriteSeedCorpus(const std::string& folder)
{
    Start();
    int written = 0;
    auto write = [&](uint8_t swap, const std::vector<uint8_t>& bytes) {
        const std::string path = folder + "/material-" + std::to_string(written++);
        if (FILE* file = fopen(path.c_str(), "wb"))
        {
            fwrite(&swap, 1, 1, file);
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
    };
    write(0, StoreFixtureMaterial({"ForwardLitMaterial", 1, "", {}, {{"_Color", {0.8f, 0.6f, 0.4f, 1.0f}}}}));
    write(0, StoreFixtureMaterial({"NoFragmentMaterial", 3, "", {{"_Unused", 1.0f}}, {}}));
    write(0, StoreFixtureMaterial({"Everything", 5, "KEYWORD_A KEYWORD_B", {{"_Alpha", 0.5f}, {"_Beta", 2.0f}},
        {{"_Color", {0.2f, 0.4f, 0.6f, 0.5f}}, {"_Tint", {1.0f, 0.0f, 0.0f, 1.0f}}}}));
    // The engine's own writer: tags, a switched-off pass, a texture entry.
    Material material(kMemMaterial, CreationMode::Default);
    material.Awake(0);
    material.SetOverrideTag(EngineString("RenderType"), EngineString("Opaque"));
    material.SetShaderPassEnabled(kShaderTagShadowCaster, false);
    MaterialTexEnv env;
    env.scale[0] = 2.0f;
    material.GetSavedProperties().texEnvs[FastPropertyName("_MainTex").index] = env;
    material.GetSavedProperties().floats[FastPropertyName("_Glossiness").index] = 0.5f;
    for (const bool swap : {false, true})
    {
        dynamic_array<uint8_t> bytes;
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0, -2, 0, 0, swap);
        transfer.GetCachedWriter().InitWrite(&cache);
        material.Transfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
        write(swap ? 1 : 0, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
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
