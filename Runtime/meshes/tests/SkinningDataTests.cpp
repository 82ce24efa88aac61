/*
 * Runs the mesh deformation kernels on small hand-built vertex streams and compares the output
 * with values worked out separately. A record ties the pieces together: it points at a source and
 * a destination stream and carries the bone matrices, influences and blend shape weights that a
 * kernel reads. Skinning is checked against a plain scalar reference, blend shapes against small
 * deltas whose result can be followed by hand. The remaining tests cover the plain copy, the job
 * entry point that consumes its record, and the memory layout of the record itself.
 */
#include "Runtime/meshes/SkinningData.h"

#include "Runtime/meshes/BlendShapeData.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A skin stream of packed float vertices: position, then normal and tangent when asked for.
struct SkinStream
{
    // Stride and offsets are in bytes, while the data is stored as floats, hence the divisions by
    // 4 throughout. An offset of 0 means the channel is absent, as position always occupies the
    // first 12 bytes.
    int stride = 12;
    int normalOffset = 0;
    int tangentOffset = 0;
    std::vector<float> floats;

    // Channels are packed in order with no gaps. With normals and tangents the stride is 12 + 12 +
    // 16 = 40 bytes, so a vertex is ten floats with the normal at float 3 and the tangent at float
    // 6. With tangents alone the tangent moves up to float 3 and the stride is 28.
    SkinStream(int vertexCount, bool normals, bool tangents)
    {
        int offset = 12;
        if (normals)
            normalOffset = offset, offset += 12;
        if (tangents)
            tangentOffset = offset, offset += 16;
        stride = offset;
        // The resize zero-fills, and the blend shape tests depend on it: they start from vertices
        // at the origin, so the output equals the applied delta.
        floats.resize(size_t(vertexCount) * size_t(stride) / 4);
    }
    float* Vertex(int i) { return floats.data() + size_t(i) * size_t(stride) / 4; }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(floats.data()); }
};

// Lets a unique_ptr give its reference back through Release, the counterpart of Create, instead of
// calling delete.
struct RecordDeleter
{
    void operator()(SkinningData* record) const { SkinningData::Release(record); }
};
using RecordPtr = std::unique_ptr<SkinningData, RecordDeleter>;

// Fills in everything but the influences: a caller that skins must also set bonesPerVertex and
// influences. The record keeps raw pointers into both streams, so they have to outlive it and must
// not be resized meanwhile.
RecordPtr MakeRecord(int boneCount, int blendCount, SkinStream& source, SkinStream& destination, int vertexCount,
    bool normals, bool tangents)
{
    RecordPtr record(SkinningData::Create(boneCount, blendCount));
    record->boneCount = boneCount;
    record->blendShapeCount = blendCount;
    record->source = source.Bytes();
    record->destination = destination.Bytes();
    // Both strides come from the source, so the destination must have been built with the same
    // channels.
    record->sourceStride = record->destinationStride = source.stride;
    record->normalOffset = source.normalOffset;
    record->tangentOffset = source.tangentOffset;
    record->hasNormals = normals;
    record->hasTangents = tangents;
    record->vertexCount = vertexCount;
    return record;
}

// The described form: blend the matrices element by element, in bone order, then
// transform; the fourth float of every channel carried from the source.
void ReferenceSkin(const float* matrices, int bonesPerVertex, const void* influences, int vertex, const float* in,
    float* out, const SkinStream& layout, bool normals, bool tangents)
{
    // Starts from zero because the weighted matrices are summed into it.
    float m[16] = {};
    for (int b = 0; b < bonesPerVertex; ++b)
    {
        // The one-bone form stores a bare bone index per vertex and no weight, so the matrix is
        // taken whole.
        float weight = 1.0f;
        int bone = 0;
        if (bonesPerVertex == 1)
            bone = static_cast<const int32_t*>(influences)[vertex];
        else if (bonesPerVertex == 2)
            weight = static_cast<const BoneWeights2*>(influences)[vertex].weight[b],
            bone = static_cast<const BoneWeights2*>(influences)[vertex].boneIndex[b];
        else
            weight = static_cast<const BoneWeights4*>(influences)[vertex].weight[b],
            bone = static_cast<const BoneWeights4*>(influences)[vertex].boneIndex[b];
        for (int e = 0; e < 16; ++e)
            m[e] += weight * matrices[bone * 16 + e];
    }
    // Matrices are column-major: elements 12 to 14 hold the translation, which is added for points
    // and left out for directions. Reading from the input rather than the output keeps the earlier
    // components intact while the later ones are computed.
    auto apply = [&](int offset, bool point) {
        const float* v = in + offset / 4;
        float* o = out + offset / 4;
        for (int r = 0; r < 3; ++r)
            o[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + (point ? m[12 + r] : 0.0f);
    };
    // The whole vertex is copied first, then the first three floats of each requested channel are
    // overwritten. That is how the tangent's fourth float survives; copying last would undo the
    // transforms.
    memcpy(out, in, size_t(layout.stride));
    apply(0, true);
    if (normals)
        apply(layout.normalOffset, false);
    if (tangents)
        apply(layout.tangentOffset, false);
}

struct KernelCase
{
    int bonesPerVertex;
    bool normals;
    bool tangents;
    int vertexCount;
};
}

