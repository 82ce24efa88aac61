// The controller assets: the runtime controller base's user and clip-dependency lists,
// and the AnimatorController's constant, name table, clips, behaviour description and
// stored form, forged sizes and corrupt behaviour ranges included.
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorControllerParameter.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"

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
    // Class-specific type record that GetType returns; it is filled in by the registration below,
    // and the message callback is attached to it.
    static TypeRecord s_TypeRecord;
    ControllerUser(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), users(this) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // The user's half of the link. A test passes it to AddUser on a controller, and its size then
    // tells whether the link still stands: one that has been dropped leaves it at 0.
    UserList users;
    std::vector<std::string> received;
};
TypeRecord ControllerUser::s_TypeRecord;

// The cast is unchecked. It holds because InitializeControllerUser registers this callback for
// ControllerUser's type record alone, so the receiver has that class.
void RecordControllerMessage(Object* receiver, int32_t, MessageData&)
{
    ControllerUser* user = static_cast<ControllerUser*>(receiver);
    // The size is read while the message is being delivered. "unlinked" would mean the sender had
    // dropped its users before telling them, which is the order the destruction test rules out.
    user->received.emplace_back(user->users.size() == 0 ? "unlinked" : "linked");
}

void InitializeControllerUser()
{
    // Only this one message is recorded. Clip changes, parameter changes and the controller's
    // destruction all show up in `received` because the controller passes them on as this message,
    // so the tests count entries without telling the causes apart.
    GetMessageHandler().RegisterMessageCallback(&ControllerUser::s_TypeRecord, kDidModifyAnimatorController, RecordControllerMessage, nullptr);
}

// Types are registered base first: Motion before AnimationClip, and the runtime controller base
// before the two controller assets. Each lookup by class ID skips a type that is already there.
// The lookup of 74 stands for both Motion and AnimationClip, so those two must be registered
// together.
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
    // The factory and the class initializer have to be in the info before RegisterType receives
    // it. The initializer is what connects ControllerUser to the controller message, so without it
    // `received` would stay empty.
    s_Info.factory = ProduceObjectOfClass<ControllerUser>;
    s_Info.initializeClass = InitializeControllerUser;
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_ControllerTypes(RegisterControllerTestTypes);

// One layer over one machine of two single-clip states (clips 0 and 1).
struct OneLayerController
{
    // Holds every constant built below, so `constant` and all it points to are valid only while
    // this struct lives.
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    ControllerConstant* constant = nullptr;
    // With a destination, Rest has one transition (at exit time 1) to that state index.
    explicit OneLayerController(int64_t destination = -1)
    {
        BlendTreeConstant* trees[2] = {CreateSingleClipBlendTree(0, heap), CreateSingleClipBlendTree(1, heap)};
        // A negative destination means no transition. Others are narrowed to uint32_t and not
        // checked here, so 2 builds a transition to a state that the two-state machine lacks,
        // which the refusal test needs.
        TransitionConstant* transition = destination >= 0 ? CreateTransitionConstant(nullptr, 0, uint32_t(destination), 0.25f, 0, 1.0f, true, true,
                                                                 kInterruptionNone, true, false, 0, 0, 0, heap)
                                                           : nullptr;
        // The state ids 11 and 12 are the keys that NewFilledController names "Rest" and "Turn".
        // The address of `transition` is passed even when it is null; the count of 0 beside it
        // then says there is nothing to read.
        StateConstant* states[2] = {CreateStateConstant(&transition, transition != nullptr ? 1 : 0, 0, true, true, false, 1, 0, 0, 0, 0, &trees[0], 1, 11,
                                        11, 11, 0, true, heap),
            CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, &trees[1], 1, 12, 12, 12, 0, true, heap)};
        StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        layer->m_DefaultWeight = 1.0f;
        constant = CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
    }
};

