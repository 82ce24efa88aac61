// The serialized forms of GameObject, Component and NamedObject.
#include "Runtime/objects/GameObject.h"

#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Turns the tree into text, so that a test can search for a field name at any depth.
std::string Dump(const TypeTree& tree)
{
    EngineString out;
    tree.Root().DebugDump(out, 0);
    return out.c_str();
}

// Little-endian stream builder.
struct Bytes
{
    // The bytes collected so far. The append methods return the builder itself, so an expected
    // stream can be written as one chain.
    std::vector<uint8_t> data;
    Bytes& I32(int32_t v) { return Raw(&v, 4); }
    Bytes& I64(int64_t v) { return Raw(&v, 8); }
    Bytes& U16(uint16_t v) { return Raw(&v, 2); }
    Bytes& U8(uint8_t v) { return Raw(&v, 1); }
    // Writes a string as a 4-byte length, the characters without a terminator, and zeros up to the
    // next multiple of 4. The padding counts from the start of the stream, not of the string, so
    // the builder must hold the stream from its first byte.
    Bytes& Text(const char* s)
    {
        I32(int32_t(strlen(s)));
        Raw(s, strlen(s));
        while (data.size() % 4 != 0)
            data.push_back(0);
        return *this;
    }
    // Copies n bytes as they lie in memory, without any padding; alignment is up to the caller.
    Bytes& Raw(const void* p, size_t n)
    {
        data.insert(data.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
};

// The GameObject layout of version 4: pairs of a class id and a reference.
struct StoredReference
{
    // The type name that goes into the generated tree. It stands in for the real reference type,
    // so that old layouts can be written without live pointers.
    static const char* GetTypeString() { return "PPtr<Component>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};

// One entry of the old component array. The class id in first is stored but has no influence on
// the result of the read, as the conversion test shows.
struct StoredPair
{
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
    int32_t first = 0;
    StoredReference second;
};

// Writes old layouts on demand. The order of the calls in Transfer is the stored order, and the
// field names are what the converting reader has to match.
struct OldGameObject
{
    // A member and not a constant, so the same fields can also be labelled version 3.
    int16_t version = 4;
    dynamic_array<StoredPair> components;
    uint32_t layer = 0;
    EngineString name;
    uint16_t tag = 0;
    // Stays false in the tests, so a target that reads as active can owe that to the version rule
    // alone.
    bool active = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(components, "m_Component");
        transfer.Align();
        transfer.Transfer(layer, "m_Layer");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(tag, "m_Tag");
        transfer.Transfer(active, "m_IsActive");
    }
};
}

// Pins the exact bytes of the stored form, then reads them back. Each entry is a reference of 12
// bytes, a 4-byte id and 8 zero bytes, with no class id next to it.
TEST_F(GameObjectTest, StreamedFormOfAGameObjectAndItsRoundTrip)
{
    GameObject* source = MakeGameObject("Hello");
    TestComponent* component = NewTestObject<TestComponent>();
    source->AddComponentAtEnd(component);
    source->SetLayer(3);
    source->SetTag(2);
    const Transform* transform = source->GetTransformPtr();

    const std::vector<uint8_t> stream = WriteObject(*source);
    const std::vector<uint8_t> expected = Bytes()
                                              .I32(2)
                                              .I32(transform->GetInstanceID())
                                              .I64(0)
                                              .I32(component->GetInstanceID())
                                              .I64(0)
                                              .I32(3)
                                              .Text("Hello")
                                              .U16(2)
                                              .U8(1)
                                              .data;
    EXPECT_EQ(expected, stream);
    // A name of 5 characters takes 4 + 5 + 3 bytes.
    EXPECT_EQ(4u + 24u + 4u + 12u + 2u + 1u, stream.size());

    GameObject* copy = NewTestObject<GameObject>();
    // Starts with the opposite of the expected value, so the check also proves that the reader
    // sets it.
    bool outOfBounds = true;
    EXPECT_EQ(stream.size(), ReadObject(*copy, stream, &outOfBounds));
    EXPECT_FALSE(outOfBounds);
    ASSERT_EQ(2, copy->GetComponentCount());
    // The ids resolve to the live objects, so the copy lists the very components that the source
    // owns.
    EXPECT_EQ(transform, copy->GetComponentAtIndex(0));
    EXPECT_EQ(int32_t(Transform::s_TypeRecord.runtimeTypeIndex), copy->GetComponentTypeIndexAt(0));
    EXPECT_EQ(component, copy->GetComponentAtIndex(1));
    EXPECT_EQ(3u, copy->GetLayer());
    EXPECT_EQ(2, copy->GetTag());
    EXPECT_STREQ("Hello", copy->GetName());
    EXPECT_TRUE(copy->IsSelfActive());
    // Deleted as a single object: its entries still belong to the source, and the component is
    // used again right below.
    DeleteObject(copy);

    // The component's reference to its GameObject: the id and 8 zero bytes.
    const std::vector<uint8_t> componentStream = WriteObject(*component);
    EXPECT_EQ(Bytes().I32(source->GetInstanceID()).I64(0).data, componentStream);
    TestComponent* detached = NewTestObject<TestComponent>();
    ReadObject(*detached, componentStream);
    // Reading restores the back pointer alone. The source does not list this component, which is
    // why it is deleted separately.
    EXPECT_EQ(source, detached->GetGameObjectPtr());
    // A reference to an object of another class reads as null.
    ReadObject(*detached, Bytes().I32(component->GetInstanceID()).I64(0).data);
    EXPECT_EQ(nullptr, detached->GetGameObjectPtr());
    DeleteObject(detached);
    DeleteGameObjectSubtree(source);
}

// The array keeps its length when an entry cannot be resolved, so the remaining indices still fit
// the stored data. One id belongs to a deleted component, the other to a live object that is not a
// component.
TEST_F(GameObjectTest, StoredEntriesThatResolveToNoComponentReadAsNull)
{
    GameObject* gameObject = NewTestObject<GameObject>();
    TestAsset* asset = NewTestObject<TestAsset>();
    TestComponent* component = NewTestObject<TestComponent>();
    // The id is taken from a real component that is then deleted, so it is well formed but leads
    // nowhere.
    const int32_t missing = component->GetInstanceID();
    DeleteObject(component);
    const std::vector<uint8_t> stream =
        Bytes().I32(2).I32(missing).I64(0).I32(asset->GetInstanceID()).I64(0).I32(0).Text("").U16(0).U8(0).data;
    ReadObject(*gameObject, stream);
    ASSERT_EQ(2, gameObject->GetComponentCount());
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(nullptr, gameObject->GetComponentAtIndex(i));
        // Entries read as null have type index 0, unlike the 0x80000000 that an emptied slot gets
        // from SetComponentAtIndex.
        EXPECT_EQ(0, gameObject->GetComponentTypeIndexAt(i));
    }
    DeleteObject(asset);
    DeleteObject(gameObject);
}

// With kCopyBetweenLiveObjects the component array is left out of both the data and the tree.
// Otherwise the target would end up listing components that belong to the source.
TEST_F(GameObjectTest, CopiesBetweenLiveObjectsLeaveTheComponentsOut)
{
    GameObject* source = MakeGameObject("Live");
    const std::vector<uint8_t> stream = WriteObject(*source, kCopyBetweenLiveObjects);
    // The stream begins directly with the layer; there is not even a component count of 0 in front
    // of it.
    EXPECT_EQ(Bytes().I32(0).Text("Live").U16(0).U8(1).data, stream);
    const TypeTree tree = GenerateObjectTree(*source, kCopyBetweenLiveObjects);
    EXPECT_EQ(std::string::npos, Dump(tree).find("m_Component"));

    GameObject* target = MakeGameObject("Target");
    // Remembered to show that the target keeps its own Transform and not merely an array of the
    // same length.
    Component* kept = target->GetComponentAtIndex(0);
    ReadObject(*target, stream, nullptr, kCopyBetweenLiveObjects);
    ASSERT_EQ(1, target->GetComponentCount());
    EXPECT_EQ(kept, target->GetComponentAtIndex(0));
    EXPECT_STREQ("Live", target->GetName());

    // A component copied between live objects keeps its GameObject and writes nothing.
    TestComponent* component = NewTestObject<TestComponent>();
    target->AddComponentAtEnd(component);
    EXPECT_TRUE(WriteObject(*component, kCopyBetweenLiveObjects).empty());
    DeleteGameObjectSubtree(source);
    DeleteGameObjectSubtree(target);
}

// Fixes the names, types, order and flags of the stored fields. Data written earlier is matched
// against these trees, so a renamed or reordered field shows up here.
TEST_F(GameObjectTest, TypeTreesOfGameObjectComponentAndNamedObject)
{
    GameObject* gameObject = MakeGameObject("Tree");
    const TypeTree tree = GenerateObjectTree(*gameObject);
    TypeTreeIterator root = tree.Root();
    EXPECT_STREQ("GameObject", root.GetTypeName());
    EXPECT_EQ(5, root->m_Version);

    struct Field
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
    };
    const Field expected[] = {
        {"m_Component", "vector", 0x41},
        {"m_Layer", "unsigned int", 0},
        {"m_Name", "string", 0},
        {"m_Tag", "UInt16", 0},
        {"m_IsActive", "bool", 0},
    };
    TypeTreeIterator field = root.FirstChild();
    for (const Field& f : expected)
    {
        // An assertion, because the lines after it use the iterator, which has nothing to give
        // once the fields have run out.
        ASSERT_TRUE(field) << f.name;
        EXPECT_STREQ(f.name, field.GetName());
        EXPECT_STREQ(f.type, field.GetTypeName());
        // Just the low 8 bits are compared; bits above them are not covered by this check.
        EXPECT_EQ(f.metaFlags, field->m_MetaFlag & 0xFF) << f.name;
        field = field.NextSibling();
    }
    // The walk must be over after the last expected field, so an additional field fails the test
    // as well.
    EXPECT_FALSE(field);

