// The NavMeshBuilder script calls, driven from a probe script of the navigation
// module's assembly: the records cross byte for byte, builds reach the data, the
// asynchronous one completes through its script AsyncOperation.
#include "Modules/navigation/NavMeshBuildManager.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/bindings/NavMeshScriptClasses.h"
#include "Modules/navigation/bindings/NavigationBindings.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>

namespace
{
// A multiset rather than a set, so a call registered twice shows a count of 2 and fails the test
// that expects 1. It is filled while RegisterNavigationBindings runs and only read afterwards.
std::multiset<std::string> s_AINames;
// Null until EnsureNavigationScriptRuntime has succeeded, which is why the tests assert that call
// before they use the probe.
ManagedClassPtr s_NavigationProbe = nullptr;

void RecordAIName(const char* name, const void*)
{
    // rfind with position 0 can match only at the very start, so this is a prefix test; a name
    // that holds the prefix further in is not recorded.
    if (std::string(name).rfind("QuarnEngine.AI.", 0) == 0)
        s_AINames.insert(name);
}

// The scripting runtime with the engine's assemblies, "QuarnEngine.AIModule.dll" and
// the probe; every internal call registered. Once per process.
bool EnsureNavigationScriptRuntime()
{
    // 0 is not tried yet, 1 is ready, 2 is failed.
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked as failed before the work begins, so an early return below leaves 2 behind. Later
    // calls then return false at once instead of registering the bindings a second time.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    // Runs before the observer is set, so the names registered here stay out of s_AINames. The
    // observer is taken off again right after the navigation bindings, which keeps the count to
    // that one call.
    RegisterAllInternalCalls();
    scripting::SetInternalCallRegistrationObserver(RecordAIName);
    RegisterNavigationBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    // The two assemblies below are given as bare file names, so the directory has to be set before
    // the manager is made and loads them.
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.AIModule.dll"}, "NavigationProbe.dll");
    // The order inside the condition matters: the probe class is looked up and stored only when
    // the reload returned 0. A failed reload and a missing class end in the same failure.
    if (manager->ReloadAssembly() != 0 || (s_NavigationProbe = scripting::FindClass("NavigationProbe.dll", "QuarnTests", "NavigationProbe")) == nullptr)
    {
        ADD_FAILURE() << "the navigation test assemblies did not load";
        return false;
    }
    s_State = 1;
    return true;
}

// A static method of QuarnTests.NavigationProbe with object arguments: its string
// result ("exception" when it threw).
std::string CallNavigationProbe(const char* method, std::initializer_list<Object*> arguments = {})
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_NavigationProbe, method);
    // Objects go over as their managed wrappers, in list order, so the list must follow the
    // parameter order of the probe method.
    for (Object* argument : arguments)
        call.AddObject(scripting::GetManagedWrapper(argument));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // A thrown exception takes precedence and the returned text is dropped. Otherwise the
    // characters are copied into the std::string before result goes out of scope.
    return exception != nullptr ? "exception" : result.c_str();
}

// Owns one NavMeshData object for the length of a scope and destroys it at the end, so a test can
// hand the raw pointer to scripts without cleaning up itself.
struct ScriptNavMeshData
{
    NavMeshData* data =
        static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ~ScriptNavMeshData() { DestroyObjectImmediate(data); }
    // Adds up the polygon counts in the headers at the front of the tiles' bytes. Data without
    // tiles gives 0, and a tile that is a bare header adds 0, so a result above 0 means real
    // surface was built.
    size_t Polygons() const
    {
        size_t polygons = 0;
        for (const NavMeshTileData& tile : data->m_NavMeshTiles)
        {
            // The tile is a plain byte array; copying the header out avoids reading it through a
            // pointer that may not be aligned for it.
            NavMeshTileHeader header;
            std::memcpy(&header, tile.m_MeshData.data(), sizeof(header));
            polygons += size_t(header.polyCount);
        }
        return polygons;
    }
};
} // namespace

