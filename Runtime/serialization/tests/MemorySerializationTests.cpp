/*
 * Checks that objects survive being written to a byte array and read back, and that data is copied
 * between two objects only when their class and layout agree. A small local class, whose number of
 * transferred values is set per instance, covers layouts that the class alone does not determine.
 * Its registration function is handed to a static registrar, so the type is known before the tests
 * produce objects of it. Each test captures the log, because both the expected errors and their
 * absence are part of the contract, and destroys the objects it made.
 */
#include "Runtime/serialization/MemorySerialization.h"

#include "Runtime/serialization/CopySerialized.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/tests/SerializationTestClasses.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include <gtest/gtest.h>

// A class whose serialized layout differs per instance, as a script component's does:
// the number of values it transfers is its own.
class PerInstanceLayoutObject : public Object
{
public:
    // GetType returns the address of this record and the registration below passes the same one,
    // so both must keep naming this object.
    static TypeRecord s_TypeRecord;
    PerInstanceLayoutObject(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // With this true, two instances of the class can still be refused as source and destination of
    // a copy, as the tests with two and three fields show.
    bool HasPerInstanceSerializedLayout() const override { return true; }
    // Counting wakes lets the tests tell a copy that went through from one that was refused.
    void Awake(int32_t) override { ++awakeCount; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int fieldCount = 2;
    // fieldCount must stay between 0 and 3, the length of this array and of the name table in
    // Transfer.
    int32_t values[3] = {};
    int awakeCount = 0;
};

// Transfers the first fieldCount values, so size and field names depend on the instance: 2 gives
// m_A and m_B in 8 bytes, 3 adds m_C for 12 bytes, and 0 gives nothing.
template<class TransferFunction>
void PerInstanceLayoutObject::Transfer(TransferFunction& transfer)
{
    static const char* const kNames[] = {"m_A", "m_B", "m_C"};
    for (int i = 0; i < fieldCount; ++i)
        transfer.Transfer(values[i], kNames[i]);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(PerInstanceLayoutObject)
TypeRecord PerInstanceLayoutObject::s_TypeRecord;

namespace
{
void RegisterPerInstanceLayoutObject()
{
    // Static storage, so a reference to the info remains valid after this function returns.
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&PerInstanceLayoutObject::s_TypeRecord, &Object::s_TypeRecord, "PerInstanceLayoutObject", "", 40071,
        int32_t(sizeof(PerInstanceLayoutObject)), false, false);
    info.factory = ProduceObjectOfClass<PerInstanceLayoutObject>;
    TypeRegistry::RegisterType(info);
}
SerializationTestTypeRegistrar s_PerInstanceLayoutRegistrar(RegisterPerInstanceLayoutObject);

// The array starts out larger than the data and filled with 0xEE, so the size checks prove that
// writing replaces the old content instead of appending to it or leaving a tail.
TEST(MemorySerializationTest, WritesAndReadsAnObjectThroughAByteArray)
{
    SerializationLogCapture log;
    SampleObject* source = NewSerializationTestObject<SampleObject>();
    SampleObject* target = NewSerializationTestObject<SampleObject>();
    source->Fill(7);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize_initialized(5000, uint8_t(0xEE));
    WriteObjectToBytes(*source, bytes, 0);
    EXPECT_LT(bytes.size(), 5000u);
    // No spare room remains: the array ends up exactly as large as the bytes written.
    EXPECT_EQ(bytes.capacity(), bytes.size());
    ReadObjectFromBytes(*target, bytes, 0);
    EXPECT_TRUE(target->SameFields(*source));
    EXPECT_TRUE(log.Messages().empty());
    DestroyObjectImmediate(source);
    DestroyObjectImmediate(target);
}

// The twelve bytes put in beforehand tell a write that emptied the array from one that never
// touched it.
TEST(MemorySerializationTest, AnObjectThatWritesNothingGivesAnEmptyArray)
{
    SerializationLogCapture log;
    PerInstanceLayoutObject* object = NewSerializationTestObject<PerInstanceLayoutObject>();
    object->fieldCount = 0;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize_initialized(12);
    WriteObjectToBytes(*object, bytes, 0);
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_TRUE(log.Messages().empty());
    DestroyObjectImmediate(object);
}

TEST(MemorySerializationTest, ReadingPastTheEndIsReportedTwice)
{
    SerializationLogCapture log;
    // The sample's data ends with two bytes of alignment: one byte short, the last
    // alignment step passes the end of the array.
    SampleObject* source = NewSerializationTestObject<SampleObject>();
    SampleObject* target = NewSerializationTestObject<SampleObject>();
    source->Fill(4);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBytes(*source, bytes, 0);
    // What is lost here is padding, so the fields still compare equal below although errors are
    // logged.
    bytes.resize_uninitialized(bytes.size() - 1);
    ReadObjectFromBytes(*target, bytes, 0);
    const std::vector<std::string> messages = log.Messages();
    ASSERT_GE(messages.size(), 2u);
    // One failed read leaves two kinds of message: the stream's out of bounds report comes first,
    // the reader's summary comes last and once.
    EXPECT_EQ(messages.front(), OutOfBoundsMessage("MemoryStream"));
    EXPECT_EQ(messages.back(), "Error while reading serialized data.");
    EXPECT_EQ(log.Count("Error while reading serialized data."), 1);
    EXPECT_TRUE(target->SameFields(*source));

    // A value cut short reads as zero.
    log.Clear();
    SingleIntObject* single = NewSerializationTestObject<SingleIntObject>();
    single->m_Value = 0x01020304;
    WriteObjectToBytes(*single, bytes, 0);
    ASSERT_EQ(bytes.size(), 4u);
    // Three of the four bytes remain. The result must be 0, neither the old 0x01020304 nor a
    // number pieced together from the bytes that are left.
    bytes.resize_uninitialized(3);
    ReadObjectFromBytes(*single, bytes, 0);
    EXPECT_EQ(single->m_Value, 0);
    EXPECT_EQ(log.Count(OutOfBoundsMessage("MemoryStream")), 2);

    // Fewer bytes read than the array holds is no error.
    log.Clear();
    // The flag raises the written size from 4 to 8 bytes, and the read stops before the end.
    single->m_WriteExtra = true;
    WriteObjectToBytes(*single, bytes, 0);
    ASSERT_EQ(bytes.size(), 8u);
    ReadObjectFromBytes(*single, bytes, 0);
    EXPECT_TRUE(log.Messages().empty());
    for (Object* object : std::initializer_list<Object*>{source, target, single})
        DestroyObjectImmediate(object);
}

// A copy is refused on two grounds: different classes, or one class whose instances transfer
// different fields. Each refusal logs one mismatch, hence the count of 2, and leaves the
// destination unchanged and not woken.
TEST(MemorySerializationTest, ObjectsOfAnotherClassOrLayoutAreNotCopied)
{
    SerializationLogCapture log;
    SampleObject* sample = NewSerializationTestObject<SampleObject>();
    SingleIntObject* single = NewSerializationTestObject<SingleIntObject>();
    sample->Fill(3);
    single->m_Value = 42;
    CopyObjectData(*sample, *single);
    EXPECT_EQ(single->m_Value, 42);

    PerInstanceLayoutObject* two = NewSerializationTestObject<PerInstanceLayoutObject>();
    PerInstanceLayoutObject* three = NewSerializationTestObject<PerInstanceLayoutObject>();
    two->values[0] = 5;
    three->fieldCount = 3;
    CopyObjectData(*two, *three);
    EXPECT_EQ(three->values[0], 0);
    EXPECT_EQ(three->awakeCount, 0);
    EXPECT_EQ(log.CountExact("Source and Destination Types do not match"), 2);

    // The same layout copies, and the destination is woken.
    three->fieldCount = 2;
    // The two mismatches above were expected and must not spoil the check for an empty log below.
    log.Clear();
    CopyObjectData(*two, *three);
    EXPECT_EQ(three->values[0], 5);
    EXPECT_EQ(three->awakeCount, 1);
    EXPECT_TRUE(log.Messages().empty());
    for (Object* object : std::initializer_list<Object*>{sample, single, two, three})
        DestroyObjectImmediate(object);
}

// The copy the mesh and animation areas call is the same checked copy: a script
// component of another layout is refused there too, not read out of step.
TEST(MemorySerializationTest, TheCopyOtherAreasCallChecksTheLayout)
{
    SerializationLogCapture log;
    PerInstanceLayoutObject* two = NewSerializationTestObject<PerInstanceLayoutObject>();
    PerInstanceLayoutObject* three = NewSerializationTestObject<PerInstanceLayoutObject>();
    two->values[0] = 5;
    // The destination would take 12 bytes where the source gives 8, so the whole copy has to be
    // refused.
    three->fieldCount = 3;
    CopySerialized(*two, *three);
    EXPECT_EQ(three->values[0], 0);
    EXPECT_EQ(three->awakeCount, 0);
    EXPECT_EQ(log.CountExact("Source and Destination Types do not match"), 1);
    for (Object* object : std::initializer_list<Object*>{two, three})
        DestroyObjectImmediate(object);
}

// The parent and the GameObject of a Transform take no part in comparing or copying: the target
// keeps its own GameObject and stays without a parent.
TEST(MemorySerializationTest, CopiesLeaveTheHierarchyAlone)
{
    SerializationLogCapture log;
    // Builds a GameObject with a Transform by hand. Both are reset first, and the Transform is
    // attached before it is woken.
    auto newGameObject = [] {
        GameObject* gameObject = static_cast<GameObject*>(
            Object::Produce(&GameObject::s_TypeRecord, &GameObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        gameObject->Reset();
        Transform* transform = static_cast<Transform*>(
            Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        transform->Reset();
        gameObject->AppendComponentEntry(transform);
        transform->Awake(kAwakeDefault);
        return gameObject;
    };
    GameObject* parent = newGameObject();
    GameObject* child = newGameObject();
    GameObject* other = newGameObject();
    Transform& childTransform = *child->GetTransformPtr();
    Transform& otherTransform = *other->GetTransformPtr();
    ASSERT_TRUE(childTransform.SetParent(parent->GetTransformPtr()));
    childTransform.SetLocalPosition(Vector3f(1, 2, 3));
    otherTransform.SetLocalPosition(Vector3f(1, 2, 3));
    // Equal fields, different places in the hierarchy.
    EXPECT_TRUE(IsSerializedDataEqual(childTransform, otherTransform));
    // True means the data was equal already. False, as further down, means it differed and was
    // copied, which the position checks confirm.
    EXPECT_TRUE(CopyObjectDataIfDifferent(childTransform, otherTransform));

    childTransform.SetLocalPosition(Vector3f(4, 5, 6));
    EXPECT_FALSE(IsSerializedDataEqual(childTransform, otherTransform));
    EXPECT_FALSE(CopyObjectDataIfDifferent(childTransform, otherTransform));
    EXPECT_EQ(otherTransform.GetLocalPosition().x, 4);
    EXPECT_EQ(otherTransform.GetLocalPosition().z, 6);
    EXPECT_EQ(otherTransform.GetGameObjectPtr(), other);
    EXPECT_EQ(otherTransform.GetParent(), nullptr);
    EXPECT_EQ(childTransform.GetParent(), parent->GetTransformPtr());
    EXPECT_TRUE(IsSerializedDataEqual(childTransform, otherTransform));
    EXPECT_TRUE(log.Messages().empty());
    // The child is listed before its parent, so it is destroyed while the parent still exists.
    for (GameObject* gameObject : {child, parent, other})
        DestroyObjectImmediate(gameObject);
}
}
