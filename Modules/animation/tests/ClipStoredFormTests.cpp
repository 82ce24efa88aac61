/*
 * Checks the stored form of animation clips byte by byte: a clip is written to a buffer, and the
 * buffer is compared with expected offsets, read back directly or through a type tree, or altered
 * before reading. Older layouts come from a stand-alone structure that produces both the tree and
 * the bytes, so the clip's conversions run on matching input. Other tests forge sizes and counts
 * and check that reading fails or limits its memory. Fixed offsets rely on four-letter clip names,
 * which need no padding after the text.
 */
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/ClipRecordTransfer.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace animtest;

namespace
{
// The Animator as the clip code sees it: the class with id 95.
using StoredFormAnimator = Animator;

// Registers the class only if id 95 is not taken yet, so a type that is already registered is left
// alone.
void RegisterStoredFormAnimator()
{
    if (FindTypeByClassID(95) == nullptr)
        RegisterAnimatorType();
}
TestTypeRegistrar s_Animator(RegisterStoredFormAnimator);

// The stored layout of an older clip: the fields the conversions read.
struct OldClip
{
    static const char* GetTypeString() { return "AnimationClip"; }
    int16_t version = 5;
    bool withAnimationType = false;
    int32_t animationType = 1;
    EngineString name{"Old"};
    FloatCurves floatCurves;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(floatCurves, "m_FloatCurves");
        // When the flag is off, the field is missing from the tree as well as from the bytes,
        // which is how the reader can tell it was not stored.
        if (withAnimationType)
            transfer.Transfer(animationType, "m_AnimationType");
    }
};

struct BindingList
{
    static const char* GetTypeString() { return "BindingList"; }
    // Borrowed from the caller; the list has to outlive this wrapper.
    dynamic_array<GenericBinding>* list;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*list, "genericBindings");
    }
};

class ClipStoredFormTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
    }
    // Clips are recorded in m_Objects and destroyed by TearDown, so a test must not destroy them
    // itself.
    AnimationClip* NewClip(const char* name = "Clip")
    {
        AnimationClip* clip = NewTestObject<AnimationClip>();
        clip->SetName(name);
        m_Objects.push_back(clip);
        return clip;
    }
    static void AddRotation(AnimationClip& clip, const char* path, std::vector<float> times)
    {
        QuaternionCurve curve;
        curve.path = path;
        for (float time : times)
            curve.curve.AddKey(KeyframeTpl<Quaternionf>(time, Quaternionf::identity));
        clip.GetRotationCurves().push_back(curve);
    }
    // A clip with something in every list.
    AnimationClip* NewFullClip()
    {
        AnimationClip* clip = NewClip("Full");
        clip->SetLegacy(true);
        clip->SetWrapMode(AnimationClip::kWrapPingPong);
        // The center 1, 2, 3 doubles as a byte pattern: the forged size test searches for it to
        // find the field behind the bounds. The position and scale keys hold the same vector.
        clip->SetBounds(AABB(Vector3f(1.0f, 2.0f, 3.0f), Vector3f(0.5f, 0.5f, 0.5f)));
        AddRotation(*clip, "Arm", {0.0f, 1.0f});
        Vector3Curve position;
        position.path = "Arm/Hand";
        position.curve.AddKey(KeyframeTpl<Vector3f>(0.25f, Vector3f(1.0f, 2.0f, 3.0f)));
        clip->GetPositionCurves().push_back(position);
        clip->GetScaleCurves().push_back(position);
        FloatCurve value;
        value.attribute = "m_Intensity";
        value.type = &TestComponent::s_TypeRecord;
        value.script = 0;
        value.curve.AddKey(KeyframeTpl<float>(0.5f, 7.0f));
        clip->GetFloatCurves().push_back(value);
        PPtrCurve sprite;
        sprite.attribute = "m_Sprite";
        // The id 1234 is used again in the binding mapping below, so a remap meets it twice.
        sprite.curve.push_back(PPtrKeyframe{0.0f, 1234});
        clip->GetPPtrCurves().push_back(sprite);
        AnimationEvent event;
        event.time = 0.75f;
        event.functionName = "Step";
        event.stringParameter = "left";
        event.intParameter = 3;
        clip->GetEvents().push_back(event);
        GenericBinding binding;
        binding.path = 7;
        binding.attribute = 9;
        binding.typeID = 114;
        binding.isPPtrCurve = true;
        clip->GetBindingConstant().genericBindings.push_back(binding);
        clip->GetBindingConstant().pptrCurveMapping.push_back(ObjectReferenceByID{});
        clip->GetBindingConstant().pptrCurveMapping[0].instanceID = 1234;
        return clip;
    }
    std::vector<Object*> m_Objects;
};