// Compares the list the probe declares with the names recorded at registration, in both
// directions: a declared call must be registered exactly once, and nothing may be registered that
// the script side does not declare.
TEST(NavMeshBuilderBindings, EveryDeclaredCallIsRegisteredOnceAndTheRecordsKeepTheirSizes)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    const std::string declared = CallNavigationProbe("InternalCallNames");
    std::set<std::string> seen;
    // Splits the text at line breaks. The last name needs no break after it, because a missing one
    // is taken as the end of the text, and an empty text gives no names at all.
    for (size_t start = 0; start < declared.size();)
    {
        size_t end = declared.find('\n', start);
        if (end == std::string::npos)
            end = declared.size();
        // sizeof counts the terminating zero, so the prefix is 16 - 1 = 15 characters. Those 15
        // are cut from the line and the literal is put in their place, giving a name in the form
        // the recorder stores.
        const std::string name = "QuarnEngine.AI." + declared.substr(start + sizeof("QuarnEngine.AI.") - 1, end - start - (sizeof("QuarnEngine.AI.") - 1));
        start = end + 1;
        seen.insert(name);
        EXPECT_EQ(s_AINames.count(name), 1u) << name;
    }
    // The six groups: the path's 6, NavMesh's 39, NavMeshData's 6, building's 8, the
    // agent's 75, the link's 19 and the obstacle's 21.
    EXPECT_EQ(seen.size(), 174u);
    // The multiset's size counts repeats. With 174 distinct declared names found once each, a
    // total of 174 leaves no room for a registered name outside the declared list. A new call has
    // to raise both numbers.
    EXPECT_EQ(s_AINames.size(), 174u);
    // The records cross as raw bytes, so adding or widening a field changes a number here and
    // needs the same change on the other side.
    EXPECT_EQ(CallNavigationProbe("RecordSizes"), "92 16 56");
}

TEST(NavMeshBuilderBindings, SynchronousBuildUsesOnlyTheListsElementsAndFillsTheData)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    ScriptNavMeshData built;
    CapturedLog log;
    // The list's array has room for eight sources; the seven unused ones would be mesh
    // sources of no object, each logged.
    EXPECT_EQ(CallNavigationProbe("BuildFloor", {built.data}), "True");
    EXPECT_FALSE(log.Contains("RuntimeNavMeshBuilder")) << log.Text();
    EXPECT_FALSE(built.data->m_NavMeshTiles.empty());
    // A list with tiles is not proof enough, since tiles can be header-only; the polygon count
    // shows that the floor itself arrived.
    EXPECT_GT(built.Polygons(), 0u);
    EXPECT_EQ(CallNavigationProbe("NullArguments", {built.data}),
        "System.ArgumentNullException System.ArgumentNullException System.ArgumentNullException none");
}

TEST(NavMeshBuilderBindings, AsynchronousBuildCompletesThroughItsScriptOperation)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    NavMeshManager manager;
    NavMeshManager* const previous = GetNavMeshManagerPtr();
    // The script calls work on the current manager, so the local one must be in place before the
    // build starts. Its pending list begins empty, which lets the test expect exactly one entry.
    SetNavMeshManager(&manager);
    ScriptNavMeshData built;
    EXPECT_EQ(CallNavigationProbe("StartAsyncBuild", {built.data}), "QuarnEngine.AsyncOperation");
    ASSERT_EQ(manager.GetNavMeshBuildManager()->GetPendingCount(), 1u);
    // Update completes finished operations on this thread, so it has to be called until the list
    // is empty. The yield gives the building threads a chance to run in between.
    while (manager.GetNavMeshBuildManager()->GetPendingCount() != 0)
    {
        manager.Update();
        std::this_thread::yield();
    }
    EXPECT_EQ(CallNavigationProbe("PendingBuild"), "True 1.00 completed 1");
    EXPECT_GT(built.Polygons(), 0u);
    EXPECT_EQ(CallNavigationProbe("DropPendingBuild"), "dropped");

    // A cancelled build completes without touching the data.
    ScriptNavMeshData cancelled;
    EXPECT_EQ(CallNavigationProbe("StartAsyncBuild", {cancelled.data}), "QuarnEngine.AsyncOperation");
    // Cancelled before the first Update, so no result has been applied yet. The operation stays
    // pending and still needs the loop below to complete it.
    EXPECT_EQ(CallNavigationProbe("CancelBuilds", {cancelled.data}), "cancelled");
    while (manager.GetNavMeshBuildManager()->GetPendingCount() != 0)
    {
        manager.Update();
        std::this_thread::yield();
    }
    // The same answer as for the finished build: scripts see a cancelled operation as done too.
    // What tells the two apart is the data, which has no tiles here.
    EXPECT_EQ(CallNavigationProbe("PendingBuild"), "True 1.00 completed 1");
    EXPECT_TRUE(cancelled.data->m_NavMeshTiles.empty());
    EXPECT_EQ(CallNavigationProbe("DropPendingBuild"), "dropped");
    SetNavMeshManager(previous);
}

