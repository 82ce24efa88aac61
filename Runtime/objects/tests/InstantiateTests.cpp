/*
 * Checks cloning of objects and trees: what is copied, which references are redirected, where a
 * clone lands and how its pose comes out. LinkComponent is the probe, with one reference and one
 * value, and its Transfer and Awake note how the copy reached it. AddLink hangs it on a
 * GameObject, one of the InstantiateObject functions makes the clone, and the fields of source and
 * clone are compared. The last test drives RemapReferencesOfObjects with a functor of its own,
 * without cloning.
 */
#include "Runtime/objects/Instantiate.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/core/BlockListCacheReader.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/MemoryCacheWriter.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

namespace
{
// A component with one object reference and one value.
class LinkComponent : public Component
{
public:
    static TypeRecord s_TypeRecord;
    LinkComponent(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Only records the mode, so a test can tell which kind of awake a clone received; -1 means
    // none has run.
    void Awake(int32_t mode) override { awakeMode = mode; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t target = 0;
    int32_t value = 0;
    int32_t awakeMode = -1;
    // Which caches the data copy of a clone went through.
    bool wroteToBlocks = false;
    bool readFromBlocks = false;
};

TypeRecord LinkComponent::s_TypeRecord;

// Writing and reading share this function, so target and value pass in the same order both ways.
// target is an instance ID sent through TransferPPtrData, which lets a remapper treat it as a
// reference, while value is plain data.
template<class TransferFunction>
void LinkComponent::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    TransferPPtrData(target, transfer);
    transfer.Transfer(value, "m_Value");
    // Compiled in for the direct writer alone. The cast gives null for a cache of another kind, so
    // the flag tells memory blocks from the rest. It is set on the object being written, the
    // source of a clone.
    if constexpr (std::is_same_v<TransferFunction, DirectWriteTransfer>)
        wroteToBlocks = dynamic_cast<MemoryCacheWriter*>(transfer.GetCachedWriter().GetCache()) != nullptr;
    // Set on the object being read into, so after cloning this flag is found on the clone and not
    // on its source.
    if constexpr (std::is_same_v<TransferFunction, DirectReadTransfer>)
        readFromBlocks = dynamic_cast<BlockListCacheReader*>(transfer.GetCachedReader().GetCache()) != nullptr;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(LinkComponent)

void RegisterLinkComponent()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&LinkComponent::s_TypeRecord, &Component::s_TypeRecord, "LinkComponent", "",
        1000781, int32_t(sizeof(LinkComponent)), false, false);
    s_Info.factory = ProduceObjectOfClass<LinkComponent>;
    TypeRegistry::RegisterType(s_Info);
}

TestTypeRegistrar s_LinkComponentRegistrar(RegisterLinkComponent);

// Takes an instance ID, not a pointer, as target. The link goes behind the existing components, so
// on a GameObject that holds only its Transform it gets index 1.
LinkComponent* AddLink(GameObject* gameObject, int32_t target, int32_t value)
{
    LinkComponent* link = NewTestObject<LinkComponent>();
    gameObject->AddComponentAtEnd(link);
    link->target = target;
    link->value = value;
    return link;
}

void ExpectNear(const Vector3f& expected, const Vector3f& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-4f);
    EXPECT_NEAR(expected.y, actual.y, 1e-4f);
    EXPECT_NEAR(expected.z, actual.z, 1e-4f);
}
}

// The suffix goes after the whole name, however long: the clone's name is never cut.
TEST_F(GameObjectTest, AClonesNameIsTheWholeNameWithTheSuffix)
{
    // 12000 characters and the 7 of the suffix make 12007, all of which must come back.
    const std::string longName(12000, 'n');
    GameObject* root = MakeGameObject(longName.c_str());
    Object* clone = InstantiateObject(*root);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(longName + "(Clone)", std::string(clone->GetName()));
    DestroyObjectImmediate(clone);
    DestroyObjectImmediate(root);
}

