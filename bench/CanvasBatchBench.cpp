/*
 * Times three stages of canvas drawing, each against a bare loop that does comparable work:
 * sorting elements into batch order, flushing renderers whose transforms changed, and rebuilding
 * whole batches. The sorting pair runs on generated arrays and starts no engine. The flush and the
 * rebuild go through StartCanvasBench and FlushScene, which set up a live canvas, and then drive
 * it through the registry or the canvas itself. Their scenes sit in function-level statics, since
 * the library may call a benchmark function several times while it settles the iteration count.
 */
#include "bench/BenchPairs.h"

#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasBatching.h"
#include "Modules/ui/CanvasGroup.h"
#include "Modules/ui/CanvasRegistry.h"
#include "Modules/ui/CanvasRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/AABB.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "bench/BenchEngine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{
// A full-HD canvas of n elements 20 to 200 units wide, four materials, two textures:
// the cell size the sort job would choose (a tenth of the extent).
std::vector<CanvasRenderElement> MakeCanvasElements(size_t n)
{
    // The fixed seed gives the same elements on every call within a build, so the sort and its
    // baseline get equal input.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0.0f, 1920.0f);
    std::uniform_real_distribution<float> y(0.0f, 1080.0f);
    std::uniform_real_distribution<float> size(20.0f, 200.0f);
    std::vector<CanvasRenderElement> elements(n);
    for (size_t i = 0; i < n; ++i)
    {
        // The four draws stay in separate statements because each one advances the generator: as
        // arguments of one call their order would be unspecified, and the layout could change with
        // the compiler.
        const float x0 = x(random);
        const float y0 = y(random);
        const float x1 = x0 + size(random);
        const float y1 = y0 + size(random);
        CanvasRenderElement& e = elements[i];
        e.m_ElementIndex = int32_t(i);
        e.m_MaterialID = int32_t(random() % 4);
        e.m_TextureID = uint32_t(random() % 2);
        // The far edges are stored negated so that one less-than per component, the min of one
        // element against the max of another, tests overlap on both axes. On x alone, spans 0 to
        // 100 and 60 to 150 give 0 < 150 and -100 < -60, so they overlap. With 100 to 150 as the
        // second span, -100 < -100 fails: rectangles that only share an edge do not overlap.
        e.m_OverlapMin = Vector4f(x0, y0, -x1, -y1);
        e.m_OverlapMax = Vector4f(x1, y1, -x0, -y0);
        e.m_Visible = 1;
    }
    return elements;
}

void BM_CanvasBatchSort(benchmark::State& state)
{
    const std::vector<CanvasRenderElement> elements = MakeCanvasElements(size_t(state.range(0)));
    std::vector<CanvasRenderElement> out(elements.size());
    for (auto _ : state)
    {
        // The input is const and the result goes to a separate array, so each iteration starts
        // from the same unsorted elements.
        CanvasBatchSort(elements.data(), elements.size(), out.data(), 192);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CanvasBatchSort)->Arg(10000)->Unit(benchmark::kMillisecond);

// The baseline: every element against every earlier one for its depth, then the
// same key sort.
void BM_NaiveOverlapDepths(benchmark::State& state)
{
    const std::vector<CanvasRenderElement> elements = MakeCanvasElements(size_t(state.range(0)));
    std::vector<int32_t> depth(elements.size());
    std::vector<int32_t> order(elements.size());
    for (auto _ : state)
    {
        // Ascending order matters: the depths of all earlier elements must be final before this
        // one is placed on top of them. For 10,000 elements the two loops make 49,995,000 pair
        // tests per iteration.
        for (size_t j = 0; j < elements.size(); ++j)
        {
            const CanvasRenderElement& e = elements[j];
            int32_t top = -1;
            bool breaks = false;
            for (size_t i = 0; i < j; ++i)
            {
                const CanvasRenderElement& o = elements[i];
                if (!(o.m_OverlapMin.x < e.m_OverlapMax.x && o.m_OverlapMin.y < e.m_OverlapMax.y && o.m_OverlapMin.z < e.m_OverlapMax.z &&
                        o.m_OverlapMin.w < e.m_OverlapMax.w))
                    continue;
                if (depth[i] > top)
                {
                    // Only the highest overlapped depth counts, so a new top discards any break
                    // found at a lower one. The test below then runs for this same element,
                    // because its depth now equals top.
                    top = depth[i];
                    breaks = false;
                }
                if (depth[i] == top && BatchBreakReason(e, o) != 0)
                    breaks = true;
            }
            // An element that overlaps nothing gets depth 0. Otherwise it shares the top depth if
            // it can batch with every overlapped element there, and goes one higher if at least
            // one breaks the batch. Overlapping a breaking element at depth 0 and a matching one
            // at depth 2 gives 2; a further, breaking one at depth 2 gives 3.
            depth[j] = top < 0 ? 0 : top + (breaks ? 1 : 0);
        }
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = int32_t(k);
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            if (depth[size_t(a)] != depth[size_t(b)])
                return depth[size_t(a)] < depth[size_t(b)];
            if (elements[size_t(a)].m_MaterialID != elements[size_t(b)].m_MaterialID)
                return elements[size_t(a)].m_MaterialID < elements[size_t(b)].m_MaterialID;
            if (elements[size_t(a)].m_TextureID != elements[size_t(b)].m_TextureID)
                return elements[size_t(a)].m_TextureID < elements[size_t(b)].m_TextureID;
            // With the index as the last key no two elements compare equal, so std::sort, which is
            // not stable, still gives one fixed order and equal keys stay in element order.
            return a < b;
        });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_NaiveOverlapDepths)->Arg(10000)->Unit(benchmark::kMillisecond);

