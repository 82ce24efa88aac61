/*
 * Walks references with a PPtrRemapTransfer and checks which ids it reports, under which meta
 * flags, and whether the functor's answer is stored. RecordingFunctor logs the walk and answers
 * from a table, while Holder nests Reference values at known flags so the expected result can be
 * worked out by hand. Each transfer gets its functor before it walks anything. Two further tests
 * use real GameObjects and Transforms, one for remapping and one for collecting dependencies
 * through strong references.
 */
#include "Runtime/objects/PPtrRemapTransfer.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace
{
struct Visit
{
    int32_t instanceID;
    uint32_t metaFlags;
};

// Records every reference and answers from a table (unlisted ids stay).
class RecordingFunctor : public RemapFunctor
{
public:
    int32_t Remap(int32_t instanceID, uint32_t metaFlags) override
    {
        visits.push_back(Visit{instanceID, metaFlags});
        const auto found = answers.find(instanceID);
        return found != answers.end() ? found->second : instanceID;
    }
    std::vector<Visit> visits;
    std::map<int32_t, int32_t> answers;
};

struct Reference
{
    static const char* GetTypeString() { return "PPtr<Object>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Going through TransferPPtrData is what makes this integer a reference; Holder's value is
        // also an int32_t but produces no visit.
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};

struct Holder
{
    static const char* GetTypeString() { return "Holder"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, "value", 0x41);
        transfer.Transfer(reference, "reference", 0x41);
        transfer.Transfer(list, "list");
    }
    int32_t value = 7;
    Reference reference;
    dynamic_array<Reference> list;
};

TEST(ReferenceRemap, MetaFlagsAccumulateAlongTheNestingAndReturnAfterTheField)
{
    Holder holder;
    holder.reference.instanceID = 12;
    holder.list.resize_initialized(2, true);
    holder.list[0].instanceID = 14;
    RecordingFunctor functor;
    PPtrRemapTransfer transfer(0, false);
    transfer.SetFunctor(&functor);
    transfer.Transfer(holder, "holder", 0x10);
    // One visit for the single reference and two for the list elements; the plain value adds none.
    ASSERT_EQ(functor.visits.size(), 3u);
    EXPECT_EQ(functor.visits[0].instanceID, 12);
    // The flags of the outer level and of the field are combined: 0x10 | 0x41 = 0x51.
    EXPECT_EQ(functor.visits[0].metaFlags, 0x51u);
    // The list is transferred without flags of its own, so its elements report only the outer
    // 0x10, not the 0x41 of the field before it.
    EXPECT_EQ(functor.visits[1].metaFlags, 0x10u);
    // The second element was never assigned, which shows that null references are reported too.
    EXPECT_EQ(functor.visits[2].instanceID, 0);
    EXPECT_EQ(transfer.GetMetaFlags(), 0u);
}

TEST(ReferenceRemap, StoresTheAnswerOnlyWithWriteBack)
{
    for (bool writeBack : {false, true})
    {
        Holder holder;
        holder.reference.instanceID = 12;
        RecordingFunctor functor;
        functor.answers[12] = 30;
        PPtrRemapTransfer transfer(0, writeBack);
        transfer.SetFunctor(&functor);
        transfer.Transfer(holder, "holder");
        // The functor answers 30 in both rounds; without write-back the field keeps 12.
        EXPECT_EQ(holder.reference.instanceID, writeBack ? 30 : 12);
    }
}

TEST_F(GameObjectTest, RemappingAComponentsGameObjectToATransformLeavesItNull)
{
    GameObject* gameObject = MakeGameObject("remapped");
    Transform* transform = gameObject->QueryComponent<Transform>();
    ASSERT_NE(transform, nullptr);
    RecordingFunctor functor;
    // The answer names a live object, but one of the wrong type for a GameObject reference.
    functor.answers[gameObject->GetInstanceID()] = transform->GetInstanceID();
    PPtrRemapTransfer transfer(0, true);
    transfer.SetFunctor(&functor);
    transform->VirtualTransfer(transfer);
    EXPECT_EQ(transform->GetGameObjectPtr(), nullptr);
    // The GameObject reference carries the strong flag.
    ASSERT_FALSE(functor.visits.empty());
    EXPECT_EQ(functor.visits[0].metaFlags, 0x41u);

    // A remap between live objects leaves the hierarchy references alone.
    transform->SetGameObjectInternal(gameObject);
    RecordingFunctor untouched;
    // Write-back stays on, so the flag alone must account for the lack of visits.
    PPtrRemapTransfer live(kCopyBetweenLiveObjects, true);
    live.SetFunctor(&untouched);
    transform->VirtualTransfer(live);
    gameObject->VirtualTransfer(live);
    EXPECT_TRUE(untouched.visits.empty());
    EXPECT_EQ(transform->GetGameObjectPtr(), gameObject);
    DeleteGameObjectSubtree(gameObject);
}

TEST_F(GameObjectTest, DependenciesFollowStrongReferencesOnceAndNotWeakOnes)
{
    GameObject* parent = MakeGameObject("parent");
    GameObject* child = MakeGameObject("child", parent);
    // GameObject and Transform refer strongly to each other; the child's parent link
    // is weak, its children links strong.
    std::set<int32_t> ids;
    CollectDependencies(*child, ids);
    const Transform* childTransform = child->QueryComponent<Transform>();
    // The starting object is part of its own result, and the parent is not reached.
    EXPECT_EQ(ids, (std::set<int32_t>{child->GetInstanceID(), childTransform->GetInstanceID()}));

    std::vector<Object*> objects;
    CollectDependencyObjects(*parent, objects);
    // From the parent the walk goes down: two GameObjects and their two Transforms.
    EXPECT_EQ(objects.size(), 4u);
    // Strictly ascending ids also rule out duplicates.
    for (size_t i = 1; i < objects.size(); ++i)
        EXPECT_LT(objects[i - 1]->GetInstanceID(), objects[i]->GetInstanceID());
    DeleteGameObjectSubtree(parent);
}
}