TEST(SkinningKernels, EveryKernelMatchesTheDescribedFormAndCarriesTheFourthFloats)
{
    const KernelCase cases[] = {
        {1, false, false, 9}, {1, true, false, 9}, {1, true, true, 9}, {1, false, true, 9},
        {2, false, false, 9}, {2, true, false, 9}, {2, true, true, 9}, {2, false, true, 9},
        {4, false, false, 9}, {4, true, false, 9}, {4, true, true, 9}, {4, false, true, 9},
        // A one-vertex mesh goes entirely through the local copy of the last vertex.
        {1, true, true, 1}, {2, false, false, 1}, {4, true, true, 1},
    };
    const int kBones = 5;
    // A fixed seed makes the inputs the same on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const KernelCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bonesPerVertex << " bones, normals " << c.normals << ", tangents "
                                        << c.tangents << ", " << c.vertexCount << " vertices");
        SkinStream source(c.vertexCount, c.normals, c.tangents);
        SkinStream destination(c.vertexCount, c.normals, c.tangents);
        for (float& f : source.floats)
            f = value(random);
        // The fourth tangent float alternates between -1 and 1 by vertex, so a value carried over
        // from a neighbouring vertex would show up.
        if (c.tangents)
            for (int i = 0; i < c.vertexCount; ++i)
                source.Vertex(i)[source.tangentOffset / 4 + 3] = i % 2 != 0 ? 1.0f : -1.0f;
        std::vector<int32_t> one(size_t(c.vertexCount));
        std::vector<BoneWeights2> two(size_t(c.vertexCount));
        std::vector<BoneWeights4> four(size_t(c.vertexCount));
        for (int i = 0; i < c.vertexCount; ++i)
        {
            // Bone indices wrap at five and differ between the forms. Vertex 4 uses bone 4 in the
            // one-bone form, bones 4 and 2 in the two-bone form, and bones 3, 4, 0 and 1 in the
            // four-bone form.
            one[size_t(i)] = i % kBones;
            for (int b = 0; b < 2; ++b)
                two[size_t(i)].weight[b] = value(random), two[size_t(i)].boneIndex[b] = (i + b * 3) % kBones;
            // Weights that do not sum to 1 scale the result: they are used as stored.
            for (int b = 0; b < 4; ++b)
                four[size_t(i)].weight[b] = value(random), four[size_t(i)].boneIndex[b] = (i * 2 + b) % kBones;
        }
        // The record takes an untyped pointer, so the array chosen here must agree with
        // bonesPerVertex, which tells the kernel how to read it.
        const void* influences = c.bonesPerVertex == 1 ? static_cast<const void*>(one.data())
            : c.bonesPerVertex == 2                    ? static_cast<const void*>(two.data())
                                                       : static_cast<const void*>(four.data());
        RecordPtr record = MakeRecord(kBones, 0, source, destination, c.vertexCount, c.normals, c.tangents);
        record->bonesPerVertex = c.bonesPerVertex;
        record->influences = influences;
        // All 16 elements are random, including the bottom row, which the reference ignores. A
        // kernel that let that row affect the result would differ from it.
        for (int b = 0; b < kBones; ++b)
            for (int e = 0; e < 16; ++e)
                record->boneMatrices[b][e] = value(random);

        SkinVertices(*record);

        std::vector<float> expected(size_t(source.stride) / 4);
        for (int i = 0; i < c.vertexCount; ++i)
        {
            // The reference indexes bone b at float b * 16, so it relies on the record's matrices
            // lying back to back.
            ReferenceSkin(record->boneMatrices->GetPtr(), c.bonesPerVertex, influences, i, source.Vertex(i),
                expected.data(), source, c.normals, c.tangents);
            for (size_t f = 0; f < expected.size(); ++f)
                ASSERT_NEAR(expected[f], destination.Vertex(i)[f], 1e-6f) << "vertex " << i << " float " << f;
            if (c.tangents)
            {
                // Compared exactly, unlike the transformed floats above, because this value is
                // copied and not computed.
                EXPECT_EQ(source.Vertex(i)[source.tangentOffset / 4 + 3], destination.Vertex(i)[source.tangentOffset / 4 + 3]);
            }
        }
    }
}

