// Loading stored objects: on demand and in bulk, the pending table, integration in
// awake order, the scene mode's reserved ranges, detaching, re-reading, and one
// loading thread beside the integrating main thread.
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/threads/Thread.h"

#include "Runtime/threads/ThreadScriptingContext.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>

namespace
{
using ObjectLoadingTest = StoredObjectTest;

// A local id that needs more than 32 bits, so no block of 32-bit instance ids can reach it by an
// offset computed from the local id.
constexpr int64_t kWide = int64_t(1) << 40;

// Keeps the order of the records, so comparing the result with a list also checks the order of
// reads or wakes.
std::vector<int32_t> ValuesOf(const std::vector<FixtureRecord>& records)
{
    std::vector<int32_t> values;
    for (const FixtureRecord& record : records)
        values.push_back(record.value);
    return values;
}

// A checked downcast: null and objects of another class both give null, so one test of the result
// covers existence and class.
FixtureAsset* AsAsset(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&FixtureAsset::s_TypeRecord) ? static_cast<FixtureAsset*>(object) : nullptr;
}

// A Transform whose wake notes how many duplicate-child repairs were logged by then.
SerializationLogCapture* s_TransformLog = nullptr;
// Gets one entry per FixtureTransform wake while s_TransformLog is set. The test empties it before
// loading.
std::vector<int> s_RepairsSeenAtAwake;

// Adds no serialized fields of its own, so bytes laid out like a Transform can be stored under
// this type's record.
class FixtureTransform : public Transform
{
public:
    static TypeRecord s_TypeRecord;
    FixtureTransform(MemoryLabel label, CreationMode mode) : Transform(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override
    {
        // Counted before Transform::Awake runs, so a repair made inside this very wake would not
        // be included.
        if (s_TransformLog != nullptr)
            s_RepairsSeenAtAwake.push_back(s_TransformLog->Count("CheckConsistency: Transform child is linked multiple times to parent"));
        Transform::Awake(mode);
    }
};
TypeRecord FixtureTransform::s_TypeRecord;

// The bytes of a Transform as stored, with its references given as stored pairs.
class TransformBytes : public Object
{
public:
    static TypeRecord s_TypeRecord;
    TransformBytes(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    FixtureReference m_GameObject;
    // The defaults are the identity rotation and unit scale, so a test has to fill in only the
    // references it is about.
    float m_Rotation[4] = {0, 0, 0, 1};
    float m_Position[3] = {0, 0, 0};
    float m_Scale[3] = {1, 1, 1};
    dynamic_array<FixtureReference> m_Children;
    FixtureReference m_Father;
};
TypeRecord TransformBytes::s_TypeRecord;

// The bytes written here are read back by Transform, not by this class. Order, widths and the
// alignment step must therefore match what Transform reads; a member moved or resized here would
// shift all that follows it.
template<class TransferFunction>
void TransformBytes::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_GameObject, "m_GameObject");
    // The repeated short names are not Transform's own. The test files that hold these bytes are
    // written without type trees, so the names do not go into them.
    for (float& value : m_Rotation)
        transfer.Transfer(value, "r");
    for (float& value : m_Position)
        transfer.Transfer(value, "p");
    for (float& value : m_Scale)
        transfer.Transfer(value, "s");
    transfer.Transfer(m_Children, "m_Children");
    transfer.Align();
    transfer.Transfer(m_Father, "m_Father");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(TransformBytes)

// The bytes of a GameObject as stored, with its component references as stored pairs.
class GameObjectBytes : public Object
{
public:
    static TypeRecord s_TypeRecord;
    GameObjectBytes(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    dynamic_array<FixtureReference> m_Component;
    uint32_t m_Layer = 0;
    EngineString m_Name;
    uint16_t m_Tag = 0;
    uint8_t m_IsActive = 1;
};
TypeRecord GameObjectBytes::s_TypeRecord;

// Bound to GameObject in the same way as TransformBytes is to Transform: the tag must stay two
// bytes and the active flag one, and both must follow the name.
template<class TransferFunction>
void GameObjectBytes::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Component, "m_Component");
    transfer.Align();
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Transfer(m_IsActive, "m_IsActive");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(GameObjectBytes)

void RegisterLoadingTestClasses()
{
    // Each info is static to outlive the call. Each class has an id of its own, 40401 to 40403,
    // because types can also be looked up by class id.
    static TypeRegistrationInfo gameObjectBytes;
    gameObjectBytes = MakeTypeRegistrationInfo(&GameObjectBytes::s_TypeRecord, &Object::s_TypeRecord, "GameObjectBytes", "", 40403,
        int32_t(sizeof(GameObjectBytes)), false, false);
    gameObjectBytes.factory = ProduceObjectOfClass<GameObjectBytes>;
    TypeRegistry::RegisterType(gameObjectBytes);

    static TypeRegistrationInfo transform;
    // The base record has to follow the C++ base class: Transform here, Object for the two classes
    // that only hold bytes.
    transform = MakeTypeRegistrationInfo(&FixtureTransform::s_TypeRecord, &Transform::s_TypeRecord, "FixtureTransform", "", 40401,
        int32_t(sizeof(FixtureTransform)), false, false);
    transform.factory = ProduceObjectOfClass<FixtureTransform>;
    TypeRegistry::RegisterType(transform);
    static TypeRegistrationInfo bytes;
    bytes = MakeTypeRegistrationInfo(&TransformBytes::s_TypeRecord, &Object::s_TypeRecord, "TransformBytes", "", 40402,
        int32_t(sizeof(TransformBytes)), false, false);
    bytes.factory = ProduceObjectOfClass<TransformBytes>;
    TypeRegistry::RegisterType(bytes);
}
SerializationTestTypeRegistrar s_LoadingRegistrar(RegisterLoadingTestClasses);
}

