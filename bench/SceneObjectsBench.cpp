/*
 * Times the destruction, updating, cloning and scene loading of engine objects, each against a
 * simpler loop or a direct call. The trees come from one helper that makes a game object with its
 * transform, so a count of game objects stands for twice as many objects. The update set, the
 * clone source and the scene file are made on first use and shared by the two sides of their pair.
 * Setup and cleanup inside the loops run with the timer paused, so a step moved across a pause
 * changes what is measured.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Instantiate.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// The object core with its classes initialised (active lists, update lists), once.
void StartSceneObjects()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartBenchEngine();
    // Has to run before objects are produced here, since the initializers set up the lists they
    // join. The flag above keeps later callers from repeating it.
    GetTypeRegistry()->CallClassInitializers();
}

// A null parent leaves the new object a root. Otherwise it is parented after its transform is
// woken and before it is activated, so it becomes active already in its place in the tree.
GameObject* NewSceneGameObject(Transform* parent)
{
    GameObject* gameObject = static_cast<GameObject*>(
        Object::Produce(&GameObject::s_TypeRecord, &GameObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    gameObject->Reset();
    Transform* transform =
        static_cast<Transform*>(Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    transform->Reset();
    gameObject->AppendComponentEntry(transform);
    transform->Awake(kAwakeDefault);
    if (parent != nullptr)
        transform->SetParent(parent, 0);
    gameObject->SetSelfActiveInternal(true);
    return gameObject;
}

// A root and its children: gameObjectCount GameObjects, each with its Transform.
GameObject* NewTree(int gameObjectCount)
{
    GameObject* root = NewSceneGameObject(nullptr);
    // Holds the transforms in creation order. Object i hangs under entry (i - 1) / 10: objects 1
    // to 10 under the root, 11 to 20 under entry 1. That index is below i, so the parent already
    // exists.
    std::vector<Transform*> parents{root->GetTransformPtr()};
    for (int i = 1; i < gameObjectCount; ++i)
    {
        // Ten children per parent, so the tree has depth.
        Transform* parent = parents[size_t(i - 1) / 10];
        parents.push_back(NewSceneGameObject(parent)->GetTransformPtr());
    }
    return root;
}

// Lists children before their parent, and each transform before its own game object, so the root's
// game object comes last. Deleting in this order never reaches an object whose children are still
// waiting.
void CollectPostOrder(Transform& transform, std::vector<Object*>& out)
{
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        CollectPostOrder(transform.GetChild(i), out);
    out.push_back(&transform);
    out.push_back(transform.GetGameObjectPtr());
}

// Destroying a 10,000-object hierarchy (5,000 GameObjects with Transforms).
void BM_DestroyGameObjectHierarchy(benchmark::State& state)
{
    StartSceneObjects();
    for (auto _ : state)
    {
        state.PauseTiming();
        // The argument counts objects, and each game object brings a transform, so 10000 makes
        // 5,000 game objects, the root included.
        GameObject* root = NewTree(int(state.range(0)) / 2);
        state.ResumeTiming();
        DestroyObjectImmediate(root);
    }
}

void BM_DeleteObjectPerObject(benchmark::State& state)
{
    StartSceneObjects();
    for (auto _ : state)
    {
        state.PauseTiming();
        GameObject* root = NewTree(int(state.range(0)) / 2);
        std::vector<Object*> objects;
        // Collected in full before the first deletion, because the walk needs living transforms.
        // The walk is untimed, so the baseline pays for the deletions alone.
        CollectPostOrder(*root->GetTransformPtr(), objects);
        state.ResumeTiming();
        for (Object* object : objects)
            DeleteObject(object);
    }
}

BENCHMARK(BM_DestroyGameObjectHierarchy)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteObjectPerObject)->Arg(10000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_DestroyGameObjectHierarchy, BM_DeleteObjectPerObject);

// Update lists --------------------------------------------------------------------------

class BenchBehaviour final : public Behaviour
{
public:
    // The list works with nodes, so the node has to point back to its behaviour before it is
    // added.
    BenchBehaviour() : Behaviour(kMemBaseObject, CreationMode::Default) { node.behaviour = this; }
    void Update() override { ++counter; }
    // Both hooks are empty, so the behaviour enters no list by itself; GetUpdateSet adds its node
    // by hand.
    void AddToManager() override {}
    void RemoveFromManager() override {}
    BehaviourListNode node;
    // Gives each update a visible effect, so the calls have work that can be observed after the
    // loop.
    int counter = 0;
};

class BenchUpdateList final : public BehaviourUpdateList
{
public:
    void Update() override
    {
        // The pass takes the call as a lambda; CallBehaviour below gives the base class the same
        // call as an override.
        RunPass([](Behaviour& behaviour) { behaviour.Update(); });
    }

protected:
    void CallBehaviour(Behaviour& behaviour) override { behaviour.Update(); }
};

struct UpdateSet
{
    std::vector<BenchBehaviour*> behaviours;
    BenchUpdateList list;
    // The same behaviours as above, held by base pointer so that the baseline makes an ordinary
    // virtual call for each.
    std::vector<Behaviour*> plain;
};

// The count matters only on the first call; later calls return the existing set whatever they ask
// for. Both benchmarks therefore have to pass the same number. The set is kept for the rest of the
// process.
UpdateSet& GetUpdateSet(size_t count)
{
    static UpdateSet* s_Set = nullptr;
    if (s_Set != nullptr)
        return *s_Set;
    StartSceneObjects();
    s_Set = new UpdateSet;
    for (size_t i = 0; i < count; ++i)
    {
        BenchBehaviour* behaviour = new BenchBehaviour;
        s_Set->behaviours.push_back(behaviour);
        s_Set->plain.push_back(behaviour);
        // The second argument cycles through -1, 0 and 1: behaviours 0, 1 and 2 get one each, and
        // behaviour 3 starts again at -1.
        s_Set->list.AddBehaviour(behaviour->node, int32_t(i % 3) - 1);
    }
    return *s_Set;
}

void BM_BehaviourUpdateList(benchmark::State& state)
{
    UpdateSet& set = GetUpdateSet(size_t(state.range(0)));
    for (auto _ : state)
        set.list.Update();
    benchmark::DoNotOptimize(set.behaviours.front()->counter);
}

void BM_VirtualCallVector(benchmark::State& state)
{
    UpdateSet& set = GetUpdateSet(size_t(state.range(0)));
    for (auto _ : state)
        for (Behaviour* behaviour : set.plain)
            behaviour->Update();
    benchmark::DoNotOptimize(set.behaviours.front()->counter);
}

BENCHMARK(BM_BehaviourUpdateList)->Arg(10000);
BENCHMARK(BM_VirtualCallVector)->Arg(10000);
QUARN_BENCHMARK_PAIR(BM_BehaviourUpdateList, BM_VirtualCallVector);

// Cloning --------------------------------------------------------------------------------

GameObject* CloneSource()
{
    // One tree of 1,000 game objects, 2,000 objects with the transforms, shared by both cloning
    // benchmarks and only read by them.
    static GameObject* s_Source = nullptr;
    if (s_Source == nullptr)
    {
        StartSceneObjects();
        s_Source = NewTree(1000);
    }
    return s_Source;
}

void BM_InstantiateHierarchy(benchmark::State& state)
{
    GameObject* source = CloneSource();
    for (auto _ : state)
    {
        Object* clone = InstantiateObject(*source);
        // The clone is destroyed with the timer stopped, so only its creation counts and clones do
        // not pile up between iterations.
        state.PauseTiming();
        DestroyObjectImmediate(clone);
        state.ResumeTiming();
    }
}

// Each object produced anew and its data copied through the direct write and read.
void BM_CopyObjectsOneByOne(benchmark::State& state)
{
    GameObject* source = CloneSource();
    std::vector<Object*> objects;
    // Gathered once before timing; the source tree does not change, so the list holds for all
    // iterations.
    CollectPostOrder(*source->GetTransformPtr(), objects);
    std::vector<Object*> copies;
    for (auto _ : state)
    {
        copies.clear();
        for (Object* object : objects)
        {
            // Produced from the source object's own type, so both ends of the transfer run the
            // same class's code.
            Object* copy = Object::Produce(object->GetType(), object->GetType(), 0, kMemBaseObject, CreationMode::Default);
            dynamic_array<uint8_t> bytes(kMemTempAlloc);
            ByteArrayCacheWriter writeCache(bytes);
            DirectWriteTransfer writer(kCopyBetweenLiveObjects);
            writer.GetCachedWriter().InitWrite(&writeCache);
            object->VirtualTransfer(writer);
            // Finished before the reader is set up, since the reader takes its length from the
            // byte array.
            writer.GetCachedWriter().FinishWriting();
            ByteArrayCacheReader readCache(bytes);
            // Uses the same flag as the writer, so that both transfers handle the object's fields
            // in the same way.
            DirectReadTransfer reader(kCopyBetweenLiveObjects, kMemBaseObject);
            reader.GetCachedReader().InitRead(&readCache, 0, bytes.size());
            copy->VirtualTransfer(reader);
            copies.push_back(copy);
        }
        state.PauseTiming();
        for (Object* copy : copies)
        {
            // This list arrived with the copied data and was not built by appending the copy's own
            // components, so it is emptied before the game object is deleted.
            if (copy->IsDerivedFrom(&GameObject::s_TypeRecord))
                static_cast<GameObject*>(copy)->GetComponentArrayInternal().clear();
            DeleteObjectQuiet(copy);
        }
        state.ResumeTiming();
    }
}

// The argument only appears in the benchmark's name. The tree size is set in CloneSource, so a
// change of size has to be made there too.
BENCHMARK(BM_InstantiateHierarchy)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyObjectsOneByOne)->Arg(1000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_InstantiateHierarchy, BM_CopyObjectsOneByOne);

// Scene loading ----------------------------------------------------------------------------

constexpr int kSceneGameObjects = 10000;

// While the scene file is written: the local id each live object is stored under.
class SceneFileReferences final : public StoredObjectAccess
{
public:
    // Installs itself as the current access and remembers the one before, which the destructor
    // puts back. Instances therefore have to end in the reverse order of their creation, as scoped
    // locals do.
    SceneFileReferences() : m_Previous(GetStoredObjectAccess()) { SetStoredObjectAccess(this); }
    ~SceneFileReferences() override { SetStoredObjectAccess(m_Previous); }
    SceneFileReferences(const SceneFileReferences&) = delete;
    SceneFileReferences& operator=(const SceneFileReferences&) = delete;

    void Set(const Object& object, int64_t localID) { m_LocalIDs[object.GetInstanceID()] = localID; }

    // This and the other lookups pass straight to the previous access. With none installed they
    // find nothing, and the calls without a result do nothing.
    Object* FindOrLoadObject(int32_t instanceID) override { return m_Previous != nullptr ? m_Previous->FindOrLoadObject(instanceID) : nullptr; }
    Object* FindPendingObject(int32_t instanceID) override { return m_Previous != nullptr ? m_Previous->FindPendingObject(instanceID) : nullptr; }
    Object* GetOrPreallocateObject(int32_t instanceID) override
    {
        return m_Previous != nullptr ? m_Previous->GetOrPreallocateObject(instanceID) : nullptr;
    }
    bool IsObjectInStream(int32_t instanceID) override { return m_Previous != nullptr && m_Previous->IsObjectInStream(instanceID); }
    void DetachObjectFromStream(int32_t instanceID, int32_t mode) override
    {
        if (m_Previous != nullptr)
            m_Previous->DetachObjectFromStream(instanceID, mode);
    }
    // An object without an entry leaves the reference as the caller set it.
    void InstanceIDToFileReference(int32_t instanceID, LocalFileReference& reference) override
    {
        auto found = m_LocalIDs.find(instanceID);
        if (found != m_LocalIDs.end())
            reference.localIdentifierInFile = found->second;
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& instanceID) override
    {
        if (m_Previous != nullptr)
            m_Previous->FileReferenceToInstanceID(reference, instanceID);
    }

private:
    // Borrowed, not owned; it has to outlive this object, because the destructor installs it
    // again.
    StoredObjectAccess* m_Previous;
    std::map<int32_t, int64_t> m_LocalIDs;
};

// A scene file of 1,000 roots with nine children each (10,000 GameObjects, each with
// its Transform), written once.
const std::string& SceneFile()
{
    // An empty path means that the file has not been written yet.
    static std::string s_Path;
    if (!s_Path.empty())
        return s_Path;
    StartSceneObjects();
    // A writable array, because mkstemp replaces the X characters in place. Only the name is
    // needed, so the descriptor is closed at once.
    char pattern[] = "/tmp/quarn-scene-bench-XXXXXX";
    close(mkstemp(pattern));
    s_Path = pattern;
    // Registered after the static path was constructed, so at exit it runs before the path is
    // destroyed and can still read it.
    atexit([] { unlink(s_Path.c_str()); });
    std::vector<GameObject*> roots;
    std::vector<Object*> objects;
    for (int i = 0; i < kSceneGameObjects; ++i)
    {
        // Index 0 starts a root, 1 to 9 become its children, and 10 starts the next root. Since
        // index 0 takes the null branch, roots.back() is never asked of an empty vector.
        GameObject* gameObject = NewSceneGameObject(i % 10 == 0 ? nullptr : roots.back()->GetTransformPtr());
        if (i % 10 == 0)
            roots.push_back(gameObject);
        objects.push_back(gameObject);
        objects.push_back(gameObject->GetTransformPtr());
    }
    {
        // The scope ends the replaced object access before the live objects are destroyed below.
        SceneFileReferences references;
        // All ids are known before the first object is added, because a root refers to children
        // further down the list. Ids start at 1: game object 3 gets 7 and its transform 8.
        for (size_t i = 0; i < objects.size(); ++i)
            references.Set(*objects[i], int64_t(i) + 1);
        SerializedFileWriter writer(SerializedFileWriteSettings{});
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        writer.WriteToFile(s_Path.c_str());
    }
    for (GameObject* root : roots)
        DestroyObjectImmediate(root);
    return s_Path;
}

// Takes a list of ids first and looks each one up again, because destroying a root also removes
// children whose ids come later. Those lookups give null and are skipped, and children still alive
// are left to their root.
void DestroyLoadedGameObjects()
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindAllInstanceIDsOfType(&GameObject::s_TypeRecord, ids, false);
    for (int32_t id : ids)
    {
        GameObject* gameObject = static_cast<GameObject*>(FindInstanceIDInTable(id));
        if (gameObject != nullptr && gameObject->GetTransformPtr() != nullptr && gameObject->GetTransformPtr()->GetParent() == nullptr)
            DestroyObjectImmediate(gameObject);
    }
}

// The scene queued as an additive load and integrated frame by frame until it is
// activated (its objects registered and woken in awake order); between frames the
// main thread yields.
void BM_SceneLoadOperation_10k(benchmark::State& state)
{
    // Writes the scene file if this is its first use, before the timed loop begins.
    const EngineString path(SceneFile().c_str());
    for (auto _ : state)
    {
        state.PauseTiming();
        // Made anew for each iteration and destroyed at its end, so a load does not start with the
        // stored object manager of the one before.
        CreateStoredObjectManager();
        SceneManager& scenes = GetSceneManager();
        if (scenes.GetActiveScene() == nullptr)
            scenes.CreateAndActivateScene();
        PreloadQueue& queue = GetPreloadQueue();
        // The loading thread at normal priority, as the baseline's thread runs.
        queue.SetThreadPriority(2);
        state.ResumeTiming();
        Scene* scene = nullptr;
        PreloadOperation* operation =
            scenes.CreateSceneAndQueueLoad(EngineString("Assets/Bench.quarn"), path, EngineString(), 1, kSceneLoadAdditive, false, &scene);
        while (!operation->IsDone())
        {
            queue.IntegrateQueuedOperations();
            // Asked again after integrating, so the thread does not yield once the load has
            // finished.
            if (!operation->IsDone())
                sched_yield();
        }
        state.PauseTiming();
        // The operation is let go only after it is done. The scene's contents are unloaded while
        // the scene still exists, and preloading stops before the stored object manager is
        // destroyed.
        operation->Release();
        scenes.UnloadSceneContents(*scene);
        scenes.RemoveScene(*scene);
        StopPreloading();
        DestroyStoredObjectManager();
        state.ResumeTiming();
    }
    // Counts game objects; the transforms stored with them are not included.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSceneGameObjects);
}

void BM_LoadAllObjectsOfSceneStream_10k(benchmark::State& state)
{
    const EngineString path(SceneFile().c_str());
    for (auto _ : state)
    {
        state.PauseTiming();
        CreateStoredObjectManager();
        state.ResumeTiming();
        GetStoredObjectManager().LoadAllObjectsOfStream(path);
        // Timing covers the load call alone; destroying the loaded objects and the manager is left
        // out.
        state.PauseTiming();
        DestroyLoadedGameObjects();
        DestroyStoredObjectManager();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSceneGameObjects);
}

// Measured by wall clock, because part of the load runs on another thread and the main thread's
// processor time would miss it. The baseline uses the same clock so that the pair can be compared.
BENCHMARK(BM_SceneLoadOperation_10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAllObjectsOfSceneStream_10k)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_SceneLoadOperation_10k, BM_LoadAllObjectsOfSceneStream_10k);
}
