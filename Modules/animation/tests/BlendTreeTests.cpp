/*
 * Checks blend tree weights from the single formulas up to whole trees, and the reading of stored
 * trees. Positions and thresholds go straight into the weight functions, while built trees run
 * through EvaluateBlendTree with a Parameters block, a clip set and a reused workspace. Freeform
 * weights found through neighbour lists are held against a slower reference that goes through the
 * pairs. The storage tests write a tree to bytes and read it back, also with changed words,
 * shortened streams and an older node layout. Trees from the Tree helper are freed by the fixture;
 * trees read from bytes live in a linear arena declared before them.
 */
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/blendtree/BlendTreeEvaluation.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "tools/quarn-fixture/AnimationPlayableFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace animtest;

namespace
{
// Float parameters with ids 1, 2, ... and their values.
struct Parameters
{
    // Held by reference and used again in the destructor, so the allocator must outlive this
    // object.
    RuntimeAllocator& allocator;
    ValueArrayConstant* constant = nullptr;
    ValueArray* values = nullptr;
    // Points at the constant and the values above, so it is usable only while this object lives.
    BlendTreeInput input;

    Parameters(RuntimeAllocator& from, std::vector<float> floats) : allocator(from)
    {
        // An empty list gives a block without parameters, which the evaluation test uses to make a
        // node's parameter missing.
        std::vector<uint32_t> types(floats.size(), kFloatType);
        constant = CreateValueArrayConstantFromTypes(types.data(), uint32_t(types.size()), allocator);
        // IDs start at 1, so a node that asks for parameter 1 reads floats[0].
        for (uint32_t i = 0; i < floats.size(); ++i)
            constant->m_ValueArray[i].m_ID = i + 1;
        values = CreateValueArray(constant, allocator);
        for (uint32_t i = 0; i < floats.size(); ++i)
            values->m_FloatValues[i] = floats[i];
        input.m_ValueConstant = constant;
        input.m_Values = values;
    }
    ~Parameters()
    {
        CallOptionalAllocatorFree(values, allocator);
        DestroyValueArrayConstant(constant, allocator);
    }
};

struct BlendTreeTest : ::testing::Test
{
    // Declared before the list of trees and destroyed after the destructor body, which still needs
    // it to free them.
    HeapRuntimeAllocator heap{kMemAnimation};
    std::vector<BlendTreeConstant*> trees;