    const TypeTreeIterator element = root.FirstChild().ArrayElement();
    EXPECT_STREQ("ComponentPair", element.GetTypeName());
    const TypeTreeIterator reference = element.FirstChild();
    EXPECT_STREQ("component", reference.GetName());
    EXPECT_STREQ("PPtr<Component>", reference.GetTypeName());
    EXPECT_STREQ("m_FileID", reference.FirstChild().GetName());
    EXPECT_STREQ("int", reference.FirstChild().GetTypeName());
    EXPECT_STREQ("SInt64", reference.FirstChild().NextSibling().GetTypeName());
    // The 4-byte id and this 8-byte member make up the 12 bytes per reference seen in the streamed
    // form.
    EXPECT_EQ(8, reference.FirstChild().NextSibling()->m_ByteSize);

    TestComponent* component = NewTestObject<TestComponent>();
    const TypeTree componentTree = GenerateObjectTree(*component);
    const TypeTreeIterator owner = componentTree.Root().FirstChild();
    EXPECT_STREQ("m_GameObject", owner.GetName());
    EXPECT_STREQ("PPtr<GameObject>", owner.GetTypeName());
    EXPECT_EQ(0x41u, owner->m_MetaFlag & 0xFF);
    DeleteObject(component);

    TestAsset* asset = NewTestObject<TestAsset>();
    const TypeTree assetTree = GenerateObjectTree(*asset);
    EXPECT_STREQ("m_Name", assetTree.Root().FirstChild().GetName());
    EXPECT_STREQ("string", assetTree.Root().FirstChild().GetTypeName());
    DeleteObject(asset);
    DeleteGameObjectSubtree(gameObject);
}

