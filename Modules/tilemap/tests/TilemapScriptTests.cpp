// Tile scripts and tilemap script calls on the module's own assembly: C# tiles answer
// the tilemap through their overrides and one shared ITilemap, and scripts reach the
// tilemap and its renderer.
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Modules/tilemap/TilemapScripting.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/ManagedReference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Runs C# tiles from a probe assembly against native tilemaps, in both directions: the tilemap
// asks tiles through the managed callbacks, and probe methods call back into the tilemap and its
// renderer. The script runtime is set up by the first test that needs it and then shared, as are
// the probe class and the single ITilemap view, which shows the tilemap of the latest call. Tests
// make tiles by kind, act on a tilemap and compare native state or the text a probe method
// returns. Class pointers belong to the loaded domain, so a reload must look the probe class up
// again.
ManagedClassPtr s_Probe = nullptr;
// Names of the internal calls the tilemap module registers, filled once during the runtime setup
// and counted by a later test.
std::vector<std::string> s_Names;

bool EnsureTilemapScriptRuntime()
{
    // 0 is not tried, 1 is ready, 2 is failed.
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked as failed before the work starts, so that every early return below leaves it so and
    // later tests fail at once without a second attempt.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    // The observer is attached only around the module's own registration, which keeps the calls
    // registered just before out of the list.
    scripting::SetInternalCallRegistrationObserver([](const char* name, const void*) { s_Names.push_back(name); });
    RegisterTilemapInternalCalls();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    // The assemblies are named without a folder, so the current directory has to be the test data
    // folder before they load.
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.TilemapModule.dll"}, "TilemapProbe.dll", false);
    if (manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the tilemap test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("TilemapProbe.dll", "QuarnTests", "TilemapProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

// Runs a probe method and returns its object. The text, when given, is passed before the objects,
// so the C# method must take its string first. Null comes back both for a null result and for a
// raised exception.
ManagedObjectPtr Call(const char* method, std::initializer_list<ManagedObjectPtr> objects, const char* text = nullptr)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    if (text != nullptr)
        call.AddString(text);
    for (ManagedObjectPtr object : objects)
        call.AddObject(object);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = call.InvokeReturningObject(&exception);
    return exception != nullptr ? nullptr : result;
}

// Runs a probe method that answers in text. A raised exception gives the word "exception", which
// then shows up in the failed comparison; exceptions the probe catches itself arrive as its own
// text.
std::string Text(const char* method, std::initializer_list<ManagedObjectPtr> objects)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    for (ManagedObjectPtr object : objects)
        call.AddObject(object);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // Both branches are copied into the returned string before the local result is destroyed.
    return exception != nullptr ? "exception" : result.c_str();
}

struct TilemapScriptTest : ::testing::Test
{
    // Root objects made by the test. A test that destroys one itself must also remove it from
    // here.
    std::vector<GameObject*> objects;
    // Tiles and other assets to destroy after the tilemaps that refer to them.
    std::vector<Object*> assets;

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body; TearDown still runs, with both
        // lists empty.
        ASSERT_TRUE(EnsureTilemapScriptRuntime());
        // Comes before any cell is set, so that the edits of the test are answered by the C#
        // tiles.
        InstallManagedTileCallbacks();
    }
    void TearDown() override
    {
        for (GameObject* object : objects)
            DestroyGameObjectHierarchy(*object);
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
        // The callbacks are global and would otherwise go on answering for tilemaps of other
        // tests.
        SetTileCallbacks(TileCallbacks{});
    }
    // Grid, tilemap and renderer share one object, which is the last in the list until the next
    // call, so a test can reach the renderer through it.
    Tilemap& MakeTilemap(const char* name)
    {
        objects.push_back(CreateGameObjectWithComponents(name, "Transform", "Grid", "Tilemap", "TilemapRenderer", nullptr));
        return *objects.back()->QueryComponent<Tilemap>();
    }
    // A tile of the probe's kinds; its native id.
    int32_t Tile(const char* kind)
    {
        // Each call makes a new tile, so two calls with the same kind give two ids.
        ManagedObjectPtr tile = Call("MakeTile", {}, kind);
        const int32_t id = scripting::GetInstanceIDOfManagedObject(tile);
        // Only an id with a live native object is registered for destruction.
        if (Object* object = InstanceIDToObject(id))
            assets.push_back(object);
        return id;
    }
    ManagedObjectPtr Wrapper(int32_t id) { return scripting::GetManagedWrapper(InstanceIDToObject(id)); }
};
} // namespace