TEST_F(GameObjectTest, CloningAComponentCopiesTheTreeAndRedirectsInnerReferences)
{
    TestAsset* asset = NewTestObject<TestAsset>();
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", root);
    child->GetTransformPtr()->SetLocalPosition(Vector3f(1, 2, 3));
    root->GetTransformPtr()->SetLocalPosition(Vector3f(10, 0, 0));
    // This reference points inside the tree being cloned, the next one at an asset outside it;
    // only the first may change in the copy.
    LinkComponent* inner = AddLink(root, child->GetInstanceID(), 7);
    LinkComponent* outer = AddLink(child, asset->GetInstanceID(), 8);
    // Set on the source so that the 0 expected on the clone shows the flags are not carried over.
    root->SetHideFlags(1);

    // Given a component, the call clones its GameObject with the children and returns the copy of
    // that same component, so the rest of the clone is reached through its GameObject.
    Object* clone = InstantiateObject(*inner);
    ASSERT_NE(nullptr, clone);
    ASSERT_EQ(&LinkComponent::s_TypeRecord, clone->GetType());
    LinkComponent* innerClone = static_cast<LinkComponent*>(clone);
    GameObject* rootClone = innerClone->GetGameObjectPtr();
    ASSERT_NE(root, rootClone);
    EXPECT_STREQ("root(Clone)", rootClone->GetName());
    EXPECT_EQ(1, rootClone->GetComponentIndex(innerClone));
    EXPECT_EQ(0u, rootClone->GetHideFlags());
    EXPECT_EQ(kAwakeComponentCreation, innerClone->awakeMode);
    EXPECT_EQ(7, innerClone->value);
    // The data copy goes through memory blocks written and read back.
    EXPECT_TRUE(inner->wroteToBlocks);
    EXPECT_TRUE(innerClone->readFromBlocks);

    Transform* rootTransform = rootClone->GetTransformPtr();
    ASSERT_EQ(1u, rootTransform->GetChildrenCount());
    // A root-level copy gets storage of its own, exactly its size, under the transform
    // label rather than the source tree's.
    ASSERT_NE(kMemTransform, root->GetTransformPtr()->GetHierarchy()->memoryLabel);
    EXPECT_EQ(kMemTransform, rootTransform->GetHierarchy()->memoryLabel);
    EXPECT_EQ(2u, rootTransform->GetHierarchyCapacity());
    GameObject* childClone = rootTransform->GetChild(0).GetGameObjectPtr();
    ASSERT_NE(child, childClone);
    // Only the top object of the clone gets the suffix; the child keeps its name.
    EXPECT_STREQ("child", childClone->GetName());
    // Inner references name the clones, outer ones stay.
    EXPECT_EQ(childClone->GetInstanceID(), innerClone->target);
    LinkComponent* outerClone = static_cast<LinkComponent*>(childClone->GetComponentAtIndex(1));
    EXPECT_EQ(asset->GetInstanceID(), outerClone->target);
    EXPECT_NE(outer, outerClone);
    // The root's (10, 0, 0) plus the child's local (1, 2, 3), with no rotation and unit scale.
    ExpectNear(Vector3f(11, 2, 3), childClone->GetTransformPtr()->GetPosition());

    // A clone of a clone appends the suffix again.
    Object* second = InstantiateObject(*rootClone);
    EXPECT_STREQ("root(Clone)(Clone)", second->GetName());

    for (Object* each : {static_cast<Object*>(root), static_cast<Object*>(rootClone), second})
        DestroyObjectImmediate(each);
    DestroyObjectImmediate(asset);
}

