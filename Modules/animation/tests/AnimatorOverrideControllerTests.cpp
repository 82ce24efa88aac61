// The override controller: clip substitution over its base controller's clips, its
// caches and messages, refused nesting, its stored form, and chains of override
// controllers read from data (loops and overlong chains have no base controller).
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
#include "Runtime/objects/PPtr.h"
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
// Records the controller messages it hears.
class OverrideUser : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    OverrideUser(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), users(this) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    UserList users;
    std::vector<std::string> received;
};
TypeRecord OverrideUser::s_TypeRecord;

template<const MessageDescriptor* Message>
void RecordMessage(Object* receiver, int32_t, MessageData&)
{
    static_cast<OverrideUser*>(receiver)->received.emplace_back(Message->name);
}

void InitializeOverrideUser()
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&OverrideUser::s_TypeRecord, kDidModifyAnimatorController, RecordMessage<&kDidModifyAnimatorController>, nullptr);
    table.RegisterMessageCallback(&OverrideUser::s_TypeRecord, kDidModifyOverrideClip, RecordMessage<&kDidModifyOverrideClip>, nullptr);
}

void RegisterOverrideTestTypes()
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
        &OverrideUser::s_TypeRecord, &NamedObject::s_TypeRecord, "OverrideUser", "", 1002210, int32_t(sizeof(OverrideUser)), false, false);
    s_Info.factory = ProduceObjectOfClass<OverrideUser>;
    s_Info.initializeClass = InitializeOverrideUser;
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_OverrideTypes(RegisterOverrideTestTypes);

std::vector<int32_t> ToVector(const dynamic_array<int32_t>& ids)
{
    return std::vector<int32_t>(ids.begin(), ids.end());
}

std::vector<int32_t> ToVector(const dynamic_array<ControllerClipReference>& clips)
{
    std::vector<int32_t> ids;
    for (const ControllerClipReference& clip : clips)
        ids.push_back(clip.instanceID);
    return ids;
}

class OverrideControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two clips with a < b, and a third to play in place of a.
        AnimationClip* first = New<AnimationClip>("First");
        AnimationClip* second = New<AnimationClip>("Second");
        a = std::min(first->GetInstanceID(), second->GetInstanceID());
        b = std::max(first->GetInstanceID(), second->GetInstanceID());
        c = New<AnimationClip>("Third")->GetInstanceID();
        base = NewBase({a, b, a});
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectImmediate(*it);
    }
    template<typename T>
    T* New(const char* name)
    {
        T* object = NewTestObject<T>();
        object->SetName(name);
        m_Objects.push_back(object);
        return object;
    }
    // A controller of one layer, one machine and one state whose tree plays clip 0,
    // listing the given clips.
    AnimatorController* NewBase(std::initializer_list<int32_t> clips)
    {
        LinearRuntimeAllocator heap{4096, kMemAnimation};
        BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
        StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        ControllerConstant* constant = CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap);
        dynamic_array<int32_t> ids(kMemDynamicArray);
        for (int32_t id : clips)
            ids.push_back(id);
        AnimatorController* controller = New<AnimatorController>("Base");
        controller->SetData(*constant, ControllerTOS{{11u, EngineString("Idle")}}, ids);
        return controller;
    }
    AnimatorOverrideController* NewOverride(const char* name, RuntimeAnimatorController* over)
    {
        AnimatorOverrideController* controller = New<AnimatorOverrideController>(name);
        controller->SetController(over != nullptr ? over->GetInstanceID() : 0);
        return controller;
    }
    void Forget(Object* object) { std::erase(m_Objects, object); }

    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    AnimatorController* base = nullptr;
    std::vector<Object*> m_Objects;
};
} // namespace

