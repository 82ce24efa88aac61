// A clip binding set bound to a hierarchy: kept transform values, default values read
// from the scene, values written back with their targets woken, destroyed targets,
// and the in-place allocator the Animator may hand in.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/bindings/AnimatorObjectBindings.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/animation/tests/SetClip.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <vector>

using animtest::SetClip;

namespace
{
// A component with three animatable floats that records its Awake modes.
class BoundLamp : public Component
{
public:
    static TypeRecord s_TypeRecord;
    BoundLamp(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Keeps one entry per call, so the size of awakeModes is the number of wakes. Component::Awake
    // is not called from here.
    void Awake(int32_t mode) override { awakeModes.push_back(mode); }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    std::vector<int32_t> awakeModes;
};
TypeRecord BoundLamp::s_TypeRecord;

template<class TransferFunction>
void BoundLamp::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    // The tests hash these stored names as curve attributes, so renaming one means changing the
    // LampBinding calls that pass it.
    transfer.Transfer(a, "m_A");
    transfer.Transfer(b, "m_B");
    transfer.Transfer(c, "m_C");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(BoundLamp)

constexpr int32_t kBoundLampClassID = 1000952;

void RegisterBoundLamp()
{
    static TypeRegistrationInfo s_Info =
        MakeTypeRegistrationInfo(&BoundLamp::s_TypeRecord, &Component::s_TypeRecord, "BoundLamp", "", kBoundLampClassID, int32_t(sizeof(BoundLamp)), false, false);
    s_Info.factory = ProduceObjectOfClass<BoundLamp>;
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_BoundLamp(RegisterBoundLamp);

// Path and attribute go in as CRC32 hashes, and the type is fixed to the lamp's class. An empty
// path addresses the object whose transform the binding is resolved against.
GenericBinding LampBinding(const char* path, const char* attribute)
{
    GenericBinding binding;
    binding.path = ComputeCRC32OfString(path);
    binding.attribute = ComputeCRC32OfString(attribute);
    binding.typeID = kBoundLampClassID;
    return binding;
}

// Returns the first entry whose path hash matches, or -1. The result also serves as an index into
// the position values, which holds only while the set has nothing but position curves; with
// rotations mixed in, entry and value slot differ.
int32_t TransformIndex(const ClipBindingSet& set, const char* path)
{
    for (uint64_t i = 0; i < set.transformBindingCount; ++i)
        if (set.transformBindings[i].path == ComputeCRC32OfString(path))
            return int32_t(i);
    return -1;
}

// Root with children A and B, plus one binding set and one bindings record at a time. A test that
// destroys any of these itself must null the member, because TearDown releases whatever is still
// set.
class ObjectBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = MakeGameObject("Root");
        a = MakeGameObject("A", root);
        b = MakeGameObject("B", root);
        b->GetTransformPtr()->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    }
    void TearDown() override
    {
        // Bindings go before the set they were created from. Tests that never build them arrive
        // here with null pointers, so both destroy calls are also made with null.
        DestroyAnimatorObjectBindings(bindings, heap);
        DestroyClipBindingSet(set, heap);
        if (root != nullptr)
            DeleteGameObjectSubtree(root);
    }
    // Stores the set in the fixture as well as returning it. Calling it again before the previous
    // set is destroyed would overwrite the only pointer TearDown has.
    ClipBindingSet* Build(SetClip& clip)
    {
        dynamic_array<AnimationClip*> clips(kMemTempAlloc);
        clips.push_back(&clip);
        set = BuildClipBindingSet(clips, heap);
        return set;
    }
    HeapRuntimeAllocator heap{kMemAnimation};
    // Left default constructed: the tests that bind directly to the scene's transforms pass it
    // where an avatar is required.
    AvatarConstant generic;
    GameObject* root = nullptr;
    GameObject* a = nullptr;
    GameObject* b = nullptr;
    ClipBindingSet* set = nullptr;
    AnimatorObjectBindings* bindings = nullptr;
};
} // namespace