    // A root of the given kind over leaves 1..n (clip ids 0..n-1).
    BlendTreeConstant* Tree(BlendTreeNodeConstant* root, uint32_t leaves, float duration = 1.0f)
    {
        // The root takes index 0, so leaf i lands at node i + 1 and plays clip i. The root's child
        // indices must follow the same numbering, which is what Children returns.
        std::vector<BlendTreeNodeConstant*> nodes{root};
        for (uint32_t i = 0; i < leaves; ++i)
            nodes.push_back(CreateBlendTreeLeafNode(i, false, heap, duration, 0.0f));
        BlendTreeConstant* tree = CreateBlendTreeConstant(nodes.data(), uint32_t(nodes.size()), heap);
        // Recorded here so that the fixture's destructor frees the tree; a test must not destroy
        // it as well.
        trees.push_back(tree);
        return tree;
    }
    ~BlendTreeTest() override
    {
        for (BlendTreeConstant* tree : trees)
            DestroyBlendTreeConstant(tree, heap);
    }
};

std::vector<uint32_t> Children(uint32_t n)
{
    // Child indices name nodes of the tree, and node 0 is the root, so they start at 1:
    // Children(3) is {1, 2, 3}.
    std::vector<uint32_t> children;
    for (uint32_t i = 1; i <= n; ++i)
        children.push_back(i);
    return children;
}

void ExpectWeights(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // A size mismatch leaves this helper before the loop can index past the shorter vector. It
    // returns to the calling test, which goes on with its next check.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "child " << i;
}

TEST_F(BlendTreeTest, OneDimensionalTents)
{
    const float thresholds[3] = {0, 1, 2};
    Blend1dDataConstant data;
    data.m_ChildThresholdCount = 3;
    // Set takes a pointer to non-const data, hence the cast. The record refers to the local array,
    // which must stay alive while weights are computed.
    data.m_ChildThresholdArray.Set(const_cast<float*>(thresholds));
    struct Case
    {
        float x;
        std::vector<float> expected;
    };
    // The first element names Case so that the type of the list can be deduced; the others can
    // then be plain braces. The input 1.5 lies halfway between thresholds 1 and 2, so children 1
    // and 2 get 0.5 each. Inputs outside the range give everything to the nearest end, and NaN
    // goes to the first child.
    for (const Case& c : {Case{1.5f, {0, 0.5f, 0.5f}}, {-3.0f, {1, 0, 0}}, {1.0f, {0, 1, 0}}, {std::nanf(""), {1, 0, 0}}, {7.0f, {0, 0, 1}}})
    {
        SCOPED_TRACE(c.x);
        std::vector<float> weights(3);
        ComputeBlend1DWeights(data, weights.data(), c.x);
        ExpectWeights(weights, c.expected);
    }
}

TEST_F(BlendTreeTest, SimpleDirectionalWeights)
{
    const std::vector<Vector2f> withCentre{{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const std::vector<Vector2f> ring{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const std::vector<Vector2f> oneSide{{1, 0}, {0.7f, 0.7f}};
    // Back, right and left: an input ahead has the right and left children as its two
    // sides, which lie on one line through the centre and bracket nothing.
    const std::vector<Vector2f> noFront{{0, -1}, {1, 0}, {-1, 0}};
    const std::vector<Vector2f> noFrontWithCentre{{0, 0}, {0, -1}, {1, 0}, {-1, 0}};
    struct Case
    {
        const char* name;
        const std::vector<Vector2f>& positions;
        Vector2f input;
        std::vector<float> expected;
    };
    // At (0.1, 0) the child at (1, 0) takes 0.1 and 0.9 is left for the centre. The ring has no
    // centre child, so the 0.9 is split in four: 0.225 each, and 0.1 + 0.225 = 0.325 for the
    // first. When no two children bracket the input, the weight goes to the centre child if there
    // is one, otherwise in even shares to the children.
    for (const Case& c : {Case{"between two, centre 0", withCentre, {0.5f, 0.5f}, {0, 0.5f, 0.5f, 0, 0}},
             {"near the centre", withCentre, {0.1f, 0}, {0.9f, 0.1f, 0, 0, 0}}, {"centre spread over the ring", ring, {0.1f, 0}, {0.325f, 0.225f, 0.225f, 0.225f}},
             {"input at the centre child", withCentre, {0, 0}, {1, 0, 0, 0, 0}}, {"all on one side", oneSide, {0, -1}, {0.5f, 0.5f}},
             {"sides on one line", noFront, {0.1f, 1}, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}},
             {"sides on one line, with a centre", noFrontWithCentre, {0.1f, 1}, {1, 0, 0, 0}}})
    {
        SCOPED_TRACE(c.name);
        Blend2dDataConstant data;
        data.m_ChildPositionCount = uint32_t(c.positions.size());
        data.m_ChildPositionArray.Set(const_cast<Vector2f*>(c.positions.data()));
        // Filled with -1, which no case expects, so a child that the function leaves unwritten
        // fails the comparison.
        std::vector<float> weights(c.positions.size(), -1.0f);
        ComputeBlendSimpleDirectionalWeights(data, weights.data(), c.input.x, c.input.y);
        ExpectWeights(weights, c.expected);
    }
}

std::vector<Vector2f> Grid3x3()
{
    // Rows run from y = -1 upwards with x fastest, so (x, y) sits at index (y + 1) * 3 + x + 1:
    // index 4 is the centre and index 7 is (0, 1).
    std::vector<Vector2f> positions;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            positions.push_back(Vector2f(float(x), float(y)));
    return positions;
}

// Every child limited by every other child, as the pair terms say without lists.
std::vector<float> AllPairsWeights(const Blend2dDataConstant& data, bool directional, float x, float y)
{
    // Also the stride of the pair arrays, which hold n * n entries.
    const uint32_t n = data.m_ChildPositionCount;
    std::vector<Vector2f> coordinates(n);
    std::vector<int32_t> limiting(n);
    std::vector<float> weights(n);
    // Neighbour mode fills the coordinates the pair terms read.
    if (directional)
        ComputeFreeformDirectionalWeights(data, nullptr, limiting.data(), coordinates.data(), true, x, y);
    else
        ComputeFreeformCartesianWeights(data, nullptr, limiting.data(), coordinates.data(), true, x, y);
    float sum = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        // The directional weight starts from the child's own angle to the input: 1 at angle 0,
        // falling to 0 at pi. The cartesian weight starts at 1 and is limited by the pair terms
        // alone.
        float w = directional ? 1.0f - std::fabs(coordinates[i].x) / float(M_PI) : 1.0f;
        for (uint32_t j = 0; j < n; ++j)
        {
            if (j == i)
                continue;
            // Pair (i, j) is stored at i + j * n, with i the child being limited and j the one
            // that limits it. Swapping them would reverse the pair vector.
            const uint32_t m = i + j * n;
            // The cartesian term falls from 1 as the input moves from child i towards child j.
            // With a dot product of 0.25 and a factor of 1 it is 0.75.
            const float h = directional ? ComputeFreeformDirectionalPairTerm(data, coordinates.data(), i, j, x, y)
                                        : 1.0f - Dot(data.m_ChildPairVectorArray[m], coordinates[i]) * data.m_ChildPairAvgMagInvArray[m];
            // A directional term of exactly 0 ends the search at once. The cartesian one passes on
            // to the minimum below, which makes the weight 0 just the same.
            if (directional ? h <= 0 : h < 0)
            {
                w = 0;
                break;
            }
            w = std::min(w, h);
        }
        weights[i] = w;
        sum += w;
    }
    // There is no fallback for a sum of 0 or NaN here, so the NaN input is checked against fixed
    // numbers and not against this reference.
    for (float& w : weights)
        w /= sum;
    return weights;
}

std::vector<float> FreeformWeights(const BlendTreeNodeConstant& node, float x, float y)
{
    const Blend2dDataConstant& data = *node.m_Blend2dData;
    // This is the weight mode of the functions: weights are passed and the limiting array is null,
    // the reverse of the neighbour mode used in AllPairsWeights. The coordinates are scratch with
    // one entry per child.
    std::vector<float> weights(data.m_ChildPositionCount);
    std::vector<Vector2f> coordinates(data.m_ChildPositionCount);
    // The function must match the node's type, because the pair values stored in the node differ
    // between the two: offsets for cartesian, angles and magnitudes for directional.
    if (node.m_BlendType == kBlend2DFreeformDirectional)
        ComputeFreeformDirectionalWeights(data, weights.data(), nullptr, coordinates.data(), false, x, y);
    else
        ComputeFreeformCartesianWeights(data, weights.data(), nullptr, coordinates.data(), false, x, y);
    return weights;
}

TEST_F(BlendTreeTest, FreeformWeightsThroughTheNeighbourLists)
{
    const std::vector<Vector2f> grid = Grid3x3();
    // Directional: a centre and eight around it at two radii.
    const std::vector<Vector2f> star{{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {2, 0}, {0, 2}, {-2, 0}, {0, -2}};
    // Both layouts have nine positions, so one list of child indices serves the two types.
    const std::vector<uint32_t> children = Children(9);
    for (uint32_t type : {uint32_t(kBlend2DFreeformCartesian), uint32_t(kBlend2DFreeformDirectional)})
    {
        SCOPED_TRACE(type);
        const std::vector<Vector2f>& positions = type == kBlend2DFreeformCartesian ? grid : star;
        BlendTreeConstant* tree = Tree(CreateBlendTreeNode2D(1, 2, type, 9, children.data(), positions.data(), heap), 9);
        const BlendTreeNodeConstant& node = *tree->GetNode(0);
        const Blend2dDataConstant& data = *node.m_Blend2dData;
        // Child magnitudes are stored for the directional type alone; a cartesian node has none.
        EXPECT_EQ(data.m_ChildMagnitudeCount, type == kBlend2DFreeformDirectional ? 9u : 0u);
        // Twenty inputs per type, none of them on a child. If a neighbour list lacked a child that
        // limits another one, the weights would differ from the reference here.
        for (float x : {-0.8f, -0.3f, 0.1f, 0.45f, 0.9f})
            for (float y : {-0.7f, -0.2f, 0.35f, 0.8f})
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y);
                ExpectWeights(FreeformWeights(node, x, y), AllPairsWeights(data, type == kBlend2DFreeformDirectional, x, y));
            }
        // At a child's position that child takes everything.
        for (uint32_t k : {0u, 4u, 7u})
        {
            // In the grid, children 0, 4 and 7 are a corner, the centre and an edge; in the star
            // they are the centre, (0, -1) and the outer (-2, 0).
            std::vector<float> expected(9, 0.0f);
            expected[k] = 1.0f;
            ExpectWeights(FreeformWeights(node, positions[k].x, positions[k].y), expected);
        }
        // A NaN input falls back to an even share.
        ExpectWeights(FreeformWeights(node, std::nanf(""), 0.0f), std::vector<float>(9, 1.0f / 9.0f));
    }
}

TEST_F(BlendTreeTest, FreeformPrecomputedPairs)
{
    // Two cartesian children at one position: the pair value is infinite, the lists
    // stay inside the node.
    const std::vector<Vector2f> positions{{0, 0}, {0, 0}, {1, 0}};
    const std::vector<uint32_t> children = Children(3);
    BlendTreeConstant* tree = Tree(CreateBlendTreeNode2D(1, 2, kBlend2DFreeformCartesian, 3, children.data(), positions.data(), heap), 3);
    const Blend2dDataConstant& data = *tree->GetNode(0)->m_Blend2dData;
    // The distance between children 0 and 1 is 0, so its inverse is infinite.
    EXPECT_TRUE(std::isinf(data.m_ChildPairAvgMagInvArray[0 + 1 * 3]));
    // The vector runs from child 2 to child 0: (0, 0) - (1, 0) = (-1, 0).
    EXPECT_EQ(data.m_ChildPairVectorArray[2 + 0 * 3], Vector2f(-1, 0));
    EXPECT_TRUE(IsBlendTreeValid(*tree));
    // At the shared position the two split the weight.
    ExpectWeights(FreeformWeights(*tree->GetNode(0), 0, 0), {0.5f, 0.5f, 0});

    // A directional child at the origin: magnitude 0, angle 0 in its pairs.
    const std::vector<Vector2f> star{{0, 0}, {1, 0}, {0, 2}};
    BlendTreeConstant* directional = Tree(CreateBlendTreeNode2D(1, 2, kBlend2DFreeformDirectional, 3, children.data(), star.data(), heap), 3);
    const Blend2dDataConstant& d = *directional->GetNode(0)->m_Blend2dData;
    EXPECT_EQ(d.m_ChildMagnitudeArray[0], 0.0f);
    EXPECT_EQ(d.m_ChildMagnitudeArray[2], 2.0f);
    EXPECT_EQ(d.m_ChildPairVectorArray[0 + 2 * 3].x, 0.0f);
    // Child 1 lies at angle 0 and child 2 at pi / 2. Their magnitudes 1 and 2 average 1.5, and the
    // inverse of that is the 2 / 3 expected below.
    EXPECT_NEAR(d.m_ChildPairVectorArray[1 + 2 * 3].x, float(M_PI) / 2, 1e-5f);
    EXPECT_NEAR(d.m_ChildPairAvgMagInvArray[1 + 2 * 3], 2.0f / 3.0f, 1e-6f);
}

TEST_F(BlendTreeTest, EvaluationWeightsLeavesAndTimesTheBlend)
{
    // The set holds plain pointers to these local clips of length 2 and 4, so they have to outlive
    // each evaluation that uses it.
    BuilderAnimationClip second(2.0f), fourth(4.0f);
    BoundClipSet* clips = CreateBoundClipSet(3, heap);
    clips->m_Clips[0].m_Clip = &second;
    clips->m_Clips[1].m_Clip = &fourth; // clip 2 stays an empty slot
    const std::vector<uint32_t> two = Children(2);
    const std::vector<uint32_t> three = Children(3);
    const float thresholds[2] = {0, 1};
    const uint32_t ids[3] = {1, 2, 3};
    struct Case
    {
        const char* name;
        std::vector<float> parameters;
        BlendTreeConstant* tree;
        std::vector<float> weights; // per used entry
        float duration;
    };
    // The expected duration is the average clip length by weight. Halfway it is 0.5 * 2 + 0.5 * 4
    // = 3. With one leaf at 0.8 it is 4, the length itself, and not 0.8 * 4 = 3.2. Without an
    // active leaf it is 1, while a lone empty slot brings it to 0. The shares 0.5 and 0.8 add up
    // to 1.3 and are divided by it, but a lone 0.8 stays as it is.
    const Case cases[] = {
        {"1D halfway", {0.5f}, Tree(CreateBlendTreeNode1D(1, 2, two.data(), thresholds, heap), 2), {0.5f, 0.5f}, 3.0f},
        {"direct normalised by 1.3", {0.5f, 0.8f, 0}, Tree(CreateBlendTreeNodeDirect(3, three.data(), ids, true, heap), 3), {0.5f / 1.3f, 0.8f / 1.3f},
            (2 * 0.5f + 4 * 0.8f) / 1.3f},
        {"direct, negative share dropped", {-0.5f, 0.8f, 0}, Tree(CreateBlendTreeNodeDirect(3, three.data(), ids, true, heap), 3), {0.8f}, 4.0f},
        {"all leaves silent", {0, 0, 0}, Tree(CreateBlendTreeNodeDirect(3, three.data(), ids, true, heap), 3), {}, 1.0f},
        {"missing parameter silences the node", {}, Tree(CreateBlendTreeNode1D(1, 2, two.data(), thresholds, heap), 2), {}, 1.0f},
        {"only the empty slot", {0, 0, 1}, Tree(CreateBlendTreeNodeDirect(3, three.data(), ids, true, heap), 3), {1.0f}, 0.0f},
        {"leaves of duration 0", {0.5f}, Tree(CreateBlendTreeNode1D(1, 2, two.data(), thresholds, heap), 2, 0.0f), {0.5f, 0.5f}, 0.0f},
    };
    // One output and one workspace serve all the cases, so whatever an evaluation leaves behind is
    // there for the next. Four slots are enough for the largest tree here, a root with three
    // leaves.
    BlendTreeOutput* output = CreateBlendTreeOutput(4, heap);
    BlendTreeWorkspace* workspace = CreateBlendTreeWorkspace(4, heap);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Parameters parameters(heap, c.parameters);
        // An earlier node's weights stay in the scratch: the missing parameter must
        // not reuse them.
        for (uint32_t i = 0; i < 4; ++i)
            workspace->m_ChildWeights[i] = 0.5f;
        EvaluateBlendTree(*c.tree, parameters.input, *output, *workspace, clips);
        size_t used = 0;
        // The used entries end at the first kNoClip or at the capacity. The capacity is tested
        // first so that a full output isn't read past its end.
        while (used < output->m_EntryCount && output->m_Entries[used].m_ClipID != kNoClip)
            ++used;
        ASSERT_EQ(used, c.weights.size());
        for (size_t i = 0; i < used; ++i)
            EXPECT_NEAR(output->m_Entries[i].m_Weight, c.weights[i], 1e-6f);
        EXPECT_NEAR(output->m_Duration, c.duration, 1e-5f);
    }
    // Leaf records: speed 1 for duration 0, leaf index counts silent leaves too.
    EXPECT_EQ(output->m_Entries[0].m_Speed, 1.0f);
    // Both leaf checks read what the last case of the loop left in the output, so the case with
    // leaves of duration 0 must stay last.
    EXPECT_EQ(output->m_Entries[1].m_LeafIndex, 1u);