// Fixture that owns the objects a test creates. They are destroyed in reverse order of creation,
// so a controller made after its clips goes before them. An object that a test destroys itself
// must be taken off the list with Forget first, or TearDown would destroy it a second time.
class AnimatorControllerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectImmediate(*it);
    }
    // The default name matters to the tests that patch stored bytes. "CubeController" has 14
    // letters, so it is stored as a 4-byte length and 16 padded bytes, which puts the controller
    // size at offset 20. Another name length could move that offset.
    template<typename T>
    T* New(const char* name = "CubeController")
    {
        T* object = NewTestObject<T>();
        object->SetName(name);
        m_Objects.push_back(object);
        return object;
    }
    // Builds a controller through SetData from a source that is local to this function. The source
    // and its heap are gone on return, while the tests go on reading the controller's own
    // constant. The destination is handed on unchecked, and clipIDs may hold 0 or ids of destroyed
    // objects.
    AnimatorController* NewFilledController(const dynamic_array<int32_t>& clipIDs, int64_t destination = -1)
    {
        AnimatorController* controller = New<AnimatorController>();
        OneLayerController source(destination);
        controller->SetData(*source.constant, ControllerTOS{{11u, EngineString("Rest")}, {12u, EngineString("Turn")}}, clipIDs);
        return controller;
    }
    // Takes the object off the fixture's list without destroying it; the caller then has to
    // destroy it.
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
    // The description and the behaviour list must agree or the read drops them both. Here state 12
    // on layer 0 has the slice starting at 0 with one entry, that entry is index 0, and the list
    // has one behaviour for it to name.
    StateMachineBehaviourVectorDescription& description = source->GetBehaviourDescriptionForEditing();
    description.m_StateMachineBehaviourRanges.push_back({StateKey{12, 0}, StateRange{0, 1}});
    description.m_StateMachineBehaviourIndices.push_back(0);
    source->GetBehaviourList().resize_initialized(1);
    source->GetBehaviourList()[0].instanceID = 0;
    // False is the value that differs from the cleared state, where the flag is true, so a read
    // that missed the field would show.
    source->SetMultiThreadedStateMachine(false);
    const std::vector<uint8_t> bytes = WriteObject(*source);

    for (bool throughTree : {false, true})
    {
        SCOPED_TRACE(throughTree);
        AnimatorController* read = New<AnimatorController>("read");
        // The capture has to exist before the read, so that anything the read reports is caught by
        // the check for an empty log.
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
        // A hash that is not in the name table gives an empty string, not a null one.
        EXPECT_STREQ("", read->LookupNameByHash(13).c_str());
        const dynamic_array<int32_t> ids = read->CopyClipList();
        EXPECT_EQ((std::vector<int32_t>{rest->GetInstanceID(), turn->GetInstanceID()}), std::vector<int32_t>(ids.begin(), ids.end()));
        EXPECT_FALSE(read->IsMultiThreadedStateMachine());
        uint32_t count = 0;
        EXPECT_NE(nullptr, read->GetBehaviourDescription().FindBehaviourIndices(StateKey{12, 0}, count));
        EXPECT_EQ(1u, count);
        EXPECT_EQ(nullptr, read->GetBehaviourDescription().FindBehaviourIndices(StateKey{11, 0}, count));
        // Writing the read object again must give the same bytes, which also covers stored fields
        // that have no check of their own above.
        EXPECT_EQ(bytes, WriteObject(*read)) << "write, read, write";
    }

    // The table stored with key 11 twice keeps its first name.
    std::vector<uint8_t> twice = bytes;
    const uint8_t table[] = {2, 0, 0, 0, 11, 0, 0, 0, 4, 0, 0, 0, 'R', 'e', 's', 't'};
    // std::search returns the end when the table is not found. countAt then equals the size, and
    // the assertion below stops the test before the count is read from past the buffer.
    const size_t countAt = size_t(std::search(twice.begin(), twice.end(), std::begin(table), std::end(table)) - twice.begin());
    ASSERT_LT(countAt, twice.size());
    int32_t count = 0;
    memcpy(&count, twice.data() + countAt, 4);
    ASSERT_EQ(2, count);
    const int32_t three = 3;
    memcpy(twice.data() + countAt, &three, 4);
    // The added entry is a key, a length, one letter and three bytes of padding, 12 bytes in all.
    // Being a multiple of four, it leaves the alignment of everything stored after the table as it
    // was.
    const uint8_t extra[] = {11, 0, 0, 0, 1, 0, 0, 0, 'X', 0, 0, 0};
    // The count takes 4 bytes and each of the two entries takes 12 (key, length, four letters), so
    // the table ends 28 bytes after countAt. The new entry goes there, as the third and last,
    // which makes "Rest" the first name of key 11 and "X" the later one.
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
    // Confirms that the offset really is that of the size field. Without it, the forged value
    // below could land in some other field and the test would prove nothing.
    ASSERT_EQ(source->GetControllerSize(), stored);

    AnimatorController* read = New<AnimatorController>("true");
    ReadObject(*read, bytes);
    ASSERT_GE(read->GetBlobMemory().GetBlockCount(), 1u);
    // The first block is as large as the stored size when the object has that many bytes, and
    // otherwise as large as the bytes. Taking the smaller of the two is what bounds the forged
    // case below.
    EXPECT_EQ(std::min<size_t>(stored, bytes.size()), read->GetBlobMemory().GetBlockCapacity(0));

    // A value close to 4 GiB, so a read that reserved by it would ask for far more than the few
    // bytes present.
    const uint32_t forged = 0xFFFFFFF0u;
    memcpy(bytes.data() + sizeAt, &forged, 4);
    AnimatorController* forgedRead = New<AnimatorController>("forged");
    ReadObject(*forgedRead, bytes);
    // The stored number itself is kept as it was read; only the reservation is limited. The
    // constant still loads, since its own bytes were not touched.
    EXPECT_EQ(forged, forgedRead->GetControllerSize());
    ASSERT_GE(forgedRead->GetBlobMemory().GetBlockCount(), 1u);
    EXPECT_LE(forgedRead->GetBlobMemory().GetBlockCapacity(0), bytes.size());
    ASSERT_NE(nullptr, forgedRead->GetControllerConstant());
    EXPECT_EQ(1u, forgedRead->GetControllerConstant()->m_LayerCount);
}

