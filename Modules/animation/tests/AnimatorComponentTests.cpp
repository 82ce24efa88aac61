// The Animator component's shell: its defaults and reset, its setters, the clip event
// message and its stored form, older data with m_AnimatePhysics included.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorOverrideController.h"
#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace animtest;

namespace
{
void RegisterAnimatorTestTypes()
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
    if (FindTypeByClassID(95) == nullptr)
        RegisterAnimatorType();
    if (FindTypeByClassID(111) == nullptr)
        RegisterAnimationType();
    if (FindTypeByClassID(90) == nullptr)
        RegisterAvatarType();
    if (FindTypeByClassID(319) == nullptr)
        RegisterAvatarMaskType();
}
TestTypeRegistrar s_AnimatorTypes(RegisterAnimatorTestTypes);

inline constexpr char kGameObjectReferenceString[] = "PPtr<GameObject>";

// The stored layout of an Animator of an older version: the Behaviour's fields, then
// the Animator's, with or without m_AnimatePhysics.
struct OldAnimator
{
    static const char* GetTypeString() { return "Animator"; }
    int16_t version = 2;
    bool withAnimatePhysics = true;
    bool animatePhysics = false;
    int32_t updateMode = 2;
    ReferenceByID<kGameObjectReferenceString> gameObject;
    uint8_t enabled = 1;
    ReferenceByID<kAvatarReferenceTypeString> avatar;
    ReferenceByID<kRuntimeAnimatorControllerReferenceTypeString> controller;
    int32_t cullingMode = 1;
    bool applyRootMotion = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(enabled, "m_Enabled");
        transfer.Align();
        transfer.Transfer(avatar, "m_Avatar");
        transfer.Transfer(controller, "m_Controller");
        transfer.Transfer(cullingMode, "m_CullingMode");
        transfer.Transfer(updateMode, "m_UpdateMode");
        transfer.Transfer(applyRootMotion, "m_ApplyRootMotion");
        if (withAnimatePhysics)
            transfer.Transfer(animatePhysics, "m_AnimatePhysics");
        transfer.Align();
    }
};

class AnimatorComponentTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectImmediate(*it);
    }
    template<typename T>
    T* New()
    {
        T* object = NewTestObject<T>();
        m_Objects.push_back(object);
        return object;
    }
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(AnimatorComponentTest, ANewAnimatorHasItsDefaultsAndResetTouchesOnlyItsFour)
{
    Animator* animator = New<Animator>();
    EXPECT_EQ(0, animator->GetCullingMode());
    EXPECT_EQ(0, animator->GetUpdateMode());
    EXPECT_FALSE(animator->GetApplyRootMotion());
    EXPECT_FALSE(animator->GetLinearVelocityBlending());
    EXPECT_EQ(1.0f, animator->GetSpeed());
    EXPECT_TRUE(animator->GetFireEvents());
    EXPECT_TRUE(animator->GetLogWarnings());
    EXPECT_TRUE(animator->GetHasTransformHierarchy());
    EXPECT_TRUE(animator->GetAllowConstantClipSamplingOptimization());
    EXPECT_FALSE(animator->IsInitialized());
    EXPECT_FALSE(animator->IsVisible());
    EXPECT_EQ(0u, animator->GetStateFlags());
    EXPECT_EQ(0, animator->GetRecorderMode());
    EXPECT_EQ(0.0f, animator->GetPlaybackTime());
    EXPECT_EQ(0, animator->GetMaxLayerCount());
    EXPECT_FALSE(animator->HasStateMachineBehaviours());
    EXPECT_FALSE(animator->HasAnimationEvents());
    EXPECT_TRUE(animator->GetEnabled());
    // No root motion yet, no target being matched, no behaviours without a controller.
    EXPECT_EQ(Vector3f::zero, animator->GetDeltaPosition());
    EXPECT_EQ(Quaternionf::identity, animator->GetDeltaRotation());
    EXPECT_EQ(Vector3f::zero, animator->GetVelocity());
    EXPECT_EQ(Quaternionf::identity, animator->GetTargetRotation());
    const MatchTargetState& match = animator->GetMatchTargetState();
    EXPECT_EQ(-1.0f, match.startTime);
    EXPECT_EQ(-1, match.stateID);
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), match.positionWeight);
    EXPECT_EQ(0.0f, match.rotationWeight);
    EXPECT_FALSE(match.completed);
    EXPECT_EQ(nullptr, animator->GetStateMachineBehaviourIds());
    EXPECT_EQ(-1.0f, animator->GetPlaybackTimeForScripts());
    EXPECT_EQ(-1.0f, animator->GetRecorderStartTime());

    animator->SetCullingMode(2);
    animator->SetUpdateMode(1);
    animator->SetApplyRootMotion(true);
    animator->SetLinearVelocityBlending(true);
    animator->SetAllowConstantClipSamplingOptimization(false);
    animator->SetAvatarInstanceID(41);
    animator->SetControllerInstanceID(42);
    animator->Reset();
    EXPECT_EQ(0, animator->GetCullingMode());
    EXPECT_EQ(0, animator->GetUpdateMode());
    EXPECT_FALSE(animator->GetApplyRootMotion());
    EXPECT_TRUE(animator->GetHasTransformHierarchy());
    // What reset leaves as it was.
    EXPECT_TRUE(animator->GetLinearVelocityBlending());
    EXPECT_FALSE(animator->GetAllowConstantClipSamplingOptimization());
    EXPECT_EQ(41, animator->GetAvatarInstanceID());
    EXPECT_EQ(42, animator->GetControllerInstanceID());

    // Outside play the update mode is only stored.
    animator->SetUpdateMode(2);
    EXPECT_EQ(2, animator->GetUpdateMode());
}