    // An empty clip set, and clip ids past it, count length 0.
    BoundClipSet* none = CreateBoundClipSet(0, heap);
    EXPECT_EQ(none->m_Clips, nullptr);
    Parameters parameters(heap, {0.5f});
    // The weights don't depend on the clips: entry 0 still gets 0.5 without a clip set entry
    // behind it, and only the duration drops to 0.
    EvaluateBlendTree(*cases[0].tree, parameters.input, *output, *workspace, none);
    EXPECT_EQ(output->m_Duration, 0.0f);
    EXPECT_EQ(output->m_Entries[0].m_Weight, 0.5f);
    DestroyBoundClipSet(none, heap);

    DestroyBlendTreeOutput(output, heap);
    DestroyBlendTreeWorkspace(workspace, heap);
    DestroyBoundClipSet(clips, heap);
}

TEST_F(BlendTreeTest, TreeQueries)
{
    const std::vector<uint32_t> two = Children(2), three = Children(3);
    const float thresholds[3] = {0, 1, 2};
    // The ID 7 appears twice, and the direct case expects it once, in the order of first
    // appearance: {7, 8}.
    const uint32_t ids[3] = {7, 8, 7};
    BlendTreeConstant* single = CreateSingleClipBlendTree(0, heap);
    // This tree doesn't come from the Tree helper, so it has to be handed to the fixture by hand
    // to be freed.
    trees.push_back(single);
    struct Case
    {
        const char* name;
        BlendTreeConstant* tree;
        uint32_t maxLeaves;
        std::vector<int32_t> ids;
    };
    // A 1D node blends at most two neighbouring children, so three leaves still give 2. A direct
    // node can play all its children at once and gives 3.
    for (const Case& c : {Case{"one leaf", single, 1, {}}, {"1D of two", Tree(CreateBlendTreeNode1D(5, 2, two.data(), thresholds, heap), 2), 2, {5}},
             {"1D of three", Tree(CreateBlendTreeNode1D(5, 3, three.data(), thresholds, heap), 3), 2, {5}},
             {"direct of three", Tree(CreateBlendTreeNodeDirect(3, three.data(), ids, false, heap), 3), 3, {7, 8}}})
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BlendTreeMaxActiveLeaves(*c.tree), c.maxLeaves);
        dynamic_array<int32_t> collected(kMemTempAlloc);
        BlendTreeCollectEventIDs(*c.tree, collected);
        EXPECT_EQ(std::vector<int32_t>(collected.begin(), collected.end()), c.ids);
    }
    EXPECT_EQ(single->GetNode(0)->m_Duration, 1.0f);
    BlendTreeConstant empty;
    EXPECT_EQ(BlendTreeMaxActiveLeaves(empty), 0u);
}

