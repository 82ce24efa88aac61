// Fuzz target of the stored forms of avatars and avatar masks: the first byte picks the
// class and a reader (streamed, or through the class's type tree marked as the current
// or as an older version); the rest is read into a new object. An avatar that reads is
// checked for consistency and asked every human bone query for all 55 bones; a mask
// gives its pose and skeleton masks.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (a generic and a humanoid avatar built by the avatar builder and the fixture's
// humanoid, and masks, from the engine's own writer, in every reader mode) into that
// folder instead of fuzzing.

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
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
#include "tools/quarn-fixture/HumanoidFixture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// 0 streamed, 1 through the current tree, 2 through the tree marked as version 1.
constexpr int kModeCount = 3;
// Three readers times two classes gives six distinct selectors, 0 to 5. Larger first bytes wrap
// round through the modulo, so every byte value leads to some valid pair.
constexpr int kClassCount = 2;

// Index 0 is the avatar and anything else the mask. The same numbering is relied on by the cast in
// LLVMFuzzerTestOneInput and by the class indices the seed writer passes, so a new class has to be
// added in all three places.
const TypeRecord* ClassAt(int index)
{
    return index == 0 ? &Avatar::s_TypeRecord : &AvatarMask::s_TypeRecord;
}

// Brings up the engine parts that objects need, and runs once per process: either from
// LLVMFuzzerInitialize or from WriteSeedCorpus. The steps build on each other: the module's types
// are registered before the registry initializes them, and the class initializers run only after
// that.
void StartEngine()
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterCoreModuleTypes();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetTypeRegistry()->CallClassPostInitializers();
    GetMessageHandler().BuildSupportTable();
    HumanTrait::Initialize();
}

// Gives an object with its default values set by Reset, so whatever a read leaves untouched has a
// defined value. The caller has to destroy it with DestroyObjectImmediate.
Object* NewObject(const TypeRecord* type)
{
    Object* object = Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default);
    object->Reset();
    return object;
}

// Writes the object in the streamed form. The seed writer stores these bytes, while the fuzz
// target drops them and only exercises the writer on whatever state the input produced.
dynamic_array<uint8_t> WriteStream(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    // Finishes the cached writing before the array is handed back, while the cache that refers to
    // it still exists.
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

// Reads the bytes into the object by one of the three modes. The input never carries a type tree
// of its own; the tree modes build one from the object's class, so the same bytes can be tried
// with each reader.
void ReadInto(Object& object, int mode, const uint8_t* data, size_t size)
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
    // The tree comes from running the object's own transfer over a generating transfer, so it
    // describes the layout the class has now. It is declared before the reading transfer because
    // that transfer works on its nodes and must be gone first.
    TypeTree tree;
    {
        TypeTreeGenerateTransfer generate(tree, 0, &object, 0);
        object.VirtualTransfer(generate);
    }
    // Only the root's version changes and the nodes below stay as generated, so the bytes are
    // still laid out as the current form while the class is told it reads version 1.
    if (mode == 2)
        tree.Root()->m_Version = 1;
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    transfer.GetCachedReader().End();
}

