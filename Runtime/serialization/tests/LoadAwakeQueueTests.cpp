// The awake-after-load queue: buckets by class, wake orders, restrictions and the
// consistency pass.
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/threads/ThreadScriptingContext.h"

#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Wakes and checks in the order they ran, as text such as "early 12 Awake 8 mask 0". The tests
// compare the whole list, so a missing, extra or misplaced call shows up as a difference.
std::vector<std::string> s_Events;
// One scripting context per QueueProbe wake. ProbeComponent adds nothing here, and SetUp does not
// clear it, so the test that reads it clears it first.
std::vector<void*> s_AwakeContexts;
// The object that the next DestroyingProbe to wake deletes. A null afterwards tells a test that
// this wake really took place.
Object* s_DestroyOnAwake = nullptr;
// Receives the message that SendingProbe and ProbeComponent send from their Awake. While it is
// null they send nothing.
GameObject* s_MessageTarget = nullptr;

// Reads the restricted operations at the moment of the call, so each event shows what was
// forbidden during that very wake or check.
void Record(const char* name, const Object& object, const char* what, int32_t mode)
{
    s_Events.push_back(std::string(name) + " " + std::to_string(object.GetInstanceID()) + " " + what + " " + std::to_string(mode) + " mask " +
        std::to_string(GetRestrictedOperations()));
}

// Objects whose wakes and checks are recorded; what their Awake does besides is
// chosen per class.
template<int kIndex>
class QueueProbe : public Object
{
public:
    // Every instantiation has its own type record, so each index counts as a separate class with
    // its own place in the execution order table.
    static TypeRecord s_TypeRecord;
    static const char* const kName;
    QueueProbe(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // A check has no mode, so 0 is recorded in its place to keep one text format.
    void CheckConsistency() override { Record(kName, *this, "Check", 0); }
    void Awake(int32_t mode) override
    {
        Record(kName, *this, "Awake", mode);
        s_AwakeContexts.push_back(GetThreadScriptingContext());
        if constexpr (kIndex == 3)
        {
            if (s_DestroyOnAwake != nullptr)
                DeleteObject(s_DestroyOnAwake);
            // Cleared after the deletion, so that a second wake does not delete the same object
            // again.
            s_DestroyOnAwake = nullptr;
        }
        // Sending from inside Awake lets a test see whether the queue has forbidden SendMessage at
        // that point.
        if constexpr (kIndex == 4)
        {
            MessageData data;
            if (s_MessageTarget != nullptr)
                s_MessageTarget->SendMessage(kOnLayersChanged, data);
        }
    }
};
template<int kIndex>
TypeRecord QueueProbe<kIndex>::s_TypeRecord;
typedef QueueProbe<1> EarlyProbe;
typedef QueueProbe<2> LateProbe;
typedef QueueProbe<3> DestroyingProbe;
typedef QueueProbe<4> SendingProbe;
typedef QueueProbe<5> PlainProbe;
// The template gives kName no general definition, so an index used without a line like these would
// fail to link.
template<> const char* const EarlyProbe::kName = "early";
template<> const char* const LateProbe::kName = "late";
template<> const char* const DestroyingProbe::kName = "destroying";
template<> const char* const SendingProbe::kName = "sending";
template<> const char* const PlainProbe::kName = "plain";

// Derives from Component and so lands in bucket 14, apart from the probes that derive directly
// from Object. It sends the same message as SendingProbe, which lets a test compare the two
// buckets.
class ProbeComponent : public Component
{
public:
    static TypeRecord s_TypeRecord;
    ProbeComponent(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CheckConsistency() override { Record("component", *this, "Check", 0); }
    void Awake(int32_t mode) override
    {
        Record("component", *this, "Awake", mode);
        MessageData data;
        if (s_MessageTarget != nullptr)
            s_MessageTarget->SendMessage(kOnLayersChanged, data);
    }
};
TypeRecord ProbeComponent::s_TypeRecord;

template<typename T>
void RegisterProbe(const char* name, int32_t classID, const TypeRecord* base)
{
    // A static inside a function template exists once per T, so each class keeps its own
    // registration data after the call returns.
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&T::s_TypeRecord, base, name, "", classID, int32_t(sizeof(T)), false, false);
    info.factory = ProduceObjectOfClass<T>;
    TypeRegistry::RegisterType(info);
}

void RegisterQueueProbes()
{
    RegisterProbe<EarlyProbe>("EarlyProbe", 40301, &Object::s_TypeRecord);
    RegisterProbe<LateProbe>("LateProbe", 40302, &Object::s_TypeRecord);
    RegisterProbe<DestroyingProbe>("DestroyingProbe", 40303, &Object::s_TypeRecord);
    RegisterProbe<SendingProbe>("SendingProbe", 40304, &Object::s_TypeRecord);
    RegisterProbe<PlainProbe>("PlainProbe", 40305, &Object::s_TypeRecord);
    RegisterProbe<ProbeComponent>("ProbeComponent", 40306, &Component::s_TypeRecord);
}
SerializationTestTypeRegistrar s_ProbeRegistrar(RegisterQueueProbes);

// Id 0 leaves the choice of id to Produce. The tests rely on objects made later having lower ids,
// so the order of the Make calls matters in them.
template<typename T>
T* Make()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// Builds the expected text and must match Record's format character for character. The mask is
// passed in here, while Record reads the current one.
std::string Event(const char* name, const Object* object, const char* what, int32_t mode, uint32_t mask)
{
    return std::string(name) + " " + std::to_string(object->GetInstanceID()) + " " + what + " " + std::to_string(mode) + " mask " +
        std::to_string(mask);
}

class LoadAwakeQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Events and fixture wakes sit in shared lists, so leftovers of an earlier test are
        // dropped before this one starts.
        s_Events.clear();
        TakeFixtureAwakes();
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(FindInstanceIDInTable(object->GetInstanceID()));
        // Both point at objects of the finished test, and a probe woken in a later test would
        // otherwise use them.
        s_DestroyOnAwake = nullptr;
        s_MessageTarget = nullptr;
    }
    // Hands an object to TearDown for deletion. TearDown reads the id through the kept pointer, so
    // an object that gets destroyed during the test must not be passed here; the victims below are
    // left out for that reason.
    template<typename T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    std::vector<Object*> m_Objects;
};
}