// Copies the bytes because the offset need not be aligned for an int32_t. There is no bounds
// check: offset + 4 must not exceed the size.
int32_t ReadInt(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value = 0;
    memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Records every reference a remap visits.
class ReferenceLog : public RemapFunctor
{
public:
    // Returns the id unchanged, so visiting a clip records its references without altering them.
    int32_t Remap(int32_t instanceID, uint32_t) override
    {
        seen.push_back(instanceID);
        return instanceID;
    }
    std::vector<int32_t> seen;
};
} // namespace

TEST_F(ClipStoredFormTest, ANewClipStartsWithItsFlagsAndEmptyRotationLists)
{
    AnimationClip* clip = NewClip("Walk");
    // Four length bytes and "Walk" fill the first 8 bytes, three flags and one padding byte reach
    // 12, and the two rotation counts follow at 12 and 16.
    const std::vector<uint8_t> bytes = WriteObject(*clip);
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(4, ReadInt(bytes, 0)) << "name length";
    EXPECT_EQ(0, memcmp(bytes.data() + 4, "Walk", 4));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0}), std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12)) << "legacy, compressed, high quality, align";
    EXPECT_EQ(0, ReadInt(bytes, 12)) << "m_RotationCurves";
    EXPECT_EQ(0, ReadInt(bytes, 16)) << "m_CompressedRotationCurves";
    EXPECT_TRUE(clip->GetMuscleClipConstant() == nullptr) << "size 0";
    // Writing gave the clip a default muscle clip: the default counts are in the stream.
    AnimationClip* read = NewClip("other");
    bool outOfBounds = true;
    // The return value is the number of bytes consumed, so equality shows that nothing was left
    // unread.
    EXPECT_EQ(bytes.size(), ReadObject(*read, bytes, &outOfBounds));
    EXPECT_FALSE(outOfBounds);
    EXPECT_STREQ("Walk", read->GetName());
    EXPECT_EQ(60.0f, read->GetSampleRate());
}

TEST_F(ClipStoredFormTest, EveryBackEndReproducesTheClip)
{
    AnimationClip* source = NewFullClip();
    const std::vector<uint8_t> first = WriteObject(*source);

    AnimationClip* streamed = NewClip("x");
    bool outOfBounds = true;
    EXPECT_EQ(first.size(), ReadObject(*streamed, first, &outOfBounds));
    EXPECT_FALSE(outOfBounds);
    // Comparing whole buffers covers every written field at once, including those with no check of
    // their own below.
    EXPECT_EQ(first, WriteObject(*streamed)) << "streamed write, read, write";

    const TypeTree tree = GenerateObjectTree(*source);
    AnimationClip* throughTree = NewClip("y");
    // Here the fields are located through the tree instead of by the reader's own order, and the
    // result must still write the same bytes.
    ReadObjectThroughTree(*throughTree, tree, first);
    EXPECT_EQ(first, WriteObject(*throughTree)) << "through the generated tree";
    EXPECT_TRUE(throughTree->IsLegacy());
    EXPECT_EQ(AnimationClip::kWrapPingPong, throughTree->GetWrapMode());
    ASSERT_EQ(1u, throughTree->GetFloatCurves().size());
    EXPECT_EQ(&TestComponent::s_TypeRecord, throughTree->GetFloatCurves()[0].type);
    ASSERT_EQ(1u, throughTree->GetEvents().size());
    EXPECT_STREQ("left", throughTree->GetEvents()[0].stringParameter.c_str());
    ASSERT_EQ(1u, throughTree->GetBindingConstant().genericBindings.size());
    EXPECT_EQ(114, throughTree->GetBindingConstant().genericBindings[0].typeID);
    EXPECT_TRUE(throughTree->GetBindingConstant().genericBindings[0].isPPtrCurve);

    // The remap visits the object references only: the PPtr key, the binding's
    // script, the mapping, the event's object (scripts of curves are 0).
    PPtrRemapTransfer remap(0, false);
    ReferenceLog log;
    remap.SetFunctor(&log);
    source->VirtualTransfer(remap);
    // In order: the float curve's script, the sprite key, the sprite curve's script, the binding's
    // script, the mapping entry and the event's object. Empty references are visited too and show
    // up as 0.
    EXPECT_EQ((std::vector<int32_t>{0, 1234, 0, 0, 1234, 0}), log.seen);
}