TEST_F(GameObjectTest, TheMembersOfTheOwnerAndComponentReferencesCarryMetaFlagOne)
{
    // The two references between a GameObject and its components store their
    // members with meta flag 1 only (inherited 0x41 on top); other references keep
    // 0x800001, as a Transform's m_Father shows.
    GameObject* gameObject = MakeGameObject("Tree");
    // The component and the Transform have no GameObject: the trees describe layout, so empty
    // references will do. Both are therefore deleted one by one at the end.
    TestComponent* component = NewTestObject<TestComponent>();
    Transform* transform = NewTestObject<Transform>();
    const TypeTree gameObjectTree = GenerateObjectTree(*gameObject);
    const TypeTree componentTree = GenerateObjectTree(*component);
    const TypeTree transformTree = GenerateObjectTree(*transform);
    // The field is searched by name, so the test does not depend on its place among the
    // Transform's fields.
    TypeTreeIterator father = transformTree.Root().FirstChild();
    while (father && strcmp(father.GetName(), "m_Father") != 0)
        father = father.NextSibling();
    ASSERT_TRUE(father);
    const struct
    {
        const char* what;
        TypeTreeIterator reference;
        uint32_t memberFlags;
    } cases[] = {
        {"GameObject m_Component's component", gameObjectTree.Root().FirstChild().ArrayElement().FirstChild(), 0x41},
        {"Component m_GameObject", componentTree.Root().FirstChild(), 0x41},
        {"Transform m_GameObject", transformTree.Root().FirstChild(), 0x41},
        {"Transform m_Father", father, 0x800001},
    };
    for (const auto& c : cases)
    {
        const TypeTreeIterator fileID = c.reference.FirstChild();
        ASSERT_TRUE(fileID) << c.what;
        EXPECT_STREQ("m_FileID", fileID.GetName()) << c.what;
        // Here the whole flag word is compared. With the mask 0xFF used for the field list,
        // 0x800001 would shrink to 1 and its high bit would go unchecked.
        EXPECT_EQ(c.memberFlags, fileID->m_MetaFlag) << c.what;
        const TypeTreeIterator pathID = fileID.NextSibling();
        ASSERT_TRUE(pathID) << c.what;
        EXPECT_STREQ("m_PathID", pathID.GetName()) << c.what;
        EXPECT_EQ(c.memberFlags, pathID->m_MetaFlag) << c.what;
    }
    DeleteObject(transform);
    DeleteObject(component);
    DeleteGameObjectSubtree(gameObject);
}

