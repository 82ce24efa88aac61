// Exposed references kept sorted by their property name id; playable assets asked for
// their duration and to build their playables through the core's PlayableAsset.
#include "Modules/director/ExposedReferenceTable.h"
#include "Modules/director/Playable.h"
#include "Modules/director/PlayableAssets.h"
#include "Modules/director/tests/DirectorScriptRuntime.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<int32_t> Ids(const ExposedReferenceTable& table)
{
    std::vector<int32_t> ids;
    for (const ExposedReferenceEntry& entry : table.GetEntries())
        ids.push_back(entry.id);
    return ids;
}
} // namespace

// Entries stay in id order whatever order they came in; setting an id again replaces
// its object; a null object is a kept entry; clearing removes it, an absent id is left.
TEST(ExposedReferenceTableTest, EntriesStaySortedAndANullObjectIsKept)
{
    GameObject* a = MakeGameObject("A");
    GameObject* b = MakeGameObject("B");
    ExposedReferenceTable table;
    table.SetReferenceValue(5, a);
    table.SetReferenceValue(2, b);
    table.SetReferenceValue(9, nullptr);
    EXPECT_EQ((std::vector<int32_t>{2, 5, 9}), Ids(table));
    table.SetReferenceValue(5, b);
    EXPECT_EQ((std::vector<int32_t>{2, 5, 9}), Ids(table)) << "no second entry for 5";
    struct Case
    {
        int32_t id;
        bool found;
        Object* object;
    };
    const Case cases[] = {{5, true, b}, {2, true, b}, {9, true, nullptr}, {7, false, nullptr}, {-1, false, nullptr}, {10, false, nullptr}};
    for (const Case& c : cases)
    {
        bool found = !c.found;
        EXPECT_EQ(c.object, table.GetReferenceValue(c.id, found)) << c.id;
        EXPECT_EQ(c.found, found) << c.id;
    }
    table.ClearReferenceValue(7);
    table.ClearReferenceValue(2);
    EXPECT_EQ((std::vector<int32_t>{5, 9}), Ids(table));
    bool found = true;
    table.GetReferenceValue(2, found);
    EXPECT_FALSE(found);
    DestroyObjectImmediate(b);
    EXPECT_EQ(nullptr, table.GetReferenceValue(5, found)) << "a destroyed object reads as none";
    EXPECT_TRUE(found);
    table.GetEntries().push_back({1, 0});
    table.Sort();
    EXPECT_EQ((std::vector<int32_t>{1, 5, 9}), Ids(table));
    DeleteGameObjectSubtree(a);
}

namespace
{
// A script object of a probe class, with its managed instance.
MonoBehaviour* MakeScriptObject(const char* className, std::vector<Object*>& made)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Init(EngineString(), className, "QuarnTests", kDirectorProbeAssembly, false);
    script->Awake(kAwakeDefault);
    made.push_back(script);
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    behaviour->SetScript(script->GetInstanceID(), nullptr);
    behaviour->Awake(kAwakeDefault);
    made.push_back(behaviour);
    return behaviour;
}
} // namespace