TEST_F(ClipStoredFormTest, RecordLayouts)
{
    // A binding is 28 bytes: 7, 9, the reference (4 + 8 bytes), 114, 0, 1, two zero bytes.
    GenericBinding binding;
    binding.path = 7;
    binding.attribute = 9;
    binding.typeID = 114;
    binding.isPPtrCurve = true;
    dynamic_array<GenericBinding> bindings(kMemTempAlloc);
    bindings.push_back(binding);
    BindingList holder{&bindings};
    const std::vector<uint8_t> bytes = WriteStreamed(holder, nullptr);
    ASSERT_EQ(4u + 28u, bytes.size());
    // The first four bytes are the array count, 1, lowest byte first; the 28 bytes of the binding
    // come after it.
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 114, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(expected, bytes);

    // A float curve with 3 keys, attribute "a", no path, no class: 4 + 48 key bytes,
    // three integers, "a" padded, an empty path, class -1, a 12-byte script.
    FloatCurve curve;
    curve.attribute = "a";
    for (float time : {0.0f, 1.0f, 2.0f})
        curve.curve.AddKey(KeyframeTpl<float>(time, time));
    const std::vector<uint8_t> curveBytes = WriteStreamed(curve, nullptr);
    // Three keys of 16 bytes make the 48. The attribute length then sits at 4 + 48 + 12 = 64, its
    // padded text at 68, the path length at 72, the class id at 76 and the script at 80, for 92
    // bytes in all.
    ASSERT_EQ(4u + 48u + 12u + 8u + 4u + 4u + 12u, curveBytes.size());
    EXPECT_EQ(3, ReadInt(curveBytes, 0));
    EXPECT_EQ(1, ReadInt(curveBytes, 64)) << "attribute length";
    EXPECT_EQ(0, ReadInt(curveBytes, 72)) << "path length";
    EXPECT_EQ(-1, ReadInt(curveBytes, 76)) << "no class";

    // An unregistered class id survives a read and a write.
    std::vector<uint8_t> unknown = curveBytes;
    // An id that no class here registers. The curve must still get a type record that remembers
    // it, or the class would be lost when the clip is written again.
    const int32_t id = 424242;
    memcpy(unknown.data() + 76, &id, 4);
    FloatCurve read;
    ReadStreamed(read, unknown, nullptr);
    ASSERT_NE(nullptr, read.type);
    EXPECT_EQ(unknown, WriteStreamed(read, nullptr));
}

TEST_F(ClipStoredFormTest, CompressedClipsCarryTheirRotationsCompressed)
{
    AnimationClip* clip = NewClip("Spin");
    clip->SetCompressed(true);
    AddRotation(*clip, "A", {0.0f, 0.5f});
    AddRotation(*clip, "B", {0.0f, 1.0f});
    const std::vector<uint8_t> bytes = WriteObject(*clip);
    // The offsets match those of "Walk", because "Spin" has four letters too.
    EXPECT_EQ(0, ReadInt(bytes, 12)) << "m_RotationCurves written empty";
    EXPECT_EQ(2, ReadInt(bytes, 16)) << "two compressed curves";
    AnimationClip* read = NewClip("r");
    ReadObject(*read, bytes);
    // The compressed curves are unpacked into the ordinary rotation list on reading, in their
    // stored order.
    ASSERT_EQ(2u, read->GetRotationCurves().size());
    EXPECT_STREQ("B", read->GetRotationCurves()[1].path.c_str());
    EXPECT_EQ(2, read->GetRotationCurves()[1].curve.GetKeyCount());

    // Leaving optional data out drops the compressed curves from bytes and tree, and a
    // read with the flag keeps the reader's rotation curves.
    const std::vector<uint8_t> without = WriteObject(*clip, kLeaveOutOptionalData);
    EXPECT_LT(without.size(), bytes.size());
    // Offset 16 now belongs to whatever follows the dropped list, so it must no longer hold the
    // count 2.
    EXPECT_NE(2, ReadInt(without, 16));
    const TypeTree tree = GenerateObjectTree(*clip, kLeaveOutOptionalData);
    bool hasCompressedNode = false;
    // Looks at each node of the flat list regardless of depth, so the field would be found
    // wherever it sat.
    for (size_t i = 0; i < tree.m_Nodes.size(); ++i)
        hasCompressedNode = hasCompressedNode || strcmp(TypeTreeIterator(&tree, i).GetName(), "m_CompressedRotationCurves") == 0;
    EXPECT_FALSE(hasCompressedNode);
    AnimationClip* keeps = NewClip("k");
    keeps->SetCompressed(true);
    AddRotation(*keeps, "Mine", {0.0f});
    bool outOfBounds = true;
    // The reader gets the same flag as the writer; otherwise it would expect the compressed list
    // and lose its place in the bytes.
    EXPECT_EQ(without.size(), ReadObject(*keeps, without, &outOfBounds, kLeaveOutOptionalData));
    ASSERT_EQ(1u, keeps->GetRotationCurves().size());
    EXPECT_STREQ("Mine", keeps->GetRotationCurves()[0].path.c_str());
}

