// Fuzz target of the canvas classes' stored forms: the first byte picks a class
// (Canvas read as version 3 or through its tree marked as version 2, CanvasGroup,
// CanvasRenderer) and a byte order; the rest is read into a new component, which joins
// a small RectTransform tree (a canvas root with a quad renderer below it), wakes as
// after loading, and then runs one frame's canvas work: the late fitting stage, the
// scripts' canvas update with the batch rebuilds, and the overlay pass on the null
// device.
//
// A first byte of 0x80 or more fuzzes the vertex-stream calls' native operations
// instead: the next nine bytes give the lengths (each modulo 17) of the eight channel
// lists and of the index list, the rest fills them in that order (zeros past the end);
// the lists are built into UI vertices (any index outside a non-empty list must be
// refused, with nothing written), split back into channel lists and indexed in order.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (each class's stored form from the engine's own writer, in every mode) into
// that folder instead of fuzzing.

#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasGroup.h"
#include "Modules/ui/CanvasRegistry.h"
#include "Modules/ui/CanvasRenderer.h"
#include "Modules/ui/UIVertexStreams.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const TypeRecord* const kClasses[] = {&Canvas::s_TypeRecord, &Canvas::s_TypeRecord, &CanvasGroup::s_TypeRecord, &CanvasRenderer::s_TypeRecord};
constexpr int kClassCount = 4;
// Bit 0 of the mode: swapped byte order; the class's slot 1 reads through the tree as
// version 2.
constexpr int kModeCount = 2;
constexpr int kStreamSelector = 0x80;
constexpr int kStreamLengthLimit = 17;

Mesh* s_Quad = nullptr;

// The classes this target reads beyond the core module's.
void RegisterFuzzedClasses()
{
    RegisterCanvasRendererType();
    RegisterCanvasGroupType();
    RegisterCanvasType();
}

void StartEngine()
{
    StartFuzzRuntime();
    CreateJobSystem();
    StartFuzzClasses({.registerClasses = RegisterFuzzedClasses});
    GfxDevice* device = CreateNullGfxDevice();
    SetRealGfxDevice(device);
    SetGfxDevice(device);
    CreateGlobalShaderPassContext();
    s_Quad = NewFuzzObject<Mesh>();
    const Vector3f corners[4] = {Vector3f(0, 0, 0), Vector3f(0, 10, 0), Vector3f(10, 10, 0), Vector3f(10, 0, 0)};
    s_Quad->SetVertices(corners, 4);
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    s_Quad->SetTriangles(indices, 6, 0, 0, Mesh::kSource16Bit, 0);
}

void ReadInto(Object& object, bool throughOldTree, bool swap, const uint8_t* data, size_t size)
{
    if (throughOldTree)
        ReadFuzzThroughOwnTree(object, data, size, 2, swap);
    else
        ReadFuzzStream(object, data, size, swap);
}

// One frame's canvas work over a root canvas with a quad below it and the read
// component on the quad's GameObject (or on the root when it is a canvas).
void RunFrame(Component& component, bool onRoot)
{
    GameObject* root = CreateGameObjectWithComponents("root", "RectTransform", "Canvas", nullptr);
    GameObject* quad = CreateGameObjectWithComponents("quad", "RectTransform", "CanvasRenderer", nullptr);
    quad->GetTransformPtr()->SetParent(root->GetTransformPtr());
    CanvasRenderer* renderer = quad->QueryComponent<CanvasRenderer>();
    renderer->SetMesh(s_Quad);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(GetDefaultCanvasMaterial(), 0);
    static_cast<Canvas*>(root->QueryComponent<Canvas>())->SetRenderMode(kCanvasScreenSpaceOverlay);
    // The read reference to a GameObject is dropped: the component joins the tree.
    component.SetGameObjectInternal(nullptr);
    (onRoot ? root : quad)->AddComponentAtEnd(&component);
    component.CheckConsistency();
    component.Awake(kAwakeFromLoad);
    if (CanvasRegistry* registry = GetCanvasRegistry())
    {
        registry->UpdateCanvasRects();
        registry->WillRenderCanvases();
        registry->RenderOverlays(0);
    }
    DestroyObjectImmediate(root);
}
// Hands out the input's bytes in order, zeros once they run out.
struct ByteSource
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template<class T>
    std::vector<T> Take(int32_t count)
    {
        std::vector<T> values(static_cast<size_t>(count));
        const size_t want = values.size() * sizeof(T);
        const size_t have = at < size ? std::min(want, size - at) : 0;
        if (have != 0)
            memcpy(values.data(), data + at, have);
        at += have;
        return values;
    }
};

template<class T>
UIVertexStreamLists::List<T> ListOf(const std::vector<T>& values)
{
    return {values.empty() ? nullptr : values.data(), int32_t(values.size())};
}