TEST(SkinningKernels, OtherInfluenceFormsWriteNothing)
{
    SkinStream source(3, true, false), destination(3, true, false);
    std::fill(source.floats.begin(), source.floats.end(), 1.0f);
    // The fill value differs from the source's 1, so both a copy and a transform would be noticed.
    std::fill(destination.floats.begin(), destination.floats.end(), 7.0f);
    const BoneWeights4 influences[3] = {};
    RecordPtr record = MakeRecord(1, 0, source, destination, 3, true, false);
    record->bonesPerVertex = 3;
    record->influences = influences;
    SkinVertices(*record);
    for (float f : destination.floats)
        EXPECT_EQ(7.0f, f);
}

TEST(SkinningKernels, WithoutBonesOrShapesTheCopyTurnsPositionsByTheFirstMatrixOnly)
{
    SkinStream source(2, true, false), destination(2, true, false);
    // Floats count up from 1, so vertex 1 holds position 7, 8, 9 and normal 10, 11, 12.
    for (size_t i = 0; i < source.floats.size(); ++i)
        source.floats[i] = float(i + 1);
    RecordPtr record = MakeRecord(0, 0, source, destination, 2, true, false);
    record->boneMatrices = nullptr;
    DeformSkinnedMesh(*record);
    EXPECT_EQ(source.floats, destination.floats);

    // Scale by 2 about x with a translation that must not apply.
    Matrix4x4f m;
    m[0] = 2.0f;
    m[12] = 100.0f;
    // A record created for zero bones still has room for one matrix, so writing element 0 stays in
    // bounds.
    record->boneMatrices = record->GetCachedPose();
    record->boneMatrices[0] = m;
    DeformSkinnedMesh(*record);
    // The x of vertex 1 goes from 7 to 14; with the translation applied it would be 114.
    EXPECT_EQ(2.0f, destination.Vertex(1)[0] / source.Vertex(1)[0]);
    EXPECT_EQ(source.Vertex(1)[1], destination.Vertex(1)[1]);
    EXPECT_EQ(source.Vertex(1)[3], destination.Vertex(1)[3]) << "normals stay copied";
}

TEST(SkinningKernels, TheJobFormWritesToTheOverrideAndReleasesItsRecord)
{
    SkinStream source(2, false, false), destination(2, false, false), mapped(2, false, false);
    source.floats = {1, 2, 3, 4, 5, 6};
    // The job releases the record itself, so ownership is given up here. Keeping the RecordPtr
    // would release it a second time.
    SkinningData* record = MakeRecord(0, 0, source, destination, 2, false, false).release();
    record->boneMatrices = nullptr;
    record->outputOverride = mapped.Bytes();
    DeformSkinnedMeshJob(record);
    EXPECT_EQ(source.floats, mapped.floats);
    EXPECT_EQ(std::vector<float>(6, 0.0f), destination.floats);

    // A null destination is a no-op, and the record still goes (the leak check sees it).
    SkinningData* empty = MakeRecord(0, 0, source, destination, 2, false, false).release();
    empty->destination = nullptr;
    DeformSkinnedMeshJob(empty);
    EXPECT_EQ(std::vector<float>(6, 0.0f), destination.floats);
}