// Loading a.assets brings in its own object alone. The reference in it is just an instance id
// until InstanceIDToObject is called, which then reads and wakes the object from b.assets.
TEST_F(ObjectLoadingTest, ACrossFileReferenceLoadsOnFirstDereference)
{
    const EngineString a = WriteSet("pair", "a.assets");
    // False goes with a load that worked, as the wake and the object checked next show.
    EXPECT_FALSE(m_Manager->LoadAllObjectsOfStream(a));
    EXPECT_EQ((std::vector<int32_t>{10}), ValuesOf(TakeFixtureAwakes()));
    FixtureAsset* first = AsAsset(FindInstanceIDInTable(IDOf(a, 1)));
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(1u, first->m_Links.size());
    // The stored pair has already been turned into an instance id at this point, although the
    // object it names has not been read.
    const int32_t target = first->m_Links[0].instanceID;
    EXPECT_EQ(IDOf("b.assets", 1), target) << "the external as the file names it";
    // A lookup in the table does not load anything, unlike InstanceIDToObject, so it can show that
    // the target is still absent.
    EXPECT_EQ(nullptr, FindInstanceIDInTable(target));

    FixtureAsset* second = AsAsset(InstanceIDToObject(target));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(20, second->m_Value);
    EXPECT_TRUE(second->IsPersistent());
    const std::vector<FixtureRecord> awakes = TakeFixtureAwakes();
    ASSERT_EQ(1u, awakes.size());
    EXPECT_EQ(target, awakes[0].instanceID);
    EXPECT_EQ(3, awakes[0].mode);
    // The second dereference finds the object already in memory; the empty list after it shows
    // that nothing woke again.
    EXPECT_EQ(second, InstanceIDToObject(target));
    EXPECT_TRUE(TakeFixtureAwakes().empty());
}

// A loaded object wakes without the thread's scripting context, which is back once
// it has woken.
TEST_F(ObjectLoadingTest, LoadedObjectsWakeWithoutTheThreadsScriptingContext)
{
    // Only the address matters: it is a context value that can be recognised again after the
    // loads.
    int marker = 0;
    SetThreadScriptingContext(&marker);
    const EngineString a = WriteSet("pair", "a.assets");
    EXPECT_FALSE(m_Manager->LoadAllObjectsOfStream(a));
    FixtureAsset* first = AsAsset(FindInstanceIDInTable(IDOf(a, 1)));
    ASSERT_NE(nullptr, first);
    EXPECT_NE(nullptr, AsAsset(InstanceIDToObject(first->m_Links[0].instanceID)));
    const std::vector<FixtureRecord> awakes = TakeFixtureAwakes();
    // Read before it is cleared, so the last check compares what the loads left behind. The wakes
    // were recorded with the context each of them saw.
    void* const after = GetThreadScriptingContext();
    SetThreadScriptingContext(nullptr);
    ASSERT_EQ(2u, awakes.size()) << "the stream's object, then the one loaded on demand";
    for (const FixtureRecord& awake : awakes)
        EXPECT_EQ(nullptr, awake.context) << awake.instanceID;
    EXPECT_EQ(&marker, after);
}

