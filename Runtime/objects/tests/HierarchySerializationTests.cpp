// Write -> read round trip of a small GameObject/Transform hierarchy against the
// reference stream Runtime/objects/tests/data/TransformHierarchy.bytes.
//
// The stream is produced by the engine's own writer (DirectWriteTransfer with
// kReadWriteFromSerializedFile, references as file-local identifiers) and framed by
// this test. To regenerate it after an intended change of a serialized form, run
//     QUARN_REGENERATE_REFERENCE_STREAMS=1 quarn_objects_tests --gtest_filter=HierarchySerialization.*
// which rewrites the file in the source tree (and fails the comparison once).
//
// Layout, little-endian throughout. The stream is four frames, one per object, in
// local-id order; each frame is
//     int32 class id, int32 local id, uint32 byte count n, then n bytes of object data.
// The hierarchy: GameObject "Root" (local id 1, class 1) with Transform 2 (class 4);
// GameObject "Child" (local id 3) with Transform 4, a child of 2. A reference is
// {int32 m_FileID = 0 (this file), int64 m_PathID = local id}, 12 bytes; a null
// reference is 12 zero bytes.
//   GameObject data: int32 component count (1), one reference per component (the
//     Transform first), m_Layer uint32, m_Name as int32 length + bytes + zero padding to
//     4, m_Tag uint16, m_IsActive uint8. "Root": 1, {0, 2}, 0, 4 "Root", 0, 1 = 31 bytes;
//     "Child" pads its name to 8 bytes: 35 bytes.
//   Transform data: m_GameObject reference, m_LocalRotation x y z w, m_LocalPosition
//     x y z, m_LocalScale x y z (floats), m_Children int32 count + references (padding
//     to 4 after the array: none, the sizes are multiples of 4), m_Father reference.
//     Transform 2: {0,1}, (0,0,0,1), (1,2,3), (1,1,1), 1 child {0,4}, null father =
//     80 bytes. Transform 4: {0,3}, (0, 0.70710677, 0, 0.70710677), (0,0.5,0),
//     (2,2,2), 0 children, father {0,2} = 68 bytes.
// Total: 4 frames x 12 bytes of framing + 31 + 80 + 35 + 68 = 262 bytes. Frame 1
// starts at 0, frame 2 at 43, frame 3 at 135, frame 4 at 182.

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/objects/tests/TransformTestSupport.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
std::string ReferencePath()
{
    return TestSourcePath("Runtime/objects/tests/data/TransformHierarchy.bytes", __FILE__, "data/TransformHierarchy.bytes");
}

// A stand-in stored-object manager for one file: local ids 1..n are the objects
// given, in order.
class OneFileObjects : public StoredObjectAccess
{
public:
    OneFileObjects() { SetStoredObjectAccess(this); }
    ~OneFileObjects() override { SetStoredObjectAccess(nullptr); }
    void Map(int64_t localID, int32_t instanceID)
    {
        m_ToInstance[localID] = instanceID;
        m_ToLocal[instanceID] = localID;
    }

    Object* FindOrLoadObject(int32_t) override { return nullptr; }
    Object* FindPendingObject(int32_t) override { return nullptr; }
    Object* GetOrPreallocateObject(int32_t instanceID) override { return FindInstanceIDInTable(instanceID); }
    bool IsObjectInStream(int32_t) override { return false; }
    void DetachObjectFromStream(int32_t, int32_t) override {}
    void InstanceIDToFileReference(int32_t instanceID, LocalFileReference& reference) override
    {
        auto it = m_ToLocal.find(instanceID);
        reference.localFileIndex = 0;
        reference.localIdentifierInFile = it != m_ToLocal.end() ? it->second : 0;
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& instanceID) override
    {
        auto it = m_ToInstance.find(reference.localIdentifierInFile);
        instanceID = reference.localFileIndex == 0 && it != m_ToInstance.end() ? it->second : 0;
    }

private:
    std::map<int64_t, int32_t> m_ToInstance;
    std::map<int32_t, int64_t> m_ToLocal;
};

void Append32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t Read32(const std::vector<uint8_t>& in, size_t offset)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(in[offset + size_t(i)]) << (8 * i);
    return value;
}

