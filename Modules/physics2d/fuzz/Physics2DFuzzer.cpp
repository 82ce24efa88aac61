// Fuzz target of the stored forms of the 2D physics classes: the first byte picks a
// class (the settings, rigid body and material, the colliders, joints, effectors and
// the constant force) and a reader (streamed, or through the class's type tree marked as
// the current or as an older version, so that the old-field conversions run); the
// rest is read into a new object, which is then checked and asked for its values as
// the 2D module would.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (each class's stored form from the engine's own writer, in every reader mode)
// into that folder instead of fuzzing.

#include "Modules/physics2d/BoxCollider2D.h"
#include "Modules/physics2d/CapsuleCollider2D.h"
#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/ConstantForce2D.h"
#include "Modules/physics2d/EdgeCollider2D.h"
#include "Modules/physics2d/Effectors2D.h"
#include "Modules/physics2d/Joints2D.h"
#include "Modules/physics2d/PolygonCollider2D.h"
#include "Modules/physics2d/CircleCollider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/PhysicsMaterial2D.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
const TypeRecord* const kClasses[] = {&Physics2DSettings::s_TypeRecord, &Rigidbody2D::s_TypeRecord, &PhysicsMaterial2D::s_TypeRecord,
    &CircleCollider2D::s_TypeRecord, &BoxCollider2D::s_TypeRecord, &CapsuleCollider2D::s_TypeRecord, &EdgeCollider2D::s_TypeRecord,
    &PolygonCollider2D::s_TypeRecord, &HingeJoint2D::s_TypeRecord, &SliderJoint2D::s_TypeRecord, &WheelJoint2D::s_TypeRecord,
    &DistanceJoint2D::s_TypeRecord, &SpringJoint2D::s_TypeRecord, &RelativeJoint2D::s_TypeRecord, &FrictionJoint2D::s_TypeRecord,
    &TargetJoint2D::s_TypeRecord, &FixedJoint2D::s_TypeRecord, &PointEffector2D::s_TypeRecord, &AreaEffector2D::s_TypeRecord,
    &SurfaceEffector2D::s_TypeRecord, &BuoyancyEffector2D::s_TypeRecord, &PlatformEffector2D::s_TypeRecord,
    &ConstantForce2D::s_TypeRecord, &CompositeCollider2D::s_TypeRecord};
constexpr int kClassCount = int(sizeof(kClasses) / sizeof(kClasses[0]));
// 0 streamed, 1 through the current tree, 2 through the tree marked as version 1.
constexpr int kModeCount = 3;

void StartEngine()
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterCoreModuleTypes();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetMessageHandler().BuildSupportTable();
}

Object* NewObject(const TypeRecord* type)
{
    Object* object = Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default);
    object->Reset();
    return object;
}

dynamic_array<uint8_t> WriteStream(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

[[maybe_unused]] void ReadInto(Object& object, int mode, const uint8_t* data, size_t size)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    if (mode == 0)
    {
        DirectReadTransfer transfer(0, kMemTempAlloc, false);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        object.VirtualTransfer(transfer);
        return;
    }
    TypeTree tree;
    {
        TypeTreeGenerateTransfer generate(tree, 0, &object, 0);
        object.VirtualTransfer(generate);
    }
    if (mode == 2)
        tree.Root()->m_Version = 1;
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    transfer.GetCachedReader().End();
}

// What the module asks of a loaded object.
[[maybe_unused]] void Exercise(Object& object)
{
    object.CheckConsistency();
    if (object.IsDerivedFrom(&Physics2DSettings::s_TypeRecord))
    {
        Physics2DSettings& settings = static_cast<Physics2DSettings&>(object);
        settings.Awake(kAwakeFromLoad);
        for (int32_t layer = -1; layer <= 32; layer += 11)
            (void)settings.GetIgnoreLayerCollision(layer, 31 - layer);
        (void)settings.GetLayerCollisionMask(31);
        (void)settings.LayersCollide(5, 30);
    }
    else if (object.IsDerivedFrom(&BoxCollider2D::s_TypeRecord))
        (void)static_cast<BoxCollider2D&>(object).GetSize();
    else if (object.IsDerivedFrom(&CircleCollider2D::s_TypeRecord))
        (void)static_cast<CircleCollider2D&>(object).GetRadius();
    else if (object.IsDerivedFrom(&EdgeCollider2D::s_TypeRecord))
        (void)static_cast<EdgeCollider2D&>(object).GetEdgeCount();
    else if (object.IsDerivedFrom(&PolygonCollider2D::s_TypeRecord))
        (void)static_cast<PolygonCollider2D&>(object).GetPaths().GetTotalPointCount();
    else if (object.IsDerivedFrom(&CompositeCollider2D::s_TypeRecord))
    {
        CompositeCollider2D& composite = static_cast<CompositeCollider2D&>(object);
        (void)composite.GetCompositePaths().GetTotalPointCount();
        size_t points = 0;
        for (const CompositeCollider2D::SubCollider& member : composite.GetSubColliders())
            for (const ColliderIntPath& path : member.m_ColliderPaths)
                points += path.size();
        (void)points;
    }
    else if (object.IsDerivedFrom(&Joint2D::s_TypeRecord))
    {
        // Without a GameObject these only read the fields.
        Joint2D& joint = static_cast<Joint2D&>(object);
        (void)joint.GetReactionForce(0.02f);
        joint.SetBreakForce(joint.GetBreakForce());
    }
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty payload is left out: the cached reader's own handling of an empty
    // buffer is not what this target examines.
    if (size < 2)
        return 0;
    const int selector = data[0];
    Object* object = NewObject(kClasses[(selector / kModeCount) % kClassCount]);
    ReadInto(*object, selector % kModeCount, data + 1, size - 1);
    Exercise(*object);
    // What was read must write again.
    (void)WriteStream(*object);
    DeleteObject(object);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int written = 0;
    for (int c = 0; c < kClassCount; ++c)
    {
        Object* object = NewObject(kClasses[c]);
        if (object->IsDerivedFrom(&CompositeCollider2D::s_TypeRecord))
        {
            // A member's square, so that the seed holds member and outline paths.
            const ColliderIntPaths square = {{{0, 0}, {10000000, 0}, {10000000, 10000000}, {0, 10000000}}};
            static_cast<CompositeCollider2D*>(object)->SetColliderPaths(nullptr, square);
        }
        const dynamic_array<uint8_t> stream = WriteStream(*object);
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + kClasses[c]->className + "-" + std::to_string(mode);
            FILE* file = fopen(path.c_str(), "wb");
            if (file == nullptr)
                return 1;
            const uint8_t selector = uint8_t(c * kModeCount + mode);
            const bool ok = fwrite(&selector, 1, 1, file) == 1 && fwrite(stream.data(), 1, stream.size(), file) == stream.size();
            if (fclose(file) != 0 || !ok)
                return 1;
            ++written;
        }
        DeleteObject(object);
    }
    printf("%d seeds\n", written);
    return 0;
}