// Dereferencing the first object also loads the two it points at directly. The pointers are stored
// as local id 9, then 5, yet the reads run 1, 5, 9, so the order of the references does not decide
// the order of reading. Nothing is left pending afterwards.
TEST_F(ObjectLoadingTest, PreallocatedObjectsAreReadInLocalIdOrder)
{
    const EngineString chain = WriteSet("chain", "chain.assets");
    FixtureAsset* first = AsAsset(InstanceIDToObject(IDOf(chain, 1)));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ((std::vector<int32_t>{1, 5, 9}), ValuesOf(TakeFixtureReads()));
    EXPECT_EQ(0u, m_Manager->GetPendingCount());
    ASSERT_EQ(2u, first->m_DirectObjects.size());
    EXPECT_EQ(FindInstanceIDInTable(IDOf(chain, 9)), first->m_DirectObjects[0]);
    EXPECT_EQ(FindInstanceIDInTable(IDOf(chain, 5)), first->m_DirectObjects[1]);
    // The comparison above would also hold for two nulls; this rules that out for local id 5.
    EXPECT_NE(nullptr, first->m_DirectObjects[1]);
    // Woken together after loading, by ascending id.
    const std::vector<FixtureRecord> awakes = TakeFixtureAwakes();
    ASSERT_EQ(3u, awakes.size());
    for (size_t i = 1; i < awakes.size(); ++i)
        EXPECT_LT(awakes[i - 1].instanceID, awakes[i].instanceID);
}

// The output is the weight times the share of steps done, with two edges: steps beyond the total
// change nothing, and a total of 0 counts as complete at once.
TEST_F(ObjectLoadingTest, ProgressStepsTowardsTheWeight)
{
    struct Case
    {
        float total;
        float weight;
        int steps;
        float expected;
    };
    // Two of 4 steps at weight 0.9 give 0.5 * 0.9 = 0.45. With a total of 0, one step gives 1.0
    // rather than a division by zero, and the weight is not applied. Three steps of 2 stop at 1.0.
    const Case cases[] = {{4, 0.9f, 2, 0.45f}, {0, 0.9f, 1, 1.0f}, {2, 1.0f, 3, 1.0f}};
    for (const Case& c : cases)
    {
        // Starts at a value outside the expected range, so a Step that writes nothing is noticed.
        float output = -1;
        LoadProgress progress;
        progress.output = &output;
        progress.totalCount = c.total;
        progress.weight = c.weight;
        for (int i = 0; i < c.steps; ++i)
            progress.Step();
        EXPECT_FLOAT_EQ(c.expected, output) << c.total << " " << c.steps;
        // The done count is held at the total too: at most 2 after the third step of 2, and no
        // more than 0 when the total is 0.
        EXPECT_LE(progress.doneCount, c.total);
    }
}

// Loading a list and integrating it are separate stages. After the first, the objects have been
// read but are known only to the pending table; they enter the instance table when integrated, in
// bulk or one by one on a dereference.
TEST_F(ObjectLoadingTest, ObjectListsSkipLoadedIdsButAdvanceForEach)
{
    const EngineString file = WriteFile("list.assets", {}, {{1, 1, {}, {}}, {2, 2, {}, {}}, {3, 3, {}, {}}});
    ASSERT_NE(nullptr, InstanceIDToObject(IDOf(file, 2)));
    TakeFixtureReads();
    // Two ids to load, given in descending local id order, one already in memory, and one that
    // names no stored object. All four count towards the progress, so it reaches 4 of 4, but only
    // two objects are read.
    const int32_t ids[] = {IDOf(file, 3), IDOf(file, 2), IDOf(file, 1), -40};
    float output = 0;
    LoadProgress progress;
    progress.output = &output;
    progress.totalCount = 4;
    std::vector<int32_t> seen;
    // The callback is a plain function pointer, so the lambda cannot capture; the vector travels
    // through the user pointer. It runs for objects that were read, which is why the skipped ids
    // leave no entry.
    progress.callbacks.push_back(
        {[](Object* object, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(AsAsset(object)->m_Value); }, &seen});
    m_Manager->LoadObjectList(ids, 4, progress, true);
    EXPECT_FLOAT_EQ(1.0f, output);
    EXPECT_EQ((std::vector<int32_t>{1, 3}), seen) << "sorted by file, the loaded id left out";
    EXPECT_EQ((std::vector<int32_t>{1, 3}), ValuesOf(TakeFixtureReads()));
    EXPECT_EQ(2u, m_Manager->GetPendingCount());
    EXPECT_NE(nullptr, m_Manager->FindPendingObject(IDOf(file, 3)));
    // The object exists and can be found as pending, but a table lookup does not see it yet.
    EXPECT_EQ(nullptr, FindInstanceIDInTable(IDOf(file, 3)));

    // A dereference of an object that was read but not integrated integrates exactly it.
    Object* third = InstanceIDToObject(IDOf(file, 3));
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(1u, m_Manager->GetPendingCount());
    // The data came from the pending object, so there was no second read.
    EXPECT_TRUE(TakeFixtureReads().empty());
    m_Manager->IntegrateAllPending();
    EXPECT_EQ(0u, m_Manager->GetPendingCount());
    const int32_t firstID = IDOf(file, 1);
    // IntegratePendingObject is entered with the pending lock held. No unlock follows here or in
    // the threaded test, so the call itself has to give the lock back, also when it returns null.
    m_Manager->LockPending();
    EXPECT_EQ(nullptr, m_Manager->IntegratePendingObject(firstID)) << "integrated already";
}