// A 1D root over two leaves and a cartesian node (three leaves), stored and read.
struct StoredTree
{
    std::vector<uint8_t> stream;
    StoredTree(RuntimeAllocator& heap)
    {
        // Node 0 has the cartesian node 1 and leaf 2 as children, and node 1 has leaves 3, 4 and
        // 5. Children come after their parent, which reading a stored tree requires. Leaf 3
        // carries the mirror flag and the offset 0.25, and leaf 5 the duration 2, so the reading
        // tests can tell these fields apart from the values of the other leaves.
        const uint32_t rootChildren[2] = {1, 2};
        const uint32_t gridChildren[3] = {3, 4, 5};
        const float thresholds[2] = {0, 1};
        const Vector2f positions[3] = {{0, 0}, {1, 0}, {0, 1}};
        BlendTreeNodeConstant* nodes[6] = {CreateBlendTreeNode1D(1, 2, rootChildren, thresholds, heap),
            CreateBlendTreeNode2D(2, 3, kBlend2DFreeformCartesian, 3, gridChildren, positions, heap), CreateBlendTreeLeafNode(0, false, heap, 1, 0),
            CreateBlendTreeLeafNode(1, true, heap, 1, 0.25f), CreateBlendTreeLeafNode(2, false, heap, 1, 0), CreateBlendTreeLeafNode(3, false, heap, 2, 0)};
        BlendTreeConstant* tree = CreateBlendTreeConstant(nodes, 6, heap);
        // The bytes don't refer to the tree, which can be destroyed right after this.
        stream = WriteStreamed(*tree, &heap);
        DestroyBlendTreeConstant(tree, heap);
    }
};