// The base lists A, B, A; A plays C.
TEST_F(OverrideControllerTest, OverridesSubstituteTheirClipsInEveryList)
{
    AnimatorOverrideController* over = NewOverride("Over", base);
    over->SetClip(a, c, true);
    EXPECT_EQ((std::vector<int32_t>{c, b, c}), ToVector(over->GetClipList()));
    EXPECT_EQ((std::vector<int32_t>{a, b}), ToVector(over->GetOriginalClips()));
    EXPECT_EQ((std::vector<int32_t>{c, 0}), ToVector(over->CopyClipList()));
    EXPECT_EQ(a, over->GetOriginalClip(0));
    EXPECT_EQ(b, over->GetOriginalClip(1));
    EXPECT_EQ(0, over->GetOriginalClip(2));
    EXPECT_EQ(0, over->GetOriginalClip(-1));
    EXPECT_EQ(c, over->GetClip(a, true));
    EXPECT_EQ(b, over->GetClip(b, true));
    EXPECT_EQ(c, over->GetClipByName(EngineString(PPtr<Object>(a)->GetName()), true));
    EXPECT_EQ(0, over->GetClipByName(EngineString("Third"), true));
    EXPECT_EQ(0, over->GetClipByName(EngineString(), true));
    // The base's constant, names and threading through the override.
    EXPECT_EQ(base->GetControllerConstant(), over->GetControllerConstant());
    EXPECT_STREQ("Idle", over->LookupNameByHash(11).c_str());
    EXPECT_TRUE(over->IsMultiThreadedStateMachine());
    EXPECT_NE(nullptr, over->GetClipBindingSet());
    EXPECT_EQ(&over->GetOverrides(), over->GetClipOverridePairs());
    EXPECT_EQ(nullptr, base->GetClipOverridePairs());

    // A clip the base does not play is neither set nor answered.
    over->SetClip(c, a, true);
    EXPECT_EQ(1u, over->GetOverrides().size());
    EXPECT_EQ(0, over->GetClip(c, true));

    // Override 0 keeps the entry and ends the substitution.
    over->SetClip(a, 0, true);
    ASSERT_EQ(1u, over->GetOverrides().size());
    EXPECT_EQ(a, over->GetClip(a, true));
    EXPECT_EQ((std::vector<int32_t>{a, b, a}), ToVector(over->GetClipList()));
}

TEST_F(OverrideControllerTest, ADestroyedOverrideFallsBackToTheOriginal)
{
    AnimatorOverrideController* over = NewOverride("Over", base);
    AnimationClip* gone = New<AnimationClip>("Gone");
    const int32_t goneID = gone->GetInstanceID();
    over->SetClip(a, goneID, true);
    Forget(gone);
    DestroyObjectImmediate(gone);
    over->SendNotification();
    EXPECT_EQ(a, over->GetClip(a, true));
    EXPECT_EQ(goneID, over->GetClip(a, false));
    EXPECT_EQ(goneID, over->GetOverrideClip(a));
    EXPECT_EQ((std::vector<int32_t>{a, b, a}), ToVector(over->GetClipList()));
}

TEST_F(OverrideControllerTest, NestingIsRefusedAndTheSameBaseSendsNothing)
{
    AnimatorOverrideController* over = NewOverride("Over", base);
    OverrideUser* user = New<OverrideUser>("user");
    over->GetUsers().AddUser(user->users);
    AnimatorOverrideController* outer = NewOverride("Outer", nullptr);
    {
        LogCapture log;
        outer->SetController(over->GetInstanceID());
        EXPECT_EQ(1, log.Count("Cannot nest AnimatorOverrideController 'Over' with 'Outer'."));
    }
    EXPECT_EQ(0, outer->GetControllerID());

    over->SetController(base->GetInstanceID());
    EXPECT_TRUE(user->received.empty());
    over->SetClip(a, c, true);
    over->SetClip(b, c, false);
    EXPECT_EQ((std::vector<std::string>{"OnDidModifyOverrideClip"}), user->received);

    // A change of the base reaches the override's users as a controller change.
    user->received.clear();
    base->NotifyModified();
    EXPECT_EQ((std::vector<std::string>{"OnDidModifyAnimatorController"}), user->received);

    // Without a base, asking for the bindings empties the table.
    over->SetController(0);
    EXPECT_FALSE(over->IsLinkedToController());
    EXPECT_EQ(nullptr, over->GetClipBindingSet());
    EXPECT_TRUE(over->GetOverrides().empty());
    EXPECT_EQ(nullptr, over->GetControllerConstant());
    EXPECT_FALSE(over->IsMultiThreadedStateMachine());
    EXPECT_STREQ("", over->LookupNameByHash(11).c_str());
    EXPECT_TRUE(over->GetClipList().empty());
    EXPECT_EQ(0, over->GetClip(a, true));
}