// RectTransform shares bucket 2 with Transform, while a plain asset, Object itself and a null type
// all fall into bucket 7.
TEST_F(LoadAwakeQueueTest, ClassesGoToTheirBuckets)
{
    struct Case
    {
        const TypeRecord* type;
        int bucket;
    };
    const Case cases[] = {
        {&GameObject::s_TypeRecord, 1},
        {&Transform::s_TypeRecord, 2},
        {&RectTransform::s_TypeRecord, 2},
        {&ProbeComponent::s_TypeRecord, 14},
        {&FixtureAsset::s_TypeRecord, 7},
        {&Object::s_TypeRecord, 7},
        {nullptr, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bucket, LoadAwakeQueue::BucketOf(c.type)) << (c.type != nullptr ? c.type->className : "null");
}

TEST_F(LoadAwakeQueueTest, ScriptBucketWakesByExecutionOrderThenByIdentifier)
{
    // Both classes go to bucket 17, so that only their orders, -100 and 0, can separate them.
    GetExecutionOrderTable().SetTypeOrder(&EarlyProbe::s_TypeRecord, 17, -100);
    GetExecutionOrderTable().SetTypeOrder(&LateProbe::s_TypeRecord, 17, 0);
    LateProbe* late1 = Keep(Make<LateProbe>());
    EarlyProbe* early = Keep(Make<EarlyProbe>());
    LateProbe* late2 = Keep(Make<LateProbe>());
    // The expected order below depends on this: late1 was made first and has the higher id.
    ASSERT_GT(late1->GetInstanceID(), late2->GetInstanceID());
    EXPECT_EQ(17, LoadAwakeQueue::BucketOf(&EarlyProbe::s_TypeRecord));
    {
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*late2);
        queue.Add(*late1);
        queue.Add(*early);
        // The lower order wakes first, so early leads although it was added last. Within order 0
        // the higher id comes first: late1 wakes before late2, which was added earlier.
        queue.AwakeAll(8, false);
    }
    EXPECT_EQ((std::vector<std::string>{Event("early", early, "Awake", 8, 0), Event("late", late1, "Awake", 8, 0),
                  Event("late", late2, "Awake", 8, 0)}),
        s_Events);

    s_Events.clear();
    {
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*late1);
        queue.Add(*early);
        queue.Add(*late2);
        // The order of -100 has no effect on this path. The ids rise from late2 over early to
        // late1, and both the checks and the wakes follow that.
        queue.AwakeAllAfterLoad();
    }
    // After loading, every bucket is checked and then woken by ascending id alone.
    EXPECT_EQ((std::vector<std::string>{Event("late", late2, "Check", 0, RestrictSendMessage), Event("early", early, "Check", 0, RestrictSendMessage),
                  Event("late", late1, "Check", 0, RestrictSendMessage), Event("late", late2, "Awake", 3, 0), Event("early", early, "Awake", 3, 0),
                  Event("late", late1, "Awake", 3, 0)}),
        s_Events);
    // The table is shared between tests, so bucket 17 and the order of -100 must not stay behind.
    GetExecutionOrderTable().SetTypeOrder(&EarlyProbe::s_TypeRecord, 18, 0);
    GetExecutionOrderTable().SetTypeOrder(&LateProbe::s_TypeRecord, 18, 0);
}

