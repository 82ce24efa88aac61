/*
 * Builds a small two-layer controller from heap records, derives its per-instance memory,
 * workspace and input, and sends the constant and the memory through their stored forms: a plain
 * stream, a read guided by a type tree and a blob image. ControllerFixture owns the pieces that
 * the controller constant refers to, so it frees the constant first and the pieces after it. Reads
 * go into a linear allocator, whose records are dropped along with it and not destroyed one by
 * one. A record that fails its check is reported through outOfBounds, the same flag that a cut-off
 * stream sets.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/tests/BlobTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace animtest;

namespace
{
// One machine of two states (motion sets: the owning layer and a synced one), two
// layers, parameters: a float, a trigger and a bool.
struct ControllerFixture
{
    // Members are constructed in the order written, and the ones below take their memory from this
    // heap, so it has to stay the first.
    HeapRuntimeAllocator heap{kMemAnimation};
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    // One entry per motion set: the owning layer's set plays the tree, the synced layer's set has
    // no motion. Both states are created from this array, yet the tree is destroyed once, by the
    // fixture.
    std::vector<BlendTreeConstant*> motions{tree, nullptr};
    StateConstant* states[2] = {CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, motions.data(), 2, 1, 1, 1, 0, true, heap),
        CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, motions.data(), 2, 2, 2, 2, 0, true, heap)};
    // The default state is 1, not 0, so a start index that was merely left at zero shows up in the
    // tests. The closing 2 is the number of motion sets, one for each layer.
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 1, nullptr, 0, nullptr, 0, 2, heap);
    // Both layers play machine 0; the second number is the motion set, 0 for the owning layer and
    // 1 for the synced one.
    LayerConstant* layers[2] = {CreateLayerConstant(0, 0, heap), CreateLayerConstant(0, 1, heap)};
    ValueArrayConstant* values = nullptr;
    ValueArray* defaults = nullptr;
    ControllerConstant* constant = nullptr;

    // Without parameters, values and defaults stay null and the controller is created from two
    // null pointers.
    explicit ControllerFixture(bool withParameters = true)
    {
        layers[0]->m_DefaultWeight = 1.0f;
        layers[1]->m_DefaultWeight = 0.25f;
        layers[1]->m_SyncedLayerAffectsTiming = true;
        if (withParameters)
        {
            const uint32_t types[3] = {kFloatType, kTriggerType, kBoolType};
            values = CreateValueArrayConstantFromTypes(types, 3, heap);
            // The IDs become 10, 11 and 12, which is why the round trip expects 12 for the third
            // parameter.
            for (uint32_t i = 0; i < 3; ++i)
                values->m_ValueArray[i].m_ID = 10 + i;
            defaults = CreateValueArray(values, heap);
            defaults->m_FloatValues[0] = 0.5f;
            // The trigger is kept in the bool list too and comes first there, so index 0 is the
            // trigger and index 1 the bool parameter.
            defaults->m_BoolValues[1] = true;
        }
        constant = CreateControllerConstant(2, layers, 1, &machine, values, defaults, heap);
    }
    ~ControllerFixture()
    {
        DestroyControllerConstant(constant, heap);
        CallOptionalAllocatorFree(defaults, heap);
        DestroyValueArrayConstant(values, heap);
        // The streamed writer gives the layers' null skeleton masks empty targets.
        for (LayerConstant* layer : layers)
        {
            // The pointer to the mask is a field of the layer, so the mask has to be freed while
            // the layer still exists.
            CallOptionalAllocatorFree(layer->m_SkeletonMask.Get(), heap);
            DestroyLayerConstant(layer, heap);
        }
        DestroyStateMachineConstant(machine, heap);
        for (StateConstant* state : states)
            DestroyStateConstant(state, heap);
        DestroyBlendTreeConstant(tree, heap);
    }
};

// The three records are created from the constant alone and must mirror it: weights from the
// layers, the start state from the machine, values from the defaults. With no parameters a value
// record is still expected, holding no floats, whereas the trigger mask is null.
TEST(Controller, PerInstanceRecords)
{
    for (bool withParameters : {true, false})
    {
        SCOPED_TRACE(withParameters);
        ControllerFixture f(withParameters);
        ControllerMemory* memory = CreateControllerMemory(*f.constant, f.heap);
        ControllerWorkspace* workspace = CreateControllerWorkspace(*f.constant, f.heap);
        ControllerInput* input = CreateControllerInput(*f.constant, f.heap);
        ASSERT_NE(memory, nullptr);
        ASSERT_EQ(memory->m_StateMachineCount, 1u);
        EXPECT_EQ(memory->m_StateMachineMemory[0]->m_CurrentStateIndex, 1u);
        ASSERT_EQ(memory->m_LayerCount, 2u);
        EXPECT_EQ(memory->m_LayerWeights[1], 0.25f);
        ASSERT_FALSE(memory->m_Values.IsNull());
        EXPECT_EQ(memory->m_Values->m_FloatCount, withParameters ? 1u : 0u);
        if (withParameters)
        {
            EXPECT_EQ(memory->m_Values->m_FloatValues[0], 0.5f);
            EXPECT_TRUE(memory->m_Values->m_BoolValues[1]);
            // Two entries for a single trigger: the count covers the whole bool list, trigger and
            // bool together.
            EXPECT_EQ(workspace->m_TriggerResetCount, 2u);
        }
        else
            EXPECT_EQ(workspace->m_TriggerResetMask, nullptr);
        EXPECT_EQ(workspace->m_MotionSetWeightCount, 2u);
        EXPECT_EQ(workspace->m_StateMachineOutputs[0]->m_NextStateMessages, kStateMessageUnset);
        EXPECT_EQ(input->m_Speed, 1.0f);
        ASSERT_EQ(input->m_StateRequestCount, 2u);
        EXPECT_EQ(input->m_StateRequests[1].m_StateID, 0u);
        EXPECT_TRUE(IsControllerMemoryValid(*memory, *f.constant));
        // These records came from the heap inside f, which ends with this round of the loop, so
        // they are given back before that.
        DestroyControllerInput(input, f.heap);
        DestroyControllerWorkspace(workspace, f.heap);
        DestroyControllerMemory(memory, f.heap);
    }
}

// A controller as older data named its layers.
struct OldController
{
    // The type name equals the one in CurrentLayers, so the two layouts differ in nothing but the
    // stored name of the layer array.
    static const char* GetTypeString() { return "ControllerConstant"; }
    uint32_t m_LayerCount = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_LayerArray;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_LayerCount, m_LayerArray, "m_HumanLayerArray", transfer);
    }
};

// The layers of the current layout (the rest of a controller would fail the check
// without the machines the layers name).
struct CurrentLayers
{
    static const char* GetTypeString() { return "ControllerConstant"; }
    uint32_t m_LayerCount = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_LayerArray;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_LayerCount, m_LayerArray, "m_LayerArray", transfer);
    }
};

TEST(Controller, StoredConstantRoundTripsAndReadsOldNames)
{
    ControllerFixture f;
    f.layers[1]->m_LayerBlendingMode = 1;
    f.layers[1]->m_BodyMask.word2 = 7;
    // The writer may allocate the layers' empty masks, and the fixture's destructor frees those to
    // its heap, so this first write must be given that same heap.
    const std::vector<uint8_t> stream = WriteStreamed(*f.constant, &f.heap);
    LinearRuntimeAllocator linear(4096, kMemAnimation);
    ControllerConstant generator;
    const TypeTree tree = GenerateTree(generator);
    for (bool viaTree : {false, true})
    {
        SCOPED_TRACE(viaTree);
        ControllerConstant read;
        // Both paths must yield the same constant from the same bytes: one reads in the fixed
        // order of the current layout, the other is led by the generated tree.
        const ReadResult result = viaTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear);
        ASSERT_FALSE(result.outOfBounds);
        ASSERT_EQ(read.m_LayerCount, 2u);
        EXPECT_EQ(read.GetLayer(1).m_LayerBlendingMode, 1);
        EXPECT_EQ(read.GetLayer(1).m_BodyMask.word2, 7u);
        EXPECT_EQ(read.GetLayer(1).m_StateMachineMotionSetIndex, 1u);
        EXPECT_EQ(read.GetStateMachine(0).m_DefaultState, 1u);
        EXPECT_EQ(read.m_Values->m_ValueArray[2].m_ID, 12u);
        EXPECT_EQ(read.m_DefaultValues->m_FloatValues[0], 0.5f);
    }

    // Layers stored under their old name read into the layers.
    RegisterControllerConstantRenames();
    OldController old;
    old.m_LayerCount = 2;
    // Points at the fixture's own layer array without copying it, so old is usable just as long as
    // f is.
    old.m_LayerArray.Set(f.constant->m_LayerArray.Get());
    CurrentLayers current;
    // The linear allocator is fine for this write because the earlier one already gave both layers
    // their masks; a mask allocated here would later be freed to the wrong allocator.
    EXPECT_FALSE(ReadThroughTree(current, GenerateTree(old), WriteStreamed(old, &linear), &linear).outOfBounds);
    ASSERT_EQ(current.m_LayerCount, 2u);
    EXPECT_EQ(current.m_LayerArray[1]->m_DefaultWeight, 0.25f);
}

// A machine's motion sets are the layers that play it: a stored machine without states
// claiming more would have every Animator allocate that many weights.
// Stored data is found by these names: the blending mode keeps the cast in its name.
// A constant without layers or parameters is written as its nine empty counts, and a
// layer without a mask as an empty one, with the IK pass on.
TEST(Controller, StoredNamesAndTheFormOfEmptyRecords)
{
    LayerConstant layerGenerator;
    const TypeTree layerTree = GenerateTree(layerGenerator);
    const char* const names[] = {"m_StateMachineIndex", "m_StateMachineMotionSetIndex", "m_BodyMask", "m_SkeletonMask", "m_Binding",
        "(int&)m_LayerBlendingMode", "m_DefaultWeight", "m_IKPass", "m_SyncedLayerAffectsTiming"};
    TypeTreeIterator field = layerTree.Root().FirstChild();
    for (const char* name : names)
    {
        // The walk checks order as well as spelling, and stops at the first missing field before
        // its name is read.
        ASSERT_TRUE(field) << name;
        EXPECT_STREQ(name, field.GetName());
        field = field.NextSibling();
    }
    EXPECT_FALSE(field) << "nothing after the synced-timing flag";

    LinearRuntimeAllocator linear(4096, kMemAnimation);
    ControllerConstant empty;
    const std::vector<uint8_t> stream = WriteStreamed(empty, &linear);
    // Three counts for layers, machines and descriptors plus six for the value lists make nine
    // words of four bytes, 36 zero bytes in all.
    EXPECT_EQ(std::vector<uint8_t>(9 * 4, 0), stream) << "layers, machines, descriptors and the six value lists";
    EXPECT_FALSE(empty.m_Values.IsNull()) << "writing completes the record";
    EXPECT_FALSE(empty.m_DefaultValues.IsNull());

    LayerConstant layer;
    const std::vector<uint8_t> layerStream = WriteStreamed(layer, &linear);
    // Bytes 0 to 19 hold the two indices and the three body mask words, 20 to 23 the mask count,
    // 24 to 35 binding, blending mode and weight, 36 and 37 the two flags, and 38 and 39 the
    // padding.
    ASSERT_EQ(40u, layerStream.size()) << "five words, the mask's count, three words, two flags and padding";
    // Starts at 1 so that the zero checked below can only have come from the stream.
    uint32_t maskCount = 1;
    memcpy(&maskCount, layerStream.data() + 20, 4);
    EXPECT_EQ(0u, maskCount);
    EXPECT_EQ(1, layerStream[36]) << "IK pass";
    EXPECT_EQ(0, layerStream[37]) << "synced layer affects timing";
}

TEST(Controller, MoreMotionSetsThanLayersAreRejected)
{
    LinearRuntimeAllocator linear(4096, kMemAnimation);
    // Two layers allow two motion sets; 3 is the first count too many. 0x40000000 weights of four
    // bytes each would come to 0x100000000 bytes, which wraps to 0 in 32 bits.
    for (uint32_t motionSets : {2u, 3u, 0x40000000u})
    {
        SCOPED_TRACE(motionSets);
        StateMachineConstant* machine = CreateStateMachineConstant(nullptr, 0, 0, nullptr, 0, nullptr, 0, motionSets, linear);
        LayerConstant* layers[2] = {CreateLayerConstant(0, 0, linear), CreateLayerConstant(0, 1, linear)};
        ControllerConstant* constant = CreateControllerConstant(2, layers, 1, &machine, nullptr, nullptr, linear);
        EXPECT_EQ(IsControllerConstantValid(*constant), motionSets == 2);
        ControllerConstant read;
        // The writer stores the constant without rejecting it, so the check under test is the one
        // made on reading. A rejected read leaves no machines behind, not a half-filled record.
        const ReadResult result = ReadStreamed(read, WriteStreamed(*constant, &linear), &linear);
        EXPECT_EQ(result.outOfBounds, motionSets != 2);
        EXPECT_EQ(read.m_StateMachineCount, motionSets == 2 ? 1u : 0u);
    }
}

// Every field set here is read back through both paths, then the same records go through the blob
// image. After that, single changes to a good record must each fail the check against the
// controller.
TEST(Controller, StoredMemoryRoundTripsAndMustFitItsController)
{
    ControllerFixture f;
    ControllerMemory* memory = CreateControllerMemory(*f.constant, f.heap);
    memory->m_StateMachineMemory[0]->m_TransitionTime = 0.4f;
    memory->m_StateMachineMemory[0]->m_MotionSetAutoWeightArray[1] = 0.5f;
    memory->m_LayerWeights[0] = 0.75f;
    memory->m_Values->m_FloatValues[0] = 2.5f;
    memory->m_Values->m_BoolValues[0] = true;
    memory->m_FirstEval = 1;
    memory->m_InPlayback = true;
    const std::vector<uint8_t> stream = WriteStreamed(*memory, &f.heap);
    ControllerMemory generator;
    const TypeTree tree = GenerateTree(generator);
    for (bool viaTree : {false, true})
    {
        SCOPED_TRACE(viaTree);
        // Declared before read, so the records that read points to outlive it.
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        ControllerMemory read;
        const ReadResult result = viaTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear);
        ASSERT_FALSE(result.outOfBounds);
        EXPECT_EQ(result.used, stream.size());
        EXPECT_TRUE(IsControllerMemoryValid(read, *f.constant));
        EXPECT_EQ(read.m_StateMachineMemory[0]->m_TransitionTime, 0.4f);
        EXPECT_EQ(read.m_StateMachineMemory[0]->m_MotionSetAutoWeightArray[1], 0.5f);
        EXPECT_EQ(read.m_LayerWeights[0], 0.75f);
        EXPECT_EQ(read.m_Values->m_FloatValues[0], 2.5f);
        EXPECT_TRUE(read.m_Values->m_BoolValues[0]);
        EXPECT_EQ(read.m_FirstEval, 1);
        EXPECT_TRUE(read.m_InPlayback);
    }

    // The blob image copy holds the same records in one block.
    dynamic_array<uint8_t> image(kMemDynamicArray);
    WriteBlobImage(*memory, image);
    LinearRuntimeAllocator linear(4096, kMemAnimation);
    const ControllerMemory* copy = CopyBlobImage<ControllerMemory>(image, linear);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(IsControllerMemoryValid(*copy, *f.constant));
    // Writing the copy again must give the very same bytes, which compares all stored fields at
    // once. The cast is needed because the writer takes a non-const record.
    EXPECT_EQ(WriteStreamed(*const_cast<ControllerMemory*>(copy), &linear), stream);

    struct Case
    {
        const char* name;
        void (*spoil)(ControllerMemory&);
    };
    // The first entry spells out Case so that the type of the list can be deduced; the plain
    // braces after it convert to that type. The machine has states 0 and 1, so a next state of 2
    // is the first index past its end.
    for (const Case& c : {Case{"a layer short", [](ControllerMemory& m) { m.m_LayerCount = 1; }},
             {"state index past the machine", [](ControllerMemory& m) { m.m_StateMachineMemory[0]->m_NextStateIndex = 2; }},
             {"a float value short", [](ControllerMemory& m) { m.m_Values->m_FloatCount = 0; }},
             {"no machine memory", [](ControllerMemory& m) { m.m_StateMachineCount = 0; }}})
    {
        SCOPED_TRACE(c.name);
        ControllerMemory read;
        ASSERT_FALSE(ReadStreamed(read, stream, &linear).outOfBounds);
        c.spoil(read);
        EXPECT_FALSE(IsControllerMemoryValid(read, *f.constant));
    }
    // Steps of five bytes cut the stream at each offset within a four-byte word in turn: 0, 5, 10
    // and 15 leave remainders 0, 1, 2 and 3. Length 0 covers the empty stream.
    for (size_t length = 0; length < stream.size(); length += 5)
    {
        ControllerMemory read;
        EXPECT_TRUE(ReadStreamed(read, std::vector<uint8_t>(stream.begin(), stream.begin() + long(length)), &linear).outOfBounds) << length;
    }
    DestroyControllerMemory(memory, f.heap);

    // A layer naming a machine or motion set the controller lacks rejects the read.
    f.layers[1]->m_StateMachineMotionSetIndex = 2;
    // The machine has motion sets 0 and 1, so index 2 is one too far. The stream itself is
    // complete; the read fails on its content and leaves no layers.
    const std::vector<uint8_t> bad = WriteStreamed(*f.constant, &f.heap);
    ControllerConstant read;
    EXPECT_TRUE(ReadStreamed(read, bad, &linear).outOfBounds);
    EXPECT_EQ(read.m_LayerCount, 0u);
}
} // namespace
