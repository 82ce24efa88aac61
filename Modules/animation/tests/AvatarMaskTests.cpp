// Avatar masks: body parts and their pose-mask bits, transform elements with their
// paths and weights, refused indices, notifications and the stored form.
#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Counts the change messages of the masks it uses.
class MaskUser : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    MaskUser(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), users(this) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Handed to a mask's AddObjectUser. It is built with this object as its owner, so the mask's
    // messages arrive here.
    UserList users;
    int changes = 0;
};
TypeRecord MaskUser::s_TypeRecord;

// The cast holds because the callback is registered for MaskUser's type record alone.
void CountChange(Object* receiver, int32_t, MessageData&)
{
    ++static_cast<MaskUser*>(receiver)->changes;
}

// Set as the type's initializeClass, so the callback is tied to the type's registration and not to
// a single test.
void InitializeMaskUser()
{
    GetMessageHandler().RegisterMessageCallback(&MaskUser::s_TypeRecord, kDidModifyMotion, CountChange, nullptr);
}

void RegisterMaskTestTypes()
{
    // Looked up first so that a mask type already registered under this class id is not registered
    // a second time.
    if (FindTypeByClassID(319) == nullptr)
        RegisterAvatarMaskType();
    static TypeRegistrationInfo s_Info =
        MakeTypeRegistrationInfo(&MaskUser::s_TypeRecord, &NamedObject::s_TypeRecord, "MaskUser", "", 1003190, int32_t(sizeof(MaskUser)), false, false);
    s_Info.factory = ProduceObjectOfClass<MaskUser>;
    s_Info.initializeClass = InitializeMaskUser;
    TypeRegistry::RegisterType(s_Info);
}
// SetUp can't produce a MaskUser until this registration has run.
TestTypeRegistrar s_MaskTypes(RegisterMaskTestTypes);

// A mask stored with the old field names.
struct OldMaskElement
{
    static const char* GetTypeString() { return "TransformMaskElement"; }
    // The smallest element is an empty path, stored as a four-byte length, and a four-byte float.
    static constexpr size_t kMinimumSerializedSize = 8;
    EngineString path;
    float weight = 0.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // These name strings are what matters here: they go into the generated type tree, and the
        // mask must recognise them there.
        transfer.Transfer(path, "path");
        transfer.Transfer(weight, "weight");
    }
};

struct OldMask
{
    // The same type name as the real mask, so only the field names differ.
    static const char* GetTypeString() { return "AvatarMask"; }
    EngineString name{"Old"};
    dynamic_array<uint32_t> mask{kMemTempAlloc};
    std::vector<OldMaskElement> elements;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(mask, "m_Mask");
        transfer.Align();
        transfer.Transfer(elements, "elements");
        transfer.Align();
    }
};

class AvatarMaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mask = NewTestObject<AvatarMask>();
        mask->Reset();
        user = NewTestObject<MaskUser>();
        // Linked after Reset, so that whatever Reset sends is not counted and `changes` starts at
        // 0.
        mask->AddObjectUser(user->users);
    }
    void TearDown() override
    {
        for (Object* object : std::vector<Object*>{mask, user})
            DestroyObjectImmediate(object);
        for (Object* object : extra)
            DestroyObjectImmediate(object);
    }
    AvatarMask* mask = nullptr;
    MaskUser* user = nullptr;
    // Objects a test makes for itself. TearDown destroys them, so they are released even when a
    // failed ASSERT leaves the test early.
    std::vector<Object*> extra;
};
} // namespace

TEST_F(AvatarMaskTest, BodyPartsAndTheirPoseBits)
{
    // Reset leaves 13 parts, all active, and no transform elements.
    ASSERT_EQ(13u, mask->GetBodyPartFlags().size());
    EXPECT_EQ(0, mask->GetTransformCount());
    EXPECT_TRUE(mask->HasFeetIK());
    const HumanPoseMask all = mask->GetHumanPoseMask();
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        EXPECT_TRUE(HumanPoseMaskTestBit(all, bit)) << bit;

    // Part 9 is the left foot's IK goal: switching it off alone makes HasFeetIK false and clears
    // one pose bit, 56.
    mask->SetHumanoidBodyPartActive(9, false);
    EXPECT_EQ(1, user->changes);
    EXPECT_FALSE(mask->HasFeetIK());
    const HumanPoseMask noLeftFoot = mask->GetHumanPoseMask();
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        EXPECT_EQ(bit != 56, HumanPoseMaskTestBit(noLeftFoot, bit)) << bit;
    mask->SetHumanoidBodyPartActive(9, false);
    EXPECT_EQ(1, user->changes) << "an equal value sends nothing";

    // Each part owns its own bits: the head alone.
    for (int32_t part = 0; part < 13; ++part)
        mask->SetHumanoidBodyPartActive(part, part == 2);
    const HumanPoseMask head = mask->GetHumanPoseMask();
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        EXPECT_EQ((bit >= 10 && bit <= 21) || bit == 65 || bit == 66, HumanPoseMaskTestBit(head, bit)) << bit;

    // One past the last part, and a negative index.
    for (int32_t index : {13, -1})
    {
        const int before = user->changes;
        LogCapture log;
        mask->SetHumanoidBodyPartActive(index, true);
        EXPECT_FALSE(mask->GetHumanoidBodyPartActive(index));
        // The setter and the getter each log once. The capture is made anew for each index, so the
        // counts don't add up across the loop.
        EXPECT_EQ(2, log.Count("Invalid BodyPart Index")) << index;
        EXPECT_EQ(before, user->changes);
    }
}