// A's curve moves from 0 to 1 and is kept in each case. B's holds (1, 2, 3) from start to end, so
// it is dropped when comparison is on and the scene already has that position, leaving 1 binding
// instead of 2.
TEST_F(ObjectBindingsTest, ConstantTransformsTheSceneHoldsAreLeftOut)
{
    // The second case is off by 0.000005 in z and still counts as equal; the third is off by 1. In
    // the last the positions agree, but with comparison off both bindings stay and constantsMatch
    // is false.
    const struct
    {
        const char* name;
        bool compare;
        Vector3f scene;
        uint64_t kept;
        bool match;
    } kCases[] = {
        {"equal in the scene", true, Vector3f(1, 2, 3), 1, true},
        {"within 0.00001", true, Vector3f(1, 2, 3.000005f), 1, true},
        {"differing", true, Vector3f(1, 2, 4), 2, false},
        {"not compared", false, Vector3f(1, 2, 3), 2, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        SetClip clip;
        clip.Position("A", Vector3f(0, 0, 0), Vector3f(1, 0, 0)).Position("B", Vector3f(1, 2, 3), Vector3f(1, 2, 3)).Build();
        ASSERT_NE(nullptr, Build(clip));
        // Has to precede creation, since the scene is compared while the bindings are being
        // created.
        b->GetTransformPtr()->SetLocalPosition(c.scene);
        bindings = CreateAnimatorObjectBindings(*set, *root->GetTransformPtr(), generic, c.compare, heap);
        ASSERT_NE(nullptr, bindings);
        EXPECT_EQ(c.kept, bindings->transformCount);
        EXPECT_EQ(c.match, bindings->constantsMatch);
        EXPECT_EQ(uint32_t(c.kept), bindings->values->valueConstant->m_Count) << "the value count shrinks with the dropped bindings";
        EXPECT_EQ(a->GetTransformPtr(), bindings->transforms[0].targetObject);
        // Released in each round because the next one reuses both members. Nulling them keeps
        // TearDown from destroying them a second time.
        DestroyAnimatorObjectBindings(bindings, heap);
        bindings = nullptr;
        DestroyClipBindingSet(set, heap);
        set = nullptr;
    }
}

TEST_F(ObjectBindingsTest, UnfoundPathsKeepTheirIndexAndTheRootIsWrittenApart)
{
    SetClip clip;
    clip.Position("", Vector3f(0, 0, 0), Vector3f(0, 1, 0))
        .Position("Missing", Vector3f(0, 0, 0), Vector3f(1, 0, 0))
        .Position("A", Vector3f(0, 0, 0), Vector3f(2, 0, 0))
        .Float(LampBinding("Missing", "m_A"), 0.0f, 1.0f)
        .Build();
    ASSERT_NE(nullptr, Build(clip));
    bindings = CreateAnimatorObjectBindings(*set, *root->GetTransformPtr(), generic, false, heap);
    ASSERT_NE(nullptr, bindings);
    ASSERT_EQ(3u, bindings->transformCount);
    // Indices are looked up by path, so the test does not depend on the order in which the set
    // stores its curves.
    const int32_t missing = TransformIndex(*set, "Missing");
    const int32_t atA = TransformIndex(*set, "A");
    const int32_t atRoot = TransformIndex(*set, "");
    EXPECT_EQ(nullptr, bindings->transforms[missing].targetObject);
    // The root's position is found through its own index, while -1 says that no curve drives its
    // rotation. With only a position present, the two HasRootTransformValues calls below give
    // different answers.
    EXPECT_EQ(atRoot, bindings->rootPosition);
    EXPECT_EQ(-1, bindings->rootRotation);
    EXPECT_TRUE(bindings->HasRootTransformValues(false));
    EXPECT_FALSE(bindings->HasRootTransformValues(true));
    // The float of a path no transform has stays unbound, its default untouched.
    ASSERT_EQ(1u, bindings->floatCount);
    EXPECT_EQ(uint32_t(kBoundNone), bindings->floats[0].kind);
    // A reference to the record's own default array, so it shows what ReadDefaultValues stores,
    // and the loop further down overwrites those defaults in place.
    ValueArray& values = *bindings->values->defaultValues;
    EXPECT_EQ(0.0f, values.m_FloatValues[0]);
    // A moves only after the bindings exist, so a 7 in its slot can come only from the explicit
    // read that follows.
    a->GetTransformPtr()->SetLocalPosition(Vector3f(7.0f, 0.0f, 0.0f));
    bindings->ReadDefaultValues(generic, true);
    EXPECT_EQ(7.0f, values.m_PositionValues[atA].x) << "defaults read from the transforms";
    EXPECT_EQ(0.0f, values.m_PositionValues[missing].x) << "a value without target keeps its default";

    // Slot i gets x = i + 5, so the three slots hold 5, 6 and 7. None equals the root's current 0,
    // which makes a write to the root visible.
    for (uint32_t i = 0; i < values.m_PositionCount; ++i)
        values.m_PositionValues[i] = float4{float(i + 5), 0.0f, 0.0f, 0.0f};
    bindings->ApplyTransformValues(values, root->GetTransformPtr(), 0);
    EXPECT_EQ(float(atA + 5), a->GetTransformPtr()->GetLocalPosition().x) << "A's value sits at its own index";
    EXPECT_EQ(0.0f, root->GetTransformPtr()->GetLocalPosition().x) << "the root is skipped";
    // Root values have their own call: the pass above was given the root transform and left it
    // alone, and this one writes it from the slot in rootPosition.
    bindings->ApplyRootTransformValues(values, *root->GetTransformPtr(), false, false);
    EXPECT_EQ(float(atRoot + 5), root->GetTransformPtr()->GetLocalPosition().x);
}

// Neighbouring curves with the same target form a run, and the target wakes once per run with a
// change in it. Three curves of one lamp make one run; A, B, A makes three, so the first lamp
// wakes twice and the second once.
TEST_F(ObjectBindingsTest, ChangedFloatsWakeTheirTargetOncePerRun)
{
    BoundLamp* first = static_cast<BoundLamp*>(AddComponentWithoutChecks(*a, &BoundLamp::s_TypeRecord));
    BoundLamp* second = static_cast<BoundLamp*>(AddComponentWithoutChecks(*b, &BoundLamp::s_TypeRecord));
    GenericBindingCache* cache = GetGenericBindingCache();
    ASSERT_NE(nullptr, cache);
    const struct
    {
        const char* name;
        std::vector<std::pair<BoundLamp*, const char*>> curves;
        size_t firstWakes, secondWakes;
    } kCases[] = {
        {"three of one lamp", {{first, "m_A"}, {first, "m_B"}, {first, "m_C"}}, 1, 0},
        {"A, B, A", {{first, "m_A"}, {second, "m_A"}, {first, "m_B"}}, 2, 1},
    };
    // Carries on across the cases so that each write is a change: the first case writes 1, 2, 3
    // and the second 4, 5, 6. Restarting at 1 would give the first lamp's m_A the value it already
    // holds, and that run would not wake it.
    float next = 1.0f;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        first->awakeModes.clear();
        second->awakeModes.clear();
        std::vector<BoundCurve> curves(c.curves.size());
        std::vector<float> floats;
        for (size_t i = 0; i < c.curves.size(); ++i)
        {
            GenericBinding binding = LampBinding("", c.curves[i].second);
            ASSERT_NE(nullptr, cache->BindGeneric(binding, *c.curves[i].first->GetGameObjectPtr()->GetTransformPtr(), curves[i]));
            floats.push_back(next++);
        }
        // Built by hand and only borrows the two vectors, so it is not passed to
        // DestroyAnimatorObjectBindings. The data pointers are taken after the last push_back,
        // since growth could move the floats.
        AnimatorObjectBindings record;
        record.floatCount = curves.size();
        record.floats = curves.data();
        ValueArray values;
        values.m_FloatCount = uint32_t(floats.size());
        values.m_FloatValues = floats.data();
        record.ApplyFloatValues(values);
        EXPECT_EQ(c.firstWakes, first->awakeModes.size());
        EXPECT_EQ(c.secondWakes, second->awakeModes.size());
        for (int32_t mode : first->awakeModes)
            EXPECT_EQ(16, mode);
        // Unchanged values wake nothing.
        first->awakeModes.clear();
        // The same array again: each field already equals its value, so the lamp must not be
        // woken.
        record.ApplyFloatValues(values);
        EXPECT_TRUE(first->awakeModes.empty());
    }
}

