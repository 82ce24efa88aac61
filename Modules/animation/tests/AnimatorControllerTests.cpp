// The controller assets: the runtime controller base's user and clip-dependency lists,
// and the AnimatorController's constant, name table, clips, behaviour description and
// stored form, forged sizes and corrupt behaviour ranges included.
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// An object that uses controllers: it records the controller messages it receives, and
// whether the sender still listed it then.
class ControllerUser : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    ControllerUser(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), users(this) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    UserList users;
    std::vector<std::string> received;
};
TypeRecord ControllerUser::s_TypeRecord;

void RecordControllerMessage(Object* receiver, int32_t, MessageData&)
{
    ControllerUser* user = static_cast<ControllerUser*>(receiver);
    user->received.emplace_back(user->users.size() == 0 ? "unlinked" : "linked");
}

void InitializeControllerUser()
{
    GetMessageHandler().RegisterMessageCallback(&ControllerUser::s_TypeRecord, kDidModifyAnimatorController, RecordControllerMessage, nullptr);
}

void RegisterControllerTestTypes()
{
    // The animation module registers them when the binary starts its modules.
    if (FindTypeByClassID(74) == nullptr)
    {
        RegisterMotionType();
        RegisterAnimationClipType();
    }
    if (FindTypeByClassID(93) == nullptr)
        RegisterRuntimeAnimatorControllerType();
    if (FindTypeByClassID(91) == nullptr)
        RegisterAnimatorControllerType();
    if (FindTypeByClassID(221) == nullptr)
        RegisterAnimatorOverrideControllerType();
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &ControllerUser::s_TypeRecord, &NamedObject::s_TypeRecord, "ControllerUser", "", 1000910, int32_t(sizeof(ControllerUser)), false, false);
    s_Info.factory = ProduceObjectOfClass<ControllerUser>;
    s_Info.initializeClass = InitializeControllerUser;
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_ControllerTypes(RegisterControllerTestTypes);

// One layer over one machine of two single-clip states (clips 0 and 1).
struct OneLayerController
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    ControllerConstant* constant = nullptr;
    OneLayerController()
    {
        BlendTreeConstant* trees[2] = {CreateSingleClipBlendTree(0, heap), CreateSingleClipBlendTree(1, heap)};
        StateConstant* states[2] = {CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, &trees[0], 1, 11, 11, 11, 0, true, heap),
            CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, &trees[1], 1, 12, 12, 12, 0, true, heap)};
        StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        layer->m_DefaultWeight = 1.0f;
        constant = CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
    }
};

class AnimatorControllerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectImmediate(*it);
    }
    template<typename T>
    T* New(const char* name = "CubeController")
    {
        T* object = NewTestObject<T>();
        object->SetName(name);
        m_Objects.push_back(object);
        return object;
    }
    AnimatorController* NewFilledController(const dynamic_array<int32_t>& clipIDs)
    {
        AnimatorController* controller = New<AnimatorController>();
        OneLayerController source;
        controller->SetData(*source.constant, ControllerTOS{{11u, EngineString("Rest")}, {12u, EngineString("Turn")}}, clipIDs);
        return controller;
    }
    void Forget(Object* object) { std::erase(m_Objects, object); }
    std::vector<Object*> m_Objects;
};

dynamic_array<int32_t> Ids(std::initializer_list<int32_t> ids)
{
    dynamic_array<int32_t> out(kMemDynamicArray);
    for (int32_t id : ids)
        out.push_back(id);
    return out;
}

} // namespace

