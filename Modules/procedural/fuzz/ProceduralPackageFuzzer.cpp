// Fuzz target of the procedural kit and the procedural materials' texts: each input is
// taken as a package, pushed twice into a linker handle (so that every UID collides),
// given a formatted output, linked and computed with every listed output selected; the
// same bytes are then applied as a preset and queried as a visibility expression on a
// material with inputs of every kind. Whatever the bytes, the kit refuses or computes,
// every pixel buffer it hands over is freed, and the texts log or answer.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (packages from the project's package writer, an exported preset, expressions)
// into that folder instead of fuzzing.
#include "Modules/procedural/kit/SubstanceKit.h"
#include "Modules/procedural/kit/SubstancePackage.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/shaders/Material.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

void RegisterProceduralMaterialType();

namespace
{
// Made once by MakeMaterial and used for every input. The expression set by one input is cleared
// again, but what a preset changed stays for the inputs after it.
ProceduralMaterial* s_Material = nullptr;

// The classes this target reads beyond the core module's.
void RegisterFuzzedClasses()
{
    RegisterProceduralMaterialType();
}

// A material with one input of each internal type, names the seeds use.
void MakeMaterial()
{
    // The engine must have been started with RegisterFuzzedClasses before this, since the material
    // is an engine object of the type registered there.
    s_Material = ProduceFuzzObject<ProceduralMaterial>();
    s_Material->SetName("Fuzz");
    s_Material->SetLoadingBehavior(kProceduralGenerateOnRequest);
    // The position in this table is the internal type: "Foo" is type 1, "count" type 4,
    // "$outputsize" type 10. A change to the loop's bound or to this order moves a name to another
    // type.
    static const char* const kNames[11] = {"Flag", "Foo", "Col", "Tint", "count", "picture", "caption", "other", "size", "cell", "$outputsize"};
    for (int32_t type = 0; type <= 10; ++type)
    {
        SubstanceInput input;
        input.name = kNames[type];
        input.label = (std::string("Label ") + kNames[type]).c_str();
        input.internalType = type;
        // The public type equals the internal one except for three: 4 becomes 7, 5 becomes 8 and 6
        // becomes 9. An internal 8 therefore shares the public number of an internal 5.
        input.type = type == 5 ? 8 : type == 6 ? 9 : type == 4 ? 7 : type;
        if (type == 4)
            input.enumValues = {{1, EngineString("one")}, {3, EngineString("three")}};
        // Half the type number, so that the seed expressions compare different values: "Foo"
        // starts at 0.5 and "Col" at 1.
        input.value.scalar[0] = float(type) * 0.5f;
        s_Material->GetInputs().push_back(input);
    }
    // The last input is "$outputsize", the one whose expression each fuzzed input replaces.
    s_Material->GetInputs().back().visibleIf = "";
}

// Builds a package graph of four inputs and two outputs. The first output uses the asked
// generator, the second is solid, and having two of them lets RunKit add its formatted outputs.
SubstancePackageGraph SeedGraph(uint32_t generator)
{
    SubstancePackageGraph graph;
    SubstancePackageInput size;
    size.uid = 1;
    size.name = "$outputsize";
    size.internalType = 8;
    // The size is kept as powers of two, so 3 and 3 mean 8 x 8 pixels.
    size.defaultValue[0] = size.defaultValue[1] = 3;
    SubstancePackageInput cells;
    cells.uid = 2;
    cells.name = "cells";
    cells.internalType = 4;
    cells.defaultValue[0] = 2;
    SubstancePackageInput seed;
    seed.uid = 3;
    seed.name = "$randomseed";
    seed.internalType = 4;
    SubstancePackageInput image;
    image.uid = 4;
    image.name = "picture";
    image.internalType = 5;
    graph.inputs = {size, cells, seed, image};
    SubstancePackageOutput output;
    output.uid = 10;
    output.generator = uint8_t(generator);
    // An image output must name an existing input or the engine refuses the package when it opens
    // it, so it gets the picture (UID 4). Other generators take the cell count (UID 2).
    output.parameterInputUID = generator == kSubstanceGenerateImage ? 4 : 2;
    output.mipmaps = 1;
    // Copied after the first output is filled in, so the second shares its parameter and mip
    // setting and differs in UID and generator.
    SubstancePackageOutput second = output;
    second.uid = 11;
    second.generator = kSubstanceGenerateSolid;
    graph.outputs = {output, second};
    return graph;
}

// Answers true only if every byte was taken and the close succeeded. The close is part of the test
// because buffered bytes may reach the disk only then, and it runs even after a short write.
bool WriteSeed(const std::string& path, const void* bytes, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

int WriteSeedCorpus(const std::string& folder)
{
    for (uint32_t generator = 0; generator <= kSubstanceGenerateImage; ++generator)
    {
        const std::vector<uint8_t> package = WriteSubstancePackage(SeedGraph(generator));
        if (!WriteSeed(folder + "/package-" + std::to_string(generator), package.data(), package.size()))
            return 1;
    }
    // The packages above need no engine, but the preset needs a material. The engine is started
    // here because LLVMFuzzerInitialize asks for the seeds before its own start.
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses});
    MakeMaterial();
    const EngineString preset = s_Material->GetPreset();
    if (!WriteSeed(folder + "/preset", preset.c_str(), preset.size()))
        return 1;
    // The names are those given in MakeMaterial. The list mixes complete expressions with an
    // unclosed bracket and a division by zero, so that mutation also starts from refused text.
    const char* const kExpressions[] = {"input.Foo == 2", "input[\"Col\"].y > 0.5 && !input.Flag", "1 + 2 * 3 == 7", "!!true", "(1 == 1", "input.Col.w", "1 / 0 > 1"};
    int index = 0;
    for (const char* expression : kExpressions)
        if (!WriteSeed(folder + "/expression-" + std::to_string(index++), expression, std::strlen(expression)))
            return 1;
    return 0;
}

