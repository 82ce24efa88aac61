// The skin matrices of renderers whose bones are the skeleton nodes of an Animator
// without Transforms: world matrices, matrices relative to a root node (its scale
// kept), bind poses, and identities without a pose.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/animator/AnimatorSkinning.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Runs the callback that turns an Animator's skeleton pose into one matrix per bone, and checks
// the result against hand-worked positions, full matrix products and a lone call. The fixture
// builds a three-node rig and an Animator without Transforms; its Job helper fills a request that
// points at the fixture's node indices and output matrices. Those are pointers, not copies, so a
// test has to fill the indices before it runs the callback and read the output before the next run
// overwrites it. A request marked for release is handed over whole: it is allocated on its own and
// carries its own mesh reference.
constexpr char kNoPose[] = "no animated pose. thread failure.";

class AnimatorSkinMatrixTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Rig > Arm (one up) > Hand (one forward), built into the avatar's skeleton, then
        // the Rig placed at (10, 0, 0), a quarter turn about y and scale 2.
        m_Rig = MakeGameObject("Rig");
        GameObject* arm = MakeGameObject("Arm", m_Rig);
        GameObject* hand = MakeGameObject("Hand", arm);
        // The local positions have to stand before BuildAvatar, because the default pose served
        // later is the hierarchy as it was at the build.
        arm->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 1.0f, 0.0f));
        hand->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 0.0f, 1.0f));
        m_Avatar = NewTestObject<Avatar>();
        ASSERT_TRUE(AvatarBuilder::BuildAvatar(*m_Avatar, *m_Rig, HumanDescription(), AvatarBuildOptions()).empty());
        Transform& rig = *m_Rig->GetTransformPtr();
        // Moving the Rig only after the build keeps this placement out of the avatar: the skeleton
        // holds the unscaled offsets, and the world results show where the Animator stands when
        // the callback runs.
        rig.SetPosition(Vector3f(10.0f, 0.0f, 0.0f));
        rig.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.5f * kPI));
        rig.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
        m_Animator = static_cast<Animator*>(AddComponentWithoutChecks(*m_Rig, &Animator::s_TypeRecord));
        m_Animator->SetHasTransformHierarchy(false);
        m_Animator->SetAvatar(m_Avatar);
        const AvatarConstant* constant = m_Animator->GetBoundAvatarConstant();
        ASSERT_NE(nullptr, constant);
        m_ArmNode = uint16_t(SkeletonFindNode(*constant->m_AvatarSkeleton, ComputeCRC32OfString("Arm")));
        // Nodes are looked up by the checksum of their path below the Rig, so the Rig's own name
        // is not part of it.
        m_HandNode = uint16_t(SkeletonFindNode(*constant->m_AvatarSkeleton, ComputeCRC32OfString("Arm/Hand")));
        ASSERT_GE(m_ArmNode, 1);
        ASSERT_GE(m_HandNode, 1);
    }
    void TearDown() override
    {
        DeleteGameObjectSubtree(m_Rig);
        DestroyObjectImmediate(m_Avatar);
    }
    // Builds a request for the fixture's two bones. The caller may pass a null mesh, which means
    // no bind poses. World mode is chosen by modeFlag, not by the root index, which is 0 for the
    // world and for the Animator's own node alike.
    SkeletonPoseJob Job(Animator* animator, uint32_t root, bool world, SharedMeshData* mesh)
    {
        SkeletonPoseJob job{};
        job.animator = animator;
        job.skeletonIndices = m_Nodes;
        job.rootSkeletonIndex = root;
        job.boneCount = 2;
        job.sharedMeshData = mesh;
        job.modeFlag = world ? 1 : 0;
        // Zero leaves the request and its mesh reference with the caller. Requests that live on
        // the stack or inside a vector depend on this; those marked for release are allocated
        // separately.
        job.releaseAfterUse = 0;
        job.output = m_Output;
        return job;
    }

    GameObject* m_Rig = nullptr;
    Avatar* m_Avatar = nullptr;
    Animator* m_Animator = nullptr;
    uint16_t m_ArmNode = 0;
    uint16_t m_HandNode = 0;
    uint16_t m_Nodes[2] = {};
    // The callback reports an output that is not 16-byte aligned and does not write the pose to
    // it, so the alignment here is a requirement and not a tuning.
    alignas(16) Matrix4x4f m_Output[2];
};

// Columns 0 to 2 hold the turned and scaled axes and column 3 the translation. The last row is
// compared exactly, as an affine matrix has 0 there for an axis and 1 for the translation, with no
// rounding to allow for.
void ExpectColumn(const Matrix4x4f& m, int column, float x, float y, float z, float w, const char* what)
{
    EXPECT_NEAR(x, m.Get(0, column), 1e-4f) << what << " column " << column;
    EXPECT_NEAR(y, m.Get(1, column), 1e-4f) << what << " column " << column;
    EXPECT_NEAR(z, m.Get(2, column), 1e-4f) << what << " column " << column;
    EXPECT_EQ(w, m.Get(3, column)) << what << " column " << column;
}
} // namespace