TEST_F(AvatarMaskTest, ElementsPathsAndWeights)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* a = MakeGameObject("A", root);
    MakeGameObject("x", a);
    MakeGameObject("B", root);
    // The walk goes depth first: the root's own path is empty, and A's child comes before A's
    // sibling B.
    mask->AddTransformPath(*root->GetTransformPtr(), true);
    EXPECT_EQ(1, user->changes) << "one notification for the walk";
    std::vector<std::string> paths;
    for (int32_t i = 0; i < mask->GetTransformCount(); ++i)
        paths.push_back(mask->GetTransformPath(i).c_str());
    EXPECT_EQ((std::vector<std::string>{"", "A", "A/x", "B"}), paths);
    EXPECT_EQ(1.0f, mask->GetTransformWeight(3));
    // Not recursive, so just A is appended. Its path still starts from the hierarchy's root, which
    // is why it reads "A" and not "".
    mask->AddTransformPath(*a->GetTransformPtr(), false);
    ASSERT_EQ(5, mask->GetTransformCount()) << "added again, not compared";
    EXPECT_STREQ("A", mask->GetTransformPath(4).c_str());

    // Removing A recursively takes every path that begins with its text.
    mask->SetTransformCount(4);
    // "AB" is no child of A but begins with the same letter. The match is on plain text and not on
    // whole path parts, so "AB", "A" and "A/x" all go and "B" stays.
    mask->SetTransformPath(0, EngineString("AB"));
    mask->RemoveTransformPath(*a->GetTransformPtr(), true);
    ASSERT_EQ(1, mask->GetTransformCount());
    EXPECT_STREQ("B", mask->GetTransformPath(0).c_str());

    // Weights: an equal one sends nothing, NaN always does.
    int before = user->changes;
    mask->SetTransformWeight(0, 1.0f);
    EXPECT_EQ(before, user->changes);
    // NaN is unequal to itself, so the check for an equal value doesn't stop the second call
    // either.
    mask->SetTransformWeight(0, NAN);
    mask->SetTransformWeight(0, NAN);
    EXPECT_EQ(before + 2, user->changes);

    {
        // One element is left, so index 1 is just past the end. The two reads give an empty path
        // and 0, the write changes nothing, and each of the three calls logs once.
        LogCapture log;
        EXPECT_STREQ("", mask->GetTransformPath(1).c_str());
        EXPECT_EQ(0.0f, mask->GetTransformWeight(-1));
        mask->SetTransformPath(1, EngineString("Z"));
        EXPECT_EQ(3, log.Count("Invalid Transform Index"));
    }

    // The skeleton mask hashes each path.
    HeapRuntimeAllocator heap(kMemAnimation);
    // The mask is made from the given allocator and must go back to the same one.
    SkeletonMask* skeleton = mask->CreateSkeletonMask(heap);
    ASSERT_NE(nullptr, skeleton);
    ASSERT_EQ(1u, skeleton->m_Count);
    EXPECT_EQ(ComputeCRC32OfString("B"), skeleton->m_Data[0].m_PathHash);

    before = user->changes;
    // A negative count is taken as 0. Going from 1 element to 0 is a change and sends one message;
    // the call with 0 after it changes nothing and sends none.
    mask->SetTransformCount(-5);
    EXPECT_EQ(0, mask->GetTransformCount());
    EXPECT_EQ(before + 1, user->changes);
    mask->SetTransformCount(0);
    EXPECT_EQ(before + 1, user->changes);
    // With no elements the answer is null, not a mask of length 0, so callers have to handle null.
    EXPECT_EQ(nullptr, mask->CreateSkeletonMask(heap));
    DestroySkeletonMask(skeleton, heap);
    DeleteGameObjectSubtree(root);
}