void* FuzzMalloc(size_t bytes, size_t alignment)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 20 bytes at alignment 16 become 32.
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}
void FuzzFree(void* pointer) { std::free(pointer); }
// Answers every image request with the same 2 x 2 picture, whatever size was asked for. Format 0
// is four bytes per pixel, which is the 16 bytes of the table.
void OnInputImage(SubstanceHandle*, size_t, uint32_t, void*, SubstanceTextureInput* image)
{
    // Static because the engine reads the pixels after this function has returned.
    static uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    image->buffer = pixels;
    image->width = 2;
    image->height = 2;
    image->pixelFormat = 0;
}
void OnCollision(void*, uint32_t, uint32_t, uint32_t) {}

// Takes one input from linker to engine and back. Each stage runs only if the one before
// succeeded, and the releases stand outside those conditions so that a refusal at any stage still
// reaches them.
void RunKit(const uint8_t* data, size_t size)
{
    SubstanceLinkerContext* linkerContext = nullptr;
    SubstanceLinkerHandle* linker = nullptr;
    if (SubstanceLinker::CreateContext(&linkerContext, 0x10001, 19) != 0)
        return;
    SubstanceLinker::SetCallback(linkerContext, 4, reinterpret_cast<void*>(&OnCollision));
    SubstanceLinker::CreateHandle(&linker, linkerContext);
    if (substanceLinkerHandlePushAssemblyMemory(linker, data, size) == 0)
    {
        // The result is ignored on purpose: whether the second copy is taken or refused, the run
        // goes on with what the linker holds.
        substanceLinkerHandlePushAssemblyMemory(linker, data, size);
        SubstancePackageGraph graph;
        // A second reading beside the linker's, needed only to learn the UIDs of the size input
        // and of the outputs.
        ReadSubstancePackage(data, size, graph);
        // Keep computations small whatever size the package asks for.
        const int32_t small[4] = {3, 3, 0, 0};
        for (const SubstancePackageInput& input : graph.inputs)
            if (input.name == "$outputsize")
                SubstanceLinker::FixInputValue(linker, input.uid, small);
        if (graph.outputs.size() >= 2)
        {
            SubstanceChannelDescriptor descriptor{};
            // The channels alternate between the first two outputs: 0 and 2 come from the first, 1
            // and 3 from the second, each taking the component of its own number.
            for (int c = 0; c < 4; ++c)
                descriptor.channels[c] = {int32_t(graph.outputs[size_t(c) % 2].uid), c, 1.0f, 0.0f};
            descriptor.levelsEnabled = 1;
            uint32_t uid = 0;
            SubstanceLinker::AddFormattedOutput(linker, &uid, 64, 1, 2, &descriptor);
            // And one in blocks, colour or colour and alpha by the input's length.
            SubstanceLinker::AddFormattedOutput(linker, &uid, size % 2 != 0 ? 1 : 17, 1, 2, &descriptor);
        }
        const uint8_t* linked = nullptr;
        size_t linkedSize = 0;
        SubstanceContext* context = nullptr;
        SubstanceHandle* handle = nullptr;
        if (substanceLinkerHandleLink(linker, &linked, &linkedSize) == 0 && SubstanceEngine::CreateContext(&context, nullptr, 0x10005, 0) == 0)
        {
            // The allocation and free functions are set as a pair, before the handle exists, so
            // that every buffer comes from aligned_alloc and the std::free below matches it.
            SubstanceEngine::SetCallback(context, 5, reinterpret_cast<void*>(&FuzzMalloc));
            SubstanceEngine::SetCallback(context, 6, reinterpret_cast<void*>(&FuzzFree));
            SubstanceEngine::SetCallback(context, 9, reinterpret_cast<void*>(&OnInputImage));
            if (substanceHandleInit(&handle, context, linked, linkedSize, 0) == 0)
            {
                SubstanceInputDesc input{};
                // The list has no count to ask for; the loop ends when the index passes the last
                // input and the call answers an error.
                for (uint32_t i = 0; SubstanceEngine::GetInputDesc(handle, i, &input) == 0; ++i)
                {
                    // Four words for every numeric type, because SetInput copies 16 bytes whatever
                    // the type is.
                    const int32_t value[4] = {int32_t(i % 5), 1, 2, 3};
                    const char32_t text[] = U"fuzz";
                    // For an image the pointer is only a token that the engine hands back to
                    // OnInputImage, which ignores it. A string is read up to its zero, so it needs
                    // the terminated literal.
                    const void* pointer = input.type == 5 ? static_cast<const void*>(data) : input.type == 6 ? static_cast<const void*>(text) : value;
                    // The size input is skipped so that the small size fixed above is not
                    // replaced.
                    if (input.identifier != nullptr && std::strcmp(input.identifier, "$outputsize") != 0)
                        SubstanceEngine::SetInput(handle, 0, i, input.type, pointer, 0);
                }
                std::vector<uint32_t> outputs;
                SubstanceOutputDesc output{};
                for (uint32_t i = 0; SubstanceEngine::GetOutputDesc(handle, i, &output) == 0; ++i)
                    outputs.push_back(output.outputId);
                SubstanceEngine::SetOutputs(handle, 2, outputs.data(), uint32_t(outputs.size()), 0);
                // The result is not looked at: after a failure the outputs finished before it can
                // still be grabbed, and the loop below passes over the others.
                SubstanceEngine::Compute(handle, 0);
                SubstanceEngine::FinishGeneration(handle);
                for (uint32_t uid : outputs)
                {
                    SubstanceTexture texture{};
                    // A grabbed buffer belongs to the caller. One that is not grabbed stays with
                    // the handle and is freed on its release.
                    if (SubstanceEngine::GrabOutput(handle, 2, uid, 1, &texture) == 0)
                        std::free(texture.buffer);
                }
                // The handle goes before its context, since it frees its remaining buffers through
                // the context's callback.
                SubstanceEngine::ReleaseHandle(handle);
            }
            SubstanceEngine::ReleaseContext(context);
        }
    }
    SubstanceLinker::ReleaseHandle(linker);
    SubstanceLinker::ReleaseContext(linkerContext);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The heap is chosen first, before anything below allocates, and the seed writer comes before
    // the engine start because it starts the engine itself.
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses});
    MakeMaterial();
    // The visibility evaluator's messages go to standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunKit(data, size);
    // Built with its length, since the bytes need not end in a zero and may hold zeros.
    const EngineString text(reinterpret_cast<const char*>(data), size);
    SubstanceInput& subject = s_Material->GetInputs().back();
    // Only the last input has an expression, so the query for "$outputsize" is the one that
    // evaluates the text.
    subject.visibleIf = text;
    s_Material->IsInputVisible(EngineString("$outputsize"));
    // Cleared before the preset is applied, so that the text is not left as an expression for the
    // next input.
    subject.visibleIf = "";
    s_Material->SetPreset(text);
    s_Material->GetPreset();
    return 0;
}