TEST_F(TilemapScriptTest, TilesAnswerThroughTheirOwnOverrides)
{
    Tilemap& tilemap = MakeTilemap("Ground");
    Sprite* sprite = NewTestObject<Sprite>();
    assets.push_back(sprite);
    const int32_t probe = Tile("probe");
    ASSERT_NE(0, probe);
    // The sprite has to be in place before the cell is set, because the edit is what asks the tile
    // for its data.
    ASSERT_EQ("set", Text("SetShown", {Wrapper(probe), scripting::GetManagedWrapper(sprite)}));
    tilemap.SetTileAsset(Vector3Int(1, 2, 0), probe);
    // The tilemap now holds what the tile's override answered: its sprite, red, the colour lock
    // and collider type 2.
    EXPECT_EQ(sprite->GetInstanceID(), tilemap.GetSprite(Vector3Int(1, 2, 0)));
    EXPECT_EQ(ColorRGBA(1, 0, 0, 1), tilemap.GetColor(Vector3Int(1, 2, 0)));
    EXPECT_EQ(uint32_t(TileFlags::LockColor), tilemap.GetTileFlags(Vector3Int(1, 2, 0)));
    EXPECT_EQ(2, tilemap.GetColliderType(Vector3Int(1, 2, 0)));

    // A tile that only refreshes is never asked for data; a throwing one logs.
    TileData data;
    // A marker value: when the call answers false, 77 must still be there, so the record was not
    // written.
    data.sprite = 77;
    EXPECT_FALSE(GetTileDataCallback(Vector3Int(0, 0, 0), Tile("refresh"), tilemap, data));
    EXPECT_EQ(77, data.sprite);
    EXPECT_TRUE(RefreshTileCallback(Vector3Int(0, 0, 0), Tile("refresh"), tilemap));
    {
        LogCapture log;
        EXPECT_FALSE(GetTileDataCallback(Vector3Int(0, 0, 0), Tile("throwing"), tilemap, data));
        EXPECT_EQ(1, log.Count("Error running GetTileData for new Tile"));
        EXPECT_EQ(77, data.sprite);
    }
    // Animation: a false answer leaves the record; a true one with no frames empties it.
    TileAnimationData animation;
    // Two frames to start with, so an untouched record and an emptied one can be told apart.
    animation.m_AnimatedSprites = {5, 6};
    EXPECT_FALSE(GetTileAnimationDataCallback(Vector3Int(0, 0, 0), Tile("animated"), tilemap, animation));
    EXPECT_EQ(2u, animation.m_AnimatedSprites.size());
    EXPECT_TRUE(GetTileAnimationDataCallback(Vector3Int(0, 0, 0), Tile("answering"), tilemap, animation));
    EXPECT_TRUE(animation.m_AnimatedSprites.empty());
    EXPECT_FLOAT_EQ(2.0f, animation.m_AnimationSpeed);
    EXPECT_FLOAT_EQ(3.0f, animation.m_AnimationTimeOffset);

    // Assets that are gone or are no scripts fail silently.
    LogCapture log;
    Object* plain = NewTestObject<TestAsset>();
    const int32_t plainID = plain->GetInstanceID();
    assets.push_back(plain);
    Object* gone = NewTestObject<TestAsset>();
    const int32_t goneID = gone->GetInstanceID();
    DestroyObjectImmediate(gone);
    // No asset, a native asset without a script, and an id whose object is destroyed. All three
    // callbacks must return false and log nothing.
    for (const int32_t asset : {0, plainID, goneID})
    {
        EXPECT_FALSE(RefreshTileCallback(Vector3Int(0, 0, 0), asset, tilemap)) << asset;
        EXPECT_FALSE(GetTileDataCallback(Vector3Int(0, 0, 0), asset, tilemap, data)) << asset;
        EXPECT_FALSE(StartUpCallback(Vector3Int(0, 0, 0), asset, tilemap, 0)) << asset;
    }
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(TilemapScriptTest, TwoTilemapsShareOneViewThatFollowsTheLatestCall)
{
    Tilemap& first = MakeTilemap("First");
    Tilemap& second = MakeTilemap("Second");
    const int32_t tile = Tile("refresh");
    first.SetTileAsset(Vector3Int(0, 0, 0), tile);
    second.SetTileAsset(Vector3Int(0, 0, 0), tile);
    // Each edit points the view at its own tilemap before the tile is asked, so after both edits
    // it names the second.
    EXPECT_EQ("0 Second", Text("Views", {}));
    // The same managed object is returned for both tilemaps; only what it shows changes.
    EXPECT_EQ(GetSharedITilemap(first), GetSharedITilemap(second));
}

TEST_F(TilemapScriptTest, ScriptCallsReachTheTilemapAndItsRenderer)
{
    // The list was filled at setup, so the count does not depend on which tests ran before. Adding
    // or removing an internal call of the module changes this number.
    EXPECT_EQ(54u, s_Names.size());
    Tilemap& tilemap = MakeTilemap("Map");
    const int32_t tile = Tile("refresh");
    ManagedObjectPtr managed = scripting::GetManagedWrapper(&tilemap);
    EXPECT_EQ("4 tile null null null", Text("Block", {managed, Wrapper(tile)}));
    EXPECT_EQ("1 1 set", Text("UsedTiles", {managed}));
    EXPECT_EQ("-5", Text("MaxChunkCount", {scripting::GetManagedWrapper(objects.back()->QueryComponent<TilemapRenderer>())}));
    // Scripts see a signed value and the renderer stores an unsigned one: -5 becomes 4294967291
    // and reads back as -5, with no clamp on the way.
    EXPECT_EQ(uint32_t(-5), objects.back()->QueryComponent<TilemapRenderer>()->GetMaxChunkCount());
    EXPECT_EQ("none", Text("CallsOn", {managed, Wrapper(tile)}));
    // Destroyed: every call raises before it changes anything.
    DestroyGameObjectHierarchy(*objects.back());
    // Already destroyed, so TearDown must not destroy it again.
    objects.pop_back();
    // The managed wrapper outlives the native tilemap, and a call through it raises instead of
    // reaching freed memory.
    EXPECT_EQ("NullReferenceException", Text("CallsOn", {managed, Wrapper(tile)}));
}

// The tile arrays a list or block call hands the tilemap are converted under
// "DynamicArray": a call that changes no cell allocates that label for them alone.
TEST_F(TilemapScriptTest, TileArraysOfScriptCallsAreConvertedUnderTheirLabel)
{
    Tilemap& tilemap = MakeTilemap("Arrays");
    const int32_t tile = Tile("refresh");
    ManagedObjectPtr managed = scripting::GetManagedWrapper(&tilemap);
    // The first call changes the cells, so the same call repeated below finds both tiles already
    // in place.
    ASSERT_EQ("set", Text("SetTwoCells", {managed, Wrapper(tile)}));
    ASSERT_EQ(tile, tilemap.GetTileAsset(Vector3Int(1, 0, 0)));
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting covers this thread alone, so allocations made by others cannot disturb the exact
    // number below.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const std::string answer = Text("SetTwoCells", {managed, Wrapper(tile)});
    memory.SetLabelCounting(false);
    EXPECT_EQ("set", answer);
    EXPECT_EQ(2u, memory.GetLabelAllocationCount(kMemDynamicArray));
}

// The tilemap class puts the view's release on the list run before the domain goes:
// the next call makes a new view.
TEST_F(TilemapScriptTest, TheListRunBeforeADomainUnloadForgetsTheSharedView)
{
    Tilemap& tilemap = MakeTilemap("Forgetting");
    ManagedReference before;
    // The strong reference keeps the old view alive, so the new one cannot be given the same
    // address and the comparison below means something.
    before.AcquireStrong(GetSharedITilemap(tilemap));
    ASSERT_NE(nullptr, before.GetTarget());
    EXPECT_EQ(before.GetTarget(), GetSharedITilemap(tilemap));
    // Runs the callback list by itself; the domain stays loaded, which is why the old view can
    // still be compared.
    GetGlobalCallbacks().beforeDomainUnload.Invoke();
    ManagedObjectPtr after = GetSharedITilemap(tilemap);
    EXPECT_NE(nullptr, after);
    EXPECT_NE(before.GetTarget(), after);
    // Gives up the strong handle, which would otherwise keep the old view from being collected.
    before.Release();
}

TEST_F(TilemapScriptTest, ADomainReloadBuildsTheTableAgainAndTheSharedViewIsMadeAnew)
{
    Tilemap& tilemap = MakeTilemap("Reloaded");
    // Only checked for existence: the pointer belongs to the old domain and must not be used after
    // the reload.
    ManagedObjectPtr before = GetSharedITilemap(tilemap);
    ASSERT_NE(nullptr, before);
    const uint32_t builds = GetTilemapModuleManagedClassesBuildCount();
    LogCapture log;
    // The call returns the previous folder. It is restored before the result is asserted, so a
    // failed reload does not leave later tests in the wrong one.
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    const int reloaded = GetMonoManagerPtr()->ReloadAssembly();
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    ASSERT_EQ(0, reloaded);
    // The old class pointer went with its domain; later tests use this variable too, so it is
    // renewed here.
    s_Probe = scripting::FindClass("TilemapProbe.dll", "QuarnTests", "TilemapProbe");
    ASSERT_NE(nullptr, s_Probe);
    // Built again after the load, every entry found; the next call makes a new view.
    EXPECT_EQ(builds + 1, GetTilemapModuleManagedClassesBuildCount());
    const TilemapModuleManagedClasses& table = GetTilemapModuleManagedClasses();
    EXPECT_EQ(scripting::FindClass("QuarnEngine.TilemapModule.dll", "QuarnEngine.Tilemaps", "TileBase"), table.tileBase);
    EXPECT_NE(nullptr, table.refreshTile);
    EXPECT_NE(nullptr, table.createInstance);
    EXPECT_EQ(0, log.Count("Unable to find"));
    EXPECT_NE(nullptr, GetSharedITilemap(tilemap));
    // The tile is made after the reload, and the callbacks installed in SetUp reach it in the new
    // domain.
    EXPECT_TRUE(RefreshTileCallback(Vector3Int(0, 0, 0), Tile("refresh"), tilemap));
}

// The table's invokers run the tile's own override of the TileBase method (a managed
// call runs the method it is given, so TileBase's body would answer for every tile).
// An exception goes to the caller's slot unlogged, or is logged without one.
TEST_F(TilemapScriptTest, TheInvokersRunTheTilesOwnOverrides)
{
    Tilemap& tilemap = MakeTilemap("Invoked");
    Sprite* sprite = NewTestObject<Sprite>();
    assets.push_back(sprite);
    const int32_t probe = Tile("probe");
    ASSERT_EQ("set", Text("SetShown", {Wrapper(probe), scripting::GetManagedWrapper(sprite)}));
    const Vector3Int cell(3, 4, 0);
    ManagedObjectPtr view = GetSharedITilemap(tilemap);

    // Zeroed, so the sprite, red channel and collider type checked below must come from the
    // override.
    ManagedTileData data = {};
    ManagedObjectPtr exception = nullptr;
    InvokeGetTileData(Wrapper(probe), &cell, view, &data, &exception);
    EXPECT_EQ(nullptr, exception);
    EXPECT_EQ(sprite->GetInstanceID(), scripting::GetInstanceIDOfManagedObject(data.sprite));
    EXPECT_EQ(1.0f, data.color[0]);
    EXPECT_EQ(2, data.colliderType);

    // Starts at speed 1 and offset 0, so the 2 and 3 below can only be the tile's answers.
    ManagedTileAnimationData animation = {nullptr, 1.0f, 0.0f};
    EXPECT_TRUE(InvokeGetTileAnimationData(Wrapper(Tile("answering")), &cell, view, &animation, nullptr));
    EXPECT_FLOAT_EQ(2.0f, animation.speed);
    EXPECT_FLOAT_EQ(3.0f, animation.startTime);
    // A tile that keeps TileBase's runs TileBase's.
    EXPECT_FALSE(InvokeStartUp(Wrapper(probe), &cell, view, nullptr, nullptr));
    // The refresh-only tile's override notes the tilemap its view shows.
    InvokeRefreshTile(Wrapper(Tile("refresh")), &cell, view, nullptr);
    const std::string views = Text("Views", {});
    // Only the part from the first space on is compared, the view's tilemap name; the number
    // before it is left out.
    EXPECT_EQ(" Invoked", views.substr(views.find(' ')));

    const int32_t throwing = Tile("throwing");
    {
        LogCapture log;
        // With a slot for the exception the caller has to deal with it, and nothing is logged.
        InvokeGetTileData(Wrapper(throwing), &cell, view, &data, &exception);
        EXPECT_NE(nullptr, exception);
        EXPECT_TRUE(log.Messages().empty());
    }
    LogCapture log;
    // Without a slot the exception would be lost, so it is logged, exactly once.
    InvokeGetTileData(Wrapper(throwing), &cell, view, &data, nullptr);
    EXPECT_EQ(1u, log.Messages().size());
}

// The class table is the script manager's memory; an unload frees it and the next use
// builds it again.
TEST_F(TilemapScriptTest, TheClassTableIsAllocatedUnderTheScriptManagerLabel)
{
    // Makes sure a table exists, so that the unload below has one to free and the build count is
    // taken after it.
    GetTilemapModuleManagedClasses();
    const uint32_t builds = GetTilemapModuleManagedClassesBuildCount();
    // Runs only the unload callbacks; the domain and its classes stay, so the table can be built
    // again right away.
    scripting::RunDomainUnloadCallbacks(GetCommonScriptingClasses());
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const TilemapModuleManagedClasses& table = GetTilemapModuleManagedClasses();
    memory.SetLabelCounting(false);
    EXPECT_EQ(builds + 1, GetTilemapModuleManagedClassesBuildCount());
    EXPECT_NE(nullptr, table.tileBase);
    // The whole table is one allocation; its lookups add none under this label.
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemScriptManager));
    // Pairs with the unload callbacks run above, so that later tests find the load side done
    // again.
    scripting::RunDomainLoadCallbacks(GetCommonScriptingClasses());
}