TEST(NavMeshBuilderBindings, CollectedSourcesReachScriptsFieldByField)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    GameObject* root = CreateGameObjectWithComponents("Root", "Transform", nullptr);
    GameObject* child = CreateGameObjectWithComponents("Child", "Transform", nullptr);
    child->GetTransformPtr()->SetParent(root->GetTransformPtr(), Transform::kWorldPositionStays);
    // Set as a world position after the parenting, and chosen to print exactly with two decimals:
    // the probe must report 1.50,2.00,-3.00.
    child->GetTransformPtr()->SetPosition(Vector3f(1.5f, 2, -3));
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // A 2 x 2 quad at y 0, cut along the diagonal from corner 0 to corner 2. For the first
    // triangle the edges (0,0,2) and (2,0,2) have the cross product (0,4,0), so the winding faces
    // up.
    const Vector3f corners[4] = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}};
    mesh->SetVertices(corners, 4);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    AddComponent(*child, &MeshFilter::s_TypeRecord);
    child->QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
    AddComponent(*child, &MeshRenderer::s_TypeRecord);
    MeshRenderer* renderer = child->QueryComponent<MeshRenderer>();

    // Put together by hand because CallNavigationProbe passes objects only, while this method also
    // takes the instance ids of the mesh and the renderer to compare with the collected source.
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_NavigationProbe, "CollectUnder");
    call.AddObject(scripting::GetManagedWrapper(root->GetTransformPtr()));
    call.AddInt(mesh->GetInstanceID());
    call.AddInt(renderer->GetInstanceID());
    ManagedObjectPtr exception = nullptr;
    EXPECT_STREQ(call.InvokeReturningString(&exception).c_str(), "1 Mesh 4 True True 1.50,2.00,-3.00 0.00 | 0");
    EXPECT_EQ(exception, nullptr);
    // The element class comes from the module's cache: without it nothing is returned.
    NavMeshScriptClasses* classes = GetNavMeshScriptClasses();
    ASSERT_NE(classes, nullptr);
    // The cache is shared by the whole process, so the class is kept aside and put back after the
    // call; otherwise later collections in the same run would come back empty too.
    const ManagedClassPtr cached = classes->navMeshBuildSource;
    classes->navMeshBuildSource = nullptr;
    ManagedMethodCall uncached;
    uncached.ConstructForMethodByName(s_NavigationProbe, "CollectUnder");
    uncached.AddObject(scripting::GetManagedWrapper(root->GetTransformPtr()));
    uncached.AddInt(mesh->GetInstanceID());
    uncached.AddInt(renderer->GetInstanceID());
    // With the same scene and arguments the count drops from 1 to 0, and no exception is raised.
    EXPECT_STREQ(uncached.InvokeReturningString(&exception).c_str(), "0 | 0");
    classes->navMeshBuildSource = cached;
    EXPECT_EQ(exception, nullptr);
    DestroyObjectImmediate(root);
    DestroyObjectImmediate(mesh);
}

TEST(NavMeshPathBindings, NewPathsAreInvalidAndDestroyedOnesRaise)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    EXPECT_EQ(CallNavigationProbe("PathBasics"), "PathInvalid 0 0 PathInvalid");
    // A destroyed path raises from the four calls the probe makes, rather than answering
    // PathInvalid as a new one does.
    EXPECT_EQ(CallNavigationProbe("DestroyedPath"),
        "System.NullReferenceException System.NullReferenceException System.NullReferenceException System.NullReferenceException");
}

TEST(NavMeshScriptClasses, TheNavigationStageCallsThePreUpdateHook)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    // The process's own manager, not a local one as in the asynchronous build test.
    NavMeshManager* manager = GetNavMeshManagerPtr();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(CallNavigationProbe("HookPreUpdate"), "hooked");
    manager->UpdateNavigation();
    manager->UpdateNavigation();
    EXPECT_EQ(CallNavigationProbe("PreUpdates"), "2");
    // A throwing hook is logged; the stage goes on, frame after frame.
    EXPECT_EQ(CallNavigationProbe("HookThrowingPreUpdate"), "hooked");
    {
        LogCapture log;
        manager->UpdateNavigation();
        manager->UpdateNavigation();
        // One entry for each of the two frames, so the first exception does not switch the hook
        // off.
        EXPECT_EQ(2, log.Count("pre-update hook"));
    }
    // Still the 2 from before: the counting hook did not run during the two throwing frames.
    EXPECT_EQ(CallNavigationProbe("PreUpdates"), "2");
}