TEST_F(BlendTreeTest, StoredTreesRoundTripAndHostileOnesAreRejected)
{
    StoredTree stored(heap);
    {
        // What is read goes into this arena and is released with it, so the trees in this block
        // are not destroyed one by one.
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        BlendTreeConstant read;
        ASSERT_FALSE(ReadStreamed(read, stored.stream, &linear).outOfBounds);
        ASSERT_EQ(read.m_NodeCount, 6u);
        EXPECT_EQ(read.GetNode(3)->m_CycleOffset, 0.25f);
        EXPECT_TRUE(read.GetNode(3)->m_Mirror);
        EXPECT_EQ(read.GetNode(1)->m_Blend2dData->m_ChildNeighborListCount, 3u);
        // The cartesian node can play its three leaves together, and leaf 2 adds one: 3 + 1 = 4.
        EXPECT_EQ(BlendTreeMaxActiveLeaves(read), 4u);
        // The type tree reads what the streamed form holds.
        BlendTreeConstant generator;
        BlendTreeConstant viaTree;
        // The type tree comes from an empty tree, since it describes the layout and not the
        // contents.
        EXPECT_FALSE(ReadThroughTree(viaTree, GenerateTree(generator), stored.stream, &linear).outOfBounds);
        EXPECT_EQ(viaTree.GetNode(5)->m_Duration, 2.0f);
        // And the image is usable where it is copied.
        dynamic_array<uint8_t> image(kMemDynamicArray);
        WriteBlobImage(read, image);
        const BlendTreeConstant* copy = CopyBlobImage<BlendTreeConstant>(image, linear);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetNode(1)->m_Blend2dData->m_ChildPositionArray[2], Vector2f(0, 1));
        EXPECT_TRUE(IsBlendTreeValid(*copy));
    }

    // Stored words patched: a child index at or before its node, past the tree, the
    // thresholds one short, a neighbour past the children.
    std::vector<uint32_t> words(stored.stream.size() / 4);
    memcpy(words.data(), stored.stream.data(), words.size() * 4);
    // Gives the word index of the first match, or the word count when there is none. The
    // assertions below catch that before an index is used for patching, also when 1 was added to
    // it.
    auto find = [&](std::initializer_list<uint32_t> pattern) {
        for (size_t i = 0; i + pattern.size() <= words.size(); ++i)
            if (std::equal(pattern.begin(), pattern.end(), words.begin() + long(i)))
                return i;
        return words.size();
    };
    const size_t rootChildren = find({2, 1, 2});       // count 2, children 1 and 2
    const size_t gridChildren = find({3, 3, 3, 4, 5}) + 1; // y id 3, count 3, children 3, 4, 5
    ASSERT_LT(rootChildren, words.size());
    ASSERT_LT(gridChildren, words.size());
    struct Case
    {
        const char* name;
        size_t word;
        uint32_t value;
    };
    // The root is node 0 and the cartesian node is node 1, so the values 0 and 1 make a node its
    // own child. Nodes run from 0 to 5, so 6 is the first index past the tree. The last case
    // lowers the root's child count from 2 to 1 while its two thresholds stay.
    for (const Case& c : {Case{"child before its node", gridChildren + 1, 1}, {"child is the node", rootChildren + 1, 0},
             {"child past the tree", gridChildren + 3, 6}, {"fewer children than thresholds", rootChildren, 1}})
    {
        SCOPED_TRACE(c.name);
        // Each case starts again from the stored words, so exactly one word differs from a tree
        // that reads well.
        std::vector<uint32_t> patched = words;
        patched[c.word] = c.value;
        std::vector<uint8_t> bytes(patched.size() * 4);
        memcpy(bytes.data(), patched.data(), bytes.size());
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        BlendTreeConstant read;
        EXPECT_TRUE(ReadStreamed(read, bytes, &linear).outOfBounds);
        // A rejected tree is left empty, so a caller that looks at the count finds no half-read
        // nodes.
        EXPECT_EQ(read.m_NodeCount, 0u);
    }
    // Every cut fails cleanly.
    for (size_t length = 0; length < stored.stream.size(); length += 5)
    {
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        BlendTreeConstant read;
        EXPECT_TRUE(ReadStreamed(read, std::vector<uint8_t>(stored.stream.begin(), stored.stream.begin() + long(length)), &linear).outOfBounds);
    }
}
// A node as version 1 stored it, with its thresholds in the node itself.
struct Version1Node
{
    // The same type name as the current node has, so that a type tree made from this struct is
    // taken for an older layout of that node.
    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    // The defaults describe a node without children or clip. The tests fill in children for the
    // root and a clip for the leaves.
    uint32_t m_BlendType = kBlend1D;
    uint32_t m_BlendEventID = 1;
    uint32_t m_ChildCount = 0;
    OffsetPtr<uint32_t> m_ChildIndices;
    uint32_t m_ChildThresholdCount = 0;
    OffsetPtr<float> m_ChildThresholdArray;
    uint32_t m_ClipID = kNoClip;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The calls below fix the order of the fields in the stream and their names in the type
        // tree. The thresholds sit directly in the node here, where the current layout has a
        // separate 1D record.
        SetBlobVersion(transfer, 1);
        transfer.Transfer(m_BlendType, "m_BlendType");
        transfer.Transfer(m_BlendEventID, "m_BlendEventID");
        TransferBlobArray(m_ChildCount, m_ChildIndices, "m_ChildIndices", transfer);
        TransferBlobArray(m_ChildThresholdCount, m_ChildThresholdArray, "m_ChildThresholdArray", transfer);
        transfer.Transfer(m_ClipID, "m_ClipID");
    }
};