// In scene mode the objects get instance ids from one reserved block, and the link between those
// ids and the file is dropped after the load. The objects then count as not persistent.
TEST_F(ObjectLoadingTest, SceneModeUsesAReservedRangeForgottenAfterwards)
{
    const EngineString scene = WriteSet("scene", "scene.assets");
    // Mapped before the highest id is read below, because a mapping made later could take the ids
    // this test predicts for the scene.
    const int32_t shared = IDOf("shared.assets", 1);
    // The expected start of the block. A local id n becomes first + 2 * n, so local ids 1, 2 and 5
    // are looked up at first + 2, first + 4 and first + 10.
    const int32_t first = m_Manager->GetRemapper().GetHighestInstanceID() + 2;
    LoadProgress progress;
    // No id lists and a count of -1 load all objects of the stream; the total of 3 confirms that
    // all were counted.
    EXPECT_FALSE(m_Manager->LoadStreamObjects(scene, nullptr, nullptr, -1, true, progress));
    EXPECT_EQ(3.0f, progress.totalCount);
    m_Manager->IntegrateAllPending();

    FixtureAsset* one = AsAsset(FindInstanceIDInTable(first + 2));
    FixtureAsset* two = AsAsset(FindInstanceIDInTable(first + 4));
    FixtureAsset* five = AsAsset(FindInstanceIDInTable(first + 10));
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, two);
    ASSERT_NE(nullptr, five);
    EXPECT_EQ(1, one->m_Value);
    EXPECT_EQ(2, two->m_Value);
    EXPECT_EQ(5, five->m_Value);
    EXPECT_FALSE(one->IsPersistent());
    EXPECT_EQ(first + 4, one->m_Links[0].instanceID);
    EXPECT_EQ(shared, one->m_Links[1].instanceID) << "references into other files keep their mapping";
    EXPECT_EQ(five, one->m_DirectObjects[0]);
    // Local ids the range cannot hold convert to 0, never to an id outside it.
    EXPECT_EQ(0, five->m_Links[0].instanceID);
    EXPECT_EQ(0, five->m_Links[1].instanceID);
    StoredObjectIdentifier identifier;
    // The objects are still alive under these ids, but the ids no longer lead back to a place in
    // the file.
    for (int32_t id : {first + 2, first + 4, first + 10})
        EXPECT_FALSE(m_Manager->InstanceIDToIdentifier(id, identifier)) << id;
    // Asking for local id 1 again maps it anew, past the block, so the id of a living scene object
    // is not handed out a second time.
    EXPECT_GT(IDOf(scene, 1), first + 10);
}