TEST_F(AnimatorControllerTest, StoredFormRoundTripsAndKeepsTheFirstNameOfAKey)
{
    AnimationClip* rest = New<AnimationClip>("Rest");
    AnimationClip* turn = New<AnimationClip>("Turn");
    AnimatorController* source = NewFilledController(Ids({rest->GetInstanceID(), turn->GetInstanceID()}));
    StateMachineBehaviourVectorDescription& description = source->GetBehaviourDescriptionForEditing();
    description.m_StateMachineBehaviourRanges.push_back({StateKey{12, 0}, StateRange{0, 1}});
    description.m_StateMachineBehaviourIndices.push_back(0);
    source->GetBehaviourList().resize_initialized(1);
    source->GetBehaviourList()[0].instanceID = 0;
    source->SetMultiThreadedStateMachine(false);
    const std::vector<uint8_t> bytes = WriteObject(*source);

    for (bool throughTree : {false, true})
    {
        SCOPED_TRACE(throughTree);
        AnimatorController* read = New<AnimatorController>("read");
        LogCapture log;
        if (throughTree)
            ReadObjectThroughTree(*read, GenerateObjectTree(*source), bytes);
        else
            EXPECT_EQ(bytes.size(), ReadObject(*read, bytes));
        EXPECT_TRUE(log.Messages().empty());
        ASSERT_NE(nullptr, read->GetControllerConstant());
        EXPECT_EQ(1u, read->GetControllerConstant()->m_LayerCount);
        EXPECT_EQ(2u, read->GetControllerConstant()->GetStateMachine(0).m_StateConstantCount);
        EXPECT_EQ(source->GetControllerSize(), read->GetControllerSize());
        EXPECT_STREQ("Turn", read->LookupNameByHash(12).c_str());
        EXPECT_STREQ("", read->LookupNameByHash(13).c_str());
        const dynamic_array<int32_t> ids = read->CopyClipList();
        EXPECT_EQ((std::vector<int32_t>{rest->GetInstanceID(), turn->GetInstanceID()}), std::vector<int32_t>(ids.begin(), ids.end()));
        EXPECT_FALSE(read->IsMultiThreadedStateMachine());
        uint32_t count = 0;
        EXPECT_NE(nullptr, read->GetBehaviourDescription().FindBehaviourIndices(StateKey{12, 0}, count));
        EXPECT_EQ(1u, count);
        EXPECT_EQ(nullptr, read->GetBehaviourDescription().FindBehaviourIndices(StateKey{11, 0}, count));
        EXPECT_EQ(bytes, WriteObject(*read)) << "write, read, write";
    }

    // The table stored with key 11 twice keeps its first name.
    std::vector<uint8_t> twice = bytes;
    const uint8_t table[] = {2, 0, 0, 0, 11, 0, 0, 0, 4, 0, 0, 0, 'R', 'e', 's', 't'};
    const size_t countAt = size_t(std::search(twice.begin(), twice.end(), std::begin(table), std::end(table)) - twice.begin());
    ASSERT_LT(countAt, twice.size());
    int32_t count = 0;
    memcpy(&count, twice.data() + countAt, 4);
    ASSERT_EQ(2, count);
    const int32_t three = 3;
    memcpy(twice.data() + countAt, &three, 4);
    const uint8_t extra[] = {11, 0, 0, 0, 1, 0, 0, 0, 'X', 0, 0, 0};
    const size_t tableEnd = countAt + 4 + 2 * (4 + 4 + 4);
    twice.insert(twice.begin() + ptrdiff_t(tableEnd), std::begin(extra), std::end(extra));
    AnimatorController* duplicate = New<AnimatorController>("duplicate");
    ReadObject(*duplicate, twice);
    ASSERT_EQ(2u, duplicate->GetTOS().size());
    EXPECT_STREQ("Rest", duplicate->LookupNameByHash(11).c_str());
}

// A stored size far beyond the object's bytes reserves no more than those bytes; a
// true size is the first block's.
TEST_F(AnimatorControllerTest, AForgedControllerSizeReservesNoMoreThanTheStoredBytes)
{
    AnimatorController* source = NewFilledController(Ids({0, 0}));
    std::vector<uint8_t> bytes = WriteObject(*source);
    const size_t sizeAt = 4 + 16; // "CubeController" padded to 16, then m_ControllerSize
    uint32_t stored = 0;
    memcpy(&stored, bytes.data() + sizeAt, 4);
    ASSERT_EQ(source->GetControllerSize(), stored);

    AnimatorController* read = New<AnimatorController>("true");
    ReadObject(*read, bytes);
    ASSERT_GE(read->GetBlobMemory().GetBlockCount(), 1u);
    EXPECT_EQ(std::min<size_t>(stored, bytes.size()), read->GetBlobMemory().GetBlockCapacity(0));

    const uint32_t forged = 0xFFFFFFF0u;
    memcpy(bytes.data() + sizeAt, &forged, 4);
    AnimatorController* forgedRead = New<AnimatorController>("forged");
    ReadObject(*forgedRead, bytes);
    EXPECT_EQ(forged, forgedRead->GetControllerSize());
    ASSERT_GE(forgedRead->GetBlobMemory().GetBlockCount(), 1u);
    EXPECT_LE(forgedRead->GetBlobMemory().GetBlockCapacity(0), bytes.size());
    ASSERT_NE(nullptr, forgedRead->GetControllerConstant());
    EXPECT_EQ(1u, forgedRead->GetControllerConstant()->m_LayerCount);
}

