/*
 * Starts the parts of the engine a fuzz target needs and carries one object to and from its
 * serialized bytes. The reading, writing and tree functions all call the object's VirtualTransfer,
 * and the transfer they pass decides what happens: writing, direct reading, describing the layout
 * or reading through a described layout. The start must be done before objects are produced, since
 * they are made from registered types.
 */
#include "Runtime/serialization/fuzz/FuzzHarness.h"

#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/MemoryManager.h"

void StartFuzzRuntime()
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

void StartFuzzClasses(const FuzzEngineStart& start)
{
    // The order matters: both groups of classes must be registered before InitializeAllTypes, and
    // the class initializers run once the types, message dispatch and managers are set up.
    RegisterCoreModuleTypes();
    if (start.registerClasses != nullptr)
        start.registerClasses();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    if (start.postInitializers)
        GetTypeRegistry()->CallClassPostInitializers();
    GetMessageHandler().BuildSupportTable();
}

void StartFuzzEngine(const FuzzEngineStart& start)
{
    StartFuzzRuntime();
    StartFuzzClasses(start);
}

Object* ProduceFuzzObject(const TypeRecord* type)
{
    return Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default);
}

Object* NewFuzzObject(const TypeRecord* type)
{
    Object* object = ProduceFuzzObject(type);
    object->Reset();
    return object;
}

dynamic_array<uint8_t> WriteFuzzStream(Object& object, bool swap)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // The cache writes into bytes, which is declared first and so outlives it.
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, swap);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    // Must come before the return, so that what the cached writer still holds reaches bytes.
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

size_t ReadFuzzStream(Object& object, const uint8_t* data, size_t size, bool swap)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, swap);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    return transfer.GetCachedReader().End();
}

void GenerateFuzzTree(TypeTree& tree, Object& object)
{
    // The transfer fills the tree from the fields the object names, so no stream is opened here.
    TypeTreeGenerateTransfer generate(tree, 0, &object, 0);
    object.VirtualTransfer(generate);
}

void ReadFuzzThroughTree(Object& object, const TypeTree& tree, const uint8_t* data, size_t size, bool swap)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ByteArrayCacheReader cache(bytes);
    TypeTreeReadTransfer transfer;
    // Init returns the cached reader, which is opened over the copied bytes in the same
    // expression. The swap travels as a flag here, where the direct transfers take a bool.
    transfer.Init(tree.Root(), 0, bytes.size(), swap ? uint32_t(kSwapEndianess) : 0u, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    transfer.GetCachedReader().End();
}

void ReadFuzzThroughOwnTree(Object& object, const uint8_t* data, size_t size, int rootVersion, bool swap)
{
    TypeTree tree;
    // The tree is built before the object is read into, so it describes the object as the caller
    // handed it over.
    GenerateFuzzTree(tree, object);
    // Only the root's version changes; the nodes below keep theirs. With rootVersion 3 the root is
    // read as stored by version 3, while -1 leaves the generated one. The version has to fit in 16
    // signed bits to survive the cast.
    if (rootVersion != kFuzzTreeAsGenerated)
        tree.Root()->m_Version = int16_t(rootVersion);
    ReadFuzzThroughTree(object, tree, data, size, swap);
}