// Local ids as far apart as -3, 1 and 2 to the power of 40 do not fit one block, so the arithmetic
// of the previous test cannot apply. The objects must still load under distinct new ids, and their
// references to each other must hold.
TEST_F(ObjectLoadingTest, SceneModeWithLocalIdsOutsideAnyRangeLosesNothing)
{
    const EngineString wide = WriteSet("large-ids", "wide.assets");
    const EngineString other = WriteFile("other.assets", {}, {{1, 7, {}, {}}});
    const int32_t otherID = IDOf(other, 1);
    ASSERT_NE(nullptr, InstanceIDToObject(otherID));
    const int32_t highest = m_Manager->GetRemapper().GetHighestInstanceID();

    // The load fills ids in parallel with this list: ids[j] belongs to localIDs[j], whatever order
    // the objects are read in.
    const int64_t localIDs[] = {-3, 1, kWide};
    int32_t ids[3] = {};
    LoadProgress progress;
    EXPECT_FALSE(m_Manager->LoadStreamObjects(wide, localIDs, ids, 3, true, progress));
    m_Manager->IntegrateAllPending();

    std::set<int32_t> distinct;
    for (int j = 0; j < 3; ++j)
    {
        // Above the former highest id means that no id already in use, such as that of the object
        // from the other file, was taken over.
        EXPECT_GT(ids[j], highest) << localIDs[j];
        EXPECT_EQ(0, ids[j] % 2);
        distinct.insert(ids[j]);
        FixtureAsset* asset = AsAsset(FindInstanceIDInTable(ids[j]));
        ASSERT_NE(nullptr, asset) << localIDs[j];
        EXPECT_FALSE(asset->IsPersistent());
        StoredObjectIdentifier identifier;
        EXPECT_FALSE(m_Manager->InstanceIDToIdentifier(ids[j], identifier)) << "unmapped once the load ended";
    }
    EXPECT_EQ(3u, distinct.size());
    // By position in the list, the object with local id -3 refers to the one with kWide, and the
    // object with local id 1 refers to the one with -3. Both links follow the new ids.
    EXPECT_EQ(ids[2], AsAsset(FindInstanceIDInTable(ids[0]))->m_Links[0].instanceID);
    EXPECT_EQ(ids[0], AsAsset(FindInstanceIDInTable(ids[1]))->m_Links[0].instanceID);
    EXPECT_EQ(7, AsAsset(FindInstanceIDInTable(otherID))->m_Value);
    EXPECT_EQ(otherID, IDOf(other, 1)) << "other files keep their ids";
    StoredObjectIdentifier identifier;
    // Dropping the scene's mappings must not drop those of other files: this id still leads to its
    // own file.
    ASSERT_TRUE(m_Manager->InstanceIDToIdentifier(otherID, identifier));
    EXPECT_EQ(IndexOf(other), identifier.serializedFileIndex);
}

// Detaching cuts both directions: the id no longer leads to a stored object, and the file no
// longer lists the local id. The object itself stays alive in memory.
TEST_F(ObjectLoadingTest, DetachingAnObjectMakesItARunTimeObject)
{
    const EngineString file = WriteFile("detach.assets", {}, {{1, 1, {}, {}}, {2, 2, {}, {}}});
    const int32_t id = IDOf(file, 1);
    Object* object = InstanceIDToObject(id);
    ASSERT_NE(nullptr, object);
    EXPECT_TRUE(m_Manager->IsObjectInStream(id));
    m_Manager->DetachObjectFromStream(id, 1);
    EXPECT_FALSE(object->IsPersistent());
    StoredObjectIdentifier identifier;
    EXPECT_FALSE(m_Manager->InstanceIDToIdentifier(id, identifier));
    dynamic_array<int64_t> localIDs;
    m_Manager->GetLocalIDsOfStream(file, localIDs);
    // Only the second object remains listed, so its neighbour's detachment did not disturb it.
    EXPECT_EQ((std::vector<int64_t>{2}), std::vector<int64_t>(localIDs.begin(), localIDs.end()));
    EXPECT_FALSE(m_Manager->IsObjectInStream(id));

    // An object that is not persistent is left alone.
    const int32_t secondID = IDOf(file, 2);
    // The object was detached above, so this second call has nothing to cut. The mapping and the
    // listing of local id 2 must come through unchanged.
    m_Manager->DetachObjectFromStream(object->GetInstanceID(), 1);
    EXPECT_EQ(secondID, IDOf(file, 2));
    localIDs.clear();
    m_Manager->GetLocalIDsOfStream(file, localIDs);
    EXPECT_EQ(1u, localIDs.size());
}