struct Version1Tree
{
    static const char* GetTypeString() { return "BlendTreeConstant"; }
    uint32_t m_NodeCount = 0;
    OffsetPtr<OffsetPtr<Version1Node>> m_NodeArray;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_NodeCount, m_NodeArray, "m_NodeArray", transfer);
    }
};

TEST_F(BlendTreeTest, Version1NodesKeepTheirThresholdsInTheNode)
{
    // A 1D root over two leaves (clips 3 and 4).
    uint32_t children[] = {1, 2};
    // Nodes, pointers and child indices are locals that the old tree only points to, so they must
    // stay in place until it has been written.
    Version1Node nodes[3];
    nodes[0].m_ChildCount = 2;
    nodes[0].m_ChildIndices.Set(children);
    nodes[1].m_ClipID = 3;
    nodes[2].m_ClipID = 4;
    OffsetPtr<Version1Node> pointers[3];
    for (int i = 0; i < 3; ++i)
        pointers[i].Set(&nodes[i]);
    Version1Tree old;
    old.m_NodeCount = 3;
    old.m_NodeArray.Set(pointers);

    struct Case
    {
        const char* name;
        int16_t version;
        std::vector<float> thresholds;
        bool accepted;
    };
    for (const Case& c : {Case{"version 1", 1, {0, 1}, true}, {"more thresholds than children", 1, {0, 1, 2}, false}})
    {
        SCOPED_TRACE(c.name);
        std::vector<float> thresholds = c.thresholds;
        // The count and the array change together for each case; the two children stay. Three
        // thresholds for two children must make the read fail.
        nodes[0].m_ChildThresholdCount = uint32_t(thresholds.size());
        nodes[0].m_ChildThresholdArray.Set(thresholds.data());
        TypeTree tree = GenerateTree(old);
        // Puts the case's version on the node type wherever it occurs in the type tree. Reading
        // goes by this number, and the stream itself is not changed by it.
        for (size_t i = 0; i < tree.GetNodeCount(); ++i)
            if (strcmp(TypeTreeIterator(&tree, i).GetTypeName(), "BlendTreeNodeConstant") == 0)
                tree.m_Nodes[i].m_Version = c.version;
        const std::vector<uint8_t> stream = WriteStreamed(old, &heap);
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        BlendTreeConstant read;
        EXPECT_EQ(ReadThroughTree(read, tree, stream, &linear).outOfBounds, !c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(read.m_NodeCount, 0u);
            continue;
        }
        ASSERT_EQ(read.m_NodeCount, 3u);
        // The record didn't exist in the stored node; reading has built it from the thresholds
        // found there.
        const Blend1dDataConstant* data = read.GetNode(0)->m_Blend1dData.Get();
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->m_ChildThresholdCount, 2u);
        EXPECT_EQ(data->m_ChildThresholdArray[1], 1.0f);
        EXPECT_EQ(read.GetNode(2)->m_ClipID, 4u);
        std::vector<float> weights(2);
        // A quarter of the way from threshold 0 to 1 gives 1 - 0.25 = 0.75 and 0.25, so the
        // converted record works in the weight function.
        ComputeBlend1DWeights(*data, weights.data(), 0.25f);
        ExpectWeights(weights, {0.75f, 0.25f});

        // Only the accepted case gets here, so a failed read can be put down to the cut.
        for (size_t length = 0; length < stream.size(); length += 3)
        {
            LinearRuntimeAllocator cutArena(4096, kMemAnimation);
            BlendTreeConstant cut;
            EXPECT_TRUE(ReadThroughTree(cut, tree, std::vector<uint8_t>(stream.begin(), stream.begin() + long(length)), &cutArena).outOfBounds)
                << length;
        }
    }
}