// Reads through a stored tree, first with the current layout and then with older ones, where the
// target must come out the same although the stored entries have another shape.
TEST_F(GameObjectTest, ConvertingReadsOfTheCurrentAndOlderLayouts)
{
    GameObject* source = MakeGameObject("Tree");
    TestComponent* component = NewTestObject<TestComponent>();
    source->AddComponentAtEnd(component);

    // The current layout through its own tree.
    GameObject* copy = NewTestObject<GameObject>();
    ReadObjectThroughTree(*copy, GenerateObjectTree(*source), WriteObject(*source));
    ASSERT_EQ(2, copy->GetComponentCount());
    EXPECT_EQ(component, copy->GetComponentAtIndex(1));
    EXPECT_STREQ("Tree", copy->GetName());
    DeleteObject(copy);

    // Version 4: class ids are ignored and null references add no entry.
    struct Case
    {
        int16_t version;
        bool persistent;
        bool expectedActive;
    };
    // Each case stores an inactive GameObject. It turns active when the version is below 4 and the
    // target is persistent; the first two cases each miss one of these conditions and keep the
    // stored false.
    for (const Case& c : {Case{4, true, false}, Case{3, false, false}, Case{3, true, true}})
    {
        OldGameObject old;
        old.version = c.version;
        old.components.push_back(StoredPair{4, StoredReference{source->GetComponentAtIndex(0)->GetInstanceID()}});
        // The null reference stands in the middle, so dropping it moves the third pair to index 1:
        // three stored pairs give two components.
        old.components.push_back(StoredPair{1000001, StoredReference{0}});
        old.components.push_back(StoredPair{1000001, StoredReference{component->GetInstanceID()}});
        old.layer = 7;
        old.name = "Old";
        const TypeTree stored = GenerateTree(old, "GameObject");
        GameObject* target = NewTestObject<GameObject>();
        // Has to be set before the read, because the rule about old versions looks at it while
        // reading.
        target->SetIsPersistent(c.persistent);
        ReadObjectThroughTree(*target, stored, WriteDirect(old));
        ASSERT_EQ(2, target->GetComponentCount()) << c.version;
        EXPECT_EQ(component, target->GetComponentAtIndex(1));
        // The index comes from the resolved object's class, not from the stored class id.
        EXPECT_EQ(int32_t(TestComponent::s_TypeRecord.runtimeTypeIndex), target->GetComponentTypeIndexAt(1));
        EXPECT_EQ(7u, target->GetLayer());
        EXPECT_STREQ("Old", target->GetName());
        // Stored-file GameObjects written before version 4 count as active.
        EXPECT_EQ(c.expectedActive, target->IsSelfActive()) << c.version << " " << c.persistent;
        // The mark is taken off again before the deletion, so the target goes as an ordinary
        // object that is not persistent.
        target->SetIsPersistent(false);
        DeleteObject(target);
    }
    DeleteGameObjectSubtree(source);
}

