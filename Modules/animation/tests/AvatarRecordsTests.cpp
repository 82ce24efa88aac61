/*
 * Builds the avatar's runtime records from small skeletons and the fixture humanoid, and checks
 * which optional pieces each one gets, how human and avatar nodes are mapped to each other by id,
 * and how the memory record is stored. Constants come first, since workspaces and outputs are
 * sized from them, and each record goes back to the allocator that made it. One test repeats the
 * creations with an allocator that runs dry at a later request each time, to show that a creation
 * stopped part-way gives everything back.
 */
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "Modules/animation/tests/HumanoidRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace animtest;

namespace
{
// Serves the first `budget` requests from the heap and refuses the rest; counts what is
// still out.
class AvatarBudgetAllocator final : public RuntimeAllocator
{
public:
    explicit AvatarBudgetAllocator(int32_t budget) : m_Budget(budget) {}
    void* Allocate(size_t size, size_t alignment) override
    {
        // The budget also drops on refused requests, so once it is used up it stays below zero and
        // no later request gets through. A budget of 2 serves two requests and refuses the third.
        if (m_Budget-- <= 0)
            return nullptr;
        void* memory = m_Heap.Allocate(size, alignment);
        m_Outstanding += memory != nullptr ? 1 : 0;
        return memory;
    }
    void Deallocate(void* pointer) override
    {
        // Null is not counted, so destroying a record whose creation failed leaves the balance as
        // it was.
        if (pointer == nullptr)
            return;
        --m_Outstanding;
        m_Heap.Deallocate(pointer);
    }
    int32_t Outstanding() const { return m_Outstanding; }

private:
    HeapRuntimeAllocator m_Heap{kMemAnimation};
    int32_t m_Budget;
    int32_t m_Outstanding = 0;
};

TEST(AvatarRecordsTest, ConstantsWithAndWithoutAHuman)
{
    HumanoidRig rig;
    HeapRuntimeAllocator heap(kMemAnimation);
    // The avatar skeleton: the human's nodes in reverse order, plus one node of its own.
    Skeleton* avatar = CreateSkeleton(kHumanoidRigNodeCount + 1, 0, heap);
    for (uint32_t n = 0; n <= kHumanoidRigNodeCount; ++n)
        avatar->m_ID[n] = n < kHumanoidRigNodeCount ? rig.skeleton->m_ID[kHumanoidRigNodeCount - 1 - n] : 7u;
    const xform identity = xformIdentity();

    AvatarConstant* humanoid = CreateAvatarConstant(avatar, nullptr, nullptr, rig.human, nullptr, -1, identity, heap);
    ASSERT_EQ(humanoid->m_HumanSkeletonIndexCount, kHumanoidRigNodeCount);
    EXPECT_EQ(humanoid->m_HumanSkeletonIndexArray[0], int32_t(kHumanoidRigNodeCount - 1));
    EXPECT_EQ(humanoid->m_HumanSkeletonReverseIndexArray[0], int32_t(kHumanoidRigNodeCount - 1));
    // The reverse map has an entry for the avatar's own node too, and -1 marks it as having no
    // human node.
    EXPECT_EQ(humanoid->m_HumanSkeletonReverseIndexArray[kHumanoidRigNodeCount], -1);
    EXPECT_TRUE(AvatarHasHumanSkeleton(*humanoid));

    // Two human nodes with one id: both map to the first avatar node with it, the reverse
    // map keeps the later human node.
    rig.skeleton->m_ID[2] = rig.skeleton->m_ID[1];
    AvatarConstant* duplicate = CreateAvatarConstant(avatar, nullptr, nullptr, rig.human, nullptr, -1, identity, heap);
    EXPECT_EQ(duplicate->m_HumanSkeletonIndexArray[1], duplicate->m_HumanSkeletonIndexArray[2]);
    // Human nodes 1 and 2 are both found at avatar node N - 2. The reverse entry there is written
    // for node 1 and then again for node 2, so 2 remains.
    EXPECT_EQ(duplicate->m_HumanSkeletonReverseIndexArray[duplicate->m_HumanSkeletonIndexArray[1]], 2);

    // A human with an empty skeleton: no index map, a reverse map of all -1, and no human
    // skeleton for the workspace.
    Skeleton* empty = CreateSkeleton(0, 0, heap);
    Human* hollow = CreateHuman(empty, nullptr, 0, 0, heap);
    AvatarConstant* emptyHuman = CreateAvatarConstant(avatar, nullptr, nullptr, hollow, nullptr, -1, identity, heap);
    EXPECT_EQ(emptyHuman->m_HumanSkeletonIndexArray.Get(), nullptr);
    // The reverse map is sized by the avatar's nodes, not the human's, so it exists even when the
    // human has none.
    ASSERT_EQ(emptyHuman->m_HumanSkeletonReverseIndexCount, kHumanoidRigNodeCount + 1);
    for (uint32_t n = 0; n <= kHumanoidRigNodeCount; ++n)
        EXPECT_EQ(emptyHuman->m_HumanSkeletonReverseIndexArray[n], -1);
    AvatarWorkspace* hollowWorkspace = CreateAvatarWorkspace(*emptyHuman, heap);
    EXPECT_EQ(hollowWorkspace->m_BodySkeletonPoseLocal, nullptr);

    // No human: a root-motion map only with a bone; no poses under a transform hierarchy.
    AvatarConstant* plain = CreateAvatarConstant(avatar, nullptr, nullptr, nullptr, rig.skeleton, 3, identity, heap);
    EXPECT_EQ(plain->m_RootMotionSkeletonIndexCount, kHumanoidRigNodeCount);
    EXPECT_EQ(plain->m_HumanSkeletonReverseIndexArray.Get(), nullptr);
    AvatarOutput* withHierarchy = CreateAvatarOutput(*plain, true, heap);
    EXPECT_EQ(withHierarchy->m_SkeletonPoseOutput, nullptr);
    EXPECT_EQ(withHierarchy->m_HumanPose, nullptr);
    AvatarOutput* without = CreateAvatarOutput(*plain, false, heap);
    EXPECT_NE(without->m_SkeletonPoseOutput, nullptr);
    EXPECT_NE(without->m_SkeletonPoseAffine, nullptr);
    EXPECT_EQ(without->m_BaseHumanPose, nullptr);
    // The two choices are independent: a transform hierarchy drops the skeleton poses, while the
    // human alone decides about the human pose.
    AvatarOutput* humanOutput = CreateAvatarOutput(*humanoid, true, heap);
    EXPECT_NE(humanOutput->m_HumanPose, nullptr);
    EXPECT_EQ(humanOutput->m_SkeletonPoseAffine, nullptr);

    // Outputs and the workspace go before the constants they were made from, and the constants
    // before the human and the skeletons.
    DestroyAvatarOutput(humanOutput, heap);
    DestroyAvatarOutput(without, heap);
    DestroyAvatarOutput(withHierarchy, heap);
    DestroyAvatarWorkspace(hollowWorkspace, heap);
    for (AvatarConstant* c : {humanoid, duplicate, emptyHuman, plain})
        DestroyAvatarConstant(c, heap);
    // Destroying null must do nothing, since the failure test destroys whatever the creation
    // returned.
    DestroyAvatarConstant(nullptr, heap);
    DestroyHuman(hollow, heap);
    DestroySkeleton(empty, heap);
    DestroySkeleton(avatar, heap);
}

TEST(AvatarRecordsTest, ExhaustedAllocatorsGiveNullAndKeepNothing)
{
    HumanoidRig rig;
    HeapRuntimeAllocator heap(kMemAnimation);
    const uint32_t types[] = {kFloatType, kPositionType};
    // The inputs come from the plain heap, so the budget is spent on the record under test alone.
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types, 2, heap);
    AvatarConstant* humanoid = CreateAvatarConstant(rig.skeleton, nullptr, nullptr, rig.human, nullptr, -1, xformIdentity(), heap);