// Ranges are searched by bisection and their slices indexed: stored ranges that are out
// of order, reach past the index list or name a behaviour that is not there leave the
// controller without behaviours, reported.
TEST_F(AnimatorControllerTest, CorruptBehaviourRangesAreRefusedAfterARead)
{
    typedef std::pair<StateKey, StateRange> Entry;
    const struct
    {
        const char* name;
        std::vector<Entry> ranges;
        std::vector<uint32_t> indices;
        bool kept;
    } cases[] = {
        {"in order", {{StateKey{11, 0}, StateRange{0, 1}}, {StateKey{12, 0}, StateRange{1, 2}}}, {0, 1, 0}, true},
        {"empty slice at the end", {{StateKey{11, 0}, StateRange{3, 0}}}, {0, 1, 0}, true},
        // Keys order by state first (unsigned), then by layer.
        {"states before layers", {{StateKey{11, 1}, StateRange{0, 1}}, {StateKey{12, 0}, StateRange{1, 1}}}, {0, 1}, true},
        {"ids unsigned", {{StateKey{1, 0}, StateRange{0, 1}}, {StateKey{0x80000000u, 0}, StateRange{1, 1}}}, {0, 1}, true},
        {"layers out of order in a state", {{StateKey{12, 1}, StateRange{0, 1}}, {StateKey{12, 0}, StateRange{1, 1}}}, {0, 1}, false},
        {"out of order", {{StateKey{12, 0}, StateRange{0, 1}}, {StateKey{11, 0}, StateRange{1, 1}}}, {0, 1}, false},
        {"a key twice", {{StateKey{11, 0}, StateRange{0, 1}}, {StateKey{11, 0}, StateRange{1, 1}}}, {0, 1}, false},
        {"slice past the indices", {{StateKey{11, 0}, StateRange{1, 2}}}, {0, 1}, false},
        {"start past the indices", {{StateKey{11, 0}, StateRange{0xFFFFFFFFu, 2}}}, {0, 1}, false},
        {"index past the behaviours", {{StateKey{11, 0}, StateRange{0, 1}}}, {2}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimatorController* source = NewFilledController(Ids({0, 0}));
        StateMachineBehaviourVectorDescription& description = source->GetBehaviourDescriptionForEditing();
        description.m_StateMachineBehaviourRanges.assign(c.ranges.begin(), c.ranges.end());
        for (uint32_t index : c.indices)
            description.m_StateMachineBehaviourIndices.push_back(index);
        source->GetBehaviourList().resize_initialized(2);
        const std::vector<uint8_t> bytes = WriteObject(*source);
        for (bool throughTree : {false, true})
        {
            SCOPED_TRACE(throughTree);
            AnimatorController* read = New<AnimatorController>();
            LogCapture log;
            if (throughTree)
                ReadObjectThroughTree(*read, GenerateObjectTree(*source), bytes);
            else
                ReadObject(*read, bytes);
            EXPECT_EQ(c.kept ? 0 : 1, log.Count("The state machine behaviours of the Animator Controller (CubeController) are corrupt"));
            EXPECT_EQ(c.kept ? c.ranges.size() : 0u, read->GetBehaviourDescription().m_StateMachineBehaviourRanges.size());
            EXPECT_EQ(c.kept ? c.indices.size() : 0u, read->GetBehaviourDescription().m_StateMachineBehaviourIndices.size());
            EXPECT_EQ(c.kept ? 2u : 0u, read->GetBehaviourList().size());
            // The constant is read all the same.
            ASSERT_NE(nullptr, read->GetControllerConstant());
            EXPECT_EQ(1u, read->GetControllerConstant()->m_LayerCount);
        }
    }
}

// A safe read of data without "m_Controller" still leaves a constant, and Awake builds
// one binding set however often it runs.
TEST_F(AnimatorControllerTest, AControllerStoredWithoutItsConstantGetsAnEmptyOneAndOneBindingSet)
{
    AnimationClip* rest = New<AnimationClip>("Rest");
    AnimatorController* source = NewFilledController(Ids({rest->GetInstanceID()}));
    const std::vector<uint8_t> bytes = WriteObject(*source);
    TypeTree tree = GenerateObjectTree(*source);
    TypeTreeIterator field = tree.Root().FirstChild();
    while (!field.IsNull() && strcmp(field.GetName(), "m_Controller") != 0)
        field = field.NextSibling();
    ASSERT_FALSE(field.IsNull());
    tree.SetName(field, "m_Renamed");

    AnimatorController* read = New<AnimatorController>("read");
    ReadObjectThroughTree(*read, tree, bytes);
    ASSERT_NE(nullptr, read->GetControllerConstant());
    EXPECT_EQ(0u, read->GetControllerConstant()->m_LayerCount);
    EXPECT_STREQ("Rest", read->LookupNameByHash(11).c_str());
    EXPECT_EQ(nullptr, read->GetClipBindingSet());
    read->Awake(0);
    ClipBindingSet* set = read->GetClipBindingSet();
    ASSERT_NE(nullptr, set);
    const size_t blocks = read->GetBlobMemory().GetBlockCount();
    read->Awake(0);
    EXPECT_EQ(set, read->GetClipBindingSet());
    EXPECT_EQ(blocks, read->GetBlobMemory().GetBlockCount());

    // Writing a controller that has no constant writes its size and an empty constant.
    AnimatorController* empty = New<AnimatorController>("empty");
    const std::vector<uint8_t> emptyBytes = WriteObject(*empty);
    AnimatorController* emptyRead = New<AnimatorController>("emptyRead");
    ReadObject(*emptyRead, emptyBytes);
    ASSERT_NE(nullptr, emptyRead->GetControllerConstant());
    EXPECT_EQ(0u, emptyRead->GetControllerConstant()->m_LayerCount);
    EXPECT_EQ(0u, emptyRead->GetControllerSize());
}

TEST_F(AnimatorControllerTest, ClearDataEmptiesAllButTheStoredSize)
{
    AnimatorController* controller = NewFilledController(Ids({0}));
    controller->SetMultiThreadedStateMachine(false);
    controller->GetBehaviourList().resize_initialized(1);
    const uint32_t size = controller->GetControllerSize();
    ASSERT_NE(0u, size);
    controller->ClearData();
    EXPECT_EQ(nullptr, controller->GetControllerConstant());
    EXPECT_EQ(nullptr, controller->GetClipBindingSet());
    EXPECT_TRUE(controller->GetTOS().empty());
    EXPECT_TRUE(controller->CopyClipList().empty());
    EXPECT_TRUE(controller->GetBehaviourList().empty());
    EXPECT_TRUE(controller->IsMultiThreadedStateMachine());
    EXPECT_EQ(size, controller->GetControllerSize());
    EXPECT_EQ(0u, controller->GetBlobMemory().GetBlockCount());
}

// The controller hears its clips through the dependency list and tells its users; a
// clip id that no longer resolves is skipped; destruction tells the users while they
// are still linked.
TEST_F(AnimatorControllerTest, ClipChangesReachTheUsersAndDestructionTellsThemFirst)
{
    AnimationClip* rest = New<AnimationClip>("Rest");
    AnimationClip* turn = New<AnimationClip>("Turn");
    AnimationClip* gone = New<AnimationClip>("Gone");
    const int32_t goneID = gone->GetInstanceID();
    Forget(gone);
    DestroyObjectImmediate(gone);
    AnimatorController* controller = NewFilledController(Ids({rest->GetInstanceID(), 0, goneID, turn->GetInstanceID()}));
    controller->RefreshClipDependencies();
    controller->RefreshClipDependencies();
    EXPECT_EQ(2u, controller->GetClipDependencies().size());
    EXPECT_EQ(1u, rest->GetUserList().size());

    ControllerUser* user = New<ControllerUser>("user");
    controller->GetUsers().AddUser(user->users);
    turn->NotifyObjectUsers(kDidModifyMotion);
    rest->NotifyObjectUsers(kDidDeleteMotion);
    EXPECT_EQ((std::vector<std::string>{"linked", "linked"}), user->received);

    user->received.clear();
    Forget(controller);
    DestroyObjectImmediate(controller);
    EXPECT_EQ((std::vector<std::string>{"linked"}), user->received);
    EXPECT_TRUE(user->users.size() == 0);
    EXPECT_TRUE(rest->GetUserList().size() == 0);
}

TEST_F(AnimatorControllerTest, BothClassesAreRegisteredWithTheAnimationModule)
{
    const TypeRecord* base = FindTypeByClassID(93);
    const TypeRecord* asset = FindTypeByClassID(91);
    ASSERT_NE(nullptr, base);
    ASSERT_NE(nullptr, asset);
    EXPECT_STREQ("RuntimeAnimatorController", base->className);
    EXPECT_TRUE(base->isAbstract);
    EXPECT_STREQ("AnimatorController", asset->className);
    EXPECT_TRUE(asset->IsDerivedFrom(base));
    EXPECT_STREQ("Animation", base->module);
    EXPECT_STREQ("Animation", asset->module);
}