TEST_F(ClipStoredFormTest, OlderClipsConvertByVersion)
{
    struct Case
    {
        const char* name;
        int16_t version;
        bool withAnimationType;
        int32_t animationType;
        const TypeRecord* curveClass;
        bool humanoid;
        bool legacy;
        const char* attribute;
    };
    // At version 5 a missing m_AnimationType makes the clip legacy and a stored 2 does not. At
    // version 4 an Animator curve MotionQ.w becomes RootQ.w, but not if it belongs to another
    // class or the clip also has a muscle curve. At version 6 the name stays, and a stored type of
    // 1 no longer makes the clip legacy.
    const Case cases[] = {
        {"version 5 without m_AnimationType", 5, false, 1, &TestComponent::s_TypeRecord, false, true, "MotionQ.w"},
        {"version 5 with m_AnimationType 2", 5, true, 2, &TestComponent::s_TypeRecord, false, false, "MotionQ.w"},
        {"version 4 Animator curve", 4, true, 2, &StoredFormAnimator::s_TypeRecord, false, false, "RootQ.w"},
        {"version 4 curve of another class", 4, true, 2, &TestComponent::s_TypeRecord, false, false, "MotionQ.w"},
        {"version 4 humanoid clip", 4, true, 2, &StoredFormAnimator::s_TypeRecord, true, false, "MotionQ.w"},
        {"version 6", 6, true, 1, &StoredFormAnimator::s_TypeRecord, false, false, "MotionQ.w"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OldClip old;
        old.version = c.version;
        old.withAnimationType = c.withAnimationType;
        old.animationType = c.animationType;
        FloatCurve curve;
        curve.attribute = "MotionQ.w";
        curve.type = c.curveClass;
        old.floatCurves.push_back(curve);
        if (c.humanoid)
        {
            FloatCurve muscle;
            // Called before the name lookup. A single Animator curve named after a muscle is what
            // makes this clip count as humanoid.
            InitMuscleNameHashTable();
            muscle.attribute = GetMuscleNameByIndex(60);
            muscle.type = &StoredFormAnimator::s_TypeRecord;
            old.floatCurves.push_back(muscle);
        }
        const TypeTree tree = GenerateTree(old);
        const std::vector<uint8_t> stream = WriteStreamed(old, nullptr);
        // A new clip is not legacy, so a true flag after the read comes from the conversion.
        AnimationClip* clip = NewClip();
        ReadObjectThroughTree(*clip, tree, stream);
        EXPECT_EQ(c.legacy, clip->IsLegacy());
        ASSERT_FALSE(clip->GetFloatCurves().empty());
        // The curve under test was added first, so it stays at index 0 even when the muscle curve
        // follows it.
        EXPECT_STREQ(c.attribute, clip->GetFloatCurves()[0].attribute.c_str());
    }
}

TEST_F(ClipStoredFormTest, AForgedMuscleClipSizeReservesNoMoreThanTheStoredBytes)
{
    AnimationClip* clip = NewFullClip();
    std::vector<uint8_t> bytes = WriteObject(*clip);
    // m_MuscleClipSize follows the bounds: find it behind the 6 bound floats.
    const float center[3] = {1.0f, 2.0f, 3.0f};
    size_t at = 0;
    // There is no break, so the last match wins. The position and scale keys hold the same three
    // floats earlier in the stream, and stopping at the first match would overwrite curve data
    // instead of the size.
    for (size_t i = 0; i + 12 <= bytes.size(); ++i)
        if (memcmp(bytes.data() + i, center, 12) == 0)
            at = i + 24;
    ASSERT_NE(0u, at);
    const uint32_t forged = 0xFFFFFF00u;
    memcpy(bytes.data() + at, &forged, 4);
    AnimationClip* read = NewClip("r");
    ReadObject(*read, bytes);
    // The forged size itself is kept as read, about 4 GB. What must stay small is the reserved
    // block, bounded below by the length of the stream.
    EXPECT_EQ(forged, read->GetMuscleClipSize());
    ASSERT_GE(read->GetClipAllocator().GetBlockCount(), 1u);
    EXPECT_LE(read->GetClipAllocator().GetBlockCapacity(0), bytes.size());
}

TEST_F(ClipStoredFormTest, ImpossibleStoredCountsFailTheReadAndResizeNothing)
{
    AnimationClip* clip = NewClip("Walk");
    const std::vector<uint8_t> bytes = WriteObject(*clip);
    struct Case
    {
        const char* name;
        size_t offset;
        int32_t count;
    };
    // Offset 12 is the rotation count. The compressed count at 16 is 0 and takes only its own 4
    // bytes, which puts the Euler count at 20. A count of 1000 is a plausible number on its own
    // and fails only against the bytes that remain.
    const Case cases[] = {
        {"rotation curves, huge", 12, 0x7fffffff},
        {"rotation curves, negative", 12, -5},
        {"euler curves, beyond the bytes left", 20, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> forged = bytes;
        memcpy(forged.data() + c.offset, &c.count, 4);
        AnimationClip* read = NewClip("r");
        // Starts as false, so the read itself has to report the failure.
        bool outOfBounds = false;
        LogCapture log;
        ReadObject(*read, forged, &outOfBounds);
        EXPECT_TRUE(outOfBounds);
        EXPECT_TRUE(read->GetRotationCurves().empty());
        EXPECT_TRUE(read->GetEulerCurves().empty());
    }
}

namespace
{
// Descends one name at a time: for "m_Bounds.m_Center" it finds m_Bounds among the children,
// continues after the dot at position 9, and finds m_Center. A name that is not found yields an
// empty iterator, which callers have to test. The result refers to the tree, so the tree must stay
// alive.
TypeTreeIterator FindNode(TypeTreeIterator node, const std::string& dottedPath)
{
    size_t start = 0;
    while (node && start <= dottedPath.size())
    {
        const size_t dot = dottedPath.find('.', start);
        const std::string name = dottedPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        TypeTreeIterator child = node.FirstChild();
        // Compares direct children only, so equal names deeper in the tree, such as the many
        // called data, do not interfere.
        while (child && name != child.GetName())
            child = child.NextSibling();
        node = child;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return node;
}
} // namespace

// Keys declare version 2 in every curve list; vector and quaternion values and slopes
// and the bounds' two vectors are math nodes, float keys are not.
TEST_F(ClipStoredFormTest, KeysAreVersionTwoAndVectorsAreMathNodes)
{
    AnimationClip* clip = NewFullClip();
    const TypeTree tree = GenerateObjectTree(*clip);
    const std::string rotationKey = "m_RotationCurves.Array.data.curve.m_Curve.Array.data";
    const std::string positionKey = "m_PositionCurves.Array.data.curve.m_Curve.Array.data";
    const std::string floatKey = "m_FloatCurves.Array.data.curve.m_Curve.Array.data";
    const struct
    {
        std::string path;
        const char* type;
        bool mathNode;
    } kCases[] = {
        {rotationKey + ".value", "Quaternionf", true},
        {rotationKey + ".inSlope", "Quaternionf", true},
        {positionKey + ".outSlope", "Vector3f", true},
        {floatKey + ".value", "float", false},
        {floatKey + ".time", "float", false},
        {"m_Bounds.m_Center", "Vector3f", true},
        {"m_Bounds.m_Extent", "Vector3f", true},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.path);
        TypeTreeIterator node = FindNode(tree.Root(), c.path);
        // Stops the test on a wrong path before the iterator is dereferenced.
        ASSERT_TRUE(node);
        EXPECT_STREQ(c.type, node.GetTypeName());
        EXPECT_EQ(c.mathNode, (node->m_MetaFlag & 0x200000u) != 0);
    }
    // The clip has no Euler curves, yet their key node is expected: the tree describes the element
    // layout of empty arrays as well.
    for (const std::string& key : {rotationKey, positionKey, floatKey, std::string("m_EulerCurves.Array.data.curve.m_Curve.Array.data")})
    {
        SCOPED_TRACE(key);
        TypeTreeIterator node = FindNode(tree.Root(), key);
        ASSERT_TRUE(node);
        EXPECT_STREQ("Keyframe", node.GetTypeName());
        EXPECT_EQ(2, node->m_Version);
    }
}