    struct Case
    {
        const char* name;
        std::function<bool(RuntimeAllocator&)> create; // true when made (and destroyed again)
    };
    const Case cases[] = {
        {"constant",
            [&](RuntimeAllocator& a) {
                AvatarConstant* c = CreateAvatarConstant(rig.skeleton, nullptr, nullptr, rig.human, nullptr, -1, xformIdentity(), a);
                // Called before the result is checked: a failed creation hands in null here, so
                // any piece it kept would still show as outstanding.
                DestroyAvatarConstant(c, a);
                return c != nullptr;
            }},
        {"workspace",
            [&](RuntimeAllocator& a) {
                AvatarWorkspace* w = CreateAvatarWorkspace(*humanoid, a);
                DestroyAvatarWorkspace(w, a);
                return w != nullptr;
            }},
        {"output",
            [&](RuntimeAllocator& a) {
                AvatarOutput* o = CreateAvatarOutput(*humanoid, false, a);
                DestroyAvatarOutput(o, a);
                return o != nullptr;
            }},
        {"output values",
            [&](RuntimeAllocator& a) {
                // The output itself lives on the stack and just its values are allocated. They are
                // destroyed whether or not the creation succeeded, so that call must cope with a
                // half-filled output.
                AvatarOutput output;
                const bool made = CreateAvatarOutputValues(output, true, values, a);
                DestroyAvatarOutputValues(&output, a);
                return made;
            }},
        {"node output",
            [&](RuntimeAllocator& a) {
                AnimationNodeOutput* o = CreateAnimationNodeOutput(values, false, true, false, a);
                DestroyAnimationNodeOutput(o, a);
                return o != nullptr;
            }},
        {"human",
            [&](RuntimeAllocator& a) {
                Human* h = CreateHuman(rig.skeleton, rig.local, 2, 2, a);
                DestroyHuman(h, a);
                return h != nullptr;
            }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t budget = 0;
        // A budget of k fails the creation at request k + 1, so the loop visits each point of
        // failure in turn. It ends at the first budget that is enough, which is the number of
        // requests the creation makes.
        for (;; ++budget)
        {
            AvatarBudgetAllocator allocator(budget);
            const bool made = c.create(allocator);
            EXPECT_EQ(allocator.Outstanding(), 0) << budget;
            if (made)
                break;
            // Ends the test if a creation never succeeds; without it the loop would not stop.
            ASSERT_LT(budget, 20);
        }
        EXPECT_GT(budget, 1); // several pieces: the failures above were part-way
    }
    DestroyAvatarConstant(humanoid, heap);
    DestroyValueArrayConstant(values, heap);
}

TEST(AvatarRecordsTest, NodeOutputsAndFirstEvaluation)
{
    HeapRuntimeAllocator heap(kMemAnimation);
    const uint32_t types[] = {kFloatType};
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types, 1, heap);
    // A human without root motion still gets a motion output.
    AnimationNodeOutput* human = CreateAnimationNodeOutput(values, false, true, true, heap);
    ASSERT_NE(human->m_Motion, nullptr);
    // The motion starts as an identity rotation, not as zeroed memory, which would be no valid
    // rotation.
    EXPECT_EQ(human->m_Motion->m_RootX.q.w, 1.0f);
    EXPECT_EQ(human->m_SecondHumanPose, nullptr);
    AnimationNodeOutput* plain = CreateAnimationNodeOutput(values, false, false, false, heap);
    EXPECT_EQ(plain->m_Motion, nullptr);
    human->m_Motion->m_DeltaTime = 3.0f;
    human->m_MotionWritten = true;
    // Clears the delta time and the written flag but keeps the motion allocated.
    ResetAnimationNodeOutputMotion(*human);
    EXPECT_EQ(human->m_Motion->m_DeltaTime, 0.0f);
    EXPECT_FALSE(human->m_MotionWritten);
    DestroyAnimationNodeOutput(plain, heap);
    DestroyAnimationNodeOutput(human, heap);
    DestroyValueArrayConstant(values, heap);