// Before a frame the Animator serves its default pose where the Rig stands: the Arm at
// (10, 2, 0), the Hand a forward step of 2 further, turned onto x: (12, 2, 0).
TEST_F(AnimatorSkinMatrixTest, BonesAreGivenInTheWorldOrRelativeToTheirRootNodeWithItsScaleKept)
{
    SharedMeshData* mesh = SharedMeshData::Create(kMemVertexData);
    Matrix4x4f back;
    back.SetTranslate(Vector3f(0.0f, 0.0f, -5.0f));
    // One bind pose for each of the two bones, both moving 5 back along z.
    mesh->m_Bindposes.push_back(back);
    mesh->m_Bindposes.push_back(back);
    m_Nodes[0] = m_ArmNode;
    m_Nodes[1] = m_HandNode;
    struct Case
    {
        const char* name;
        uint32_t root;
        bool world;
        bool bindPoses;
        Vector3f arm;
        Vector3f hand;
        // The rotation-scale part's x axis: in the world the Rig's turn (x onto -z), else
        // the root's scale alone.
        Vector3f axisX;
    };
    // Relative to node 0 the Rig's position and turn drop out but its scale of 2 stays: the Arm's
    // offset of 1 becomes 2. A bind pose is applied before that scale, so -5 becomes -10 for the
    // Arm and 2 - 10 = -8 for the Hand. The world case is given the mesh too, yet expects plain
    // node positions: bind poses do not count in world mode.
    const Case cases[] = {
        {"world", 0, true, true, {10.0f, 2.0f, 0.0f}, {12.0f, 2.0f, 0.0f}, {0.0f, 0.0f, -2.0f}},
        {"relative to the Animator", 0, false, false, {0.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 2.0f}, {2.0f, 0.0f, 0.0f}},
        {"relative to the Arm", m_ArmNode, false, false, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f}, {2.0f, 0.0f, 0.0f}},
        {"with bind poses", 0, false, true, {0.0f, 2.0f, -10.0f}, {0.0f, 2.0f, -8.0f}, {2.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SkeletonPoseJob job = Job(m_Animator, c.root, c.world, c.bindPoses ? mesh : nullptr);
        LogCapture log;
        OptimizedSkinningCallback(&job);
        EXPECT_EQ(0, log.Count(kNoPose)) << c.name;
        ExpectColumn(m_Output[0], 3, c.arm.x, c.arm.y, c.arm.z, 1.0f, c.name);
        ExpectColumn(m_Output[1], 3, c.hand.x, c.hand.y, c.hand.z, 1.0f, c.name);
        ExpectColumn(m_Output[0], 0, c.axisX.x, c.axisX.y, c.axisX.z, 0.0f, c.name);
    }
    // The count is still the one from Create after four runs, two of them with the mesh, so the
    // Release below drops the last reference.
    EXPECT_EQ(1, mesh->GetRefCount()) << "a kept request keeps its reference";
    mesh->Release();
}

TEST_F(AnimatorSkinMatrixTest, WithoutAPoseEveryMatrixIsTheIdentityAndTheRequestIsStillReleased)
{
    // An Animator that keeps its Transforms has no skeleton pose to give.
    GameObject* other = MakeGameObject("Other");
    Animator* withTransforms = static_cast<Animator*>(AddComponentWithoutChecks(*other, &Animator::s_TypeRecord));
    withTransforms->SetAvatar(m_Avatar);
    SharedMeshData* mesh = SharedMeshData::Create(kMemVertexData);
    // This second reference belongs to the request. The test keeps the first, so the mesh is still
    // alive when its count is read after the callback.
    mesh->AddRef();
    m_Nodes[0] = m_ArmNode;
    m_Nodes[1] = m_HandNode;
    // The callback disposes of a request marked for release, so it cannot live on the stack, and
    // the test must not touch or free it after the call.
    auto* job = static_cast<SkeletonPoseJob*>(MallocWithLabel(sizeof(SkeletonPoseJob), 16, kMemTempJobAlloc));
    *job = Job(withTransforms, 0, false, mesh);
    job->releaseAfterUse = 1;
    // Starting from matrices that are not the identity proves that the callback wrote them.
    m_Output[0].SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    m_Output[1].SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    {
        LogCapture log;
        OptimizedSkinningCallback(job);
        // One message for the request, not one for each of its two bones.
        EXPECT_EQ(1, log.Count(kNoPose));
    }
    for (const Matrix4x4f& m : m_Output)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(Matrix4x4f::identity[i], m[i]) << i;
    EXPECT_EQ(1, mesh->GetRefCount()) << "the released request dropped its reference";
    mesh->Release();
    DeleteGameObjectSubtree(other);
}

// Without a pose the identities are written even into a misaligned buffer, and only the
// missing pose is reported.
TEST_F(AnimatorSkinMatrixTest, WithoutAPoseAMisalignedOutputStillGetsIdentities)
{
    GameObject* other = MakeGameObject("Other");
    Animator* withTransforms = static_cast<Animator*>(AddComponentWithoutChecks(*other, &Animator::s_TypeRecord));
    withTransforms->SetAvatar(m_Avatar);
    m_Nodes[0] = m_ArmNode;
    m_Nodes[1] = m_HandNode;
    alignas(16) uint8_t buffer[2 * sizeof(Matrix4x4f) + 16];
    std::memset(buffer, 0xAB, sizeof(buffer));
    SkeletonPoseJob job = Job(withTransforms, 0, false, nullptr);
    // The array is 16-byte aligned, so 4 bytes in is surely misaligned. The two matrices take 128
    // bytes, from 4 to 131, which leaves bytes 3 and 132 as guards on either side.
    job.output = reinterpret_cast<Matrix4x4f*>(buffer + 4);
    {
        LogCapture log;
        OptimizedSkinningCallback(&job);
        EXPECT_EQ(1, log.Count(kNoPose));
        // The missing pose is dealt with before alignment matters, so the second message must not
        // appear.
        EXPECT_EQ(0, log.Count("Skin matrices must be 16-byte aligned"));
    }
    for (int m = 0; m < 2; ++m)
    {
        float written[16];
        // Copying the bytes out avoids reading a Matrix4x4f through a misaligned pointer in the
        // check itself.
        std::memcpy(written, buffer + 4 + m * sizeof(Matrix4x4f), sizeof(written));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(Matrix4x4f::identity[i], written[i]) << "matrix " << m << " " << i;
    }
    EXPECT_EQ(0xAB, buffer[3]) << "nothing before the buffer";
    EXPECT_EQ(0xAB, buffer[4 + 2 * sizeof(Matrix4x4f)]) << "nothing after it";
    DeleteGameObjectSubtree(other);
}

// A misaligned output buffer is reported and left as it is; the request is still
// released.
TEST_F(AnimatorSkinMatrixTest, AMisalignedOutputIsReportedAndNotWritten)
{
    SharedMeshData* mesh = SharedMeshData::Create(kMemVertexData);
    mesh->AddRef();
    m_Nodes[0] = m_ArmNode;
    m_Nodes[1] = m_HandNode;
    alignas(16) uint8_t buffer[2 * sizeof(Matrix4x4f) + 16];
    std::memset(buffer, 0xAB, sizeof(buffer));
    auto* job = static_cast<SkeletonPoseJob*>(MallocWithLabel(sizeof(SkeletonPoseJob), 16, kMemTempJobAlloc));
    *job = Job(m_Animator, 0, false, mesh);
    job->releaseAfterUse = 1;
    job->output = reinterpret_cast<Matrix4x4f*>(buffer + 4);
    {
        LogCapture log;
        OptimizedSkinningCallback(job);
        EXPECT_EQ(1, log.Count("Skin matrices must be 16-byte aligned"));
        // This Animator does have a pose, so the alignment alone stops the callback, and no
        // identities are written in its place.
        EXPECT_EQ(0, log.Count(kNoPose));
    }
    // Covers the whole array, the bytes around the matrices included.
    for (uint8_t byte : buffer)
        ASSERT_EQ(0xAB, byte) << "nothing written";
    EXPECT_EQ(1, mesh->GetRefCount()) << "the released request dropped its reference";
    mesh->Release();
}

// The affine products the callback computes straight from the pose's columns against
// full 4 x 4 products of the same matrices, over a pose of turned, scaled and moved
// nodes: in the world, relative to the first node or another, with bind poses, and with
// bones and a root outside the pose.
TEST(AnimatorSkinMatrices, AffineProductsMatchFullProducts)
{
    constexpr uint32_t kNodes = 12;
    HeapRuntimeAllocator heap{kMemTempAlloc};
    AffinePose* pose = CreateSkeletonPoseAffine(kNodes, heap);
    ASSERT_NE(nullptr, pose);
    uint32_t seed = 12345u;
    // A small generator with a fixed seed. The top 24 bits of the state, divided by 2^24, give a
    // value from 0 up to but not including 1, which is then stretched to -1 up to 1; the unsigned
    // product wraps by design.
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    for (uint32_t n = 0; n < kNodes; ++n)
    {
        Matrix4x4f m;
        // Adding 1.5 keeps w at 0.5 or more, so the quaternion is never near zero when normalized,
        // and scales stay between 0.5 and 1.5. The order in which the arguments draw their numbers
        // is up to the compiler, which does no harm as both computations read the same pose.
        m.SetTRS(Vector3f(next() * 5.0f, next() * 5.0f, next() * 5.0f), NormalizeSafe(Quaternionf(next(), next(), next(), next() + 1.5f)),
            Vector3f(1.0f + next() * 0.5f, 1.0f + next() * 0.5f, 1.0f + next() * 0.5f));
        for (int c = 0; c < 4; ++c)
            pose->m_X[n].m_Col[c] = float4{m.Get(0, c), m.Get(1, c), m.Get(2, c), 0.0f};
    }
    // Valid nodes run from 0 to 11, so 12 is just past the end and 0xFFFF is the index a missing
    // bone gets.
    const uint16_t nodes[6] = {0, 3, 11, 7, 12, 0xFFFF};
    // Fewer bind poses than the six bones, so the last two bones also test running past the end of
    // this list.
    std::vector<Matrix4x4f> bindPoses(4);
    for (Matrix4x4f& bind : bindPoses)
        bind.SetTRS(Vector3f(next(), next(), next()), NormalizeSafe(Quaternionf(next(), next(), next(), 1.0f)), Vector3f(1.0f, 1.0f, 1.0f));
    const Quaternionf rootRotation = NormalizeSafe(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f));
    struct Case
    {
        const char* name;
        int32_t root;
        bool world;
        bool bindPoses;
    };
    const Case cases[] = {{"world", 0, true, true}, {"relative to node 0", 0, false, false}, {"relative to node 7", 7, false, false},
        {"with bind poses for the first four", 3, false, true}, {"root outside the pose", 40, false, true}};
    for (const Case& c : cases)
    {
        alignas(16) Matrix4x4f fast[6];
        alignas(16) Matrix4x4f full[6];
        const Matrix4x4f* binds = c.bindPoses ? bindPoses.data() : nullptr;
        ComputeSkinMatrices(*pose, c.root, rootRotation, nodes, 6, binds, c.bindPoses ? bindPoses.size() : 0, c.world, fast);
        ComputeSkinMatricesByFullProducts(*pose, c.root, rootRotation, nodes, 6, binds, c.bindPoses ? bindPoses.size() : 0, c.world, full);
        // The tolerance is absolute up to 1 and relative above it: an element of 8 may differ by
        // 8e-5, one of 0.2 by 1e-5.
        for (int bone = 0; bone < 6; ++bone)
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(full[bone][i], fast[bone][i], 1e-5f * std::max(1.0f, std::fabs(full[bone][i]))) << c.name << " bone " << bone << " " << i;
    }
    DestroySkeletonPoseAffine(pose, heap);
}