// Old data whose safe read finds no record for a blending node: the tree is kept, the
// node's record stays null, and evaluation gives its children no weight.
TEST_F(BlendTreeTest, NodesReadWithoutTheirDataRecordAreKeptAndSilent)
{
    uint32_t children[] = {1, 2};
    float thresholds[] = {0, 1};
    Version1Node nodes[3];
    nodes[0].m_ChildCount = 2;
    nodes[0].m_ChildIndices.Set(children);
    nodes[0].m_ChildThresholdCount = 2;
    nodes[0].m_ChildThresholdArray.Set(thresholds);
    nodes[1].m_ClipID = 0;
    nodes[2].m_ClipID = 1;
    OffsetPtr<Version1Node> pointers[3];
    for (int i = 0; i < 3; ++i)
        pointers[i].Set(&nodes[i]);
    Version1Tree old;
    old.m_NodeCount = 3;
    old.m_NodeArray.Set(pointers);

    struct Case
    {
        const char* name;
        uint32_t blendType;
        int16_t version; // 2: the node-level thresholds are not read, so no 1D record
    };
    // Three cases keep version 1 but change the blend type. Their thresholds are still turned into
    // a 1D record, which is of no use to a node of another type, so the record they need is null
    // as well.
    for (const Case& c : {Case{"1D stored as version 2", kBlend1D, 2}, {"simple directional of version 1", kBlend2DSimpleDirectional, 1},
             {"freeform cartesian of version 1", kBlend2DFreeformCartesian, 1}, {"direct of version 1", kBlendDirect, 1}})
    {
        SCOPED_TRACE(c.name);
        nodes[0].m_BlendType = c.blendType;
        TypeTree tree = GenerateTree(old);
        for (size_t i = 0; i < tree.GetNodeCount(); ++i)
            if (strcmp(TypeTreeIterator(&tree, i).GetTypeName(), "BlendTreeNodeConstant") == 0)
                tree.m_Nodes[i].m_Version = c.version;
        const std::vector<uint8_t> stream = WriteStreamed(old, &heap);
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        BlendTreeConstant read;
        ASSERT_FALSE(ReadThroughTree(read, tree, stream, &linear).outOfBounds);
        ASSERT_EQ(read.m_NodeCount, 3u);
        const BlendTreeNodeConstant& root = *read.GetNode(0);
        EXPECT_TRUE(root.m_Blend2dData.IsNull());
        EXPECT_TRUE(root.m_BlendDirectData.IsNull());
        EXPECT_EQ(root.m_Blend1dData.IsNull(), c.version == 2);
        // A missing record doesn't make the tree invalid, so evaluation has to cope with the null
        // pointer itself.
        EXPECT_TRUE(IsBlendTreeValid(read));

        // Parameters 1 and 2 both exist, so silence can't come from a missing parameter.
        Parameters parameters(heap, {0.25f, 0.5f});
        BlendTreeOutput* output = CreateBlendTreeOutput(2, heap);
        BlendTreeWorkspace* workspace = CreateBlendTreeWorkspace(3, heap);
        // Old weights of 0.5 in the scratch would give the leaves a share if evaluation left them
        // there for a node without its record.
        for (uint32_t i = 0; i < 3; ++i)
            workspace->m_ChildWeights[i] = 0.5f;
        EvaluateBlendTree(read, parameters.input, *output, *workspace, nullptr);
        EXPECT_EQ(output->m_Entries[0].m_ClipID, kNoClip) << "no leaf carries weight";
        DestroyBlendTreeOutput(output, heap);
        DestroyBlendTreeWorkspace(workspace, heap);
    }
}
} // namespace