    AvatarMemory memory;
    struct Step
    {
        float dt;
        uint8_t after;
    };
    // One memory is carried through all four steps, so their order matters. A step of 0 leaves the
    // flag as it is, first at 1 and later at 0. NaN counts as a step other than 0 and clears it,
    // and the last step shows that a 0 doesn't set it again.
    for (const Step& s : {Step{0.0f, 1}, {0.0f, 1}, {NAN, 0}, {0.0f, 0}})
    {
        AvatarUpdateFirstEval(memory, s.dt);
        EXPECT_EQ(memory.m_FirstEval, s.after) << s.dt;
    }
}

TEST(AvatarRecordsTest, MemoryStoredForms)
{
    AvatarMemory memory;
    memory.m_AvatarX.t = float3{1.0f, 2.0f, 3.0f, 9.0f};
    memory.m_Pivot = float3{0.5f, 0.0f, -0.5f, 0.0f};
    memory.m_PivotWeight = 0.25f;
    memory.m_FirstEval = 0;
    memory.m_SkeletonPoseOutputReady = 1;
    HeapRuntimeAllocator heap(kMemAnimation);
    const std::vector<uint8_t> stream = WriteStreamed(memory, &heap);
    // The stream takes 140 bytes and the blob image further down 176. They are separate layouts,
    // so a changed field can move either number.
    EXPECT_EQ(stream.size(), 140u);
    AvatarMemory read;
    const ReadResult result = ReadStreamed(read, stream, &heap);
    EXPECT_FALSE(result.outOfBounds);
    EXPECT_EQ(result.used, 140u);
    EXPECT_EQ(read.m_AvatarX.t.z, 3.0f);
    EXPECT_EQ(read.m_Pivot.z, -0.5f);
    EXPECT_EQ(read.m_PivotWeight, 0.25f);
    EXPECT_EQ(read.m_FirstEval, 0);
    EXPECT_EQ(read.m_SkeletonPoseOutputReady, 1);

    // A cut stream reads as corrupt.
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + 100);
    AvatarMemory partial;
    EXPECT_TRUE(ReadStreamed(partial, cut, &heap).outOfBounds);

    dynamic_array<uint8_t> image;
    WriteBlobImage(memory, image);
    ASSERT_EQ(image.size(), 176u);
    LinearRuntimeAllocator linear(1024, kMemAnimation);
    // The copy lies in the linear allocator's memory, so it isn't destroyed on its own and must
    // not outlive the allocator.
    const AvatarMemory* copy = CopyBlobImage<AvatarMemory>(image, linear);
    EXPECT_EQ(copy->m_AvatarX.t.y, 2.0f);
    EXPECT_EQ(copy->m_SkeletonPoseOutputReady, 1);
}
} // namespace