TEST(SkinningKernels, TheCachedPoseIsAlignedAndSizedFromTheCounts)
{
    MeshLogCapture log;
    RecordPtr record(SkinningData::Create(3, 2));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(record->GetCachedPose()) % 64);
    EXPECT_EQ(record->GetCachedPose(), record->boneMatrices);
    // The weights share the record's allocation and start directly after the three matrices.
    EXPECT_EQ(reinterpret_cast<float*>(record->GetCachedPose() + 3), record->blendShapeWeights);
    EXPECT_EQ(1, record->releaseAfterJob);
    EXPECT_EQ(1, record->referenceCount.load());
    RecordPtr bare(SkinningData::Create(0, 0));
    // With no bones the pose count is still 1, which leaves a slot for the matrix used by the
    // plain copy. With no shapes there is no weight storage, so the pointer is null.
    EXPECT_EQ(1, bare->GetCachedPoseCount());
    EXPECT_EQ(nullptr, bare->blendShapeWeights);
    EXPECT_EQ(0, log.Count("cachedPose"));
}

namespace
{
// Two vertices of position, normal and tangent; the shapes move vertex 1 only.
class BlendShapeKernelTest : public ::testing::Test
{
protected:
    // The x of the delta is reused as the normal's y and the tangent's z, so one number can be
    // read back from floats 0, 4 and 8 of vertex 1. Calling it again with the same name adds a
    // further frame to that channel.
    void AddFrame(const char* name, float fullWeight, const Vector3f& delta)
    {
        const Vector3f positions[2] = {{0, 0, 0}, delta};
        const Vector3f normals[2] = {{0, 0, 0}, {0, delta.x, 0}};
        const Vector3f tangents[2] = {{0, 0, 0}, {0, 0, delta.x}};
        ASSERT_EQ(nullptr, shapes.AddFrame(name, fullWeight, positions, normals, tangents, 2, 2));
    }
    // Vertex 1 after deforming with the weights (no skinning).
    const float* Deform(std::vector<float> weights, bool normals = true, bool tangents = true)
    {
        // Replaces the previous record. The returned pointer refers to the shared destination
        // stream, so the next call overwrites what it shows.
        record = MakeRecord(0, int(weights.size()), source, destination, 2, normals, tangents);
        record->boneMatrices = nullptr;
        record->blendShapeData = &shapes;
        std::copy(weights.begin(), weights.end(), record->blendShapeWeights);
        DeformSkinnedMesh(*record);
        return destination.Vertex(1);
    }

    BlendShapeData shapes{kMemDefault};
    SkinStream source{2, true, true};
    SkinStream destination{2, true, true};
    // Declared last so that it is destroyed first, while the streams and shapes it points at still
    // exist.
    RecordPtr record;
};
}

TEST_F(BlendShapeKernelTest, FrameChoiceAndFactorThresholds)
{
    // Full weights are listed in ascending order. Below the first one the frame is scaled by
    // weight over full weight, so 25 of 50 gives 0.5. Between two frames they are mixed: 75 lies
    // halfway from 50 to 100, giving 0.5 * 1 + 0.5 * 2 = 1.5. A factor of 0.0001 or less counts as
    // nothing.
    struct Case
    {
        std::vector<float> fullWeights;
        float weight;
        float expectedX;
    };
    // Frame k moves vertex 1 by (k + 1) along x.
    const Case cases[] = {
        {{1}, 0.0001f, 0.0f},
        {{1}, 0.00011f, 0.00011f},
        // The frame factor w / 100 meets the same threshold.
        {{100}, 0.01f, 0.0f},
        {{100}, 50.0f, 0.5f},
        // A single frame clamps at factor 1.
        {{100}, 150.0f, 1.0f},
        {{50, 100}, 25.0f, 0.5f * 1.0f},
        {{50, 100}, 75.0f, 0.5f * 1.0f + 0.5f * 2.0f},
        {{50, 100}, 100.0f, 2.0f},
        // Past the last frame's full weight the last frame applies whole.
        {{50, 100}, 150.0f, 2.0f},
        {{10, 20, 40}, 1000.0f, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << " over " << c.fullWeights.size() << " frames");
        // Without this the frames would pile up in the same channel from one case to the next.
        shapes.Clear();
        for (size_t k = 0; k < c.fullWeights.size(); ++k)
            AddFrame("smile", c.fullWeights[k], {float(k + 1), 0, 0});
        std::fill(destination.floats.begin(), destination.floats.end(), 0.0f);
        const float* v = Deform({c.weight});
        EXPECT_NEAR(c.expectedX, v[0], 1e-6f);
        EXPECT_NEAR(c.expectedX, v[4], 1e-6f) << "normal y";
        EXPECT_NEAR(c.expectedX, v[8], 1e-6f) << "tangent z";
    }
}