// Objects wake without the thread's scripting context; it is back afterwards.
TEST_F(LoadAwakeQueueTest, ObjectsWakeWithoutTheThreadsScriptingContext)
{
    LateProbe* late = Keep(Make<LateProbe>());
    EarlyProbe* early = Keep(Make<EarlyProbe>());
    int marker = 0;
    // The address of a local serves as a recognisable context that is not null; nothing reads
    // through it.
    SetThreadScriptingContext(&marker);
    s_AwakeContexts.clear();
    {
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*late);
        queue.Add(*early);
        // Waking does not empty the queue, so the second call wakes the same two objects again.
        // That is why four null contexts are expected.
        queue.AwakeAll(8, false);
        queue.AwakeAllAfterLoad();
    }
    // The value is read and the context cleared before the expectations, so the thread is not left
    // holding the address of a local.
    void* const after = GetThreadScriptingContext();
    SetThreadScriptingContext(nullptr);
    EXPECT_EQ((std::vector<void*>{nullptr, nullptr, nullptr, nullptr}), s_AwakeContexts);
    EXPECT_EQ(&marker, after);
}

TEST_F(LoadAwakeQueueTest, ObjectsDestroyedByAnEarlierAwakeAreSkipped)
{
    // Bucket 1 wakes before bucket 7, where the victim waits. The destroying probe therefore runs
    // first even though the victim is added first.
    GetExecutionOrderTable().SetTypeOrder(&DestroyingProbe::s_TypeRecord, 1, 0);
    for (bool afterLoad : {false, true})
    {
        DestroyingProbe* destroying = Keep(Make<DestroyingProbe>());
        FixtureAsset* victim = Make<FixtureAsset>();
        s_DestroyOnAwake = victim;
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*victim);
        queue.Add(*destroying);
        if (afterLoad)
            queue.AwakeAllAfterLoad();
        else
            queue.AwakeAll(0, false);
        // Without this an empty wake list would prove little, since the probe might not have run
        // at all.
        EXPECT_EQ(nullptr, s_DestroyOnAwake);
        EXPECT_TRUE(TakeFixtureAwakes().empty()) << afterLoad;
    }
    GetExecutionOrderTable().SetTypeOrder(&DestroyingProbe::s_TypeRecord, 18, 0);
}