// The lists exactly as long as their lengths say (AddressSanitizer sees any read past
// one); a build that is refused must name a really bad index, one that is taken
// must give one vertex per index with the position read at it.
void RunStreams(const uint8_t* data, size_t size)
{
    int32_t lengths[9] = {};
    for (int i = 0; i < 9; ++i)
        lengths[i] = i < int(size) ? data[i] % kStreamLengthLimit : 0;
    ByteSource source{data, size, 9};
    const std::vector<Vector3f> positions = source.Take<Vector3f>(lengths[0]);
    const std::vector<ColorRGBA32> colors = source.Take<ColorRGBA32>(lengths[1]);
    const std::vector<Vector2f> uv0s = source.Take<Vector2f>(lengths[2]);
    const std::vector<Vector2f> uv1s = source.Take<Vector2f>(lengths[3]);
    const std::vector<Vector2f> uv2s = source.Take<Vector2f>(lengths[4]);
    const std::vector<Vector2f> uv3s = source.Take<Vector2f>(lengths[5]);
    const std::vector<Vector3f> normals = source.Take<Vector3f>(lengths[6]);
    const std::vector<Vector4f> tangents = source.Take<Vector4f>(lengths[7]);
    const std::vector<int32_t> indices = source.Take<int32_t>(lengths[8]);
    UIVertexStreamLists streams;
    streams.positions = ListOf(positions);
    streams.colors = ListOf(colors);
    streams.uv0s = ListOf(uv0s);
    streams.uv1s = ListOf(uv1s);
    streams.uv2s = ListOf(uv2s);
    streams.uv3s = ListOf(uv3s);
    streams.normals = ListOf(normals);
    streams.tangents = ListOf(tangents);
    dynamic_array<UIVertexRecord> vertices(3, kMemDynamicArray);
    UIVertexStreamIndexError error;
    if (!CreateUIVertexStream(streams, indices.empty() ? nullptr : indices.data(), int32_t(indices.size()), vertices, error))
    {
        int32_t shortest = kStreamLengthLimit;
        for (int i = 0; i < 8; ++i)
            if (lengths[i] != 0)
                shortest = std::min(shortest, lengths[i]);
        if (error.at < 0 || size_t(error.at) >= indices.size() || indices[size_t(error.at)] != error.index ||
            (error.index >= 0 && error.index < shortest) || vertices.size() != 3)
            abort();
        return;
    }
    if (vertices.size() != indices.size())
        abort();
    for (size_t i = 0; i < indices.size(); ++i)
        if (!positions.empty() && memcmp(&vertices[i].position, &positions[size_t(indices[i])], sizeof(Vector3f)) != 0)
            abort();
    UIVertexSplitStreams split;
    SplitUIVertexStream(vertices.empty() ? nullptr : vertices.data(), int32_t(vertices.size()), split);
    if (split.positions.size() != vertices.size() || split.tangents.size() != vertices.size() ||
        SequentialUIVertexIndices(int32_t(vertices.size())).size() != vertices.size())
        abort();
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int selector = data[0];
    if (selector >= kStreamSelector)
    {
        RunStreams(data + 1, size - 1);
        return 0;
    }
    const int slot = (selector / kModeCount) % kClassCount;
    const bool swap = (selector % kModeCount) != 0;
    Object* object = NewFuzzObject(kClasses[slot]);
    ReadInto(*object, slot == 1, swap, data + 1, size - 1);
    // What was read must write again.
    (void)WriteFuzzStream(*object, false);
    RunFrame(*static_cast<Component*>(object), slot <= 1);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    for (int slot = 0; slot < kClassCount; ++slot)
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            Object* object = NewFuzzObject(kClasses[slot]);
            if (object->IsDerivedFrom(&Canvas::s_TypeRecord))
            {
                Canvas& canvas = *static_cast<Canvas*>(object);
                canvas.SetRenderMode(kCanvasScreenSpaceOverlay);
                canvas.SetPixelPerfect(true);
                canvas.SetAdditionalShaderChannels(31);
            }
            else if (object->IsDerivedFrom(&CanvasGroup::s_TypeRecord))
                static_cast<CanvasGroup*>(object)->SetAlpha(0.5f);
            const dynamic_array<uint8_t> stream = WriteFuzzStream(*object, mode != 0);
            const std::string path = folder + "/" + kClasses[slot]->className + "-" + std::to_string(slot) + "-" + std::to_string(mode);
            if (!WriteFuzzSeedFile(path, uint8_t(slot * kModeCount + mode), stream.data(), stream.size()))
                return 1;
            DeleteObject(object);
        }
    // The stream calls: a quad's positions, colours and first uv set with its six
    // indices, and the same with an index past the lists.
    for (int bad = 0; bad < 2; ++bad)
    {
        std::vector<uint8_t> seed = {uint8_t(kStreamSelector), 4, 4, 4, 0, 0, 0, 0, 0, 6};
        const auto append = [&seed](const void* values, size_t bytes) {
            const uint8_t* b = static_cast<const uint8_t*>(values);
            seed.insert(seed.end(), b, b + bytes);
        };
        const Vector3f corners[4] = {Vector3f(0, 0, 0), Vector3f(0, 10, 0), Vector3f(10, 10, 0), Vector3f(10, 0, 0)};
        const ColorRGBA32 colors[4] = {ColorRGBA32{255, 0, 0, 255}, ColorRGBA32{0, 255, 0, 255}, ColorRGBA32{0, 0, 255, 255}, ColorRGBA32{255, 255, 255, 128}};
        const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
        const int32_t indices[6] = {0, 1, 2, 2, 3, bad != 0 ? 4 : 0};
        append(corners, sizeof(corners));
        append(colors, sizeof(colors));
        append(uvs, sizeof(uvs));
        append(indices, sizeof(indices));
        const std::string path = folder + "/streams-" + std::to_string(bad);
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr)
            return 1;
        fwrite(seed.data(), 1, seed.size(), file);
        fclose(file);
    }
    return 0;
}