// The elements are held under the mask's own memory label, also as paths are removed.
TEST_F(AvatarMaskTest, TheElementsLiveUnderTheMasksLabel)
{
    // Produced directly rather than through the test helper, so that the object's label is known
    // to be kMemAnimation.
    AvatarMask* own = static_cast<AvatarMask*>(Object::Produce(&AvatarMask::s_TypeRecord, &AvatarMask::s_TypeRecord, 0, kMemAnimation, CreationMode::Default));
    own->Reset();
    GameObject* root = MakeGameObject("Root");
    MakeGameObject("A", root);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // The counts are cleared after the mask and the game objects exist, so their own creation is
    // left out. Counting the calling thread alone keeps other threads from disturbing the numbers.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // Resizing, appending and removing are the three ways the element array is reworked here. None
    // of them may fall back to the default label.
    own->SetTransformCount(4);
    own->AddTransformPath(*root->GetTransformPtr(), true);
    own->RemoveTransformPath(*root->GetTransformPtr(), false);
    memory.SetLabelCounting(false);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    // The expected minimum comes first: at least 3 allocations, not at most 3.
    EXPECT_LE(3u, memory.GetLabelAllocationCount(kMemAnimation));
    DestroyObjectImmediate(own);
}

TEST_F(AvatarMaskTest, StoredFormsAndOldNames)
{
    GameObject* root = MakeGameObject("Root");
    MakeGameObject("A", root);
    mask->AddTransformPath(*root->GetTransformPtr(), true);
    mask->SetHumanoidBodyPartActive(4, false);
    const std::vector<uint8_t> bytes = WriteObject(*mask);
    AvatarMask* read = NewTestObject<AvatarMask>();
    extra.push_back(read);
    ReadObject(*read, bytes);
    // Comparing the bytes written again covers fields that the checks below don't name.
    EXPECT_EQ(bytes, WriteObject(*read));
    EXPECT_FALSE(read->GetHumanoidBodyPartActive(4));
    EXPECT_STREQ("A", read->GetTransformPath(1).c_str());

    // A flag list stored short is completed with active parts.
    std::vector<uint8_t> shortList;
    // An empty string is stored as its four-byte length alone.
    const size_t nameBytes = 4 + 0; // the mask's name is empty
    shortList.insert(shortList.end(), bytes.begin(), bytes.begin() + long(nameBytes));
    const int32_t five = 5;
    shortList.insert(shortList.end(), reinterpret_cast<const uint8_t*>(&five), reinterpret_cast<const uint8_t*>(&five) + 4);
    // The flags take four bytes each and start at byte 8, after the name and the count. The first
    // five, bytes 8 to 27, are kept; the copy resumes at byte 60, behind all 13, so the elements
    // follow directly.
    shortList.insert(shortList.end(), bytes.begin() + long(nameBytes + 4), bytes.begin() + long(nameBytes + 4 + 5 * 4));
    shortList.insert(shortList.end(), bytes.begin() + long(nameBytes + 4 + 13 * 4), bytes.end());
    AvatarMask* completed = NewTestObject<AvatarMask>();
    extra.push_back(completed);
    ReadObject(*completed, shortList);
    ASSERT_EQ(13u, completed->GetBodyPartFlags().size());
    // Part 4 is the last flag that was stored and keeps its value; part 12 had none and is filled
    // in as active. The two elements show that reading went on at the right place.
    EXPECT_FALSE(completed->GetHumanoidBodyPartActive(4));
    EXPECT_TRUE(completed->GetHumanoidBodyPartActive(12));
    EXPECT_EQ(2, completed->GetTransformCount());

    // The old field names read into the new ones.
    OldMask old;
    old.mask.resize_initialized(13, 1u);
    old.mask[7] = 0;
    OldMaskElement element;
    element.path = "Hips/Spine";
    element.weight = 0.25f;
    old.elements.push_back(element);
    AvatarMask* renamed = NewTestObject<AvatarMask>();
    extra.push_back(renamed);
    // The tree made from the old struct describes the bytes, so fields are matched by name and not
    // by position.
    ReadObjectThroughTree(*renamed, animtest::GenerateTree(old), animtest::WriteStreamed(old, nullptr));
    ASSERT_EQ(1, renamed->GetTransformCount());
    EXPECT_STREQ("Hips/Spine", renamed->GetTransformPath(0).c_str());
    EXPECT_EQ(0.25f, renamed->GetTransformWeight(0));
    EXPECT_FALSE(renamed->GetHumanoidBodyPartActive(7));
    DeleteGameObjectSubtree(root);
}