// The clip tells its users its events changed: only a clip that has events turns the
// flag on, and nothing turns it off.
TEST_F(AnimatorComponentTest, ClipEventChangesMarkTheAnimatorOnlyForAClipWithEvents)
{
    Animator* animator = New<Animator>();
    AnimationClip* clip = New<AnimationClip>();
    clip->SetName("Walk");
    clip->AddObjectUser(animator->GetMotionUsers());

    clip->SetEvents(nullptr, 0);
    EXPECT_FALSE(animator->HasAnimationEvents());
    AnimationEvent event;
    // At the clip's end: its length stays, so the clip sends the events message.
    event.time = 1.0f;
    event.functionName = "Step";
    clip->AddEvent(event);
    EXPECT_TRUE(animator->HasAnimationEvents());
    clip->SetEvents(nullptr, 0);
    EXPECT_TRUE(animator->HasAnimationEvents());
}

// The controller setter: the same one again changes nothing, an override controller
// with nothing to override is refused with its name, one with a base is taken.
TEST_F(AnimatorComponentTest, AnOverrideWithNothingToOverrideIsRefused)
{
    Animator* animator = New<Animator>();
    AnimatorController* base = New<AnimatorController>();
    base->SetName("Base");
    {
        // A constant of its own, as a read leaves it.
        const std::vector<uint8_t> bytes = WriteObject(*base);
        ReadObject(*base, bytes);
    }
    AnimatorOverrideController* empty = New<AnimatorOverrideController>();
    empty->SetName("Lonely");
    AnimatorOverrideController* over = New<AnimatorOverrideController>();
    over->SetName("Over");
    over->SetController(base->GetInstanceID());

    LogCapture log;
    animator->SetRuntimeAnimatorController(empty);
    EXPECT_EQ(1, log.Count("Could not set Runtime Animator Controller. The controller Lonely is an AnimatorOverrideController with no "
                           "AnimatorController to override."));
    EXPECT_EQ(0, animator->GetControllerInstanceID());
    animator->SetRuntimeAnimatorController(over);
    EXPECT_EQ(over->GetInstanceID(), animator->GetControllerInstanceID());
    EXPECT_EQ(over, animator->GetRuntimeAnimatorController());
    animator->SetRuntimeAnimatorController(base);
    EXPECT_EQ(base->GetInstanceID(), animator->GetControllerInstanceID());
    animator->SetRuntimeAnimatorController(nullptr);
    EXPECT_EQ(0, animator->GetControllerInstanceID());
    EXPECT_EQ(1u, log.Messages().size());
}

namespace
{
// Counts the clearing events an Animator sends its listeners.
struct ClearingCounter
{
    int32_t clearing = 0;
    static void OnEvent(void* data, Object*, int32_t kind)
    {
        if (kind == kObjectEventAnimatorClearing)
            ++static_cast<ClearingCounter*>(data)->clearing;
    }
};
} // namespace

// Skinned meshes map their bones onto the Animator's skeleton and listen for the
// clearing event: every unbinding sends it (a change of the hierarchy flag among them).
TEST_F(AnimatorComponentTest, UnbindingTellsTheHoldersOfBoneMappings)
{
    ClearingCounter listener;
    Animator* animator = New<Animator>();
    animator->AddEvent(ClearingCounter::OnEvent, &listener);
    animator->Unbind();
    EXPECT_EQ(1, listener.clearing);
    animator->SetHasTransformHierarchy(!animator->GetHasTransformHierarchy());
    EXPECT_EQ(2, listener.clearing);
    animator->RemoveEvent(ClearingCounter::OnEvent, &listener);
}