QUARN_BENCHMARK_PAIR(BM_CanvasBatchSort, BM_NaiveOverlapDepths, 0.1);
} // namespace

// ---- The dirty-state flush against a plain matrix and bounds loop ----


namespace
{
// The UI module's own registration may have added them already.
BenchClasses s_UIClasses([] {
    if (FindTypeByClassID(222) == nullptr)
        RegisterCanvasRendererType();
    if (FindTypeByClassID(225) == nullptr)
        RegisterCanvasGroupType();
    if (FindTypeByClassID(223) == nullptr)
        RegisterCanvasType();
});

// The object core with the UI classes and their class start-up, once.
void StartCanvasBench()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartBenchEngine();
    // A negative index on the first descriptor is taken to mean that dispatch is not set up yet.
    // The empty check has to come first, because the second operand reads element 0.
    if (GetMessageDescriptors().empty() || GetMessageDescriptors()[0]->messageIndex < 0)
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    // An existing registry is taken as the sign that the class initializers have run, so they are
    // not run a second time.
    if (GetCanvasRegistry() == nullptr)
        GetTypeRegistry()->CallClassInitializers();
    GetMessageHandler().BuildSupportTable();
}

// n quads under one canvas, attached and flushed once.
struct FlushScene
{
    GameObject* root = nullptr;
    Canvas* canvas = nullptr;
    std::vector<CanvasRenderer*> renderers;
    Mesh* quad = nullptr;
    Material* material = nullptr;

    explicit FlushScene(size_t n)
    {
        StartCanvasBench();
        quad = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        quad->Reset();
        const Vector3f corners[4] = {Vector3f(0, 0, 0), Vector3f(0, 10, 0), Vector3f(10, 10, 0), Vector3f(10, 0, 0)};
        quad->SetVertices(corners, 4);
        const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
        quad->SetTriangles(indices, 6, 0, 0, Mesh::kSource16Bit, 0);
        // One material for every element: a live one, so that the rebuild batches and
        // writes every quad.
        material = static_cast<Material*>(
            Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        material->Reset();
        root = CreateGameObjectWithComponents("canvas", "RectTransform", "Canvas", nullptr);
        canvas = root->QueryComponent<Canvas>();
        for (size_t i = 0; i < n; ++i)
        {
            GameObject* element = CreateGameObjectWithComponents("element", "RectTransform", "CanvasRenderer", nullptr);
            element->GetTransformPtr()->SetParent(root->GetTransformPtr());
            // Rows of 100 at a pitch of 12: element 250 sits at x 600, y 24. The quads are 10 wide
            // and high, so the gap of 2 keeps neighbours from overlapping.
            element->GetTransformPtr()->SetLocalPosition(Vector3f(float(i % 100) * 12.0f, float(i / 100) * 12.0f, 0.0f));
            CanvasRenderer* renderer = element->QueryComponent<CanvasRenderer>();
            renderer->SetMesh(quad);
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(material, 0);
            renderers.push_back(renderer);
        }
        // The first flush belongs to the setup, which keeps the work for newly attached renderers
        // out of the timed loops.
        canvas->SortNestedCanvases();
        GetCanvasRegistry()->FlushPendingRenderers(canvas->GetBatchJobFence(), canvas);
    }
};

// The first call fixes the element count; later calls return that scene whatever n they pass. A
// benchmark of another size needs a scene of its own, as the rebuild below has.
FlushScene& GetFlushScene(size_t n)
{
    static FlushScene s_Scene(n);
    return s_Scene;
}

// Every element moved: the transform bits raised, then the canvas's flush.
void BM_SyncDirtyState(benchmark::State& state)
{
    FlushScene& scene = GetFlushScene(size_t(state.range(0)));
    CanvasRegistry& registry = *GetCanvasRegistry();
    for (auto _ : state)
    {
        // Only the change notification is raised; the positions stay as they are. Raising it is
        // part of the measured time.
        for (CanvasRenderer* renderer : scene.renderers)
            renderer->OnTransformChanged(true);
        registry.FlushPendingRenderers(scene.canvas->GetBatchJobFence(), scene.canvas);
    }
}
BENCHMARK(BM_SyncDirtyState)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The baseline: the same matrix product and canvas-space bounds over plain arrays.
void BM_PlainMatrixBoundsLoop(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    std::vector<Matrix4x4f> localToWorld(n);
    // The same grid as in FlushScene, and below it the same 10 by 10 box, so both sides transform
    // equal data. Filling the matrices stays outside the timed loop.
    for (size_t i = 0; i < n; ++i)
        localToWorld[i].SetTranslate(Vector3f(float(i % 100) * 12.0f, float(i / 100) * 12.0f, 0.0f));
    const Matrix4x4f rootWorldToLocal = Matrix4x4f::identity;
    const MinMaxAABB local(Vector3f(0, 0, 0), Vector3f(10, 10, 0));
    std::vector<Matrix4x4f> toCanvas(n);
    std::vector<MinMaxAABB> bounds(n);
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            MultiplyMatrices3x4(rootWorldToLocal, localToWorld[i], toCanvas[i]);
            bounds[i] = TransformMinMaxAABB(local, toCanvas[i]);
        }
        benchmark::DoNotOptimize(bounds.data());
    }
}
BENCHMARK(BM_PlainMatrixBoundsLoop)->Arg(10000)->Unit(benchmark::kMicrosecond);