// The skinned renderers' jobs run the callback side by side for one Animator; each gets
// what a lone call gives.
TEST_F(AnimatorSkinMatrixTest, RequestsOnManyJobsGetWhatOneCallGets)
{
    ASSERT_TRUE(JobQueueExists());
    m_Nodes[0] = m_ArmNode;
    m_Nodes[1] = m_HandNode;
    // The lone call writes to m_Output, which then serves as the expected result for the parallel
    // requests.
    SkeletonPoseJob alone = Job(m_Animator, 0, false, nullptr);
    OptimizedSkinningCallback(&alone);
    constexpr unsigned kJobs = 16;
    struct Request
    {
        SkeletonPoseJob job;
        alignas(16) Matrix4x4f output[2];
    };
    // Sized once and not grown afterwards: each request's job points into its own element, and a
    // reallocation would leave those pointers dangling.
    std::vector<Request> requests(kJobs);
    for (Request& request : requests)
    {
        request.job = Job(m_Animator, 0, false, nullptr);
        // Job points at the shared m_Output; without an output of its own each request would write
        // over the others at the same time. The node indices stay shared, as they are only read.
        request.job.output = request.output;
    }
    JobWaitHandle fence;
    ScheduleJobParallelFor(
        fence, [](void* data, unsigned index) { OptimizedSkinningCallback(&static_cast<Request*>(data)[index].job); }, requests.data(), kJobs,
        nullptr);
    // The requests and the fixture's indices must outlive the jobs, so nothing is read or left
    // behind before this wait.
    WaitForJobs(fence);
    for (unsigned j = 0; j < kJobs; ++j)
        for (int bone = 0; bone < 2; ++bone)
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(m_Output[bone][i], requests[j].output[bone][i]) << "job " << j << " bone " << bone;
}

TEST_F(AnimatorSkinMatrixTest, TheAnimatorsClassInstallsTheCallbackForTheSkinnedRenderers)
{
    // The test only reads this function pointer, so it has to be set already by the time a test
    // body runs.
    EXPECT_EQ(&OptimizedSkinningCallback, SkeletonPoseJobFunction);
}