// The Animator is one of its Avatar's users while it is bound: the Avatar's changes and
// its destruction unbind the Animator before the avatar's constant goes.
TEST_F(AnimatorComponentTest, AnAvatarsChangesAndDestructionUnbindItsAnimator)
{
    ClearingCounter listener;
    GameObject* rig = MakeGameObject("rig");
    Animator* animator = static_cast<Animator*>(AddComponent(*rig, &Animator::s_TypeRecord));
    ASSERT_NE(animator, nullptr);
    Avatar* avatar = NewTestObject<Avatar>();
    animator->SetAvatar(avatar);
    EXPECT_EQ(1u, avatar->GetUserList().size());
    animator->AddEvent(ClearingCounter::OnEvent, &listener);

    avatar->Awake(0);
    EXPECT_EQ(1, listener.clearing) << "the avatar's change unbinds";
    EXPECT_EQ(0u, avatar->GetUserList().size()) << "unbound: no longer a user";
    animator->Rebind(false);
    EXPECT_EQ(1u, avatar->GetUserList().size());
    const int32_t beforeDestruction = listener.clearing;
    DestroyObjectImmediate(avatar);
    EXPECT_EQ(beforeDestruction + 1, listener.clearing) << "the avatar's destruction unbinds";

    animator->RemoveEvent(ClearingCounter::OnEvent, &listener);
    DestroyObjectImmediate(rig);
}

// A director linked to the Animator loses the link with the Animator's main-thread
// clean-up, before the Animator's memory goes.
TEST_F(AnimatorComponentTest, TheCleanUpDropsTheDirectorsLinks)
{
    Animator* animator = NewTestObject<Animator>();
    AnimationClip* director = New<AnimationClip>();
    UserList directorSide(director);
    directorSide.AddUser(animator->GetDirectorUsers());
    ASSERT_EQ(1u, directorSide.size());
    animator->CleanupOnMainThread();
    EXPECT_EQ(0u, directorSide.size());
    EXPECT_EQ(0u, animator->GetDirectorUsers().size());
    DestroyObjectImmediate(animator);
}

TEST_F(AnimatorComponentTest, StoredFormHasItsFieldsInOrderAndRoundTrips)
{
    Animator* source = New<Animator>();
    source->SetAvatarInstanceID(0);
    source->SetCullingMode(1);
    source->SetUpdateMode(2);
    source->SetApplyRootMotion(true);
    source->SetAllowConstantClipSamplingOptimization(false);
    const TypeTree tree = GenerateObjectTree(*source);
    TypeTreeIterator root = tree.Root();
    EXPECT_STREQ("Animator", root.GetTypeName());
    EXPECT_EQ(3, root->m_Version);
    const struct
    {
        const char* name;
        const char* type;
        int32_t byteSize;
        uint32_t metaFlags;
    } expected[] = {
        {"m_GameObject", "PPtr<GameObject>", 12, 0},
        {"m_Enabled", "UInt8", 1, 0},
        {"m_Avatar", "PPtr<Avatar>", 12, 0},
        {"m_Controller", "PPtr<RuntimeAnimatorController>", 12, 0},
        {"m_CullingMode", "int", 4, 0},
        {"m_UpdateMode", "int", 4, 0},
        {"m_ApplyRootMotion", "bool", 1, 0x800000},
        {"m_LinearVelocityBlending", "bool", 1, 0x800000},
        {"m_HasTransformHierarchy", "bool", 1, 0x800000},
        {"m_AllowConstantClipSamplingOptimization", "bool", 1, 0x800000},
    };
    TypeTreeIterator field = root.FirstChild();
    for (const auto& e : expected)
    {
        ASSERT_FALSE(field.IsNull()) << e.name;
        EXPECT_STREQ(e.name, field.GetName());
        EXPECT_STREQ(e.type, field.GetTypeName()) << e.name;
        EXPECT_EQ(e.byteSize, field->m_ByteSize) << e.name;
        if (e.metaFlags != 0)
        {
            EXPECT_EQ(e.metaFlags, field->m_MetaFlag & 0x800000) << e.name;
        }
        field = field.NextSibling();
    }
    EXPECT_TRUE(field.IsNull());

    const std::vector<uint8_t> bytes = WriteObject(*source);
    // Behaviour 12 + 1 (+3), two references, two ints, 2 bools (+2), 2 bools (+2).
    EXPECT_EQ(16u + 24u + 8u + 4u + 4u, bytes.size());
    for (bool throughTree : {false, true})
    {
        SCOPED_TRACE(throughTree);
        Animator* read = New<Animator>();
        if (throughTree)
            ReadObjectThroughTree(*read, tree, bytes);
        else
            EXPECT_EQ(bytes.size(), ReadObject(*read, bytes));
        EXPECT_EQ(1, read->GetCullingMode());
        EXPECT_EQ(2, read->GetUpdateMode());
        EXPECT_TRUE(read->GetApplyRootMotion());
        EXPECT_FALSE(read->GetAllowConstantClipSamplingOptimization());
        EXPECT_EQ(bytes, WriteObject(*read));
    }
}