// Calls the queries for their side effects on memory checks and discards the answers. It runs for
// avatars that are not human too, so each query has to cope with an avatar without human data.
void AskEveryBone(Avatar& avatar)
{
    avatar.CheckConsistency();
    (void)avatar.IsHuman();
    (void)avatar.HasRootMotion();
    (void)avatar.GetHumanScale();
    (void)avatar.GetLeftFeetBottomHeight();
    (void)avatar.GetRightFeetBottomHeight();
    for (int32_t bone = 0; bone < HumanTrait::kBoneCount; ++bone)
    {
        (void)avatar.GetHumanBoneIndex(bone);
        (void)avatar.GetAxisLength(bone);
        (void)avatar.GetPreRotation(bone);
        (void)avatar.GetPostRotation(bone);
        (void)avatar.GetLimitSign(bone);
        (void)avatar.GetZYRoll(bone, Vector3f(0.5f, -0.5f, 1.0f));
        (void)avatar.GetZYPostQ(bone, Quaternionf::identity, Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
        (void)avatar.HasCollider(bone);
    }
    // The setters come after the queries, so the queries see the values as they were read. The
    // changed limits are then part of what WriteStream writes at the end of the run.
    for (int32_t muscle = 0; muscle < HumanTrait::kMuscleCount; ++muscle)
        avatar.SetMuscleMinMax(muscle, -30.0f, 30.0f);
    avatar.SetParameter(3, 0.25f);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The heap is switched before anything else so that the engine's later allocations come from
    // it. Seed writing is asked for before StartEngine because WriteSeedCorpus starts the engine
    // itself.
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One byte is the selector, and at least one more is needed as data to read.
    if (size < 2)
        return 0;
    // For example 5 gives 5 / 3 = 1, the mask, and 5 % 3 = 2, the tree marked as version 1; 6
    // gives 6 / 3 = 2, which wraps to class 0, with mode 0.
    const int selector = data[0];
    const int classIndex = (selector / kModeCount) % kClassCount;
    Object* object = NewObject(ClassAt(classIndex));
    ReadInto(*object, selector % kModeCount, data + 1, size - 1);
    // The object is woken as after a load, before any query, so that the queries see it in the
    // state a loaded asset would have.
    object->Awake(kAwakeFromLoad);
    if (classIndex == 0)
        AskEveryBone(static_cast<Avatar&>(*object));
    else
    {
        AvatarMask& mask = static_cast<AvatarMask&>(*object);
        (void)mask.GetHumanPoseMask();
        (void)mask.HasFeetIK();
        // The skeleton mask is created and destroyed through the same allocator, within this one
        // statement.
        HeapRuntimeAllocator heap(kMemAnimation);
        DestroySkeletonMask(mask.CreateSkeletonMask(heap), heap);
    }
    (void)WriteStream(*object);
    // Nothing is kept between inputs, so a finding can be repeated from its input alone.
    DestroyObjectImmediate(object);
    return 0;
}

// Builds two avatars and two masks and writes each in every mode, 4 * 3 = 12 files when all goes
// well. The result is 0 on success and 1 as soon as a file fails.
static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int written = 0;
    // Writes one stream once per mode. The files differ only in their first byte, and the first
    // failure ends the loop.
    auto write = [&](const char* name, int classIndex, const dynamic_array<uint8_t>& stream) {
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + name + "-" + std::to_string(mode);
            FILE* file = fopen(path.c_str(), "wb");
            if (file == nullptr)
                return false;
            // The inverse of the split in LLVMFuzzerTestOneInput: the mask in mode 2 gives 1 * 3 +
            // 2 = 5.
            const uint8_t selector = uint8_t(classIndex * kModeCount + mode);
            const bool ok = fwrite(&selector, 1, 1, file) == 1 && fwrite(stream.data(), 1, stream.size(), file) == stream.size();
            // The close comes first in the condition so that the file is closed even after a
            // failed write, and because buffered bytes may only fail to reach the disk at this
            // point.
            if (fclose(file) != 0 || !ok)
                return false;
            ++written;
        }
        return true;
    };
    // A generic avatar built from a small hierarchy, with root motion.
    GameObject* root = CreateGameObjectWithComponents("Root", "Transform", nullptr);
    GameObject* arm = CreateGameObjectWithComponents("Arm", "Transform", nullptr);
    arm->GetTransformPtr()->SetParent(root->GetTransformPtr());
    HumanDescription description;
    // The name has to match an object of the hierarchy, here the child made above.
    description.m_RootMotionBoneName = "Arm";
    Avatar* generic = static_cast<Avatar*>(NewObject(&Avatar::s_TypeRecord));
    generic->SetName("Generic");
    AvatarBuilder::BuildAvatar(*generic, *root, description, AvatarBuildOptions());
    // The fixture's humanoid.
    Avatar* humanoid = static_cast<Avatar*>(NewObject(&Avatar::s_TypeRecord));
    {
        animtest::HumanoidAvatar fixture;
        humanoid->SetAsset(*fixture.constant, AvatarTOS{{0u, EngineString("")}});
    }
    AvatarMask* mask = static_cast<AvatarMask*>(NewObject(&AvatarMask::s_TypeRecord));
    mask->AddTransformPath(*root->GetTransformPtr(), true);
    mask->SetHumanoidBodyPartActive(9, false);
    // Left as Reset made it, so the corpus also holds a mask without any transform path added.
    AvatarMask* empty = static_cast<AvatarMask*>(NewObject(&AvatarMask::s_TypeRecord));
    // The chain stops at the first failed seed, yet the objects are still destroyed and the count
    // of files written so far is still printed.
    const bool ok = write("Avatar-generic", 0, WriteStream(*generic)) && write("Avatar-humanoid", 0, WriteStream(*humanoid)) &&
        write("AvatarMask", 1, WriteStream(*mask)) && write("AvatarMask-empty", 1, WriteStream(*empty));
    for (Object* object : std::vector<Object*>{generic, humanoid, mask, empty})
        DestroyObjectImmediate(object);
    DestroyObjectImmediate(root);
    printf("%d seeds\n", written);
    return ok ? 0 : 1;
}
