#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/DelayedCallManager.h"

#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include "Runtime/memory/tests/main/TestSourceTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
std::vector<std::string> s_Calls;

// Joins the update list with its own execution order and records each call.
class OrderedBehaviour : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static int32_t s_NextOrder;
    OrderedBehaviour(MemoryLabel label, CreationMode mode) : Behaviour(label, mode), executionOrder(s_NextOrder)
    {
        node.behaviour = this;
    }
    ~OrderedBehaviour() override { BehaviourUpdateList::RemoveBehaviour(node); }
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Update() override
    {
        s_Calls.push_back(label);
        if (onUpdate)
            onUpdate();
    }
    void AddToManager() override
    {
        ++added;
        GetUpdateBehaviourManager()->AddBehaviour(node, executionOrder);
    }
    void RemoveFromManager() override
    {
        ++removed;
        BehaviourUpdateList::RemoveBehaviour(node);
    }

    BehaviourListNode node;
    int32_t executionOrder;
    std::string label;
    std::function<void()> onUpdate;
    int added = 0;
    int removed = 0;
};

TypeRecord OrderedBehaviour::s_TypeRecord;
int32_t OrderedBehaviour::s_NextOrder = 0;

void RegisterOrderedBehaviour()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&OrderedBehaviour::s_TypeRecord, &Behaviour::s_TypeRecord,
        "OrderedBehaviour", "", 1000771, int32_t(sizeof(OrderedBehaviour)), false, false);
    s_Info.factory = ProduceObjectOfClass<OrderedBehaviour>;
    TypeRegistry::RegisterType(s_Info);
}

TestTypeRegistrar s_OrderedBehaviourRegistrar(RegisterOrderedBehaviour);

class BehaviourTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        s_Calls.clear();
        holder = MakeGameObject("holder");
    }
    void TearDown() override { DestroyObjectImmediate(holder); }

    OrderedBehaviour* Add(const char* label, int32_t order)
    {
        OrderedBehaviour::s_NextOrder = order;
        auto* behaviour = static_cast<OrderedBehaviour*>(AddComponentWithoutChecks(*holder, &OrderedBehaviour::s_TypeRecord));
        behaviour->label = label;
        return behaviour;
    }

    std::vector<std::string> Pass()
    {
        s_Calls.clear();
        GetUpdateBehaviourManager()->Update();
        return s_Calls;
    }

    GameObject* holder = nullptr;
};

using Calls = std::vector<std::string>;

// Counts the calls of one delayed-call callback.
int s_Ran = 0;
int s_CleanedUp = 0;
int32_t CountCall(Object*, void*)
{
    ++s_Ran;
    return 1;
}
int32_t CountCallKeepData(Object*, void*)
{
    ++s_Ran;
    return 0;
}
void CountCleanup(void*)
{
    ++s_CleanedUp;
}