TEST(NavMeshScriptClasses, AnAssemblyWithoutTheHookIsReportedAndAGameWithoutTheAssemblyHearsNothing)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    struct Case
    {
        const char* assembly;
        bool found;
        const char* report;
    };
    // Three outcomes: everything found and nothing reported; an assembly that is loaded but lacks
    // the class, with one report; an assembly that is not loaded, with no report although nothing
    // is found.
    const Case cases[] = {
        {kNavigationAssembly, true, nullptr},
        // Loaded, but with no NavMesh class in the namespace.
        {"NavigationProbe.dll", false, "Unable to find method Internal_CallOnNavMeshPreUpdate in [NavigationProbe.dll]QuarnEngine.AI.NavMesh"},
        {"NotShipped.dll", false, nullptr},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        // A zeroed local record, so a pointer that is still null after the lookup was not found,
        // and the shared cache is left alone.
        NavMeshScriptClasses classes{};
        LookUpNavMeshScriptClasses(classes, c.assembly);
        EXPECT_EQ(c.found, classes.callOnNavMeshPreUpdate != nullptr) << c.assembly;
        EXPECT_EQ(c.found, classes.navMeshBuildSource != nullptr) << c.assembly;
        EXPECT_EQ(c.found, classes.navMeshTriangulation != nullptr) << c.assembly;
        // Counts the general wording first and the exact text after it. Together they show that a
        // single report was made and that it is the expected one, not a further one for the other
        // missing classes.
        EXPECT_EQ(c.report != nullptr ? 1 : 0, log.Count("Unable to find")) << c.assembly;
        if (c.report != nullptr)
            EXPECT_EQ(1, log.Count(c.report)) << c.assembly;
    }
}

namespace
{
// A 16 × 16 floor on the process's manager while it lives.
struct ScriptFloor
{
    NavMeshData* data =
        static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The handle AddNavMeshData returns, needed again to remove the data. Tests assert that it is
    // not 0 before relying on the floor.
    int32_t surface = 0;
    ScriptFloor()
    {
        // The settings must agree with the tile: 16 cells of size 1 make a 16 unit tile, the same
        // as desc.size below.
        data->m_NavMeshBuildSettings.cellSize = 1;
        data->m_NavMeshBuildSettings.tileSize = 16;
        GridTileDesc desc;
        desc.nx = desc.nz = 4;
        desc.size = 16;
        const std::vector<uint8_t> bytes = BuildGridTile(desc);
        NavMeshTileData tile;
        tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
        data->m_NavMeshTiles.push_back(tile);
        // Added last, once settings and tile are in the data. A current manager must exist when a
        // ScriptFloor is made and when it goes.
        surface = GetNavMeshManagerPtr()->AddNavMeshData(data);
    }
    ~ScriptFloor()
    {
        // Removed from the manager before the data is destroyed, so the manager is not left
        // holding a dead object.
        GetNavMeshManagerPtr()->RemoveNavMeshData(surface);
        DestroyObjectImmediate(data);
    }
};

// Hands the new object back through the reference; the caller destroys it. Activation comes last,
// when the position is set and the agent is attached.
NavMeshAgent* MakeScriptAgent(GameObject*& object, const Vector3f& at)
{
    object = CreateGameObjectWithHideFlags("Walker", false, 0, "Transform", nullptr);
    object->GetTransformPtr()->SetPosition(at);
    NavMeshAgent* agent = static_cast<NavMeshAgent*>(AddComponentWithoutChecks(*object, &NavMeshAgent::s_TypeRecord));
    object->Activate();
    return agent;
}
} // namespace