TEST_F(GameObjectTest, ClonesUnderAParentKeepLocalOrWorldPoseAndArePlaced)
{
    GameObject* parent = MakeGameObject("parent");
    parent->GetTransformPtr()->SetLocalPosition(Vector3f(0, 5, 0));
    parent->GetTransformPtr()->SetLocalScale(Vector3f(2, 2, 2));
    GameObject* source = MakeGameObject("source");
    source->GetTransformPtr()->SetLocalPosition(Vector3f(1, 0, 0));
    source->GetTransformPtr()->SetLocalScale(Vector3f(3, 3, 3));

    // With false the local pose is kept and the parent acts on it: position (0, 5, 0) + 2 * (1, 0,
    // 0) = (2, 5, 0), scale 2 * 3 = 6. With true the world pose is kept, so the local scale
    // becomes 3 / 2 = 1.5 and the local position (0.5, -2.5, 0).
    Object* local = InstantiateObjectWithParent(*source, *parent->GetTransformPtr(), false);
    Object* world = InstantiateObjectWithParent(*source, *parent->GetTransformPtr(), true);
    Transform* parentTransform = parent->GetTransformPtr();
    ASSERT_EQ(2u, parentTransform->GetChildrenCount());
    EXPECT_EQ(local, parentTransform->GetChild(0).GetGameObjectPtr());
    EXPECT_EQ(world, parentTransform->GetChild(1).GetGameObjectPtr());
    ExpectNear(Vector3f(2, 5, 0), parentTransform->GetChild(0).GetPosition());
    ExpectNear(Vector3f(6, 6, 6), parentTransform->GetChild(0).GetLossyScale());
    // The world pose kept: position, and scale through a local scale under the parent's.
    ExpectNear(Vector3f(1, 0, 0), parentTransform->GetChild(1).GetPosition());
    ExpectNear(Vector3f(3, 3, 3), parentTransform->GetChild(1).GetLossyScale());
    ExpectNear(Vector3f(1.5f, 1.5f, 1.5f), parentTransform->GetChild(1).GetLocalScale());

    Object* placed = InstantiateObjectAt(*source, Vector3f(4, 4, 4), Quaternionf::identity);
    ExpectNear(Vector3f(4, 4, 4), GetTransformOfObject(placed)->GetPosition());

    // A parent being destroyed gives a root-level clone.
    LogCapture log;
    GameObject* dying = MakeGameObject("dying");
    Object* orphan = nullptr;
    RecordingComponent* recorder = AddRecorder(dying, "dying");
    recorder->onDeactivate = [&](RecordingComponent&) {};
    // Puts the parent into its being-destroyed state while the object still exists. In that window
    // the next call must refuse it as a parent but still return a clone.
    dying->WillDestroyGameObject();
    orphan = InstantiateObjectAtWithParent(*source, *dying->GetTransformPtr(), Vector3f(0, 0, 0), Quaternionf::identity);
    EXPECT_EQ(1, log.Count("Cannot instantiate objects with a parent which is being destroyed."));
    EXPECT_EQ(nullptr, GetTransformOfObject(orphan)->GetParent());
    DestroyGameObjectHierarchy(*dying);

    for (Object* each : {static_cast<Object*>(parent), static_cast<Object*>(source), placed, orphan})
        DestroyObjectImmediate(each);
}