TEST_F(BlendShapeKernelTest, NormalAndTangentDeltasNeedTheirChannels)
{
    AddFrame("a", 1, {1, 0, 0});
    // Float 9 is the tangent's fourth component, which the deltas do not cover.
    source.Vertex(1)[9] = -1.0f;
    const float* v = Deform({1.0f}, true, true);
    EXPECT_EQ(1.0f, v[0]);
    EXPECT_EQ(1.0f, v[4]);
    EXPECT_EQ(1.0f, v[8]);
    EXPECT_EQ(-1.0f, v[9]) << "handedness left alone";
    // The streams still contain both channels; the flags in the record alone decide which deltas
    // are applied. The unmodified channels are copied and so read as the source's zeros.
    v = Deform({1.0f}, false, true);
    EXPECT_EQ(1.0f, v[0]);
    EXPECT_EQ(0.0f, v[4]);
    EXPECT_EQ(0.0f, v[8]) << "tangents need normals in the record";
    v = Deform({1.0f}, true, false);
    EXPECT_EQ(1.0f, v[4]);
    EXPECT_EQ(0.0f, v[8]);
}

TEST_F(BlendShapeKernelTest, ShapesApplyBeforeSkinningAndOnlyTheCopiedWeightsCount)
{
    AddFrame("a", 1, {1, 0, 0});
    AddFrame("b", 1, {0, 0, 0});
    // Two channels, but the record only carries the first weight.
    record = MakeRecord(1, 1, source, destination, 2, true, true);
    record->blendShapeData = &shapes;
    record->blendShapeWeights[0] = 1.0f;
    const int32_t bones[2] = {0, 0};
    record->bonesPerVertex = 1;
    record->influences = bones;
    Matrix4x4f translate;
    // Element 13 is the y translation. Vertex 1 gets x = 1 from the shape and y = 5 from the bone,
    // while its normal takes the delta but not the translation.
    translate[13] = 5.0f;
    record->boneMatrices[0] = translate;
    const uint8_t* original = record->source;
    DeformSkinnedMesh(*record);
    EXPECT_EQ(1.0f, destination.Vertex(1)[0]);
    EXPECT_EQ(5.0f, destination.Vertex(1)[1]);
    EXPECT_EQ(1.0f, destination.Vertex(1)[4]) << "normal delta, then rotated";
    // Deforming with both stages must leave the caller's source pointer as it was.
    EXPECT_EQ(original, record->source);
}

TEST_F(BlendShapeKernelTest, TheQuadFormMovesTheChosenVerticesThatTheFrameHolds)
{
    AddFrame("a", 100, {2, 0, 0});
    record = MakeRecord(0, 1, source, destination, 2, true, false);
    record->blendShapeData = &shapes;
    record->blendShapeWeights[0] = 50.0f;
    // Vertices may repeat, and index 5 lies beyond the two the frame holds, so its slot must stay
    // untouched.
    const uint32_t chosen[4] = {1, 0, 1, 5};
    // The quad is stored by component: four x values, then four y, then four z. Weight 50 of 100
    // halves the delta of 2, so vertex 1 gains 1 in x, and its normal gains 1 in y, found at 4 +
    // k.
    float positions[12] = {};
    float normals[12] = {};
    ApplyBlendShapesToVertexQuad(*record, chosen, positions, normals);
    const float expectedX[4] = {1, 0, 1, 0};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(expectedX[k], positions[k]) << k;
        EXPECT_EQ(expectedX[k], normals[4 + k]) << k;
    }
}

TEST_F(BlendShapeKernelTest, AWeightPastTheLastFrameStaysInsideItsChannel)
{
    AddFrame("a", 50, {1, 0, 0});
    AddFrame("a", 100, {2, 0, 0});
    // The next channel's frame follows channel a's frames in the shared arrays.
    const Vector3f positions[2] = {{0, 0, 0}, {0, 8, 0}};
    // This frame moves y alone and carries no normals or tangents. Had weight 150 run past channel
    // a's last frame into this one, y would become nonzero; instead x stays at the last frame's 2.
    ASSERT_EQ(nullptr, shapes.AddFrame("b", 200, positions, nullptr, nullptr, 2, 2));
    const float* v = Deform({150.0f, 0.0f});
    EXPECT_EQ(2.0f, v[0]);
    EXPECT_EQ(0.0f, v[1]);
}
