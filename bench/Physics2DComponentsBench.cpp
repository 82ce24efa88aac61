/*
 * Two pairs measure what the component layer adds to the bare engine, for a step over resting
 * boxes and for a ray across 10,000 boxes; a third compares transform synchronisation for 10,000
 * idle bodies and for one. The component benchmarks call StartPhysics2DComponents first and then
 * share one process-wide world, so they destroy their objects before they return. The bare ones
 * build a b2World of their own and need no start-up.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/physics2d/BoxCollider2D.h"
#include "Modules/physics2d/Physics2DMessages.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Modules/physics2d/engine/b2WorldCallbacks.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// The object core with its classes, the 2D manager, its world and the settings, once.
void StartPhysics2DComponents()
{
    // Set before the work begins, so the first call alone does the set-up. The order below
    // matters: the world is looked up through the manager, which has to exist by then.
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartBenchEngine();
    if (kOnCollisionEnter2D.messageIndex < 0)
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    CreatePhysics2DWorldManager();
    if (GetUpdateBehaviourManager() == nullptr)
        GetTypeRegistry()->CallClassInitializers();
    if (GetPhysics2DWorldManager()->GetWorld() == nullptr)
        InitializePhysics2DWorld();
    if (GetPhysics2DSettingsOrNull() == nullptr)
    {
        Object* settings = Object::Produce(&Physics2DSettings::s_TypeRecord, &Physics2DSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
        settings->Reset();
        // Registered before Awake, so code that Awake reaches can already find the settings in the
        // manager context.
        GetManagerContext().SetManager(kManagerPhysics2DSettings, settings);
        settings->Awake(kAwakeDefault);
    }
}

constexpr int kRestingBoxes = 1000;
constexpr float kPhysicsStep = 0.02f;

// A wide static ground and a row of unit boxes resting on it, settled to sleep.
struct RestingBoxScene
{
    std::vector<GameObject*> objects;

    RestingBoxScene()
    {
        StartPhysics2DComponents();
        GameObject* ground = CreateGameObjectWithComponents("ground", "Transform", "BoxCollider2D", nullptr);
        // The ground is 2,010 wide and 1 high around the origin, so its top is at y = 0.5. The
        // boxes below stand at y = 1 with x from -1,000 to 998: they start on the ground, and with
        // 2 units between centres they do not touch one another.
        ground->QueryComponent<BoxCollider2D>()->SetSize(Vector2f(kRestingBoxes * 2.0f + 10.0f, 1.0f));
        objects.push_back(ground);
        for (int i = 0; i < kRestingBoxes; ++i)
        {
            GameObject* box = CreateGameObjectWithComponents("box", "Transform", "Rigidbody2D", "BoxCollider2D", nullptr);
            box->GetTransformPtr()->SetPosition(Vector3f(float(i) * 2.0f - float(kRestingBoxes), 1.0f, 0.0f));
            objects.push_back(box);
        }
        // 200 steps of 0.02 are 4 simulated seconds, spent here so that the timed steps meet
        // sleeping boxes and not the settling.
        for (int i = 0; i < 200; ++i)
            GetPhysics2DWorldManager()->Step(kPhysicsStep);
    }
    ~RestingBoxScene()
    {
        for (GameObject* object : objects)
            DestroyObjectImmediate(object);
        // The world outlives the scene, so a last step outside the timing takes up work that the
        // removal may have left for it.
        GetPhysics2DWorldManager()->Step(kPhysicsStep);
    }
};

void BM_Physics2DManagerStepRestingBoxes(benchmark::State& state)
{
    RestingBoxScene scene;
    // The scene has to come first, since its constructor creates the manager dereferenced here.
    Physics2DWorldManager& manager = *GetPhysics2DWorldManager();
    for (auto _ : state)
        manager.Step(kPhysicsStep);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRestingBoxes);
}
BENCHMARK(BM_Physics2DManagerStepRestingBoxes)->Unit(benchmark::kMicrosecond);

// The same scene built in a bare engine world, stepped without the components.
void BM_Physics2DBareWorldAdvanceRestingBoxes(benchmark::State& state)
{
    b2World world(b2Vec2(0.0f, -9.81f));
    b2BodyDef groundDef;
    b2Body* ground = world.CreateBody(groundDef);
    b2PolygonShape groundShape;
    // SetBox takes half extents, so 1,005 by 0.5 equals the component scene's ground of 2,010 by
    // 1.
    groundShape.SetBox(kRestingBoxes + 5.0f, 0.5f);
    groundShape.m_radius = 0.01f;
    ground->CreateFixture(groundShape, 1.0f);
    for (int i = 0; i < kRestingBoxes; ++i)
    {
        b2BodyDef def;
        def.type = b2BodyType_Dynamic;
        def.position = b2Vec2(float(i) * 2.0f - float(kRestingBoxes), 1.0f);
        // No component supplies damping, friction, density or skin radius here, so a change to the
        // scene above must be repeated by hand to keep the pair comparable.
        def.angularDamping = 0.05f;
        b2Body* body = world.CreateBody(def);
        b2PolygonShape shape;
        shape.SetBox(0.5f, 0.5f);
        shape.m_radius = 0.01f;
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.friction = 0.4f;
        fixture.density = 1.0f;
        body->CreateFixture(fixture, true);
    }
    for (int i = 0; i < 200; ++i)
        world.Advance(kPhysicsStep, 8, 3);
    for (auto _ : state)
        world.Advance(kPhysicsStep, 8, 3);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRestingBoxes);
}
BENCHMARK(BM_Physics2DBareWorldAdvanceRestingBoxes)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_Physics2DManagerStepRestingBoxes, BM_Physics2DBareWorldAdvanceRestingBoxes);

// Transform synchronisation with nothing changed: its cost must not grow with the
// number of idle bodies.
void SyncTransformsOfIdleBodies(benchmark::State& state, int count)
{
    StartPhysics2DComponents();
    std::vector<GameObject*> objects;
    for (int i = 0; i < count; ++i)
        objects.push_back(CreateGameObjectWithComponents("body", "Transform", "Rigidbody2D", nullptr));
    Physics2DWorldManager& manager = *GetPhysics2DWorldManager();
    // Takes in the changes that creating the bodies made; otherwise the first timed call would do
    // that work and the bodies would not count as idle.
    manager.SyncTransforms();
    for (auto _ : state)
        manager.SyncTransforms();
    for (GameObject* object : objects)
        DestroyObjectImmediate(object);
}

void BM_Physics2DSyncTransformsIdle10000(benchmark::State& state)
{
    SyncTransformsOfIdleBodies(state, 10000);
}
BENCHMARK(BM_Physics2DSyncTransformsIdle10000);

void BM_Physics2DSyncTransformsIdle1(benchmark::State& state)
{
    SyncTransformsOfIdleBodies(state, 1);
}
BENCHMARK(BM_Physics2DSyncTransformsIdle1);
QUARN_BENCHMARK_PAIR(BM_Physics2DSyncTransformsIdle10000, BM_Physics2DSyncTransformsIdle1);
} // namespace

namespace
{
constexpr int kRayBoxes = 10000;

// A row of unit boxes half a unit apart along x; the ray runs across all of them.
float RayBoxX(int i)
{
    // Box 0 covers -0.5 to 0.5, box 1 covers 1 to 2. RayBoxX(kRayBoxes) is 15,000, one pitch past
    // the last centre at 14,998.5.
    return float(i) * 1.5f;
}

// Every fixture crossed, as the list query's collector asks, but nothing kept.
class NoOpRayCallback final : public b2RayCallback
{
public:
    float OnRayHit(b2Fixture*, const b2Vec2&, const b2Vec2&, float) override
    {
        ++hits;
        // A fraction of 1 keeps the ray at full length. Returning the hit's own fraction would
        // clip it, and boxes farther along would be missed.
        return 1.0f;
    }
    int hits = 0;
};

void BM_Physics2DRaycastAllAcrossBoxes(benchmark::State& state)
{
    StartPhysics2DComponents();
    std::vector<GameObject*> objects;
    for (int i = 0; i < kRayBoxes; ++i)
    {
        GameObject* box = CreateGameObjectWithComponents("box", "Transform", "BoxCollider2D", nullptr);
        box->GetTransformPtr()->SetPosition(Vector3f(RayBoxX(i), 0.0f, 0.0f));
        objects.push_back(box);
    }
    Physics2DWorldManager& manager = *GetPhysics2DWorldManager();
    // The boxes were moved through their transforms, so the physics world must take over the new
    // places before the cast.
    manager.SyncTransforms();
    const QueryFilter2D filter;
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    for (auto _ : state)
    {
        hits.clear();
        // The segment starts at x = -1, left of the first box, and ends at 15,001, beyond the last
        // one's edge at 14,999, so neither end lies inside a box.
        manager.GetQueries().LinecastAll(Vector2f(-1.0f, 0.1f), Vector2f(RayBoxX(kRayBoxes) + 1.0f, 0.1f), filter, nullptr, false, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    // Checks the last round's hits. The function does not return on a mismatch, because the
    // objects below still have to leave the shared world.
    if (hits.size() != size_t(kRayBoxes))
        state.SkipWithError("the ray missed boxes");
    hits.clear();
    hits.shrink_to_fit();
    for (GameObject* object : objects)
        DestroyObjectImmediate(object);
    manager.Step(kPhysicsStep);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRayBoxes);
}
BENCHMARK(BM_Physics2DRaycastAllAcrossBoxes)->Unit(benchmark::kMicrosecond);

// The same boxes in a bare engine world, cast with a callback that keeps nothing.
void BM_Physics2DBareWorldCastRayAcrossBoxes(benchmark::State& state)
{
    b2World world(b2Vec2(0.0f, -9.81f));
    b2BodyDef groundDef;
    b2Body* ground = world.CreateBody(groundDef);
    for (int i = 0; i < kRayBoxes; ++i)
    {
        b2PolygonShape shape;
        // One static body carries all the boxes, so their places are in the shapes and not in body
        // positions.
        shape.SetOrientedBox(0.5f, 0.5f, b2Vec2(RayBoxX(i), 0.0f), 0.0f);
        shape.m_radius = 0.01f;
        ground->CreateFixture(shape, 1.0f);
    }
    world.Advance(kPhysicsStep, 8, 3);
    NoOpRayCallback callback;
    for (auto _ : state)
    {
        // Reset for the new cast, so that the check after the loop sees the hits of one cast and
        // not a running sum.
        callback.hits = 0;
        world.CastRay(&callback, b2Vec2(-1.0f, 0.1f), b2Vec2(RayBoxX(kRayBoxes) + 1.0f, 0.1f));
        benchmark::DoNotOptimize(callback.hits);
    }
    if (callback.hits != kRayBoxes)
        state.SkipWithError("the ray missed boxes");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRayBoxes);
}
BENCHMARK(BM_Physics2DBareWorldCastRayAcrossBoxes)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_Physics2DRaycastAllAcrossBoxes, BM_Physics2DBareWorldCastRayAcrossBoxes);
} // namespace