QUARN_BENCHMARK_PAIR(BM_SyncDirtyState, BM_PlainMatrixBoundsLoop, 2.0);
} // namespace

// ---- A full rebuild of quads against copying their geometry ----

namespace
{
// Buffers backed by memory, so that the geometry job really writes.
class CanvasBenchDevice : public NullGfxDevice
{
public:
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override
    {
        GfxBuffer* buffer = NullGfxDevice::CreateBuffer(desc, initialData);
        // The bytes are kept under the buffer's address and start as zeros; initialData goes to
        // the base class only and is not copied here.
        memory[buffer].assign(desc.size, 0);
        return buffer;
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        // The entry goes before the buffer does, so the map never holds the address of a deleted
        // buffer.
        memory.erase(buffer);
        NullGfxDevice::DeleteBuffer(buffer);
    }
    // The size is ignored, so offset plus size must lie within the desc.size given at creation.
    // The buffer must come from CreateBuffer, since the map would add an empty vector for an
    // unknown one. A returned pointer survives the creation and deletion of other buffers, because
    // std::map does not move its values.
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t) override { return memory[buffer].data() + offset; }
    std::map<GfxBuffer*, std::vector<uint8_t>> memory;
};

CanvasBenchDevice& BenchDevice()
{
    // The initializer runs once and the device is kept for the life of the process. It is
    // installed only if no device is set; otherwise the current one stays in use.
    static CanvasBenchDevice* s_Device = [] {
        CanvasBenchDevice* device = new CanvasBenchDevice();
        if (GetGfxDevice() == nullptr)
        {
            SetRealGfxDevice(device);
            SetGfxDevice(device);
        }
        if (!JobQueueExists())
            CreateJobSystem();
        return device;
    }();
    return *s_Device;
}

// Every frame the canvas's batches are rebuilt from n quads (sort, generation and the
// geometry job), waiting for the result.
void BM_CanvasRebuildQuads(benchmark::State& state)
{
    // Called for its effect, before the scene is built: it puts a device and the job system in
    // place if there are none.
    BenchDevice();
    static FlushScene* s_Scene = nullptr;
    if (s_Scene == nullptr)
        s_Scene = new FlushScene(size_t(state.range(0)));
    Canvas& canvas = *s_Scene->canvas;
    for (auto _ : state)
    {
        // Nothing in the scene changes between frames, so this flag is what asks for the rebuild.
        // The wait closes the iteration, so that the time includes the jobs and the next frame
        // does not begin while they run.
        canvas.SetDirtyFlags(CanvasDirtyBatches);
        canvas.UpdateBatches(false);
        canvas.WaitForBatches();
    }
    // What the rebuild produced: a rebuild that drew nothing would measure nothing.
    state.counters["draws"] = double(canvas.GetBatchData().m_DrawCallsInUse);
    // Read after the last wait; without geometry buffers the count is 0.
    state.counters["vertexBytes"] = canvas.GetBatchData().m_GeometryBuffers != nullptr ? double(canvas.GetBatchData().m_GeometryBuffers->vertexBytes) : 0.0;
}
BENCHMARK(BM_CanvasRebuildQuads)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The baseline: copying the n quads' vertices and indices into one buffer pair.
void BM_MemcpyCanvasGeometry(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    // Four vertices of 24 bytes and six 16-bit indices per quad: 5,000 quads copy 480,000 and
    // 60,000 bytes per iteration. The contents are filler, as only the amount matters.
    std::vector<uint8_t> source(n * 4 * 24, 1);
    std::vector<uint16_t> sourceIndices(n * 6, 2);
    std::vector<uint8_t> vertices(source.size());
    std::vector<uint16_t> indices(sourceIndices.size());
    for (auto _ : state)
    {
        memcpy(vertices.data(), source.data(), source.size());
        memcpy(indices.data(), sourceIndices.data(), sourceIndices.size() * 2);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_MemcpyCanvasGeometry)->Arg(5000)->Unit(benchmark::kMicrosecond);

QUARN_BENCHMARK_PAIR(BM_CanvasRebuildQuads, BM_MemcpyCanvasGeometry, 5.0);
} // namespace