// Objects the queue itself entered in the instance-id table (as loads do) are woken
// without being looked up again, until something leaves the table.
TEST_F(LoadAwakeQueueTest, ObjectsTheQueueRegisteredAndAnEarlierAwakeDestroyedAreSkipped)
{
    GetExecutionOrderTable().SetTypeOrder(&DestroyingProbe::s_TypeRecord, 1, 0);
    // Explicit ids for the deferred objects: the first round uses 2000000002, 2000000004 and
    // 2000000006, the second goes on to 2000000012, which still fits in 32 bits.
    int32_t id = 2000000000;
    for (bool afterLoad : {false, true})
    {
        DestroyingProbe* destroying = static_cast<DestroyingProbe*>(
            Object::Produce(&DestroyingProbe::s_TypeRecord, &DestroyingProbe::s_TypeRecord, id += 2, kMemBaseObject, CreationMode::Deferred));
        FixtureAsset* victim = static_cast<FixtureAsset*>(
            Object::Produce(&FixtureAsset::s_TypeRecord, &FixtureAsset::s_TypeRecord, id += 2, kMemBaseObject, CreationMode::Deferred));
        FixtureAsset* survivor = static_cast<FixtureAsset*>(
            Object::Produce(&FixtureAsset::s_TypeRecord, &FixtureAsset::s_TypeRecord, id += 2, kMemBaseObject, CreationMode::Deferred));
        Keep(destroying);
        Keep(survivor);
        s_DestroyOnAwake = victim;
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*victim);
        queue.Add(*destroying);
        queue.Add(*survivor);
        queue.RegisterAll();
        // Confirms that RegisterAll entered the victim. Otherwise its missing wake could simply
        // come from its never having been in the table.
        ASSERT_EQ(victim, FindInstanceIDInTable(victim->GetInstanceID()));
        if (afterLoad)
            queue.AwakeAllAfterLoad();
        else
            queue.AwakeAll(3, false);
        EXPECT_EQ(nullptr, s_DestroyOnAwake);
        const std::vector<FixtureRecord> awakes = TakeFixtureAwakes();
        // The survivor sits in the victim's bucket with a higher id. Its wake shows that just the
        // destroyed object is passed over and not the rest of the bucket.
        ASSERT_EQ(1u, awakes.size()) << afterLoad;
        EXPECT_EQ(survivor->GetInstanceID(), awakes[0].instanceID);
    }
    GetExecutionOrderTable().SetTypeOrder(&DestroyingProbe::s_TypeRecord, 18, 0);
}

TEST_F(LoadAwakeQueueTest, GameObjectBucketWakesAfterLoadWithSendMessageRefused)
{
    // Puts the sender into bucket 1, the bucket of GameObjects, while the component stays in
    // bucket 14. Both send from Awake, but one refusal is expected: the sender's.
    GetExecutionOrderTable().SetTypeOrder(&SendingProbe::s_TypeRecord, 1, 0);
    s_MessageTarget = Keep(Make<GameObject>());
    SendingProbe* sending = Keep(Make<SendingProbe>());
    ProbeComponent* component = Keep(Make<ProbeComponent>());
    {
        SerializationLogCapture log;
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*component);
        queue.Add(*sending);
        queue.AwakeAllAfterLoad();
        EXPECT_EQ(1, log.Count("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate"));
    }
    // The restriction has to be lifted again once the queue is done.
    EXPECT_EQ(0u, GetRestrictedOperations());
    // GameObjects (and Transforms) are checked before anything wakes; every other
    // bucket just before its own wake.
    EXPECT_EQ((std::vector<std::string>{Event("sending", sending, "Check", 0, RestrictSendMessage),
                  Event("sending", sending, "Awake", 3, RestrictSendMessage), Event("component", component, "Check", 0, RestrictSendMessage),
                  Event("component", component, "Awake", 3, 0)}),
        s_Events);

    // Activation's wake restricts nothing.
    s_Events.clear();
    {
        SerializationLogCapture log;
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*sending);
        // The same sender in the same bucket is not refused here, so the restriction comes from
        // the path after loading and not from the bucket.
        queue.AwakeAll(8, false);
        EXPECT_EQ(0, log.Count("SendMessage cannot be called"));
    }
    GetExecutionOrderTable().SetTypeOrder(&SendingProbe::s_TypeRecord, 18, 0);
}