// A constant the read refuses (a transition to a state the machine lacks, bytes cut
// inside it) is no constant at all: the controller keeps its name and an Animator
// taking it reports it as not valid, rather than playing an emptied machine.
TEST_F(AnimatorControllerTest, AConstantTheReadRefusesLeavesTheControllerWithoutOne)
{
    // The machine has states 0 and 1, so destination 1 is the last one that exists and 2 is the
    // first past the end. The case with -1 has no transition at all.
    const struct
    {
        const char* name;
        int64_t destination;
        bool kept;
    } cases[] = {
        {"a transition to Turn", 1, true},
        {"a transition past the states", 2, false},
        {"no transition", -1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimatorController* source = NewFilledController(Ids({0, 0}), c.destination);
        // SetData accepts all three sources, the one with the missing state included, so a
        // constant absent later was refused by the read and not lost before the write.
        ASSERT_NE(nullptr, source->GetControllerConstant());
        const std::vector<uint8_t> bytes = WriteObject(*source);
        for (bool throughTree : {false, true})
        {
            SCOPED_TRACE(throughTree);
            AnimatorController* read = New<AnimatorController>("unread");
            if (throughTree)
                ReadObjectThroughTree(*read, GenerateObjectTree(*source), bytes);
            else
                ReadObject(*read, bytes);
            // The object was created as "unread", so this name came from the bytes: refusing the
            // constant does not undo the fields read before it.
            EXPECT_STREQ("CubeController", read->GetName());
            EXPECT_EQ(c.kept, read->GetControllerConstant() != nullptr);
            if (c.kept)
            {
                EXPECT_EQ(1u, read->GetControllerConstant()->m_LayerCount);
                continue;
            }
            EXPECT_EQ(0u, read->GetControllerSize());
            EXPECT_EQ(0u, read->GetBlobMemory().GetBlockCount()) << "the refused constant's memory is given back";
        }
    }
    // Refused with a forged stored size, then stored again: the write keeps the
    // controller without a constant, reserves nothing by the forged size, and stores an
    // empty constant, which reads back as a controller of no layers.
    {
        // The same missing state as above, now with a false size in front of it. The stored form
        // is written again from an object that has no constant, so the size left in that object
        // must not steer the write.
        AnimatorController* source = NewFilledController(Ids({0, 0}), 2);
        std::vector<uint8_t> bytes = WriteObject(*source);
        const uint32_t forged = 0xFFFFFFF0u;
        memcpy(bytes.data() + 4 + 16, &forged, 4); // "CubeController" padded to 16, then m_ControllerSize
        AnimatorController* read = New<AnimatorController>("unread");
        ReadObject(*read, bytes);
        ASSERT_EQ(nullptr, read->GetControllerConstant());
        const std::vector<uint8_t> again = WriteObject(*read);
        EXPECT_EQ(nullptr, read->GetControllerConstant());
        // The write may leave no blocks at all, in which case the loop has nothing to check; only
        // blocks that do exist are bounded.
        for (size_t b = 0; b < read->GetBlobMemory().GetBlockCount(); ++b)
            EXPECT_LE(read->GetBlobMemory().GetBlockCapacity(b), 4096u) << "block " << b << ": the ordinary block size";
        AnimatorController* reread = New<AnimatorController>("unread");
        ReadObject(*reread, again);
        // A refused constant and an empty one are different states: the first is a null pointer,
        // the second a valid constant with zero layers. Storing and reading again turns the first
        // into the second.
        ASSERT_NE(nullptr, reread->GetControllerConstant());
        EXPECT_EQ(0u, reread->GetControllerConstant()->m_LayerCount);
    }
    // Cut inside the constant: the streamed read runs out within it.
    AnimatorController* source = NewFilledController(Ids({0, 0}), 1);
    std::vector<uint8_t> bytes = WriteObject(*source);
    // Keeps the 20 bytes of the name, 4 of the controller size and 40 of the constant, 64 in all,
    // so the name and the size are whole and the data ends within the constant.
    bytes.resize(4 + 16 + 4 + 40);
    AnimatorController* cut = New<AnimatorController>("unread");
    ReadObject(*cut, bytes);
    EXPECT_EQ(nullptr, cut->GetControllerConstant());
}

// Ranges are searched by bisection and their slices indexed: stored ranges that are out
// of order, reach past the index list or name a behaviour that is not there leave the
// controller without behaviours, reported.
TEST_F(AnimatorControllerTest, CorruptBehaviourRangesAreRefusedAfterARead)
{
    // A key is a state id and a layer; its range is a start in the index list and a count, not an
    // end.
    typedef std::pair<StateKey, StateRange> Entry;
    // A slice fits when its start plus its count is at most the number of indices: 1 + 2 = 3 fits
    // three indices but not two, and 3 + 0 fits three. The start 0xFFFFFFFF with count 2 gives 1
    // when added in 32 bits, so a check on the wrapped sum would let it through. Read as signed,
    // 0x80000000 would sort before 1, and the unsigned case would be taken as out of order.
    const struct
    {
        const char* name;
        std::vector<Entry> ranges;
        std::vector<uint32_t> indices;
        // The outcome is all or nothing: either the ranges, the indices and the behaviour list
        // come back with their full counts, or all three come back empty.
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
        // The lists are edited in place and written as they are, corrupt or not, so the refusal
        // checked below belongs to the read.
        StateMachineBehaviourVectorDescription& description = source->GetBehaviourDescriptionForEditing();
        description.m_StateMachineBehaviourRanges.assign(c.ranges.begin(), c.ranges.end());
        for (uint32_t index : c.indices)
            description.m_StateMachineBehaviourIndices.push_back(index);
        // Two behaviours in every case, so the indices 0 and 1 are valid and 2 is the first that
        // is not.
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
            // Expected once for each refused read, not once for each bad range. The text holds the
            // controller's name, so it depends on the default name given by New.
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
    // Stops at the field or at the end of the siblings; the assertion after the loop tells the two
    // apart before the field is renamed.
    while (!field.IsNull() && strcmp(field.GetName(), "m_Controller") != 0)
        field = field.NextSibling();
    ASSERT_FALSE(field.IsNull());
    // Only the name in the tree changes. The types and their layout still describe the stored
    // bytes, so the read can pass over the constant and find the later fields in place, as the
    // name lookup for key 11 shows.
    tree.SetName(field, "m_Renamed");

    AnimatorController* read = New<AnimatorController>("read");
    ReadObjectThroughTree(*read, tree, bytes);
    ASSERT_NE(nullptr, read->GetControllerConstant());
    // A constant that is absent becomes an empty one, unlike a refused constant, which leaves a
    // null pointer.
    EXPECT_EQ(0u, read->GetControllerConstant()->m_LayerCount);
    EXPECT_STREQ("Rest", read->LookupNameByHash(11).c_str());
    // Reading alone builds no binding set; the first Awake does.
    EXPECT_EQ(nullptr, read->GetClipBindingSet());
    read->Awake(0);
    ClipBindingSet* set = read->GetClipBindingSet();
    ASSERT_NE(nullptr, set);
    // Counted after the first Awake, so that the second can be shown to add no block. The
    // unchanged pointer alone would not rule out memory taken and left unused.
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

// The flag is set to false and a behaviour is added first, so that clearing them can be seen. The
// size is required to be nonzero beforehand; otherwise its staying the same would not differ from
// its being cleared. No blob blocks remain, so pointers taken from the old constant are no longer
// valid.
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
    // The id is taken while the clip still exists, since the pointer may not be used after the
    // destruction below.
    const int32_t goneID = gone->GetInstanceID();
    Forget(gone);
    DestroyObjectImmediate(gone);
    AnimatorController* controller = NewFilledController(Ids({rest->GetInstanceID(), 0, goneID, turn->GetInstanceID()}));
    // Called twice to show that a refresh replaces the links and does not add to them. Of the four
    // ids, 0 and goneID resolve to nothing, which leaves two dependencies, and `rest` lists the
    // controller once.
    controller->RefreshClipDependencies();
    controller->RefreshClipDependencies();
    EXPECT_EQ(2u, controller->GetClipDependencies().size());
    EXPECT_EQ(1u, rest->GetUserList().size());

    ControllerUser* user = New<ControllerUser>("user");
    controller->GetUsers().AddUser(user->users);
    // Two different clip messages, modified and deleted, each reach the user as one controller
    // message.
    turn->NotifyObjectUsers(kDidModifyMotion);
    rest->NotifyObjectUsers(kDidDeleteMotion);
    EXPECT_EQ((std::vector<std::string>{"linked", "linked"}), user->received);

    // Starts the count afresh, so that the single entry expected next comes from the destruction
    // alone.
    user->received.clear();
    Forget(controller);
    DestroyObjectImmediate(controller);
    EXPECT_EQ((std::vector<std::string>{"linked"}), user->received);
    // Once the destruction is done the links are gone on both sides: the user no longer lists the
    // controller, and the clip no longer lists it as a user.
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

namespace
{
// Each getter and setter has its own text, so the counts below tell which call was refused. The
// two bool texts name both types that the bool default serves.
const char kFloatGetError[] = "Can't get DefaultFloat for a Parameter that is not of type AnimatorControllerParameterTypeFloat";
const char kFloatSetError[] = "Can't set DefaultFloat for a Parameter that is not of type AnimatorControllerParameterTypeFloat";
const char kIntGetError[] = "Can't get DefaultInt for a Parameter that is not of type AnimatorControllerParameterTypeInt";
const char kIntSetError[] = "Can't set DefaultInt for a Parameter that is not of type AnimatorControllerParameterTypeInt";
const char kBoolGetError[] =
    "Can't get DefaultBool for a Parameter that is not of type AnimatorControllerParameterTypeBool or AnimatorControllerParameterTypeTrigger";
const char kBoolSetError[] =
    "Can't set DefaultBool for a Parameter that is not of type AnimatorControllerParameterTypeBool or AnimatorControllerParameterTypeTrigger";
} // namespace

// Each typed default serves its own types (the bool one Bool and Trigger) and refuses
// every other, an unknown type included, with its error, the value left as it was.
TEST(AnimatorControllerParameterTest, TypedDefaultsServeTheirTypesAndRefuseOthersWithAnError)
{
    AnimatorControllerParameter fresh;
    EXPECT_EQ(1, fresh.GetType());
    EXPECT_STREQ("", fresh.GetName());
    EXPECT_EQ(nullptr, fresh.GetController());
    {
        LogCapture log;
        EXPECT_FALSE(fresh.GetDefaultBool());
        EXPECT_EQ(1, log.Count(kBoolGetError)) << "a new parameter is a Float";
    }
    struct Case
    {
        int32_t type;
        bool floats, ints, bools;
    };
    // Types 1, 3, 4 and 9 each have one default that serves them, with 4 and 9 sharing the bool
    // one; 7 has none, so all six calls on it are refused.
    const Case cases[] = {{1, true, false, false}, {3, false, true, false}, {4, false, false, true}, {9, false, false, true}, {7, false, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        AnimatorControllerParameter parameter;
        // Written to the fields directly, past the type checks, with values that differ both from
        // what the setters try to store and from the 0 that a refused getter returns. For type 3,
        // the float field stays 0.5 while GetDefaultFloat gives 0, and the int goes from 5 to 7.
        parameter.m_DefaultFloat = 0.5f;
        parameter.m_DefaultInt = 5;
        parameter.SetType(c.type);
        EXPECT_EQ(c.type, parameter.GetType());
        LogCapture log;
        parameter.SetDefaultFloat(2.5f);
        parameter.SetDefaultInt(7);
        parameter.SetDefaultBool(true);
        EXPECT_EQ(c.floats ? 2.5f : 0.0f, parameter.GetDefaultFloat());
        EXPECT_EQ(c.ints ? 7 : 0, parameter.GetDefaultInt());
        EXPECT_EQ(c.bools, parameter.GetDefaultBool());
        EXPECT_EQ(c.floats ? 2.5f : 0.5f, parameter.m_DefaultFloat) << "a refused set keeps the value";
        EXPECT_EQ(c.ints ? 7 : 5, parameter.m_DefaultInt);
        EXPECT_EQ(c.bools, parameter.m_DefaultBool);
        // Each getter and setter is called once for each case, so a refusal is logged exactly once
        // and an accepted call logs nothing.
        EXPECT_EQ(c.floats ? 0 : 1, log.Count(kFloatGetError));
        EXPECT_EQ(c.floats ? 0 : 1, log.Count(kFloatSetError));
        EXPECT_EQ(c.ints ? 0 : 1, log.Count(kIntGetError));
        EXPECT_EQ(c.ints ? 0 : 1, log.Count(kIntSetError));
        EXPECT_EQ(c.bools ? 0 : 1, log.Count(kBoolGetError));
        EXPECT_EQ(c.bools ? 0 : 1, log.Count(kBoolSetError));
    }
}

// Only a change tells the owning controller's users; a parameter whose controller is
// gone still changes, telling no one.
TEST_F(AnimatorControllerTest, OnlyAChangedParameterTellsItsControllersUsers)
{
    AnimatorController* controller = NewFilledController(Ids({}));
    ControllerUser* user = New<ControllerUser>("user");
    controller->GetUsers().AddUser(user->users);
    AnimatorControllerParameter parameter;
    parameter.SetName("Speed");
    EXPECT_TRUE(user->received.empty()) << "no controller yet";
    // Setting the controller tells no one by itself: the first step below still expects no
    // messages.
    parameter.SetController(controller);
    EXPECT_EQ(controller, parameter.GetController());
    struct Step
    {
        const char* what;
        void (*change)(AnimatorControllerParameter&);
        // The running total after the step, not the number of messages the step sends.
        size_t received;
    };
    // The steps build on each other and cannot be reordered. The int is refused because the type
    // is still 1, and the bool steps are served only because the step before them made it 9. Four
    // real changes (name, float, type, bool) give the final count of 4.
    const Step steps[] = {
        {"same name", [](AnimatorControllerParameter& p) { p.SetName("Speed"); }, 0},
        {"new name", [](AnimatorControllerParameter& p) { p.SetName("Pace"); }, 1},
        {"same type", [](AnimatorControllerParameter& p) { p.SetType(1); }, 1},
        {"same float", [](AnimatorControllerParameter& p) { p.SetDefaultFloat(0.0f); }, 1},
        {"new float", [](AnimatorControllerParameter& p) { p.SetDefaultFloat(1.5f); }, 2},
        {"refused int", [](AnimatorControllerParameter& p) { p.SetDefaultInt(3); }, 2},
        {"new type", [](AnimatorControllerParameter& p) { p.SetType(9); }, 3},
        {"same bool", [](AnimatorControllerParameter& p) { p.SetDefaultBool(false); }, 3},
        {"new bool", [](AnimatorControllerParameter& p) { p.SetDefaultBool(true); }, 4},
    };
    // Catches the error that the refused int step logs.
    LogCapture log;
    for (const Step& step : steps)
    {
        step.change(parameter);
        EXPECT_EQ(step.received, user->received.size()) << step.what;
    }
    Forget(controller);
    DestroyObjectImmediate(controller);
    // The destruction itself sends the user a message, so the list is cleared after it; what the
    // last check sees can then come only from the two changes below.
    user->received.clear();
    // The parameter keeps the controller's instance id, not a pointer, so after the destruction
    // the lookup gives null and nothing dangles.
    EXPECT_EQ(nullptr, parameter.GetController());
    parameter.SetName("Late");
    // The last step left type 9 with true, so this is a real change that would have told the users
    // had the controller still been there.
    parameter.SetDefaultBool(false);
    EXPECT_STREQ("Late", parameter.GetName());
    EXPECT_FALSE(parameter.m_DefaultBool);
    EXPECT_TRUE(user->received.empty());
}

// The stored form: the name (aligned), type, the three defaults (aligned) and the
// controller reference, through every back end; the remap visits the reference and
// stores its answer.
TEST_F(AnimatorControllerTest, AParameterStoresItsFieldsInOrderThroughEveryBackEnd)
{
    AnimatorController* controller = NewFilledController(Ids({}));
    AnimatorControllerParameter source;
    // The fields are set directly, so no setter's check or message takes part and each field has a
    // value that can be recognised when read back.
    source.m_Name = "Go";
    source.m_Type = 9;
    source.m_DefaultFloat = 1.5f;
    source.m_DefaultInt = -4;
    source.m_DefaultBool = true;
    source.m_Controller = controller->GetInstanceID();

    const TypeTree tree = animtest::GenerateTree(source);
    std::vector<std::pair<std::string, std::string>> fields;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        fields.emplace_back(child.GetName(), child.GetTypeName());
    const std::vector<std::pair<std::string, std::string>> expected = {{"m_Name", "string"}, {"m_Type", "int"}, {"m_DefaultFloat", "float"},
        {"m_DefaultInt", "int"}, {"m_DefaultBool", "bool"}, {"m_Controller", "PPtr<AnimatorController>"}};
    EXPECT_EQ(expected, fields);
    // The last sibling is the controller reference, as the field list just compared shows. It is
    // stored as a file id and a 64-bit path id.
    TypeTreeIterator reference = tree.Root().FirstChild().LastSibling();
    ASSERT_TRUE(reference);
    EXPECT_STREQ("m_FileID", reference.FirstChild().GetName());
    EXPECT_STREQ("m_PathID", reference.FirstChild().NextSibling().GetName());
    EXPECT_STREQ("SInt64", reference.FirstChild().NextSibling().GetTypeName());

    const std::vector<uint8_t> bytes = animtest::WriteStreamed(source, nullptr);
    // 4 + "Go" + 2 alignment, type, float, int, bool + 3 alignment, file id, path id.
    ASSERT_EQ(36u, bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data() + 4, "Go\0\0", 4));
    EXPECT_EQ(1, bytes[20]);
    int32_t storedID = 0;
    memcpy(&storedID, bytes.data() + 24, 4);
    EXPECT_EQ(controller->GetInstanceID(), storedID) << "an unremapped stream keeps the instance id";

    for (bool throughTree : {false, true})
    {
        SCOPED_TRACE(throughTree);
        AnimatorControllerParameter read;
        if (throughTree)
            animtest::ReadThroughTree(read, tree, bytes, nullptr);
        else
            EXPECT_EQ(bytes.size(), animtest::ReadStreamed(read, bytes, nullptr).used);
        EXPECT_STREQ("Go", read.GetName());
        EXPECT_EQ(9, read.m_Type);
        EXPECT_EQ(1.5f, read.m_DefaultFloat);
        EXPECT_EQ(-4, read.m_DefaultInt);
        EXPECT_TRUE(read.m_DefaultBool);
        // Resolves to the same object because the stored id is the instance id and the controller
        // is still alive.
        EXPECT_EQ(controller, read.GetController());
    }

    // Records each id it is asked about and answers 77 whatever the id, so a stored answer cannot
    // be mistaken for the original value.
    class Renumber : public RemapFunctor
    {
    public:
        int32_t Remap(int32_t instanceID, uint32_t) override
        {
            seen.push_back(instanceID);
            return 77;
        }
        std::vector<int32_t> seen;
    };
    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack);
        // A fresh copy for each pass, so that the 77 written back in one pass cannot reach
        // another.
        AnimatorControllerParameter remapped = source;
        Renumber renumber;
        PPtrRemapTransfer remap(0, writeBack);
        remap.SetFunctor(&renumber);
        remapped.Transfer(remap);
        // Exactly one id is seen: the reference is visited once, and the int fields m_Type and
        // m_DefaultInt are not taken for references.
        EXPECT_EQ(std::vector<int32_t>{controller->GetInstanceID()}, renumber.seen);
        // Without write-back the functor is still asked, but its answer is dropped and the
        // reference keeps its id.
        EXPECT_EQ(writeBack ? 77 : controller->GetInstanceID(), remapped.m_Controller);
        EXPECT_STREQ("Go", remapped.GetName()) << "the remap moves nothing else";
    }
}