// Creates a manager in its slot for the test's life.
struct ManagerInSlot
{
    DelayedCallManager* manager;
    ManagerInSlot()
    {
        manager = static_cast<DelayedCallManager*>(
            Object::Produce(&DelayedCallManager::s_TypeRecord, &DelayedCallManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        GetManagerContext().SetManager(kManagerDelayedCallManager, manager);
        GetFrameClocks() = FrameClocks();
        s_Ran = 0;
        s_CleanedUp = 0;
    }
    ~ManagerInSlot() { DeleteObject(manager); }
};
}

TEST_F(BehaviourTest, ExecutionOrderThenEntryOrder)
{
    Add("A", 0);
    Add("B", -1);
    Add("C", 0);
    EXPECT_EQ((Calls{"B", "A", "C"}), Pass());
    EXPECT_EQ((Calls{"B", "A", "C"}), Pass());
}

TEST_F(BehaviourTest, JoiningDuringAPassWaitsForTheNextOne)
{
    OrderedBehaviour* a = Add("A", 0);
    OrderedBehaviour* b = Add("B", 0);
    OrderedBehaviour* late = Add("late", 5);
    late->SetEnabled(false);
    b->SetEnabled(false);
    a->onUpdate = [&] {
        late->SetEnabled(true);
        a->onUpdate = nullptr;
    };
    EXPECT_EQ((Calls{"A"}), Pass());
    EXPECT_EQ((Calls{"A", "late"}), Pass());

    // Disabling the next behaviour of the bucket during a call skips it in the pass.
    b->SetEnabled(true);
    Pass();
    a->onUpdate = [&] { b->SetEnabled(false); };
    EXPECT_EQ((Calls{"A", "late"}), Pass());
}

TEST_F(BehaviourTest, ParticipationFollowsTheSwitchAndTheGameObject)
{
    OrderedBehaviour* a = Add("A", 0);
    EXPECT_TRUE(a->IsAddedToManager());
    EXPECT_EQ(1, a->added);
    a->SetEnabled(true);
    EXPECT_EQ(1, a->added);
    EXPECT_EQ(0, a->removed);

    holder->SetActive(false);
    EXPECT_FALSE(a->IsAddedToManager());
    EXPECT_EQ(1, a->removed);
    a->SetEnabled(false);
    a->SetEnabled(true);
    EXPECT_TRUE(a->GetEnabled());
    EXPECT_FALSE(a->IsAddedToManager());
    EXPECT_TRUE(Pass().empty());
    holder->SetActive(true);
    EXPECT_TRUE(a->IsAddedToManager());
    EXPECT_EQ((Calls{"A"}), Pass());
}

TEST_F(BehaviourTest, StoredFormMatchesTheReferenceStream)
{
    OrderedBehaviour* a = Add("A", 0);
    a->GetGameObjectPtr()->RemoveComponentAtIndex(1);
    const std::vector<uint8_t> written = WriteObject(*a);
    std::ifstream file(TestSourcePath("Runtime/objects/tests/data/Behaviour.bytes", __FILE__, "data/Behaviour.bytes"), std::ios::binary);
    const std::vector<uint8_t> reference((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(reference, written);

    // Reading a cleared switch changes no participation until the next re-evaluation.
    std::vector<uint8_t> disabled = reference;
    disabled[12] = 0;
    EXPECT_EQ(disabled.size(), ReadObject(*a, disabled));
    EXPECT_FALSE(a->GetEnabled());
    EXPECT_TRUE(a->IsAddedToManager());
    a->UpdateEnabledState();
    EXPECT_FALSE(a->IsAddedToManager());
    DeleteObject(a);
}

TEST(DelayedCalls, DueEntriesRunInTimeThenRegistrationOrderOncePerPass)
{
    ManagerInSlot slot;
    DelayedCallManager& manager = *slot.manager;
    TestAsset* target = NewTestObject<TestAsset>();
    const int32_t id = target->GetInstanceID();
    // A zero delay registered during Update runs in the next Update.
    static DelayedCallManager* s_Manager;
    static int32_t s_ID;
    s_Manager = &manager;
    s_ID = id;
    auto schedulesAnother = [](Object*, void*) -> int32_t {
        ++s_Ran;
        s_Manager->CallDelayed(CountCall, s_ID, nullptr, nullptr, 2, 0.0f, 0.0f);
        return 0;
    };
    manager.CallDelayed(schedulesAnother, id, nullptr, nullptr, 2, 0.0f, 0.0f);
    manager.Update(2);
    EXPECT_EQ(1, s_Ran);
    EXPECT_EQ(1u, manager.GetEntryCount());
    manager.Update(2);
    EXPECT_EQ(2, s_Ran);
    EXPECT_EQ(0u, manager.GetEntryCount());

    // Mask 4 never runs an entry of flags 0x43; the cleanup follows a result of 1 only.
    s_Ran = 0;
    manager.CallDelayed(CountCall, id, nullptr, CountCleanup, 0x43, 0.0f, 0.0f);
    manager.CallDelayed(CountCallKeepData, id, nullptr, CountCleanup, 0x2, 0.0f, 0.0f);
    manager.Update(4);
    EXPECT_EQ(0, s_Ran);
    manager.Update(2);
    EXPECT_EQ(2, s_Ran);
    EXPECT_EQ(1, s_CleanedUp);

    // Not due yet: nothing; a repeating entry runs at most once per pass.
    s_Ran = 0;
    manager.CallDelayed(CountCall, id, nullptr, nullptr, 2, 1.0f, 0.001f);
    manager.Update(2);
    EXPECT_EQ(0, s_Ran);
    GetFrameClocks().currentTime = 5.0;
    manager.Update(2);
    EXPECT_EQ(1, s_Ran);
    manager.Update(2);
    EXPECT_EQ(2, s_Ran);
    EXPECT_TRUE(manager.HasDelayedCall(id, CountCall, nullptr, nullptr));
    manager.CancelCallDelayed(id, CountCall, nullptr, nullptr);
    EXPECT_FALSE(manager.HasDelayedCall(id, CountCall, nullptr, nullptr));

    // An entry whose object is gone is dropped with its cleanup.
    s_Ran = 0;
    s_CleanedUp = 0;
    manager.CallDelayed(CountCall, id, nullptr, CountCleanup, 2, 0.0f, 0.0f);
    DeleteObject(target);
    manager.Update(2);
    EXPECT_EQ(0, s_Ran);
    EXPECT_EQ(1, s_CleanedUp);
}

TEST(DelayedCalls, ClearAllRunsOnlyEntriesThatAskForIt)
{
    ManagerInSlot slot;
    TestAsset* target = NewTestObject<TestAsset>();
    const int32_t id = target->GetInstanceID();
    slot.manager->CallDelayed(CountCall, id, nullptr, CountCleanup, 0x40, 10.0f, 0.0f);
    slot.manager->CallDelayed(CountCall, id, nullptr, CountCleanup, 0x2, 10.0f, 0.0f);
    slot.manager->ClearAll();
    EXPECT_EQ(1, s_Ran);
    EXPECT_EQ(2, s_CleanedUp);
    EXPECT_EQ(0u, slot.manager->GetEntryCount());

    // Delayed destruction goes through the manager and happens at the latest when
    // the manager is cleared.
    DestroyObjectDelayed(target, 100.0f);
    slot.manager->Update(4);
    EXPECT_NE(nullptr, FindInstanceIDInTable(id));
    slot.manager->ClearAll();
    EXPECT_EQ(nullptr, FindInstanceIDInTable(id));
}

namespace
{
// Plain behaviours outside any GameObject, driven by the scenario below.
class ScriptedBehaviour final : public Behaviour
{
public:
    ScriptedBehaviour() : Behaviour(kMemBaseObject, CreationMode::Default) { node.behaviour = this; }
    void Update() override
    {
        s_Calls.push_back(label);
        if (onUpdate)
            onUpdate();
    }
    void AddToManager() override {}
    void RemoveFromManager() override {}
    BehaviourListNode node;
    std::string label;
    std::function<void()> onUpdate;
};

// The walk in place (the lists' own pass) or the described walk through a local list.
class ComparedList final : public BehaviourUpdateList
{
public:
    explicit ComparedList(bool inPlace) : m_InPlace(inPlace) {}
    void Update() override
    {
        if (m_InPlace)
            RunPass([](Behaviour& behaviour) { behaviour.Update(); });
        else
            BehaviourUpdateList::Update();
    }

protected:
    void CallBehaviour(Behaviour& behaviour) override { behaviour.Update(); }

private:
    bool m_InPlace;
};

std::vector<std::string> RunScenario(bool inPlace)
{
    ComparedList list(inPlace);
    std::vector<ScriptedBehaviour*> b;
    for (int i = 0; i < 6; ++i)
    {
        b.push_back(new ScriptedBehaviour);
        b.back()->label = std::string(1, char('a' + i));
        list.AddBehaviour(b.back()->node, i % 2);
    }
    // a removes c (its successor in order 0), d removes itself and re-joins order 0,
    // e removes b once and joins order 5 once.
    b[0]->onUpdate = [&] { BehaviourUpdateList::RemoveBehaviour(b[2]->node); };
    b[3]->onUpdate = [&] { list.AddBehaviour(b[3]->node, 0); };
    b[4]->onUpdate = [&] {
        list.AddBehaviour(b[1]->node, 5);
        b[4]->onUpdate = nullptr;
    };
    s_Calls.clear();
    for (int pass = 0; pass < 3; ++pass)
    {
        list.Update();
        s_Calls.push_back("|");
        if (pass == 0)
            list.AddBehaviour(b[2]->node, 0);
    }
    for (ScriptedBehaviour* each : b)
    {
        BehaviourUpdateList::RemoveBehaviour(each->node);
        delete each;
    }
    return s_Calls;
}
}

TEST(BehaviourUpdateList, TheInPlaceWalkCallsWhatTheLocalListWalkCalls)
{
    const std::vector<std::string> described = RunScenario(false);
    EXPECT_EQ(described, RunScenario(true));
    // b moved to a later order before its turn is skipped; c, removed by a and added
    // back after the pass, is removed by a again before each of its turns.
    EXPECT_EQ((std::vector<std::string>{"a", "e", "d", "f", "|", "a", "e", "d", "f", "b", "|", "a", "e", "d", "f", "b", "|"}), described);
}

// A behaviour destroyed during a pass by one ahead of it in its bucket, far enough
// ahead for the walk to look past it: the pass neither calls nor reads it, even when
// the memory its node lived in has gone back to the system.
TEST(BehaviourUpdateList, ABehaviourFreedAheadOfThePassIsNotTouched)
{
    ComparedList list(true);
    std::vector<ScriptedBehaviour*> b;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mapped);
    for (int i = 0; i < 40; ++i)
        b.push_back(new ScriptedBehaviour);
    // The behaviour 20 places along is linked through a node in a page of its own.
    BehaviourListNode* far = new (mapped) BehaviourListNode;
    far->behaviour = b[20];
    for (int i = 0; i < 40; ++i)
    {
        b[size_t(i)]->label = std::to_string(i);
        list.AddBehaviour(i == 20 ? *far : b[size_t(i)]->node, 0);
    }
    // The list is walked once unchanged, so that what the walk keeps of it is current.
    list.Update();
    b[0]->onUpdate = [&] {
        BehaviourUpdateList::RemoveBehaviour(*far);
        munmap(mapped, page);
    };
    s_Calls.clear();
    list.Update();
    EXPECT_EQ(39u, s_Calls.size());
    EXPECT_EQ(s_Calls.end(), std::find(s_Calls.begin(), s_Calls.end(), "20"));
    for (ScriptedBehaviour* each : b)
    {
        BehaviourUpdateList::RemoveBehaviour(each->node);
        delete each;
    }
}