TEST_F(LoadAwakeQueueTest, ConsistencyChecksRunBeforeEachBucketsWake)
{
    PlainProbe* plain = Keep(Make<PlainProbe>());
    ProbeComponent* component = Keep(Make<ProbeComponent>());
    LoadAwakeQueue queue(kMemTempAlloc);
    queue.Add(*component);
    queue.Add(*plain);
    // The second argument turns the checks on. Plain is checked and woken before the component is
    // checked, and unlike after loading the checks run with mask 0.
    queue.AwakeAll(0, true);
    EXPECT_EQ((std::vector<std::string>{Event("plain", plain, "Check", 0, 0), Event("plain", plain, "Awake", 0, 0),
                  Event("component", component, "Check", 0, 0), Event("component", component, "Awake", 0, 0)}),
        s_Events);

    s_Events.clear();
    LoadAwakeQueue unchecked(kMemTempAlloc);
    unchecked.Add(*plain);
    unchecked.AwakeAll(4, false);
    EXPECT_EQ((std::vector<std::string>{Event("plain", plain, "Awake", 4, 0)}), s_Events);

    s_Events.clear();
    // An empty queue must accept both kinds of wake and call nothing.
    LoadAwakeQueue empty(kMemTempAlloc);
    EXPECT_TRUE(empty.IsEmpty());
    empty.AwakeAllAfterLoad();
    empty.AwakeAll(0, true);
    EXPECT_TRUE(s_Events.empty());
}

TEST_F(LoadAwakeQueueTest, AfterLoadWakesEveryBucketInAscendingIdsWhateverTheirSpread)
{
    // A dense run of ids (placed directly) and a sparse one (sorted), each added in a
    // scrambled order, are both woken as a plain sort by id orders them.
    std::vector<PlainProbe*> probes;
    for (int i = 0; i < 200; ++i)
        probes.push_back(Keep(Make<PlainProbe>()));
    for (bool sparse : {false, true})
    {
        std::vector<PlainProbe*> chosen;
        // The sparse round keeps indices 0, 7 and so on up to 147, then 151 to 199. That makes 71
        // of the 200 probes, with gaps at one end and a dense run at the other.
        for (size_t i = 0; i < probes.size(); ++i)
            if (!sparse || i % 7 == 0 || i > 150)
                chosen.push_back(probes[i]);
        std::vector<PlainProbe*> scrambled = chosen;
        // Swapping only moves entries, so no probe is lost or doubled. Index 0 trades places with
        // 11, then 1 with 48.
        for (size_t i = 0; i < scrambled.size(); ++i)
            std::swap(scrambled[i], scrambled[(i * 37 + 11) % scrambled.size()]);
        std::vector<int32_t> expected;
        for (PlainProbe* probe : chosen)
            expected.push_back(probe->GetInstanceID());
        std::sort(expected.begin(), expected.end());

        s_Events.clear();
        LoadAwakeQueue queue(kMemTempAlloc);
        for (PlainProbe* probe : scrambled)
            queue.Add(*probe);
        queue.AwakeAllAfterLoad();
        std::vector<int32_t> woken;
        // The list holds the checks as well, so those are filtered out. The id starts after the
        // first space, and stoi stops at the space behind it.
        for (const std::string& event : s_Events)
            if (event.find(" Awake ") != std::string::npos)
                woken.push_back(std::stoi(event.substr(event.find(' ') + 1)));
        EXPECT_EQ(expected, woken) << (sparse ? "sparse" : "dense");
    }
}