// Damaged input must be reported and must not drive an allocation of the size it claims. The good
// stream has 47 bytes: count at 0, two references at 4, layer at 28, name length at 32, characters
// and padding from 36, tag at 44 and the active byte at 46.
TEST_F(GameObjectTest, TruncatedAndCountCorruptedStreamsAreRefusedWithoutLargeAllocations)
{
    GameObject* source = MakeGameObject("Guarded");
    source->AddComponentAtEnd(NewTestObject<TestComponent>());
    const std::vector<uint8_t> stream = WriteObject(*source);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // With 20 bytes the stream ends 4 bytes into the second reference: its id is there, the rest
    // is not.
    cases.push_back({"truncated in the array", std::vector<uint8_t>(stream.begin(), stream.begin() + 20)});
    // This leaves 41 bytes, so 5 of the 7 characters of "Guarded" remain behind an intact length.
    cases.push_back({"truncated in the name", std::vector<uint8_t>(stream.begin(), stream.end() - 6)});
    // A count of 3 is the subtle case. The third entry fits, taking its 12 bytes from the layer,
    // the name length and "Guar". The next 4 bytes then pass for the layer, and 3 bytes are left
    // where a 4-byte name length is due, so the overrun shows up late.
    for (int32_t count : {0x7FFFFFFF, -1, 3})
    {
        std::vector<uint8_t> corrupted = stream;
        memcpy(corrupted.data(), &count, 4);
        cases.push_back({"count corrupted", corrupted});
    }
    std::vector<uint8_t> longName = stream;
    const int32_t nameLength = 0x40000000;
    // The name length follows the count (4), the two references (24) and the layer (4), which is
    // offset 32.
    memcpy(longName.data() + 4 + 24 + 4, &nameLength, 4);
    cases.push_back({"name length corrupted", longName});

    for (const Case& c : cases)
    {
        GameObject* target = NewTestObject<GameObject>();
        LogCapture log;
        bool outOfBounds = false;
        ReadObject(*target, c.bytes, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << c.what;
        EXPECT_GE(log.Count("[Position out of bounds!]"), 1) << c.what;
        // Three is the largest count that the stream can really hold, so anything above it would
        // come from a bogus count.
        EXPECT_LE(target->GetComponentCount(), 3) << c.what;
        EXPECT_LT(strlen(target->GetName()), 64u) << c.what;
        DeleteObject(target);
    }

    // The converting reader bounds the stored count the same way.
    const TypeTree tree = GenerateObjectTree(*source);
    // The huge and the negative count both leave the array empty here; no leading entries are
    // kept.
    for (int32_t count : {0x7FFFFFFF, -5})
    {
        std::vector<uint8_t> corrupted = stream;
        memcpy(corrupted.data(), &count, 4);
        GameObject* target = NewTestObject<GameObject>();
        LogCapture log;
        ReadObjectThroughTree(*target, tree, corrupted);
        EXPECT_GE(log.Count("[Position out of bounds!]"), 1) << count;
        EXPECT_EQ(0, target->GetComponentCount()) << count;
        DeleteObject(target);
    }
    DeleteGameObjectSubtree(source);
}

TEST_F(GameObjectTest, NamedObjectStreamsItsName)
{
    TestAsset* asset = NewTestObject<TestAsset>();
    asset->SetName("Rock");
    const std::vector<uint8_t> stream = WriteObject(*asset);
    // A named object without further fields stores its name and nothing else: 4 bytes of length
    // and 4 characters, which need no padding.
    EXPECT_EQ(Bytes().Text("Rock").data, stream);
    TestAsset* copy = NewTestObject<TestAsset>();
    ReadObject(*copy, stream);
    EXPECT_STREQ("Rock", copy->GetName());
    DeleteObject(asset);
    DeleteObject(copy);
}
