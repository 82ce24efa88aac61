/*
 * Times two engine managers against plain single-threaded loops that do comparable work over the
 * same objects. One pair updates renderer world boxes after a tenth of the transforms has moved;
 * the other picks LOD levels for a fixed camera. The scenes are built on first request, before the
 * timed loop starts, and the teardown hooks delete them so that the next run builds its own. Both
 * scene constructors start the engine before producing objects, so a benchmark has to fetch its
 * scene before it asks for a manager.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererUpdateManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// A renderer of the legacy particle type (which no class of the player registers),
// updated by the manager's generic update function.
class BenchRenderer : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    BenchRenderer(MemoryLabel label, CreationMode mode) : Renderer(kRendererParticle, label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
};
TypeRecord BenchRenderer::s_TypeRecord;

void RegisterBenchRenderer()
{
    // Static, so the record outlives this call whatever the registry keeps of it.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&BenchRenderer::s_TypeRecord, &Renderer::s_TypeRecord, "BenchRenderer", "",
        1000401, int32_t(sizeof(BenchRenderer)), false, false);
    s_Info.factory = ProduceObjectOfClass<BenchRenderer>;
    // The update functions are hooked up in the class initializer, so registering the type does
    // not itself touch the update manager.
    s_Info.initializeClass = [] {
        GetRendererUpdateManagerPtr()->RegisterDispatchUpdate(kRendererParticle,
            RendererUpdateManager::UpdateRenderersOfType<kRendererParticle>, CreateRendererUpdateJobData,
            CreateRendererUpdateJobDataForRenderer, DestroyRendererUpdateJobData);
    };
    TypeRegistry::RegisterType(s_Info);
}
const BenchClasses s_BenchRendererClass(RegisterBenchRenderer);

void StartRenderers()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartBenchEngine();
    // A negative message index is taken to mean that the messages have no numbers yet, so dispatch
    // is set up here only when nothing else has done it.
    if (kOnBecameVisible.messageIndex < 0)
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    // An existing behaviour manager is taken as the sign that the class initializers have already
    // run, which keeps them from running a second time.
    if (GetUpdateBehaviourManager() == nullptr)
        GetTypeRegistry()->CallClassInitializers();
}

// The result is cast without a check, so the factory registered for T's type record has to make a
// T.
template<class T>
T* Produce()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The transform joins the component list before it is woken, and the object is activated last,
// when its transform and position are already in place.
GameObject* NewGameObject(const Vector3f& position)
{
    GameObject* gameObject = Produce<GameObject>();
    gameObject->Reset();
    Transform* transform = Produce<Transform>();
    transform->Reset();
    gameObject->AppendComponentEntry(transform);
    transform->Awake(kAwakeDefault);
    transform->SetPosition(position);
    gameObject->SetSelfActiveInternal(true);
    return gameObject;
}

// Expects a game object from NewGameObject, which is already active. The component is appended
// before its resets, so they run with an owner, and it is woken last.
template<class T>
T* Attach(GameObject& gameObject)
{
    T* component = Produce<T>();
    gameObject.AppendComponentEntry(component);
    component->Reset();
    component->ResetWithContext();
    component->Awake(kAwakeComponentCreation);
    return component;
}

constexpr int kRenderers = 100000;
// With 100,000 renderers this gives 10,000 moved transforms per iteration.
constexpr int kMovedEvery = 10;

// 100,000 renderers in the scene, kept while the benchmarks that use it run and
// removed after each (Teardown), so that no later benchmark finds them.
struct RendererScene
{
    std::vector<Renderer*> renderers;
    std::vector<Transform*> transforms;
    float step = 0.0f;

    RendererScene()
    {
        StartRenderers();
        for (int i = 0; i < kRenderers; ++i)
        {
            // Lays the renderers out in rows of 317: index 1000 lands at x = 1000 % 317 = 49 and y
            // = 1000 / 317 = 3.
            GameObject* gameObject = NewGameObject(Vector3f(float(i % 317), float(i / 317), 0));
            BenchRenderer* renderer = Attach<BenchRenderer>(*gameObject);
            renderer->GetTransformInfoInternal().localAABB = AABB(Vector3f::zero, Vector3f(0.5f, 0.5f, 0.5f));
            renderers.push_back(renderer);
            transforms.push_back(gameObject->GetTransformPtr());
        }
        // The first update over the newly built renderers happens here, untimed, so that the
        // benchmark loop does not pay for it.
        GetRendererUpdateManagerPtr()->UpdateAll(GetRendererRegistryPtr());
    }
    ~RendererScene()
    {
        // The scene made the game object as well as the renderer, so it destroys the owner rather
        // than the component alone.
        for (Renderer* renderer : renderers)
            DestroyObjectImmediate(renderer->GetGameObjectPtr());
    }
    // Every tenth transform moves a little.
    void MoveTenPercent()
    {
        // The offset grows with each call, so the moved transforms get a new position each time.
        // The first call puts renderer 10 at x = 10.001, the second at about 10.002.
        step += 0.001f;
        for (int i = 0; i < kRenderers; i += kMovedEvery)
            transforms[size_t(i)]->SetPosition(Vector3f(float(i % 317) + step, float(i / 317), 0));
    }
};

// Null means that no scene is standing. GetRendererScene fills it and RemoveRendererScene empties
// it again.
RendererScene* s_RendererScene = nullptr;

RendererScene& GetRendererScene()
{
    if (s_RendererScene == nullptr)
        s_RendererScene = new RendererScene();
    return *s_RendererScene;
}

void RemoveRendererScene(const benchmark::State&)
{
    // Deleting null does nothing, so the hook may also run when no scene was built. The pointer is
    // cleared so that the next request builds a new scene.
    delete s_RendererScene;
    s_RendererScene = nullptr;
}

void BM_RendererUpdateAll(benchmark::State& state)
{
    RendererScene& scene = GetRendererScene();
    RendererUpdateManager& manager = *GetRendererUpdateManagerPtr();
    for (auto _ : state)
    {
        // The moves are timed here and in the baseline alike, so their cost is part of both
        // results.
        scene.MoveTenPercent();
        manager.UpdateAll(GetRendererRegistryPtr());
    }
    benchmark::DoNotOptimize(GetRendererRegistryPtr()->GetBounds());
}
BENCHMARK(BM_RendererUpdateAll)->Unit(benchmark::kMillisecond)->Teardown(RemoveRendererScene);

// The obvious form: one thread recomputes every renderer's world box each frame.
void BM_RecomputeAllWorldBoxes(benchmark::State& state)
{
    RendererScene& scene = GetRendererScene();
    // Taken after the scene is built and kept through the loop, which neither adds nor removes
    // renderers.
    AABB* bounds = GetRendererRegistryPtr()->GetBounds();
    for (auto _ : state)
    {
        scene.MoveTenPercent();
        for (Renderer* renderer : scene.renderers)
        {
            TransformInfo& info = renderer->GetTransformInfoInternal();
            info.worldMatrix = renderer->GetGameObjectPtr()->GetTransformPtr()->GetLocalToWorldMatrix();
            info.worldAABB = TransformAABB(info.localAABB, info.worldMatrix);
            // The box array is indexed by scene handle, which need not match the renderer's place
            // in the scene's vector.
            bounds[renderer->GetSceneHandle()] = info.worldAABB;
        }
    }
    benchmark::DoNotOptimize(bounds);
}
BENCHMARK(BM_RecomputeAllWorldBoxes)->Unit(benchmark::kMillisecond)->Teardown(RemoveRendererScene);
QUARN_BENCHMARK_PAIR(BM_RendererUpdateAll, BM_RecomputeAllWorldBoxes);

constexpr int kGroups = 100000;

// 100,000 LOD groups of three levels spread over a plane, removed after each
// benchmark that uses them.
struct LODScene
{
    std::vector<LODGroup*> groups;
    std::vector<uint8_t> masks;
    std::vector<float> fades;

    LODScene()
    {
        StartRenderers();
        // Heights fall from level to level; the baseline's search stops at the first level that
        // fits and relies on this order.
        LOD lods[3];
        lods[0].screenRelativeHeight = 0.5f;
        lods[1].screenRelativeHeight = 0.25f;
        lods[2].screenRelativeHeight = 0.1f;
        for (int i = 0; i < kGroups; ++i)
        {
            // Rows of 316 groups, two units apart: group 1000 stands at x = 52 * 2 = 104, z = 3 *
            // 2 = 6. The plane reaches about 630 units each way, so the benchmark camera hangs
            // near its middle.
            GameObject* gameObject = NewGameObject(Vector3f(float(i % 316) * 2.0f, 0, float(i / 316) * 2.0f));
            LODGroup* group = Attach<LODGroup>(*gameObject);
            group->SetLODs(lods, 3);
            group->SetSize(2.0f);
            groups.push_back(group);
        }
        // Sized once the groups exist, and by the manager's record count, because the results are
        // stored by manager index.
        masks.resize(GetLODGroupManager().GetRecordCount());
        fades.resize(GetLODGroupManager().GetRecordCount());
    }
    ~LODScene()
    {
        for (LODGroup* group : groups)
            DestroyObjectImmediate(group->GetGameObjectPtr());
    }
};

LODScene* s_LODScene = nullptr;

LODScene& GetLODScene()
{
    if (s_LODScene == nullptr)
        s_LODScene = new LODScene();
    return *s_LODScene;
}

void RemoveLODScene(const benchmark::State&)
{
    delete s_LODScene;
    s_LODScene = nullptr;
}

LODParameters BenchCamera()
{
    LODParameters parameters;
    parameters.cameraPosition = Vector3f(300, 10, 300);
    parameters.fieldOfView = 60.0f;
    return parameters;
}

void BM_CalculateLODMasks(benchmark::State& state)
{
    LODScene& scene = GetLODScene();
    const LODParameters camera = BenchCamera();
    for (auto _ : state)
    {
        GetLODGroupManager().CalculateLODMasks(camera, scene.masks.data(), scene.fades.data(), 0.016f);
        benchmark::DoNotOptimize(scene.masks.data());
    }
}
BENCHMARK(BM_CalculateLODMasks)->Unit(benchmark::kMicrosecond)->Teardown(RemoveLODScene);

// The obvious form: every group component asked for its world point, world size and
// levels each time.
void BM_LODMasksFromComponents(benchmark::State& state)
{
    LODScene& scene = GetLODScene();
    const LODParameters camera = BenchCamera();
    // Twice the tangent of half the field of view; for 60 degrees that is 2 * tan(30°), about
    // 1.155. It scales the distance so that a wider view picks coarser levels.
    const float factor = 2.0f * std::tan(camera.fieldOfView / 360.0f * float(M_PI));
    for (auto _ : state)
    {
        for (LODGroup* group : scene.groups)
        {
            const Vector3f d = camera.cameraPosition - group->GetWorldReferencePoint();
            const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * factor;
            const float size = group->GetWorldSpaceSize();
            uint8_t mask = 0;
            for (int32_t level = 0; level < group->GetLODCount(); ++level)
            {
                // For a world size of 2 the limits are 4, 8 and 20. A group 6 units away has a
                // scaled distance of about 6.93, fails the first and passes the second, so its
                // mask is 2. Past the last limit the mask stays 0.
                if (distance < size / group->GetLOD(level).screenRelativeHeight)
                {
                    mask = uint8_t(1u << level);
                    break;
                }
            }
            scene.masks[group->GetManagerIndex()] = mask;
        }
        benchmark::DoNotOptimize(scene.masks.data());
    }
}
BENCHMARK(BM_LODMasksFromComponents)->Unit(benchmark::kMicrosecond)->Teardown(RemoveLODScene);
QUARN_BENCHMARK_PAIR(BM_CalculateLODMasks, BM_LODMasksFromComponents);
} // namespace