TEST(NavMeshAgentBindings, TheAgentsCallsUnderMono)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    GameObject* object = nullptr;
    NavMeshAgent* agent = MakeScriptAgent(object, Vector3f(2, 0, 2));
    // No floor exists yet, so the first half of the test sees an agent that is active but not
    // placed.
    ASSERT_FALSE(agent->IsPlaced());
    {
        CapturedLog log;
        // Speed and priority are clamped; an avoidance type past the presets reads back as set.
        EXPECT_EQ(CallNavigationProbe("AgentMasksAndFlags", {agent}), "5 9 True True False 0.00 99 7");
        EXPECT_EQ(CallNavigationProbe("UnplacedAgent", {agent}), "False False PathInvalid False True True True");
        EXPECT_TRUE(log.Contains("\"SetDestination\" can only be called on an active agent that has been placed on a NavMesh.")) << log.Text();
        EXPECT_EQ(CallNavigationProbe("AgentNullArguments", {agent}),
            "System.NullReferenceException System.NullReferenceException System.NullReferenceException System.NullReferenceException");
    }
    // The probe left the speed clamped at 0.00, so a usable one is set before the placed half of
    // the test.
    agent->SetSpeed(3.5f);
    ScriptFloor floor;
    ASSERT_NE(0, floor.surface);
    // Nothing touched the agent since the floor was added: adding the data is what places an agent
    // already standing there.
    ASSERT_TRUE(agent->IsPlaced());
    {
        CapturedLog log;
        EXPECT_EQ(CallNavigationProbe("PlacedAgent", {agent}), "True True PathComplete True 2.00 True True False 2.50 True PathComplete");
        EXPECT_FALSE(log.Contains("can only be called")) << log.Text();
    }
    // Destroyed by hand while the floor still lives; the floor's destructor runs after this, at
    // the end of the test.
    DestroyObjectImmediate(object);
}

TEST(NavMeshComponentBindings, TheLinksAndObstaclesCallsUnderMono)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    GameObject* object = CreateGameObjectWithHideFlags("Ladder", false, 0, "Transform", nullptr);
    OffMeshLink* link = static_cast<OffMeshLink*>(AddComponentWithoutChecks(*object, &OffMeshLink::s_TypeRecord));
    NavMeshObstacle* obstacle = static_cast<NavMeshObstacle*>(AddComponentWithoutChecks(*object, &NavMeshObstacle::s_TypeRecord));
    GameObject* start = CreateGameObjectWithHideFlags("Start", false, 0, "Transform", nullptr);
    GameObject* end = CreateGameObjectWithHideFlags("End", false, 0, "Transform", nullptr);
    EXPECT_EQ(CallNavigationProbe("LinkEnds", {link, start->GetTransformPtr(), end->GetTransformPtr()}),
        "True True True -5.00 3 False False False System.NullReferenceException True");
    // Read through the native getters, to show that what the script set reached the component and
    // was not merely echoed back to the script.
    EXPECT_EQ(-5.0f, link->GetCostOverride());
    EXPECT_FALSE(link->GetNeedsRebuild()) << "a new end without autoUpdatePositions asks for no rebuild";
    EXPECT_EQ(end->GetTransformPtr(), link->GetEndTransform());
    EXPECT_EQ(CallNavigationProbe("ObstacleSizes", {obstacle}),
        "3.00 3.00 1.00 4.00 Capsule 3.00 4.00 True 0.25 2.00 False System.NullReferenceException");
    DestroyObjectImmediate(end);
    DestroyObjectImmediate(start);
    DestroyObjectImmediate(object);
}

TEST(NavMeshBindings, TheWorldsCallsUnderMono)
{
    ASSERT_TRUE(EnsureNavigationScriptRuntime());
    // Expects zeros, so no earlier test may leave data on the process's manager; ScriptFloor's
    // destructor takes care of that for its users.
    EXPECT_EQ(CallNavigationProbe("EmptyTriangulation"), "0 0 0");
    {
        ScriptFloor floor;
        ASSERT_NE(0, floor.surface);
        CapturedLog log;
        EXPECT_EQ(CallNavigationProbe("FloorWorld"),
            "True 0.00 False True:PathComplete True:PathComplete True:PathComplete True:2 -1 -1 True True False False True 0 3.00 1.00 0.00");
    }
    GameObject* object = CreateGameObjectWithHideFlags("Root", false, 0, "Transform", nullptr);
    EXPECT_EQ(CallNavigationProbe("BuildLookups", {object, object->GetTransformPtr()}), "True True True True");
    DestroyObjectImmediate(object);
}