// Once the bindings are built the override controller depends on its override clips
// and the base controller on the base clips: a change of either reaches the override
// controller's users once, as a controller change. (A base that lists a clip twice
// hears of it twice; this base lists each once.)
TEST_F(OverrideControllerTest, ClipChangesReachTheUsersThroughTheirOwnController)
{
    AnimatorController* distinct = NewBase({a, b});
    AnimatorOverrideController* over = NewOverride("Over", distinct);
    over->SetClip(a, c, true);
    distinct->RefreshClipDependencies();
    ASSERT_NE(nullptr, over->GetClipBindingSet());
    OverrideUser* user = New<OverrideUser>("user");
    over->GetUsers().AddUser(user->users);
    const std::vector<std::string> once{"OnDidModifyAnimatorController"};
    for (int32_t changed : {c, a, b})
    {
        SCOPED_TRACE(PPtr<Object>(changed)->GetName());
        user->received.clear();
        static_cast<AnimationClip*>(PPtr<Object>(changed).Get())->NotifyObjectUsers(kDidModifyMotion);
        EXPECT_EQ(once, user->received);
        // The caches were dropped: the effective list is built again from the table.
        EXPECT_EQ((std::vector<int32_t>{c, b}), ToVector(over->GetClipList()));
        ASSERT_NE(nullptr, over->GetClipBindingSet());
    }
}

TEST_F(OverrideControllerTest, StoredFormRoundTrips)
{
    AnimatorOverrideController* over = NewOverride("Over", base);
    over->SetClip(a, c, false);
    over->SetClip(b, 0, false);
    const std::vector<uint8_t> bytes = WriteObject(*over);
    // "Over", the base reference, the count and two entries of two references.
    EXPECT_EQ(4u + 4u + 12u + 4u + 2u * 24u, bytes.size());
    for (bool throughTree : {false, true})
    {
        SCOPED_TRACE(throughTree);
        AnimatorOverrideController* read = New<AnimatorOverrideController>("read");
        if (throughTree)
            ReadObjectThroughTree(*read, GenerateObjectTree(*over), bytes);
        else
            EXPECT_EQ(bytes.size(), ReadObject(*read, bytes));
        read->Awake(0);
        EXPECT_EQ(base->GetInstanceID(), read->GetControllerID());
        EXPECT_TRUE(read->IsLinkedToController());
        EXPECT_EQ(c, read->GetClip(a, true));
        EXPECT_EQ(b, read->GetClip(b, true));
        EXPECT_EQ(bytes, WriteObject(*read));
    }
}

// Data may store override controllers over override controllers: a chain is followed
// to its end, but one that comes back to a controller or is longer than 32 links has
// no base controller, and nothing loops.
TEST_F(OverrideControllerTest, StoredChainsEndOrHaveNoBase)
{
    // Points the stored base reference of the override at another controller by
    // reading its own bytes back with the reference changed.
    auto pointAt = [](AnimatorOverrideController* over, int32_t target) {
        std::vector<uint8_t> bytes = WriteObject(*over);
        const size_t nameBytes = (strlen(over->GetName()) + 3) & ~size_t(3);
        memcpy(bytes.data() + 4 + nameBytes, &target, 4);
        ReadObject(*over, bytes);
        over->ClearCaches();
    };
    const struct
    {
        const char* name;
        int32_t chainLength;
        bool loops;
        bool resolves;
    } cases[] = {
        {"one override", 1, false, true},
        {"32 overrides", 32, false, true},
        {"33 overrides", 33, false, false},
        {"two in a loop", 2, true, false},
        {"one over itself", 1, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<AnimatorOverrideController*> chain;
        for (int32_t i = 0; i < c.chainLength; ++i)
            chain.push_back(NewOverride("Link", base));
        for (int32_t i = 0; i + 1 < c.chainLength; ++i)
            pointAt(chain[size_t(i)], chain[size_t(i) + 1]->GetInstanceID());
        if (c.loops)
            pointAt(chain.back(), chain.front()->GetInstanceID());
        AnimatorOverrideController* head = chain.front();
        EXPECT_EQ(c.resolves ? static_cast<RuntimeAnimatorController*>(base) : nullptr, ResolveBaseController(head));
        EXPECT_EQ(c.resolves ? base->GetControllerConstant() : nullptr, head->GetControllerConstant());
        EXPECT_EQ(c.resolves ? 3u : 0u, head->GetClipList().size());
        EXPECT_EQ(c.resolves, head->IsMultiThreadedStateMachine());
        head->Awake(0);
        EXPECT_EQ(c.resolves, head->GetClipBindingSet() != nullptr);
    }
    EXPECT_EQ(static_cast<RuntimeAnimatorController*>(base), ResolveBaseController(base));
    EXPECT_EQ(nullptr, ResolveBaseController(nullptr));
}
