/*
 * Follows AnimationClip from creation to destruction: its time range, its muscle clip, the
 * messages to its users, its statistics and the compression of its rotation curves. The fixture
 * creates clips and message recorders, collects the calls of the clip-changed callback in a shared
 * list, and destroys the remaining objects at the end. Tests that edit a clip's containers
 * directly call ClipWasModified before they read the range again. The last tests cover copies of
 * curve records and ChunkedBlobAllocator, the kind of block allocator that holds muscle clips.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Runtime/meshes/CompressedAnimationCurve.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// An object that uses motions: it records the motion messages it receives.
class MotionUser : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    // The user list is tied to this object; AddObjectUser links a clip to it, and messages from
    // the clip then arrive here.
    MotionUser(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), users(this) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    UserList users;
    std::vector<std::string> received;
};
TypeRecord MotionUser::s_TypeRecord;

// The message is a template argument, so each registered callback can record its own name without
// using its unnamed parameters.
template<const MessageDescriptor* Message>
void RecordMotionMessage(Object* receiver, int32_t, MessageData&)
{
    static_cast<MotionUser*>(receiver)->received.emplace_back(Message->name);
}

// Runs as the class initialiser of MotionUser. Just these two messages are recorded, so the tests
// can compare the received list as a whole.
void InitializeMotionUser()
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&MotionUser::s_TypeRecord, kDidModifyMotion, RecordMotionMessage<&kDidModifyMotion>, nullptr);
    table.RegisterMessageCallback(&MotionUser::s_TypeRecord, kDidDeleteMotion, RecordMotionMessage<&kDidDeleteMotion>, nullptr);
}

void RegisterClipTestTypes()
{
    // The animation module registers them when the binary starts its modules.
    if (FindTypeByClassID(74) == nullptr)
    {
        // Motion comes first because AnimationClip derives from it.
        RegisterMotionType();
        RegisterAnimationClipType();
        RegisterAnimationType();
    }
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &MotionUser::s_TypeRecord, &NamedObject::s_TypeRecord, "MotionUser", "", 1000740, int32_t(sizeof(MotionUser)), false, false);
    // The factory and the initialiser have to be set before the record goes to the registry below.
    s_Info.factory = ProduceObjectOfClass<MotionUser>;
    s_Info.initializeClass = InitializeMotionUser;
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_ClipTypes(RegisterClipTestTypes);

// What the clip-changed callback saw: "clip" or "none" per call.
std::vector<std::string> s_ChangedCalls;
void RecordClipChanged(AnimationClip* clip, AnimationStateListNode&)
{
    s_ChangedCalls.emplace_back(clip != nullptr ? "clip" : "none");
}

class ClipAssetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_ChangedCalls.clear();
        // The callback is shared by all clips, so the one found here is kept and put back in
        // TearDown.
        m_PreviousCallback = AnimationClip::GetClipChangedCallback();
        AnimationClip::SetClipChangedCallback(RecordClipChanged);
    }
    void TearDown() override
    {
        // Restored before the objects go, because destroying a clip calls the callback too.
        AnimationClip::SetClipChangedCallback(m_PreviousCallback);
        // A test that destroys an object itself has to take it out of m_Objects first, or it would
        // be destroyed twice.
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
    }
    AnimationClip* NewClip(const char* name = "Clip")
    {
        AnimationClip* clip = NewTestObject<AnimationClip>();
        clip->SetName(name);
        m_Objects.push_back(clip);
        return clip;
    }
    MotionUser* NewUser()
    {
        MotionUser* user = NewTestObject<MotionUser>();
        m_Objects.push_back(user);
        return user;
    }
    // A muscle clip in the clip's own allocator.
    static ClipMuscleConstant* GiveMuscleClip(AnimationClip& clip, float start, float stop)
    {
        ClipMuscleConstant* muscle = NewClipMuscleConstant(clip.GetClipAllocator(), 16);
        muscle->m_StartTime = start;
        muscle->m_StopTime = stop;
        // The size also decides whether the clip counts as having a muscle clip, so it must not be
        // 0 here.
        clip.SetMuscleClip(muscle, uint32_t(sizeof(ClipMuscleConstant)));
        return muscle;
    }
    // Each call appends one more curve, and an empty list appends a curve without keys. The values
    // are all zero because the tests look at the times.
    static void AddPositionKeys(AnimationClip& clip, std::vector<float> times)
    {
        Vector3Curve curve;
        for (float time : times)
            curve.curve.AddKey(KeyframeTpl<Vector3f>(time, Vector3f(0.0f, 0.0f, 0.0f)));
        clip.GetPositionCurves().push_back(curve);
    }
    static void AddRotationKeys(AnimationClip& clip, std::vector<float> times)
    {
        QuaternionCurve curve;
        for (float time : times)
            curve.curve.AddKey(KeyframeTpl<Quaternionf>(time, Quaternionf::identity));
        clip.GetRotationCurves().push_back(curve);
    }
    std::vector<Object*> m_Objects;
    AnimationClipChangedCallback m_PreviousCallback = nullptr;
};
} // namespace

TEST_F(ClipAssetTest, TheRegistryProducesClipsButNoBareMotion)
{
    // Motion is registered for lookup and inheritance, but asking for an instance of it gives
    // null.
    EXPECT_EQ(nullptr, Object::Produce(&Motion::s_TypeRecord, &Motion::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const TypeRecord* motion = FindTypeByClassID(207);
    ASSERT_NE(nullptr, motion);
    EXPECT_STREQ("Motion", motion->className);
    AnimationClip* clip = NewClip();
    EXPECT_EQ(&AnimationClip::s_TypeRecord, FindTypeByClassID(74));
    EXPECT_TRUE(clip->IsDerivedFrom(&Motion::s_TypeRecord));
    EXPECT_STREQ("Animation", AnimationClip::s_TypeRecord.module);
    // A clip is a motion that consists of one clip, itself.
    const dynamic_array<int32_t> clips = clip->GetAnimationClips();
    ASSERT_EQ(1u, clips.size());
    EXPECT_EQ(clip->GetInstanceID(), clips[0]);
}

TEST_F(ClipAssetTest, RangesCoverEveryKindOfKeyAndEvent)
{
    struct Case
    {
        const char* name;
        void (*fill)(AnimationClip& clip);
        float start, stop;
    };
    // The expected range spans everything that has a time: position keys from 2 to 3 and rotation
    // keys from 2.5 to 5 give 2 to 5. Without any key or event it falls back to 0 to 1.
    const Case cases[] = {
        {"nothing in it", [](AnimationClip&) {}, 0.0f, 1.0f},
        {"keys from 2 to 5", [](AnimationClip& c) { AddPositionKeys(c, {2.0f, 3.0f}); AddRotationKeys(c, {2.5f, 5.0f}); }, 2.0f, 5.0f},
        {"an empty curve", [](AnimationClip& c) { AddPositionKeys(c, {}); }, 0.0f, 1.0f},
        {"a PPtr key at 1 s at 30/s", [](AnimationClip& c) {
             // An object reference key lasts for one sample, so the range ends 1/30 s after the
             // key at 1.
             c.SetSampleRate(30.0f);
             PPtrCurve curve;
             curve.curve.push_back(PPtrKeyframe{1.0f, 5});
             c.GetPPtrCurves().push_back(curve);
         }, 1.0f, 1.0f + 1.0f / 30.0f},
        {"events at 0.5 and 3", [](AnimationClip& c) {
             c.GetEvents().resize(2);
             c.GetEvents()[0].time = 0.5f;
             c.GetEvents()[1].time = 3.0f;
         }, 0.5f, 3.0f},
        {"an infinite first event", [](AnimationClip& c) {
             AddPositionKeys(c, {1.0f});
             c.GetEvents().resize(2);
             // The infinite time is left out and does not stretch the range, which then runs from
             // the key at 1 to the event at 2.
             c.GetEvents()[0].time = -INFINITY;
             c.GetEvents()[1].time = 2.0f;
         }, 1.0f, 2.0f},
        {"non-legacy muscle clip from 0.5 to 4 and a key at 2", [](AnimationClip& c) {
             // The muscle clip supplies both ends; the key at 2 lies between them.
             GiveMuscleClip(c, 0.5f, 4.0f);
             AddPositionKeys(c, {2.0f});
         }, 0.5f, 4.0f},
        {"legacy clip ignores its muscle clip", [](AnimationClip& c) {
             GiveMuscleClip(c, 0.5f, 4.0f);
             // With the legacy flag the muscle clip no longer counts, and the single key is both
             // start and stop.
             c.SetLegacy(true);
             AddPositionKeys(c, {2.0f});
         }, 2.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = NewClip();
        EXPECT_EQ(0.0f, clip->GetRange().first);
        EXPECT_EQ(0.0f, clip->GetRange().second) << "not woken yet";
        clip->Awake(0);
        c.fill(*clip);
        // The fill functions write straight into the curve and event containers, which the clip
        // does not notice. This call makes it work out its range again.
        clip->ClipWasModified(false);
        EXPECT_FLOAT_EQ(c.start, clip->GetRange().first);
        EXPECT_FLOAT_EQ(c.stop, clip->GetRange().second);
        // The length is the stop time and not the distance from the start: a range of 2 to 5 has
        // length 5.
        EXPECT_FLOAT_EQ(c.stop, clip->GetLength());
    }
}

TEST_F(ClipAssetTest, MuscleClipQueriesAndTheirFallbacks)
{
    AnimationClip* clip = NewClip();
    AddPositionKeys(*clip, {0.0f, 1.0f});
    EXPECT_TRUE(clip->IsEmpty()) << "curves but no muscle clip";
    EXPECT_EQ(nullptr, clip->GetMuscleClipConstant());
    EXPECT_EQ(0.0f, clip->GetAverageDuration());
    EXPECT_EQ(0.0f, clip->GetApparentSpeed());
    EXPECT_FALSE(clip->IsLooping());
    EXPECT_FALSE(clip->IsHumanMotion());

    ClipMuscleConstant* muscle = GiveMuscleClip(*clip, 1.0f, 3.5f);
    muscle->m_AverageSpeed = float3{3.0f, 0.0f, 4.0f, 0.0f};
    muscle->m_AverageAngularSpeed = 2.0f;
    muscle->m_LoopTime = true;
    EXPECT_EQ(muscle, clip->GetMuscleClipConstant());
    // Unlike GetLength, this is the stop time minus the start time: 3.5 - 1 = 2.5.
    EXPECT_FLOAT_EQ(2.5f, clip->GetAverageDuration());
    EXPECT_FLOAT_EQ(10.0f, clip->GetApparentSpeed());
    EXPECT_TRUE(clip->IsLooping());
    EXPECT_TRUE(clip->IsEmpty()) << "no value deltas";
    // An index of -1 marks an entry without a curve. Clearing them all first makes the two entries
    // set below the only ones that count.
    for (int32_t& index : muscle->m_IndexArray)
        index = -1;
    muscle->m_IndexArray[13] = 0;
    EXPECT_FALSE(clip->IsHumanMotion()) << "entries up to 13 are root and motion curves";
    // Entry 14 is the first that makes the motion human, so 13 and 14 together test both sides of
    // the limit.
    muscle->m_IndexArray[14] = 1;
    EXPECT_TRUE(clip->IsHumanMotion());

    // A muscle clip of size 0 counts as none.
    clip->SetMuscleClip(muscle, 0);
    EXPECT_EQ(nullptr, clip->GetMuscleClipConstant());
    EXPECT_FALSE(clip->HasMuscleClip());
}

TEST_F(ClipAssetTest, ChangesReachUsersStatesAndTheRangeCache)
{
    AnimationClip* clip = NewClip("Walk");
    MotionUser* user = NewUser();
    MotionUser* twice = NewUser();
    clip->AddObjectUser(user->users);
    clip->AddObjectUser(twice->users);
    // A second link from the same user, so one change reaches it twice.
    clip->AddObjectUser(twice->users);

    // Waking the clip counts as a change: the users get a message and the callback runs.
    clip->Awake(0);
    EXPECT_EQ((std::vector<std::string>{"OnDidModifyMotion"}), user->received);
    EXPECT_EQ(2u, twice->received.size()) << "links are not de-duplicated";
    EXPECT_EQ((std::vector<std::string>{"clip"}), s_ChangedCalls);

    user->received.clear();
    clip->SetName("Walk");
    EXPECT_TRUE(user->received.empty()) << "same name";
    clip->SetName("Run");
    EXPECT_EQ(1u, user->received.size());
    EXPECT_EQ(1u, s_ChangedCalls.size()) << "a rename calls no callback";

    // Refused rates change nothing and send nothing; an accepted one drops the muscle clip.
    GiveMuscleClip(*clip, 0.0f, 2.0f);
    // Reads the length while the muscle clip is in place, so that the later value of 1 shows a new
    // calculation.
    EXPECT_EQ(2.0f, clip->GetLength());
    user->received.clear();
    for (float rate : {0.0f, -5.0f})
    {
        // A new capture in each pass counts the message for one rate alone.
        LogCapture log;
        clip->SetSampleRate(rate);
        EXPECT_EQ(1, log.Count("Framerate of 0 or less is not allowed"));
    }
    EXPECT_EQ(60.0f, clip->GetSampleRate());
    EXPECT_TRUE(clip->HasMuscleClip());
    EXPECT_TRUE(user->received.empty());
    clip->SetSampleRate(30.0f);
    EXPECT_FALSE(clip->HasMuscleClip());
    // Dropping the muscle clip also releases the memory it was built in, so the pointer from
    // GiveMuscleClip is no longer valid.
    EXPECT_TRUE(clip->GetClipAllocator().IsEmpty());
    // The clip has no keys or events, so without the muscle clip the range is back at 0 to 1.
    EXPECT_EQ(1.0f, clip->GetLength()) << "the range was recomputed";
    EXPECT_EQ(1u, user->received.size());
    // One call came from Awake and one from the accepted rate; the refused rates and the rename
    // added none.
    EXPECT_EQ(2u, s_ChangedCalls.size());

    // Destruction: the states hear it with no clip, users get the delete message and
    // keep no link.
    AnimationStateListNode state;
    AnimationStateListNode& head = clip->GetAnimationStates();
    // The states form a ring that the head node in the clip closes. With one state, both nodes
    // point at each other in both directions.
    state.next = &head;
    state.previous = &head;
    head.next = &state;
    head.previous = &state;
    user->received.clear();
    // The clip was created first, so its entry is at the front. Removing it keeps TearDown from
    // destroying it again.
    m_Objects.erase(m_Objects.begin());
    DestroyObjectImmediate(clip);
    EXPECT_EQ("none", s_ChangedCalls.back());
    EXPECT_FALSE(state.IsLinked());
    // The list was cleared just before, so this also shows that destruction sends no modify
    // message.
    EXPECT_EQ((std::vector<std::string>{"OnDidDeleteMotion"}), user->received);
    // The links are gone from the users' side too, including both links of the user that was added
    // twice.
    EXPECT_EQ(0u, user->users.size());
    EXPECT_EQ(0u, twice->users.size());
}

TEST_F(ClipAssetTest, StatsCountTheBindingsOfTheMuscleClip)
{
    AnimationClip* clip = NewClip();
    AnimationClipStats stats;
    // A value left over from earlier use, to show that GetStats resets the counts and does not add
    // to them.
    stats.positionCurves = 7;
    clip->GetStats(stats);
    EXPECT_EQ(0, stats.positionCurves) << "no muscle clip: all zero";

    ClipMuscleConstant* muscle = GiveMuscleClip(*clip, 0.0f, 1.0f);
    (void)muscle;
    dynamic_array<GenericBinding>& bindings = clip->GetBindingConstant().genericBindings;
    const int32_t transform = Transform::s_TypeRecord.persistentTypeID;
    // Attributes 1 to 4 each fall under one of the four transform kinds. Attribute 9 belongs to
    // none of them and is not counted as a generic curve either.
    for (uint32_t attribute : {1u, 2u, 3u, 4u, 9u})
    {
        GenericBinding binding;
        binding.typeID = transform;
        binding.attribute = attribute;
        bindings.push_back(binding);
    }
    GenericBinding pptr;
    pptr.typeID = TestAsset::s_TypeRecord.persistentTypeID;
    pptr.isPPtrCurve = true;
    bindings.push_back(pptr);
    GenericBinding generic;
    generic.typeID = TestComponent::s_TypeRecord.persistentTypeID;
    bindings.push_back(generic);
    clip->GetStats(stats);
    EXPECT_EQ(int32_t(sizeof(ClipMuscleConstant)), stats.size);
    EXPECT_EQ(1, stats.positionCurves);
    EXPECT_EQ(1, stats.quaternionCurves);
    EXPECT_EQ(1, stats.scaleCurves);
    EXPECT_EQ(1, stats.eulerCurves);
    EXPECT_EQ(1, stats.pptrCurves);
    EXPECT_EQ(1, stats.genericCurves);
    // The total counts single float channels, not bindings: 3 for the position, 4 for the
    // quaternion, 3 each for scale and Euler angles, and 1 each for the object reference and the
    // generic binding, which makes 15.
    EXPECT_EQ(3 + 4 + 3 + 3 + 1 + 1, stats.totalCurves);
    EXPECT_EQ(0, stats.streamCurves) << "no compiled clip inside";
}

TEST_F(ClipAssetTest, CompressionReportsNegativeKeyTimesOncePerCall)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> curves;
        int messages;
    };
    // The last column is the number of messages from one call: two curves with negative keys still
    // give one. The limit is -0.00001, which itself is accepted.
    const Case cases[] = {
        {"keys at -1 and -2", {{-1.0f, 0.0f}, {-2.0f, 1.0f}}, 1},
        {"exactly -0.00001", {{-0.00001f, 1.0f}}, 0},
        {"just below", {{-0.0000101f, 1.0f}}, 1},
        {"a curve without keys", {{}}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = NewClip("Spin");
        clip->SetCompressed(true);
        for (const std::vector<float>& times : c.curves)
            AddRotationKeys(*clip, times);
        dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
        LogCapture log;
        clip->CompressRotationCurves(compressed);
        // Each curve gives one compressed record, even one without keys or with negative times.
        EXPECT_EQ(c.curves.size(), compressed.size());
        EXPECT_EQ(c.messages, log.Count("Animation Clip Spin contains negative time keys. This may cause your animation to look wrong, as "
                                        "negative time keys are not supported in compressed animation clips!"));
    }
}

TEST_F(ClipAssetTest, CompressedRotationCurvesComeBackIntoTheClip)
{
    AnimationClip* source = NewClip();
    AddRotationKeys(*source, {0.0f, 0.5f, 1.0f});
    source->GetRotationCurves()[0].path = "Hips/Spine";
    dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
    source->CompressRotationCurves(compressed);

    AnimationClip* target = NewClip();
    // The target starts with two curves and receives one, so the first has to be overwritten and
    // the second removed.
    AddRotationKeys(*target, {0.0f});
    AddRotationKeys(*target, {0.0f});
    target->SetRotationCurvesFromCompressed(compressed);
    ASSERT_EQ(1u, target->GetRotationCurves().size()) << "the surplus record is gone";
    const QuaternionCurve& curve = target->GetRotationCurves()[0];
    EXPECT_STREQ("Hips/Spine", curve.path.c_str());
    ASSERT_EQ(3, curve.curve.GetKeyCount());
    EXPECT_FLOAT_EQ(0.5f, curve.curve.GetKey(1).time);
}

// Negative key times are reported, and the curve travels compressed all the same: its
// path and every key, the negative times moved to 0.
TEST_F(ClipAssetTest, CurvesWithNegativeTimesAreCompressedAllTheSame)
{
    AnimationClip* source = NewClip("Spin");
    source->SetCompressed(true);
    QuaternionCurve curve;
    curve.path = "Hips";
    // A quarter turn about the y axis: 0.7071 is both the sine and the cosine of half the angle.
    // It differs clearly from the identity key between the two turns.
    const Quaternionf turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    curve.curve.AddKey(KeyframeTpl<Quaternionf>(-1.0f, turn));
    curve.curve.AddKey(KeyframeTpl<Quaternionf>(-0.5f, Quaternionf::identity));
    curve.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, turn));
    source->GetRotationCurves().push_back(curve);
    dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
    {
        // The negative times log a message here, and the scope ends the capture before the checks
        // that follow.
        LogCapture log;
        source->CompressRotationCurves(compressed);
    }
    ASSERT_EQ(1u, compressed.size());

    AnimationClip* target = NewClip();
    target->SetRotationCurvesFromCompressed(compressed);
    ASSERT_EQ(1u, target->GetRotationCurves().size());
    const QuaternionCurve& back = target->GetRotationCurves()[0];
    EXPECT_STREQ("Hips", back.path.c_str());
    ASSERT_EQ(3, back.curve.GetKeyCount());
    EXPECT_EQ(0.0f, back.curve.GetKey(0).time);
    // The keys at -1 and -0.5 now share time 0 but stay two keys in their old order, so the
    // identity is still at index 1.
    EXPECT_EQ(0.0f, back.curve.GetKey(1).time);
    EXPECT_FLOAT_EQ(1.0f, back.curve.GetKey(2).time);
    // Compression loses precision, so the values are compared with a tolerance.
    EXPECT_NEAR(turn.y, back.curve.GetKey(2).value.y, 0.002f);
    EXPECT_NEAR(1.0f, back.curve.GetKey(1).value.w, 0.002f);
}

TEST(ClipCurveRecords, CopiesOwnTheirKeysAndKeepTheirFields)
{
    KeyframeTpl<float> external[2] = {KeyframeTpl<float>(0.0f, 1.0f), KeyframeTpl<float>(1.0f, 2.0f)};
    FloatCurve source;
    source.path = "Arm";
    source.attribute = "m_Enabled";
    source.script = 12;
    source.hash = 99;
    // The curve now views the stack array without owning it. A copy that just took over the
    // pointer would depend on memory that belongs to this function.
    source.curve.GetKeysForEditing().assign_external(external, external + 2);
    source.curve.SetPostInfinityInternal(kCurveWrapRepeat);
    EXPECT_FALSE(source.curve.GetKeys().owns_data());

    FloatCurve copy(source);
    EXPECT_TRUE(copy.curve.GetKeys().owns_data());
    // The copy has allocated its own keys, at another address and with the same contents.
    EXPECT_NE(external, copy.curve.GetKeys().data());
    EXPECT_EQ(2, copy.curve.GetKeyCount());
    EXPECT_EQ(2.0f, copy.curve.GetKey(1).value);
    EXPECT_EQ(kCurveWrapRepeat, copy.curve.GetPostInfinityInternal());
    EXPECT_STREQ("m_Enabled", copy.attribute.c_str());
    EXPECT_EQ(12, copy.script);
    EXPECT_EQ(99u, copy.hash);

    // A record without any assignment shows the defaults: clamped at both ends, no type, and a
    // hash of 0.
    const FloatCurve fresh;
    EXPECT_EQ(kCurveWrapClamp, fresh.curve.GetPreInfinityInternal());
    EXPECT_EQ(kCurveWrapClamp, fresh.curve.GetPostInfinityInternal());
    EXPECT_EQ(4, int(fresh.curve.GetRotationOrder()));
    EXPECT_EQ(kMemAnimation, fresh.curve.GetKeys().get_memory_label());
    EXPECT_EQ(nullptr, fresh.type);
    EXPECT_EQ(0u, fresh.hash);
}

TEST(ChunkedBlobAllocatorTest, BlocksGrowToTheRequestAndReservationsAreExact)
{
    ChunkedBlobAllocator allocator(4096, kMemAnimation);
    EXPECT_TRUE(allocator.IsEmpty());
    // A request below the block size given to the constructor opens a block of that size, here
    // 4096.
    uint8_t* first = static_cast<uint8_t*>(allocator.Allocate(10, 4));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1u, allocator.GetBlockCount());
    EXPECT_EQ(4096u, allocator.GetBlockCapacity(0));
    // A zero-sized request is aligned and moves the position no further.
    uint8_t* empty = static_cast<uint8_t*>(allocator.Allocate(0, 16));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(empty) % 16);
    EXPECT_EQ(empty, static_cast<uint8_t*>(allocator.Allocate(1, 1)));
    // More than a normal block holds, so it gets a block with a capacity of exactly the 5000 bytes
    // requested.
    void* large = allocator.Allocate(5000, 16);
    ASSERT_NE(nullptr, large);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(large) % 16);
    EXPECT_EQ(2u, allocator.GetBlockCount());
    EXPECT_EQ(5000u, allocator.GetBlockCapacity(1));
    // The space left in the first block is not used again.
    allocator.Allocate(1, 1);
    EXPECT_EQ(3u, allocator.GetBlockCount());

    // The reservation creates its block at once, with the capacity asked for and not the usual
    // 4096.
    EXPECT_TRUE(allocator.Reserve(100));
    EXPECT_EQ(100u, allocator.GetBlockCapacity(3));
    void* inReserved = allocator.Allocate(100, 16);
    EXPECT_EQ(4u, allocator.GetBlockCount()) << "exactly 100 bytes fit the reservation";
    // Deallocate removes no block: the count goes on from 4 to 5 when the next 200 bytes do not
    // fit the block of 100.
    allocator.Deallocate(inReserved);
    allocator.Allocate(200, 16);
    EXPECT_EQ(5u, allocator.GetBlockCount());
    EXPECT_EQ(4096u, allocator.GetBlockCapacity(4));

    EXPECT_TRUE(allocator.Reserve(0));
    EXPECT_EQ(nullptr, allocator.Allocate(8, 3)) << "not a power of two";
    // Gives up all blocks together, which also ends the life of every pointer handed out above.
    allocator.ReleaseAll();
    EXPECT_TRUE(allocator.IsEmpty());
    EXPECT_EQ(0u, allocator.GetBlockCount());

    // Pieces handed out stay inside their block: fill one exactly.
    ChunkedBlobAllocator exact(64, kMemAnimation);
    uint8_t* a = static_cast<uint8_t*>(exact.Allocate(32, 16));
    uint8_t* b = static_cast<uint8_t*>(exact.Allocate(32, 16));
    // The first piece ends on a multiple of 16, so no padding is needed and the two pieces fill
    // the 64 bytes exactly.
    EXPECT_EQ(a + 32, b);
    EXPECT_EQ(1u, exact.GetBlockCount());
    ClipMuscleConstant* muscle = NewClipMuscleConstant(exact, 16);
    ASSERT_NE(nullptr, muscle);
    EXPECT_EQ(1.0f, muscle->m_StopTime);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(muscle) % 16);
}

namespace
{
// Serves a custom label from the system heap and records the size of every request.
class RequestRecordingAllocator : public BaseAllocator
{
public:
    RequestRecordingAllocator() : BaseAllocator("BLOBREQUESTS") {}
    void* Allocate(size_t size, uint32_t) override
    {
        sizes.push_back(size);
        // aligned_alloc takes a size that is a multiple of the alignment, so 100 becomes 115 & ~15
        // = 112. The size recorded above is the one before this rounding.
        return aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void* Reallocate(void* ptr, size_t size, uint32_t) override { return realloc(ptr, size); }
    void Deallocate(void* ptr) override { free(ptr); }
    bool Contains(const void*) const override { return false; }
    size_t GetPtrSize(const void*) const override { return 0; }
    std::vector<size_t> sizes;
};
} // namespace

// A block's memory is its capacity rounded up to 16 plus 32 bytes for the header and the
// data start's alignment to 16; a larger alignment adds only what it needs beyond 16,
// and the data always starts aligned and ends inside the block.
TEST(ChunkedBlobAllocatorTest, ABlocksMemoryIsItsRoundedCapacityAndAThirtyTwoByteHeader)
{
    RequestRecordingAllocator recorder;
    const MemoryLabel label = GetMemoryManager().AddCustomAllocator(&recorder);
    {
        // The allocator gets its own scope so that its blocks are gone before the label is removed
        // below.
        ChunkedBlobAllocator allocator(64, label);
        // For 5000 bytes aligned to 64, the capacity rounds up to 5008, the header adds 32 and the
        // alignment adds 64 - 16 = 48, which gives 5088.
        const struct
        {
            size_t size;
            size_t alignment; // 0: a reservation
            size_t blockBytes;
        } cases[] = {
            {100, 0, 112 + 32},
            {112, 0, 112 + 32},
            {1, 0, 16 + 32},
            {5000, 16, 5008 + 32},
            {5000, 64, 5008 + 32 + 48},
            {300, 256, 304 + 32 + 240},
        };
        for (const auto& test : cases)
        {
            const size_t before = recorder.sizes.size();
            uint8_t* data = nullptr;
            if (test.alignment == 0)
            {
                // Reserve makes the request to the recorder, and the Allocate of the same size has
                // to fit the new block without a second one.
                ASSERT_TRUE(allocator.Reserve(test.size));
                data = static_cast<uint8_t*>(allocator.Allocate(test.size, 16));
            }
            else
                data = static_cast<uint8_t*>(allocator.Allocate(test.size, test.alignment));
            ASSERT_NE(nullptr, data);
            // The case before leaves no room for the next, so each case makes exactly one request
            // and the last recorded size belongs to it.
            ASSERT_EQ(recorder.sizes.size(), before + 1) << test.size << " in one block of its own";
            EXPECT_EQ(recorder.sizes.back(), test.blockBytes) << test.size << " aligned to " << test.alignment;
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data) % (test.alignment == 0 ? 16 : test.alignment));
            data[test.size - 1] = 1; // inside the block: the sanitizers see an overrun
        }
        allocator.ReleaseAll();
    }
    // The manager refers to the recorder, a local object, so it has to be taken out before the
    // test returns.
    GetMemoryManager().RemoveCustomAllocator(label);
}