TEST_F(ObjectBindingsTest, ADestroyedRootZeroesItsBindings)
{
    SetClip clip;
    clip.Position("", Vector3f(0, 0, 0), Vector3f(0, 1, 0)).Position("A", Vector3f(0, 0, 0), Vector3f(1, 0, 0)).Build();
    ASSERT_NE(nullptr, Build(clip));
    bindings = CreateAnimatorObjectBindings(*set, *root->GetTransformPtr(), generic, false, heap);
    ASSERT_NE(nullptr, bindings);
    // Takes A along with the root, so both entries lose their targets although the bindings
    // themselves are not touched.
    DeleteGameObjectSubtree(root);
    root = nullptr;
    for (uint64_t i = 0; i < bindings->transformCount; ++i)
    {
        EXPECT_EQ(nullptr, bindings->transforms[i].targetObject) << i;
        EXPECT_EQ(nullptr, bindings->transforms[i].targetPointer) << i;
        EXPECT_EQ(0, bindings->transforms[i].targetInstanceID) << i;
        // The kind stays: it holds the entry's value slot (next test).
        EXPECT_EQ(1u, bindings->transforms[i].kind) << i;
    }
    // With no target left, the pass must get through both entries without reaching a destroyed
    // transform.
    bindings->ApplyTransformValues(*bindings->values->defaultValues, nullptr, 0);
}