// Script objects of PlayableAsset classes are assets, others are not; an asset builds
// its playable in the graph for its owner and tells its duration, infinite when its
// code raises; an asset that builds nothing valid gives the null handle.
TEST(PlayableAssetTest, AssetsBuildTheirPlayablesAndTellTheirDuration)
{
    ASSERT_TRUE(EnsureDirectorScriptRuntime());
    std::vector<Object*> made;
    MonoBehaviour* second = MakeScriptObject("OneSecondAsset", made);
    MonoBehaviour* raising = MakeScriptObject("RaisingAsset", made);
    MonoBehaviour* empty = MakeScriptObject("NullAsset", made);
    MonoBehaviour* plain = MakeScriptObject("OverridesNothing", made);
    GameObject* owner = MakeGameObject("Owner");
    ASSERT_NE(nullptr, second->GetInstance()) << "the probe class was not found";

    EXPECT_TRUE(IsPlayableAsset(second->GetInstanceID()));
    EXPECT_FALSE(IsPlayableAsset(plain->GetInstanceID())) << "a script of another class";
    EXPECT_FALSE(IsPlayableAsset(owner->GetInstanceID())) << "no script object";
    EXPECT_FALSE(IsPlayableAsset(0));

    double duration = -5.0;
    EXPECT_FALSE(GetPlayableAssetDuration(plain->GetInstanceID(), duration));
    EXPECT_EQ(-5.0, duration) << "untouched";
    EXPECT_TRUE(GetPlayableAssetDuration(second->GetInstanceID(), duration));
    EXPECT_EQ(1.0, duration);
    {
        CapturedLog log;
        EXPECT_TRUE(GetPlayableAssetDuration(raising->GetInstanceID(), duration));
    }
    EXPECT_TRUE(std::isinf(duration) && duration > 0);

    PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
    const PlayableGraphHandle handle = graph->GetHandle();
    const PlayableHandle root = CreatePlayableFromAsset(second->GetInstanceID(), handle, owner);
    ASSERT_TRUE(root.IsValid());
    EXPECT_EQ(graph, root.Resolve()->GetGraph());
    EXPECT_EQ(2, root.Resolve()->GetInputCount()) << "the asset's playable, built for its owner";
    EXPECT_FALSE(CreatePlayableFromAsset(empty->GetInstanceID(), handle, owner).IsValid());
    EXPECT_FALSE(CreatePlayableFromAsset(plain->GetInstanceID(), handle, owner).IsValid());
    EXPECT_FALSE(CreatePlayableFromAsset(second->GetInstanceID(), PlayableGraphHandle::Null, owner).IsValid());
    GetPlayableManager().QueueGraphDestroy(handle);
    GetPlayableManager().ProcessPendingCommands();
    DeleteGameObjectSubtree(owner);
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        DestroyObjectImmediate(*it);
}

// A core assembly without the asset class's static methods: each call reports the
// missing method and fails softly (no playable, the duration untouched), and the
// methods work again once they are back.
TEST(PlayableAssetTest, AMissingStaticMethodIsReportedOnEveryCall)
{
    ASSERT_TRUE(EnsureDirectorScriptRuntime());
    std::vector<Object*> made;
    MonoBehaviour* second = MakeScriptObject("OneSecondAsset", made);
    PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
    const PlayableGraphHandle handle = graph->GetHandle();
    CoreManagedClassTable& table = const_cast<CoreManagedClassTable&>(GetCoreScriptingClasses());
    const struct
    {
        int32_t row;
        const char* message;
    } kRows[] = {{105, "Could not find Create Playable method"}, {106, "Could not find GetPlayableAssetDuration method"}};
    for (const auto& entry : kRows)
    {
        void* kept = table.handles[entry.row];
        ASSERT_NE(nullptr, kept) << entry.message;
        table.handles[entry.row] = nullptr;
        double duration = -5.0;
        CapturedLog log;
        for (int call = 0; call < 2; ++call)
        {
            if (entry.row == 105)
                EXPECT_FALSE(CreatePlayableFromAsset(second->GetInstanceID(), handle, nullptr).IsValid());
            else
                EXPECT_FALSE(GetPlayableAssetDuration(second->GetInstanceID(), duration));
        }
        table.handles[entry.row] = kept;
        EXPECT_EQ(2u, log.Count(entry.message)) << log.Text();
        EXPECT_EQ(-5.0, duration) << "untouched";
        EXPECT_EQ(0, graph->GetPlayableCount()) << entry.message;
    }
    EXPECT_TRUE(CreatePlayableFromAsset(second->GetInstanceID(), handle, nullptr).IsValid());
    GetPlayableManager().QueueGraphDestroy(handle);
    GetPlayableManager().ProcessPendingCommands();
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        DestroyObjectImmediate(*it);
}
