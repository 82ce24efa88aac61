/*
 * Supplies what the texture tests share: one start-up of the object core for the test binary, a
 * fresh recording device and known capabilities for each test, log capture, and helpers that
 * stream an object to bytes and back. The environment runs before any fixture, so fixtures can
 * rely on memory labels, types and jobs being ready.
 */
#include "Runtime/textures/tests/TextureTestSupport.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Starts the object core once for the whole binary, in the order of the engine's start-up.
class TextureTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The order matters: memory comes before anything that allocates, and types are registered
        // before they are initialised. The message table is built last, once the classes have run
        // their initialisers.
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        CreateJobSystem();
        RegisterCoreModuleTypes();
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        GetTypeRegistry()->CallClassInitializers();
        GetTypeRegistry()->CallClassPostInitializers();
        GetMessageHandler().BuildSupportTable();
    }

    void TearDown() override { DestroyJobSystem(); }
};

::testing::Environment* const s_TextureEnvironment = ::testing::AddGlobalTestEnvironment(new TextureTestEnvironment);
} // namespace

void TextureDeviceTest::SetUp()
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // Starts from the reset state and then enables what the tests expect, so a test only has to
    // switch off what it examines.
    caps.Reset();
    caps.npotSupport = 2;
    caps.maxTextureSize = 16384;
    caps.hasHalfFloatFiltering = true;
    caps.hasFloatFiltering = true;
    caps.hasDepthFiltering = true;
    caps.hasMirrorOnceWrap = true;
    caps.hasImmutableTextureStorage = true;
    for (bool& supported : caps.supportsTextureFormat)
        supported = true;
    // Allocated under the same label that TearDown passes to QuarnDelete; the two must match.
    device = new (MallocWithLabel(sizeof(RecordingTextureDevice), 16, kMemGfxDevice)) RecordingTextureDevice;
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    CreateGlobalShaderPassContext();
}

void TextureDeviceTest::TearDown()
{
    // The shader context goes while the device is still set. Both device pointers are cleared
    // before the delete, so neither is left pointing at freed memory.
    DestroyGlobalShaderPassContext();
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
    QuarnDelete(device, kMemGfxDevice);
    device = nullptr;
    GetGraphicsCaps().Reset();
}

TextureLogCapture::TextureLogCapture()
{
    // Registers this object's address, so the capture must stay where it is until the destructor
    // unregisters the same function and pointer pair.
    GetGlobalCallbacks().logMessage.Register(&TextureLogCapture::Receive, this);
}

TextureLogCapture::~TextureLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&TextureLogCapture::Receive, this);
}

// Counts messages, not occurrences: a message holding the fragment twice adds one.
int TextureLogCapture::Count(const std::string& fragment) const
{
    int count = 0;
    for (const std::string& message : m_Messages)
        if (message.find(fragment) != std::string::npos)
            ++count;
    return count;
}

void TextureLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    TextureLogCapture& capture = *static_cast<TextureLogCapture*>(self);
    // The three lists grow together, so one index describes the same message in each.
    capture.m_Messages.emplace_back(record.m_Message);
    capture.m_Objects.push_back(record.m_InstanceID);
    capture.m_Modes.push_back(record.m_Mode);
}

std::vector<uint8_t> WriteStoredObject(Object& object)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    // Finishing comes before the copy, so that data still held by the cached writer reaches the
    // byte array.
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool ReadStoredObject(Object& object, const std::vector<uint8_t>& stream)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    // Taken before End closes the reader. False means that the object asked for more bytes than
    // the stream holds.
    const bool inBounds = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return inBounds;
}