// The value slots of a kind are counted along the transform bindings: a destroyed
// target must still hold its slot, or every later binding of its kind would take the
// value of the one before it.
TEST_F(ObjectBindingsTest, ADestroyedTargetKeepsTheSlotsOfTheOthers)
{
    SetClip clip;
    clip.Position("A", Vector3f(0, 0, 0), Vector3f(1, 0, 0))
        .Position("B", Vector3f(0, 0, 0), Vector3f(2, 0, 0))
        .Rotation("A")
        .Rotation("B")
        .Build();
    ASSERT_NE(nullptr, Build(clip));
    bindings = CreateAnimatorObjectBindings(*set, *root->GetTransformPtr(), generic, false, heap);
    ASSERT_NE(nullptr, bindings);
    ASSERT_EQ(4u, bindings->transformCount);
    // The object whose position comes first goes; the other one must keep its slots.
    Object* first = nullptr;
    // Finds the owner of position slot 0. Deleting that object leaves the survivor in slot 1,
    // where a miscounted slot would show.
    for (uint64_t i = 0; i < bindings->transformCount && first == nullptr; ++i)
        if (bindings->transforms[i].kind == 1)
            first = bindings->transforms[i].targetObject;
    ASSERT_TRUE(first == a->GetTransformPtr() || first == b->GetTransformPtr());
    GameObject* gone = first == a->GetTransformPtr() ? a : b;
    GameObject* kept = gone == a ? b : a;
    int32_t positionSlot = -1, rotationSlot = -1;
    // One counter per kind, each entry taking the next number of its own kind. For position A,
    // position B, rotation A, rotation B with A deleted, B gets position slot 1 and rotation slot
    // 1. Any kind other than 1 counts as rotation, which holds for this clip's curves.
    int32_t slots[2] = {0, 0};
    for (uint64_t i = 0; i < bindings->transformCount; ++i)
    {
        const bool position = bindings->transforms[i].kind == 1;
        const int32_t slot = slots[position ? 0 : 1]++;
        if (bindings->transforms[i].targetObject == kept->GetTransformPtr())
            (position ? positionSlot : rotationSlot) = slot;
    }
    ASSERT_EQ(1, positionSlot);
    ASSERT_NE(-1, rotationSlot);

    DeleteGameObjectSubtree(gone);
    (gone == a ? a : b) = nullptr;
    ValueArray& values = *bindings->values->defaultValues;
    ASSERT_EQ(2u, values.m_PositionCount);
    ASSERT_EQ(2u, values.m_QuaternionCount);
    values.m_PositionValues[0] = float4{5.0f, 0.0f, 0.0f, 0.0f};
    values.m_PositionValues[1] = float4{6.0f, 0.0f, 0.0f, 0.0f};
    // Both are unit quaternions (0.36 + 0.64 = 1), one with only z and w set, the other only y and
    // w, so checking y and z tells which slot was used.
    const float4 turns[] = {{0.0f, 0.0f, 0.6f, 0.8f}, {0.0f, 0.8f, 0.0f, 0.6f}};
    values.m_QuaternionValues[0] = turns[0];
    values.m_QuaternionValues[1] = turns[1];
    bindings->ApplyTransformValues(values, nullptr, 0);
    Transform& survivor = *kept->GetTransformPtr();
    EXPECT_EQ(6.0f, survivor.GetLocalPosition().x) << "the position from its own slot";
    EXPECT_FLOAT_EQ(turns[rotationSlot].y, survivor.GetLocalRotation().y) << "the rotation from its own slot";
    EXPECT_FLOAT_EQ(turns[rotationSlot].z, survivor.GetLocalRotation().z);

    // Now the other direction: the survivor's 9 must land in slot 1, while slot 0 still has the 5
    // written above.
    survivor.SetLocalPosition(Vector3f(9.0f, 0.0f, 0.0f));
    bindings->ReadDefaultValues(generic, true);
    EXPECT_EQ(9.0f, values.m_PositionValues[1].x) << "the default read into its own slot";
    EXPECT_EQ(5.0f, values.m_PositionValues[0].x) << "the destroyed target's slot is left";
}