// The clone's parent lies inside the subtree being copied, so the copy must not pick up the
// objects it is adding.
TEST_F(GameObjectTest, ACloneIntoItsOwnTreeKeepsTheSourceAndTwinsItsShape)
{
    // root ─ branch(2,0,0) ─ leafA(0,1,0) ─ tip(0,0,3)
    //                     └ leafB(0,-1,0)
    GameObject* root = MakeGameObject("root");
    GameObject* branch = MakeGameObject("branch", root);
    GameObject* leafA = MakeGameObject("leafA", branch);
    GameObject* leafB = MakeGameObject("leafB", branch);
    GameObject* tip = MakeGameObject("tip", leafA);
    branch->GetTransformPtr()->SetLocalPosition(Vector3f(2, 0, 0));
    leafA->GetTransformPtr()->SetLocalPosition(Vector3f(0, 1, 0));
    leafB->GetTransformPtr()->SetLocalPosition(Vector3f(0, -1, 0));
    tip->GetTransformPtr()->SetLocalPosition(Vector3f(0, 0, 3));
    Transform* rootTransform = root->GetTransformPtr();
    // Exactly full, so the clone has to grow the hierarchy it is copied from.
    rootTransform->SetHierarchyCapacity(rootTransform->GetHierarchyCount());

    // Under the tip: the branch's subtree again, local poses kept.
    GameObject* clone = static_cast<GameObject*>(InstantiateObjectWithParent(*branch, *tip->GetTransformPtr(), false));
    ASSERT_NE(nullptr, clone);
    // Five original transforms plus four copied ones: branch, leafA, leafB and tip. A larger
    // number would mean that the copy had taken in parts of itself.
    EXPECT_EQ(9u, rootTransform->GetHierarchyCount());
    Transform& cloneTransform = *clone->GetTransformPtr();
    EXPECT_EQ(tip->GetTransformPtr(), cloneTransform.GetParent());
    EXPECT_STREQ("branch(Clone)", clone->GetName());
    ASSERT_EQ(2u, cloneTransform.GetChildrenCount());
    Transform& cloneA = cloneTransform.GetChild(0);
    Transform& cloneB = cloneTransform.GetChild(1);
    EXPECT_STREQ("leafA", cloneA.GetGameObjectPtr()->GetName());
    EXPECT_STREQ("leafB", cloneB.GetGameObjectPtr()->GetName());
    ASSERT_EQ(1u, cloneA.GetChildrenCount());
    EXPECT_STREQ("tip", cloneA.GetChild(0).GetGameObjectPtr()->GetName());
    EXPECT_EQ(&cloneA, cloneA.GetChild(0).GetParent());
    // The tip sits at (2, 1, 3); the clone's branch 2 along x from it.
    ExpectNear(Vector3f(4, 1, 3), cloneTransform.GetPosition());
    // From the clone's branch at (4, 1, 3), leafA adds (0, 1, 0) and tip adds (0, 0, 3).
    ExpectNear(Vector3f(4, 2, 6), cloneA.GetChild(0).GetPosition());
    ExpectNear(Vector3f(4, 0, 3), cloneB.GetPosition());
    // The source is untouched and shares the grown hierarchy.
    ExpectNear(Vector3f(2, 1, 3), tip->GetTransformPtr()->GetPosition());
    ExpectNear(Vector3f(2, -1, 0), leafB->GetTransformPtr()->GetPosition());
    // Old and new transforms must agree on the hierarchy they point to after it has grown; one
    // left on other storage would no longer follow its parents.
    EXPECT_EQ(rootTransform->GetHierarchy(), cloneA.GetChild(0).GetHierarchy());
    EXPECT_EQ(rootTransform->GetHierarchy(), leafB->GetTransformPtr()->GetHierarchy());
    DestroyGameObjectHierarchy(*root);
}

// One remapper over a list: every listed object's references remapped and written
// back, null entries skipped, objects off the list untouched.
TEST_F(GameObjectTest, RemappingAListOfObjectsRewritesEachOnesReferences)
{
    // Replaces one instance ID and counts how often it is asked. Any other ID is returned
    // unchanged, so references that are not meant to move survive the write-back.
    struct Swap final : RemapFunctor
    {
        int32_t from = 0;
        int32_t to = 0;
        int calls = 0;
        int32_t Remap(int32_t id, uint32_t) override
        {
            ++calls;
            return id == from ? to : id;
        }
    };
    TestAsset* oldTarget = NewTestObject<TestAsset>();
    TestAsset* newTarget = NewTestObject<TestAsset>();
    GameObject* holder = MakeGameObject("holder");
    LinkComponent* first = AddLink(holder, oldTarget->GetInstanceID(), 1);
    LinkComponent* second = AddLink(holder, oldTarget->GetInstanceID(), 2);
    // Holds the same reference as the two listed links, so only being left off the list can
    // explain why it keeps its old target.
    LinkComponent* unlisted = AddLink(holder, oldTarget->GetInstanceID(), 3);
    Swap swap;
    swap.from = oldTarget->GetInstanceID();
    swap.to = newTarget->GetInstanceID();
    dynamic_array<Object*> objects;
    objects.push_back(first);
    // The null sits between the two links: stopping there instead of skipping it would leave
    // second with its old target.
    objects.push_back(nullptr);
    objects.push_back(second);
    RemapReferencesOfObjects(objects, swap);
    EXPECT_EQ(newTarget->GetInstanceID(), first->target);
    EXPECT_EQ(newTarget->GetInstanceID(), second->target);
    EXPECT_EQ(oldTarget->GetInstanceID(), unlisted->target);
    // A lower bound, one call for the target of each listed link; other references of the
    // components may go through the functor as well.
    EXPECT_GE(swap.calls, 2);
    DestroyObjectImmediate(holder);
    DestroyObjectImmediate(oldTarget);
    DestroyObjectImmediate(newTarget);
}