// Stores four records that go wrong in different ways, or not at all, and checks that a failure
// stays with its own object: the others still load, and the expected message is logged.
TEST_F(ObjectLoadingTest, FailuresAreReportedAndLoseNothing)
{
    SerializedFileWriteSettings settings;
    SerializedFileWriter writer(settings);
    FixtureAsset* source = static_cast<FixtureAsset*>(
        Object::Produce(&FixtureAsset::s_TypeRecord, &FixtureAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // This value makes the asset follow its link in the middle of its own read, which loading
    // refuses. The link names local id 2, an ordinary record that must still be loadable
    // afterwards.
    source->m_Value = FixtureAsset::kDereferencesWhileRead;
    source->m_Links.push_back(MakeFixtureReference(0, 2));
    writer.AddObject(1, *source);
    source->m_Value = 2;
    source->m_Links.clear();
    writer.AddObject(2, *source);
    // The same bytes go in under two more types: an abstract class, and a class id for which no
    // object can be produced.
    writer.AddObject(3, *source, &FixtureAbstractAsset::s_TypeRecord);
    writer.AddObject(4, *source, FindOrCreateTypeByClassID(987002));
    // The source is reused for each record and deleted before the file is written, so AddObject
    // must have taken the bytes by the time it returns.
    DeleteObject(source);
    ASSERT_TRUE(writer.WriteToFile(Path("faults.assets").c_str()));
    const EngineString file(Path("faults.assets").c_str());

    SerializationLogCapture log;
    FixtureAsset* reading = AsAsset(InstanceIDToObject(IDOf(file, 1)));
    ASSERT_NE(nullptr, reading) << "the read in progress goes on";
    EXPECT_EQ(1, log.CountExact("Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors of C# "
                                "classes may not load objects either. See stacktrace.)"));
    EXPECT_NE(nullptr, InstanceIDToObject(IDOf(file, 2))) << "the refused target loads on its own later";

    EXPECT_EQ(nullptr, InstanceIDToObject(IDOf(file, 4)));
    // The failure is not remembered: the second attempt tries again and logs again, which is why 2
    // messages are expected.
    EXPECT_EQ(nullptr, InstanceIDToObject(IDOf(file, 4)));
    EXPECT_EQ(2, log.CountExact("Could not produce class with ID 987002."));

    // Being listed in the file is not enough. Local id 3 was written, but its abstract type cannot
    // become an object, so it does not count as being in the stream.
    EXPECT_FALSE(m_Manager->IsObjectInStream(IDOf(file, 3))) << "abstract stored class";
    EXPECT_TRUE(m_Manager->IsObjectInStream(IDOf(file, 2)));
    EXPECT_FALSE(m_Manager->IsObjectInStream(-12));

    // Produced in memory and never stored, so there is no file to read from: the call returns
    // false and logs the reason.
    FixtureAsset* runtime = static_cast<FixtureAsset*>(
        Object::Produce(&FixtureAsset::s_TypeRecord, &FixtureAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    EXPECT_FALSE(m_Manager->RereadObjectFromStream(*runtime));
    EXPECT_EQ(1, log.CountExact("Trying to reload asset from disk that is not stored on disk"));
    DeleteObject(runtime);
}

TEST_F(ObjectLoadingTest, RereadingRestoresTheStoredData)
{
    const EngineString b = WriteSet("pair", "b.assets");
    FixtureAsset* asset = AsAsset(InstanceIDToObject(IDOf(b, 1)));
    ASSERT_NE(nullptr, asset);
    TakeFixtureAwakes();
    // Changes the object in memory only; the file still holds 20, which the reread has to bring
    // back.
    asset->m_Value = 99;
    EXPECT_TRUE(m_Manager->RereadObjectFromStream(*asset));
    EXPECT_EQ(20, asset->m_Value);
    const std::vector<FixtureRecord> awakes = TakeFixtureAwakes();
    ASSERT_EQ(1u, awakes.size());
    // The object wakes once more, in the same mode as when it was first loaded on demand in the
    // test of the cross-file reference.
    EXPECT_EQ(3, awakes[0].mode);
}

// Stores a damaged hierarchy: the parent lists the same child twice. Loading must drop the extra
// link once, after the transforms have been read and before the first of them wakes.
TEST_F(ObjectLoadingTest, LoadedTransformsAreRepairedBeforeTheyWake)
{
    SerializedFileWriteSettings settings;
    // Without type trees the class and field names of TransformBytes do not go into the file. The
    // bytes are stored purely as data of the type passed to AddObject.
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    TransformBytes* bytes = static_cast<TransformBytes*>(
        Object::Produce(&TransformBytes::s_TypeRecord, &TransformBytes::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    bytes->m_Children.push_back(MakeFixtureReference(0, 2));
    bytes->m_Children.push_back(MakeFixtureReference(0, 2));
    writer.AddObject(1, *bytes, &FixtureTransform::s_TypeRecord);
    // The same helper object now describes the child: no children, and local id 1 as its father.
    bytes->m_Children.clear();
    bytes->m_Father = MakeFixtureReference(0, 1);
    writer.AddObject(2, *bytes, &FixtureTransform::s_TypeRecord);
    DeleteObject(bytes);
    ASSERT_TRUE(writer.WriteToFile(Path("transforms.assets").c_str()));

    SerializationLogCapture log;
    // From here to the reset below, the wakes of FixtureTransform record how many repairs the log
    // holds.
    s_TransformLog = &log;
    s_RepairsSeenAtAwake.clear();
    LoadProgress progress;
    EXPECT_FALSE(m_Manager->LoadStreamObjects(Path("transforms.assets").c_str(), nullptr, nullptr, -1, false, progress));
    m_Manager->IntegrateAllPending();
    // Reset while log, a local of this test, still exists; a later wake would otherwise follow a
    // dangling pointer.
    s_TransformLog = nullptr;
    EXPECT_EQ(1, log.Count("CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent"));
    // One entry for each of the two transforms. Had the repair waited for a wake, the first entry
    // would be 0.
    EXPECT_EQ((std::vector<int>{1, 1}), s_RepairsSeenAtAwake);
    Transform* parent = static_cast<Transform*>(FindInstanceIDInTable(IDOf(Path("transforms.assets").c_str(), 1)));
    ASSERT_NE(nullptr, parent);
    EXPECT_EQ(1u, parent->GetChildrenCount());
}

// The two records refer to each other: local id 1 lists 2 as its component, and 2 names 1 as its
// GameObject. Both pointers must be in place after a single dereference of the GameObject.
TEST_F(ObjectLoadingTest, GameObjectsAndTheirComponentsFindEachOtherWhileRead)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    GameObjectBytes* gameObjectBytes = static_cast<GameObjectBytes*>(
        Object::Produce(&GameObjectBytes::s_TypeRecord, &GameObjectBytes::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    gameObjectBytes->m_Component.push_back(MakeFixtureReference(0, 2));
    gameObjectBytes->m_Name = "loaded";
    writer.AddObject(1, *gameObjectBytes, &GameObject::s_TypeRecord);
    DeleteObject(gameObjectBytes);
    TransformBytes* transformBytes = static_cast<TransformBytes*>(
        Object::Produce(&TransformBytes::s_TypeRecord, &TransformBytes::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    transformBytes->m_GameObject = MakeFixtureReference(0, 1);
    writer.AddObject(2, *transformBytes, &Transform::s_TypeRecord);
    DeleteObject(transformBytes);
    ASSERT_TRUE(writer.WriteToFile(Path("gameobject.assets").c_str()));
    const EngineString path(Path("gameobject.assets").c_str());

    SerializationLogCapture log;
    GameObject* gameObject = static_cast<GameObject*>(InstanceIDToObject(IDOf(path, 1)));
    ASSERT_NE(nullptr, gameObject);
    // The usual dereference is refused during a read, so this message would show that one of the
    // two had tried to reach the other that way.
    EXPECT_EQ(0, log.Count("Recursive Serialization is not supported"));
    ASSERT_EQ(1, gameObject->GetComponentCount());
    // A table lookup alone, so the Transform must have come in together with its GameObject.
    Transform* transform = static_cast<Transform*>(FindInstanceIDInTable(IDOf(path, 2)));
    ASSERT_NE(nullptr, transform);
    EXPECT_EQ(transform, gameObject->GetComponentAtIndex(0));
    EXPECT_EQ(gameObject, transform->GetGameObjectPtr());
    EXPECT_STREQ("loaded", gameObject->GetName());
}

// One loading thread reads and queues while the main thread integrates what it finds.
namespace
{
// Shared by both threads. queue is accessed under queueMutex and batchesDone is atomic; the other
// members are set before the thread starts and only read after that.
struct LoadingThreadWork
{
    StoredObjectManager* manager;
    EngineString path;
    int32_t batches;
    int32_t perBatch;
    std::mutex queueMutex;
    std::vector<int32_t> queue;
    std::atomic<int32_t> batchesDone{0};
};

// For each batch, reads the objects, moves the ids of what is pending into a list of its own and
// then appends that list to the shared queue. The queue lock is held only for the append, so the
// main thread is not kept waiting during a read.
void* RunLoadingThread(void* data)
{
    LoadingThreadWork& work = *static_cast<LoadingThreadWork*>(data);
    for (int32_t batch = 0; batch < work.batches; ++batch)
    {
        std::vector<int64_t> localIDs;
        // Local ids start at 1 and run on across batches: with 16 per batch, batch 0 covers 1 to
        // 16 and batch 1 covers 17 to 32.
        for (int32_t i = 0; i < work.perBatch; ++i)
            localIDs.push_back(int64_t(batch * work.perBatch + i + 1));
        std::vector<int32_t> ids(localIDs.size());
        LoadProgress progress;
        work.manager->LoadStreamObjects(work.path, localIDs.data(), ids.data(), int32_t(ids.size()), false, progress);
        dynamic_array<int32_t> queued(kMemTempAlloc);
        work.manager->QueuePendingForIntegration(queued);
        {
            std::lock_guard<std::mutex> lock(work.queueMutex);
            work.queue.insert(work.queue.end(), queued.begin(), queued.end());
        }
        // Raised after the ids are in the queue. The main thread relies on this order: once it
        // sees the full count, no more ids can arrive.
        work.batchesDone.fetch_add(1);
    }
    return nullptr;
}
}

// The loading thread reads and queues 8 batches of 16 objects while this thread takes ids from the
// queue and integrates them. Each of the 128 objects must be integrated and woken once, with
// nothing left pending.
TEST_F(ObjectLoadingTest, ALoadingThreadQueuesWhileTheMainThreadIntegrates)
{
    constexpr int32_t kBatches = 8;
    constexpr int32_t kPerBatch = 16;
    std::vector<FixtureObjectDescription> objects;
    // The references form a ring: object 1 names 2, and 128 names 128 % 128 + 1 = 1. Some cross a
    // batch border, such as 16 to 17, so a target may not have been read yet.
    for (int32_t i = 1; i <= kBatches * kPerBatch; ++i)
        objects.push_back({i, i, {MakeFixtureReference(0, i % (kBatches * kPerBatch) + 1)}, {}});
    const EngineString file = WriteFile("threaded.assets", {}, objects);

    LoadingThreadWork work;
    work.manager = m_Manager;
    work.path = file;
    work.batches = kBatches;
    work.perBatch = kPerBatch;
    Thread thread;
    thread.Run(RunLoadingThread, &work);

    std::set<int32_t> integrated;
    size_t next = 0;
    // Ends on the number of distinct objects integrated, not on the number of ids taken from the
    // queue.
    while (integrated.size() < size_t(kBatches * kPerBatch))
    {
        int32_t id = 0;
        {
            std::lock_guard<std::mutex> lock(work.queueMutex);
            if (next < work.queue.size())
                id = work.queue[next++];
        }
        // 0 stands for an empty queue, so nothing was taken in this round.
        if (id == 0)
        {
            // The count is read first and the queue is looked at again afterwards. If all batches
            // are done and the queue is still used up, some id failed to integrate, and the test
            // fails here instead of looping without end.
            if (work.batchesDone.load() == kBatches)
            {
                std::lock_guard<std::mutex> lock(work.queueMutex);
                ASSERT_LT(next, work.queue.size()) << "every queued id was tried, " << integrated.size() << " integrated";
            }
            sched_yield();
            continue;
        }
        // The main thread never waits for the loading thread's pending lock: it tries
        // again with the same id.
        if (!m_Manager->TryLockPending())
        {
            // Puts the id back by stepping next back. No queue lock is needed, because only this
            // thread uses next and the queue only grows.
            --next;
            sched_yield();
            continue;
        }
        // The pending lock taken above is released inside this call; otherwise the loading thread
        // could not go on. A null result is not counted, and its id is not tried again.
        if (Object* object = m_Manager->IntegratePendingObject(id))
            integrated.insert(object->GetInstanceID());
    }
    // The thread uses work, which lives in this function, and may still be finishing its last
    // batch when the loop ends, so it has to exit first.
    thread.WaitForExit(false);
    EXPECT_EQ(0u, m_Manager->GetPendingCount());
    // Together with the table check below, this shows that no object was woken twice or left out.
    EXPECT_EQ(size_t(kBatches * kPerBatch), TakeFixtureAwakes().size());
    for (int32_t i = 1; i <= kBatches * kPerBatch; ++i)
        ASSERT_NE(nullptr, FindInstanceIDInTable(IDOf(file, i))) << i;
}