// Up to version 2 the physics flag decides the update mode, whatever mode is stored;
// from version 3 the stored mode holds.
TEST_F(AnimatorComponentTest, OlderDataTakesTheUpdateModeFromAnimatePhysics)
{
    const struct
    {
        int16_t version;
        bool withAnimatePhysics;
        bool animatePhysics;
        int32_t expectedMode;
    } cases[] = {
        {2, true, true, 1},
        {2, true, false, 0},
        {1, true, true, 1},
        {2, false, false, 0},
        {3, true, true, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " physics " << c.withAnimatePhysics << c.animatePhysics);
        OldAnimator old;
        old.version = c.version;
        old.withAnimatePhysics = c.withAnimatePhysics;
        old.animatePhysics = c.animatePhysics;
        const TypeTree tree = GenerateTree(old);
        const std::vector<uint8_t> stream = WriteStreamed(old, nullptr);
        Animator* read = New<Animator>();
        ReadObjectThroughTree(*read, tree, stream);
        EXPECT_EQ(c.expectedMode, read->GetUpdateMode());
        EXPECT_EQ(1, read->GetCullingMode());
        EXPECT_TRUE(read->GetApplyRootMotion());
        // Fields the older data lacks keep their values.
        EXPECT_TRUE(read->GetHasTransformHierarchy());
    }
}

// The module's nine classes all name the module "Animation" (a class's own default is
// "Core").
TEST_F(AnimatorComponentTest, TheModulesNineClassesNameTheAnimationModule)
{
    const struct
    {
        int32_t id;
        const char* name;
    } classes[] = {{111, "Animation"}, {74, "AnimationClip"}, {93, "RuntimeAnimatorController"}, {91, "AnimatorController"}, {95, "Animator"},
        {90, "Avatar"}, {319, "AvatarMask"}, {207, "Motion"}, {221, "AnimatorOverrideController"}};
    for (const auto& c : classes)
    {
        const TypeRecord* type = FindTypeByClassID(c.id);
        ASSERT_NE(nullptr, type) << c.name;
        EXPECT_STREQ(c.name, type->className);
        EXPECT_STREQ("Animation", type->module) << c.name;
    }
}

TEST_F(AnimatorComponentTest, RegisteredAsABehaviourOfTheAnimationModule)
{
    const TypeRecord* type = FindTypeByClassID(95);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(&Animator::s_TypeRecord, type);
    EXPECT_STREQ("Animator", type->className);
    EXPECT_STREQ("Animation", type->module);
    EXPECT_TRUE(type->IsDerivedFrom(&Behaviour::s_TypeRecord));
}

// Before the Animator lets its bindings go it tells the objects that mapped bones to its
// skeleton (skinned renderers listen with kind 3), so that none keeps stale indices. A
// listener that removes itself, as the skinned renderer does, is heard once.
namespace
{
struct ClearingListener
{
    std::vector<int32_t> kinds;
    bool removeItself = false;
};

void OnAnimatorEventForTest(void* userData, Object* sender, int32_t kind)
{
    auto* listener = static_cast<ClearingListener*>(userData);
    listener->kinds.push_back(kind);
    if (listener->removeItself)
        sender->RemoveEvent(OnAnimatorEventForTest, listener);
}
} // namespace

TEST_F(AnimatorComponentTest, UnbindingTellsTheBoneMappingHoldersFirst)
{
    Animator* animator = New<Animator>();
    ClearingListener staying;
    ClearingListener leaving;
    leaving.removeItself = true;
    animator->AddEvent(OnAnimatorEventForTest, &staying);
    animator->AddEvent(OnAnimatorEventForTest, &leaving);

    animator->Unbind();
    animator->Unbind();

    EXPECT_EQ((std::vector<int32_t>{3, 3}), staying.kinds);
    EXPECT_EQ((std::vector<int32_t>{3}), leaving.kinds);
    animator->RemoveEvent(OnAnimatorEventForTest, &staying);
}