// The objects in local-id order, written as frames.
std::vector<uint8_t> WriteStream(const std::vector<Object*>& objects)
{
    OneFileObjects files;
    for (size_t i = 0; i < objects.size(); ++i)
        files.Map(int64_t(i + 1), objects[i]->GetInstanceID());
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(kReadWriteFromSerializedFile);
        transfer.GetCachedWriter().InitWrite(&cache);
        objects[i]->VirtualTransfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
        Append32(stream, uint32_t(objects[i]->GetType()->persistentTypeID));
        Append32(stream, uint32_t(i + 1));
        Append32(stream, uint32_t(bytes.size()));
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

void DeleteAll(const std::vector<Object*>& objects)
{
    for (Object* object : objects)
        if (object->IsDerivedFrom(&Transform::s_TypeRecord))
        {
            Transform* transform = static_cast<Transform*>(object);
            transform->GetChildrenInternal().clear();
            transform->SetParentInternal(nullptr);
        }
    for (Object* object : objects)
        DeleteObject(object);
}

// Makes one object per frame, then reads every frame into its object. Null (after
// logging, with every object made deleted) when a frame is malformed or an object's
// data does not match its byte count.
std::vector<Object*> ReadStream(const std::vector<uint8_t>& stream)
{
    struct Frame
    {
        Object* object;
        size_t offset;
        size_t size;
    };
    std::vector<Frame> frames;
    std::vector<Object*> objects;
    OneFileObjects files;
    bool refused = false;
    for (size_t offset = 0; offset < stream.size();)
    {
        if (stream.size() - offset < 12 || stream.size() - offset - 12 < Read32(stream, offset + 8))
        {
            LogMessage("Transform hierarchy stream: a frame runs past the end of the stream.", 0, "", __LINE__, 0x1);
            refused = true;
            break;
        }
        const TypeRecord* type = FindTypeByClassID(int32_t(Read32(stream, offset)));
        Object* object = type != nullptr ? Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default) : nullptr;
        if (object == nullptr)
        {
            LogMessage("Transform hierarchy stream: unknown class.", 0, "", __LINE__, 0x1);
            refused = true;
            break;
        }
        object->Reset();
        files.Map(int64_t(Read32(stream, offset + 4)), object->GetInstanceID());
        frames.push_back(Frame{object, offset + 12, Read32(stream, offset + 8)});
        objects.push_back(object);
        offset += 12 + frames.back().size;
    }
    for (const Frame& frame : frames)
    {
        if (refused)
            break;
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.assign(stream.data() + frame.offset, stream.data() + frame.offset + frame.size);
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer transfer(kReadWriteFromSerializedFile, kMemTempAlloc);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        frame.object->VirtualTransfer(transfer);
        const size_t used = transfer.GetCachedReader().End();
        if (transfer.GetCachedReader().IsOutOfBounds() || used != frame.size)
        {
            LogMessage("Transform hierarchy stream: an object's data does not match its byte count.", 0, "", __LINE__, 0x1);
            refused = true;
        }
    }
    if (refused)
    {
        DeleteAll(objects);
        return {};
    }
    for (Object* object : objects)
        object->CheckConsistency();
    return objects;
}

// The hierarchy of the layout comment, as objects in local-id order.
std::vector<Object*> BuildReferenceHierarchy()
{
    GameObject* root = NewGameObject("Root", false);
    GameObject* child = NewGameObject("Child", false);
    // The recorders are not part of the stored hierarchy.
    for (GameObject* g : {root, child})
    {
        Component* recorder = g->GetComponentAtIndex(1);
        g->RemoveComponentAtIndex(1);
        DeleteObject(recorder);
        g->SetSelfActiveInternal(true);
    }
    Attach(child, root);
    TransformOf(root)->SetLocalPosition(Vector3f(1, 2, 3));
    Transform* c = TransformOf(child);
    c->SetLocalRotation(Quaternionf(0, 0.70710677f, 0, 0.70710677f));
    c->SetLocalPosition(Vector3f(0, 0.5f, 0));
    c->SetLocalScale(Vector3f(2, 2, 2));
    return {root, TransformOf(root), child, c};
}