TEST(InPlaceBlobAllocator, RefusesWhatDoesNotFitAndKeepsItsCursor)
{
    // The alignment makes offsets in the buffer and addresses agree up to 16, which the exact
    // pointers expected below rely on.
    alignas(16) uint8_t buffer[48];
    InPlaceBlobAllocator allocator(buffer, sizeof(buffer));
    EXPECT_EQ(buffer, allocator.Allocate(32, 16));
    EXPECT_EQ(nullptr, allocator.Allocate(17, 1)) << "16 bytes left";
    EXPECT_EQ(32u, allocator.GetUsedBytes());
    // A refused request leaves the cursor at 32, so this byte goes there. The next request rounds
    // 33 up to 36 and ends at 40; the last would round 40 up to 48, the end of the buffer, and is
    // refused.
    EXPECT_EQ(buffer + 32, allocator.Allocate(1, 1));
    EXPECT_EQ(buffer + 36, allocator.Allocate(4, 4)) << "aligned past the byte";
    EXPECT_EQ(40u, allocator.GetUsedBytes());
    EXPECT_EQ(nullptr, allocator.Allocate(16, 16)) << "8 bytes past the alignment gap";
    EXPECT_EQ(40u, allocator.GetUsedBytes());
}

// A flattened hierarchy: values map to skeleton nodes, defaults come from the avatar's
// pose, and an exposed child driven by a scale curve is flagged.
TEST_F(ObjectBindingsTest, FlattenedHierarchiesBindThroughTheSkeleton)
{
    Skeleton* skeleton = CreateSkeleton(3, 0, heap);
    SkeletonPose* pose = CreateSkeletonPose(3, heap);
    const char* names[3] = {"", "A", "B"};
    std::vector<uint32_t> nameIDs;
    for (uint32_t n = 0; n < 3; ++n)
    {
        // Node 0 is the root without a parent; A and B are its direct children, nodes 1 and 2.
        skeleton->m_Node[n].m_ParentId = n == 0 ? -1 : 0;
        skeleton->m_ID[n] = ComputeCRC32OfString(names[n]);
        nameIDs.push_back(ComputeCRC32OfString(names[n]));
        pose->m_X[n] = xformIdentity();
        // The x translation equals the node number, so a default of 1 can be traced to node A's
        // pose.
        pose->m_X[n].t = float3{float(n), 0.0f, 0.0f, 0.0f};
    }
    AvatarConstant avatar;
    avatar.m_AvatarSkeleton = skeleton;
    avatar.m_AvatarSkeletonPose = pose;
    avatar.m_SkeletonNameIDCount = 3;
    // The avatar borrows the vector's storage, so nameIDs must be complete by now and outlive the
    // avatar's use.
    avatar.m_SkeletonNameIDArray = nameIDs.data();
    SetClip clip;
    clip.Position("A", Vector3f(0, 0, 0), Vector3f(1, 0, 0)).Build();
    ASSERT_NE(nullptr, Build(clip));
    SkeletonTransformBindings* exposed = CreateExposedTransformBindings(*root->GetTransformPtr(), avatar, heap);
    ASSERT_NE(nullptr, exposed);
    ASSERT_EQ(2u, exposed->exposedCount);
    bindings = CreateAnimatorObjectBindingsFlat(*set, *root->GetTransformPtr(), avatar, *exposed, false, heap);
    ASSERT_NE(nullptr, bindings);
    EXPECT_EQ(0u, bindings->transformCount);
    EXPECT_EQ(-1, bindings->rootPosition);
    ASSERT_NE(nullptr, bindings->values->nodeValues);
    // nodeValues is indexed by skeleton node and gives a value slot: A has position slot 0, and B,
    // without a curve, has -1.
    EXPECT_EQ(0, bindings->values->nodeValues[1].position);
    EXPECT_EQ(-1, bindings->values->nodeValues[2].position);
    EXPECT_EQ(1.0f, bindings->values->defaultValues->m_PositionValues[0].x) << "from the pose of node A";
    ASSERT_NE(nullptr, bindings->exposedScaleFlags);
    EXPECT_EQ(0, bindings->exposedScaleFlags[0]) << "no scale curve";
    // The bindings go first, then the exposed transforms, pose and skeleton they were created
    // from. The clip set is left to TearDown.
    DestroyAnimatorObjectBindings(bindings, heap);
    bindings = nullptr;
    DestroySkeletonTransformBindings(exposed, heap);
    DestroySkeletonPose(pose, heap);
    DestroySkeleton(skeleton, heap);
}