std::vector<uint8_t> LoadReference()
{
    std::ifstream file(ReferencePath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
}

TEST(HierarchySerialization, WrittenBytesEqualTheReferenceStream)
{
    const std::vector<Object*> objects = BuildReferenceHierarchy();
    const std::vector<uint8_t> written = WriteStream(objects);
    if (std::getenv("QUARN_REGENERATE_REFERENCE_STREAMS") != nullptr)
    {
        std::ofstream file(ReferencePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size()));
        ADD_FAILURE() << "reference stream regenerated at " << ReferencePath();
    }
    EXPECT_EQ(262u, written.size());
    EXPECT_EQ(LoadReference(), written);
    DestroyGameObjectTree(static_cast<GameObject*>(objects[0]));
}

TEST(HierarchySerialization, ReadingTheReferenceRebuildsTheHierarchy)
{
    const std::vector<uint8_t> reference = LoadReference();
    ASSERT_FALSE(reference.empty()) << ReferencePath();
    const std::vector<Object*> objects = ReadStream(reference);
    ASSERT_EQ(4u, objects.size());
    GameObject* root = static_cast<GameObject*>(objects[0]);
    GameObject* child = static_cast<GameObject*>(objects[2]);
    Transform* rootTransform = static_cast<Transform*>(objects[1]);
    Transform* childTransform = static_cast<Transform*>(objects[3]);

    // The component lists, Transform first, and the links.
    ASSERT_EQ(1, root->GetComponentCount());
    EXPECT_EQ(rootTransform, root->GetComponentAtIndex(0));
    EXPECT_EQ(childTransform, child->GetTransformPtr());
    EXPECT_EQ(root, rootTransform->GetGameObjectPtr());
    EXPECT_STREQ("Child", child->GetName());
    EXPECT_TRUE(child->IsSelfActive());
    EXPECT_EQ(rootTransform, childTransform->GetParent());
    ASSERT_EQ(1u, rootTransform->GetChildrenCount());
    EXPECT_EQ(childTransform, &rootTransform->GetChild(0));

    // Loading builds one hierarchy from the serialized poses.
    childTransform->Awake(kAwakeFromLoad);
    rootTransform->Awake(kAwakeFromLoad);
    EXPECT_EQ(rootTransform->GetHierarchy(), childTransform->GetHierarchy());
    EXPECT_EQ(Vector3f(2, 2, 2), childTransform->GetLocalScale());
    const Vector3f world = childTransform->GetPosition();
    EXPECT_FLOAT_EQ(1.0f, world.x);
    EXPECT_FLOAT_EQ(2.5f, world.y);
    EXPECT_FLOAT_EQ(3.0f, world.z);

    // Written again, the loaded hierarchy gives the same bytes.
    EXPECT_EQ(reference, WriteStream(objects));
    DeleteAll(objects);
}

TEST(HierarchySerialization, TruncatedAndCorruptedStreamsAreRefused)
{
    const std::vector<uint8_t> reference = LoadReference();
    ASSERT_EQ(262u, reference.size());
    struct Case
    {
        const char* what;
        std::vector<uint8_t> stream;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated frame", std::vector<uint8_t>(reference.begin(), reference.end() - 7)});
    // The first transform's child count (after its frame header, reference and ten
    // floats) claims two billion children.
    std::vector<uint8_t> huge = reference;
    const size_t childCount = 43 + 12 + 12 + 40;
    ASSERT_EQ(1u, Read32(huge, childCount));
    for (int i = 0; i < 4; ++i)
        huge[childCount + size_t(i)] = i == 3 ? 0x7F : 0xFF;
    cases.push_back({"huge child count", huge});
    // A frame whose byte count says less than its object needs.
    std::vector<uint8_t> shortFrame(reference.begin(), reference.begin() + 43 + 12 + 20);
    shortFrame[43 + 8] = 20;
    cases.push_back({"object data cut short", shortFrame});
    // The component count of the first GameObject claims more than the frame holds.
    std::vector<uint8_t> components = reference;
    components[12] = 200;
    cases.push_back({"component count beyond the data", components});

    for (const Case& c : cases)
    {
        LogCapture capture;
        EXPECT_TRUE(ReadStream(c.stream).empty()) << c.what;
        EXPECT_LE(1, capture.Count("Transform hierarchy stream:")) << c.what;
    }
}
