// Fuzz target of the XR back-end records: the first 832 bytes of an input are a
// plug-in's descriptor (its entry points cleared: a plug-in's code is not data),
// registered through the registration interface under a build that enables a few
// names; the name must then be found again, case changed, exactly when the build lists
// it. The rest drives the mock head-mounted display: a back-end record from the bytes
// (entry points cleared), its initialise, and queries and events with the input's eye
// indices, clip planes and event kinds, and commands with bit 2 set drive an XR device on
// the mock through its frame stages, scales, enabling, presence and pause arbitration.
// Commands with bit 3 set drive the controllers: records from the bytes as the back
// end's controller table through a tracking state (the native input and legacy input
// bridges), haptic amplitude commands through the reported devices' SendCommand and the
// haptics' update. Nothing may crash, leak or read out of range.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the mock's and the stereo display's descriptors with query streams) there.

#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/VRHaptics.h"
#include "Modules/xr/VRInputDevices.h"
#include "Modules/xr/VRTrackingState.h"
#include "Modules/xr/VRModule.h"
#include "Modules/xr/backends/MockHMD.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/TextConversion.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
BuildSettings* s_Build = nullptr;

void StartEngine()
{
    StartFixtureEngine();
    s_Build = ProduceFuzzObject<BuildSettings>();
    GetManagerContext().SetManager(kManagerBuildSettings, s_Build);
    for (const char* name : {"split", "stereo", "OpenVR", "None"})
        s_Build->enabledVRDevices.push_back(EngineString(name));
}

template<typename T>
T TakeValue(const uint8_t*& data, size_t& size)
{
    T value{};
    const size_t taken = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, taken);
    data += taken;
    size -= taken;
    return value;
}

void ClearDescriptorEntries(VRDeviceDescriptor& descriptor)
{
    descriptor.initialize = nullptr;
    descriptor.isPresent = nullptr;
    descriptor.getGraphicsAdapter = nullptr;
    descriptor.getAudioOutputDeviceId = nullptr;
    descriptor.getAudioInputDeviceId = nullptr;
}

// The device runs on the mock without eye textures: the fuzz engine has no graphics.
bool InitializeMockWithoutEyeTextures(VRDeviceBackendRecord* record)
{
    if (!MockHMDInitialize(record))
        return false;
    record->eyeTextureRequest.m_DeviceSetCount = 0;
    return true;
}

float FloatFromBits(int32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Commands 4 to 7 drive a device on the mock: its frame stages, its two scales, enabling,
// presence, pause arbitration and the zoom. The scales and the zoom must stay in range
// whatever the input, and an active device is always an enabled one.
void DriveDevice(VRDevice*& device, uint8_t command, int32_t value)
{
    if (device == nullptr)
    {
        const VRDeviceDescriptor* split = FindVRDeviceDescriptor(EngineString("split"));
        if (split == nullptr)
            return;
        VRDeviceDescriptor descriptor = *split;
        descriptor.initialize = InitializeMockWithoutEyeTextures;
        device = new VRDevice(descriptor);
        SetVRDeviceModule(device);
        if (!device->Initialize((value & 1) != 0))
            abort();
    }
    switch (command % 4)
    {
        case 0:
            switch (uint32_t(value) % 5)
            {
                case 0: device->OnBeforeUpdate(); break;
                case 1: device->OnFixedUpdate(); break;
                case 2: device->OnAfterLateUpdate(); break;
                case 3: device->OnEndOfFrame(); break;
                default: device->OnPostPresent(); break;
            }
            break;
        case 1:
            if ((value & 1) != 0)
                device->SetRenderScale(FloatFromBits(value));
            else
                device->SetRenderViewportScale(FloatFromBits(value));
            if (!(device->GetRenderViewportScale() >= 0.0f && device->GetRenderViewportScale() <= 1.0f))
                abort();
            break;
        case 2:
            switch (uint32_t(value) % 3)
            {
                case 0: device->SetEnabled(true); break;
                case 1: device->SetEnabled(false); break;
                default: device->UpdatePresence(); break;
            }
            break;
        default:
            device->AllowPauseStateChange(value & 3, (value >> 2) & 3);
            device->SetFovZoomFactor(FloatFromBits(value));
            if (!(device->GetFovZoomFactor() >= 1.0f))
                abort();
            break;
    }
    if (device->IsActive() && !device->IsEnabled())
        abort();
}

// The controller table and haptics the fuzzed back end answers.
VRControllerState s_Controllers[VRInputDeviceRegistry::kControllerSlots];
int32_t s_HapticChannels = 0;
uint32_t s_HapticState[2] = {0, 0};

void FuzzControllers(VRControllerState* out, int32_t capacity)
{
    for (int32_t i = 0; i < capacity && i < VRInputDeviceRegistry::kControllerSlots; ++i)
        out[i] = s_Controllers[i];
}

bool FuzzHapticCapabilities(uint64_t key, VRHapticCapabilities* out)
{
    out->deviceHandle = key;
    out->channelCount = s_HapticChannels;
    out->sampleCapacity = int32_t(s_HapticState[0] % 4096);
    out->supported = (key & 1) == 0;
    return true;
}

void FuzzHapticState(uint64_t, int32_t, uint32_t* state)
{
    state[0] = s_HapticState[0] % 4096;
    state[1] = s_HapticState[1];
}

bool FuzzHapticImpulse(uint64_t, int32_t, const float* samples, int32_t count)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += samples[i];
    // Every sample is a stored amplitude: 0 to 1.
    if (count > 0 && !(samples[0] >= 0.0f && samples[0] <= 1.0f))
        abort();
    return sum >= 0.0f;
}

// Controller and haptic commands on a tracking state of a record that answers them.
void DriveControllers(VRTrackingState*& tracking, VRDeviceBackendRecord& record, uint8_t command, int32_t value, const uint8_t*& data,
    size_t& size)
{
    if (tracking == nullptr)
    {
        record.getControllerStates = FuzzControllers;
        record.getHapticCapabilities = FuzzHapticCapabilities;
        record.getHapticState = FuzzHapticState;
        record.sendHapticImpulse = FuzzHapticImpulse;
        s_HapticChannels = int32_t(uint32_t(value) % 8);
        tracking = new VRTrackingState(record, nullptr);
    }
    switch ((command >> 4) % 4)
    {
        case 0:
        {
            VRControllerState& slot = s_Controllers[uint32_t(value) % VRInputDeviceRegistry::kControllerSlots];
            slot = TakeValue<VRControllerState>(data, size);
            break;
        }
        case 1: tracking->UpdateControllers(); break;
        case 2:
        {
            const uint64_t key = s_Controllers[uint32_t(value) % VRInputDeviceRegistry::kControllerSlots].key;
            const uint8_t bytes[8] = {TakeValue<uint8_t>(data, size), TakeValue<uint8_t>(data, size), TakeValue<uint8_t>(data, size),
                TakeValue<uint8_t>(data, size), TakeValue<uint8_t>(data, size), TakeValue<uint8_t>(data, size), TakeValue<uint8_t>(data, size),
                TakeValue<uint8_t>(data, size)};
            VRInputDevice device;
            device.deviceKey = key;
            const int32_t code = (value & 1) != 0 ? VRInputDevice::kHapticAmplitudeCommand : value;
            device.SendCommand(code, bytes, int32_t(uint32_t(value) % 12));
            break;
        }
        default:
            s_HapticState[0] = uint32_t(value);
            s_HapticState[1] = uint32_t(value) >> 8;
            tracking->UpdateHaptics();
            break;
    }
}

bool NameIsEnabled(const EngineString& name)
{
    for (const EngineString& enabled : s_Build->enabledVRDevices)
    {
        if (enabled.size() != name.size())
            continue;
        size_t i = 0;
        while (i < name.size() && ToLower(enabled[i]) == ToLower(name[i]))
            ++i;
        if (i == name.size())
            return true;
    }
    return false;
}
} // namespace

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
    ClearVRDeviceDescriptors();
    VRDeviceDescriptor descriptor = TakeValue<VRDeviceDescriptor>(data, size);
    ClearDescriptorEntries(descriptor);
    GetVRDeviceRegistrationInterface()->registerDevice(descriptor);
    const size_t length = strnlen(descriptor.deviceName, sizeof(descriptor.deviceName));
    const EngineString name(descriptor.deviceName, length);
    const VRDeviceDescriptor* found = FindVRDeviceDescriptor(name);
    // Kept exactly when the build lists the name (ASCII case ignored), and kept whole.
    if ((found != nullptr) != NameIsEnabled(name))
        abort();
    if (found != nullptr && std::memcmp(found, &descriptor, sizeof(descriptor)) != 0)
        abort();
    RegisterBuiltinVRDevices();

    VRDeviceBackendRecord record = TakeValue<VRDeviceBackendRecord>(data, size);
    std::memset(&record.onEvent, 0, sizeof(record) - offsetof(VRDeviceBackendRecord, onEvent));
    record.nativePtr = nullptr;
    if (!MockHMDInitialize(&record))
        abort();
    VRDevice* device = nullptr;
    VRTrackingState* tracking = nullptr;
    VRDeviceBackendRecord controllerRecord;
    std::memset(&controllerRecord, 0, sizeof(controllerRecord));
    std::memset(s_Controllers, 0, sizeof(s_Controllers));
    while (size > 0)
    {
        const uint8_t command = TakeValue<uint8_t>(data, size);
        const int32_t value = TakeValue<int32_t>(data, size);
        if ((command & 8) != 0)
        {
            DriveControllers(tracking, controllerRecord, command, value, data, size);
            continue;
        }
        if ((command & 4) != 0)
        {
            DriveDevice(device, command, value);
            continue;
        }
        switch (command % 4)
        {
            case 0:
            {
                Matrix4x4f projection;
                record.getEyeProjection(value, &projection, TakeValue<float>(data, size), TakeValue<float>(data, size));
                break;
            }
            case 1:
            {
                const void* vertices = nullptr;
                const void* indices = nullptr;
                int32_t count = 0;
                record.getOcclusionMesh(value, &vertices, &indices, &count);
                const uint32_t* index = static_cast<const uint32_t*>(indices);
                const float* vertex = static_cast<const float*>(vertices);
                for (int32_t i = 0; vertices != nullptr && i < count; ++i)
                {
                    if (index[i] >= uint32_t(count) || vertex[2 * index[i]] < 0.0f || vertex[2 * index[i] + 1] > 1.0f)
                        abort();
                }
                break;
            }
            case 2: record.refreshDeviceInfo(&record); break;
            default:
                record.onEvent(value, uint32_t(value));
                // After a shutdown the mock starts again from the next initialise.
                if (value == kVREventShutdown && !MockHMDInitialize(&record))
                    abort();
                break;
        }
    }
    if (device != nullptr)
    {
        device->Shutdown();
        SetVRDeviceModule(nullptr);
        delete device;
    }
    delete tracking;
    NativeInputSystem::SendEvents();
    record.onEvent(kVREventShutdown, 0);
    ClearVRDeviceDescriptors();
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    ClearVRDeviceDescriptors();
    RegisterBuiltinVRDevices();
    int written = 0;
    const char* names[] = {"split", "stereo"};
    for (const char* deviceName : names)
    {
        const VRDeviceDescriptor* found = FindVRDeviceDescriptor(EngineString(deviceName));
        if (found == nullptr)
            return 1;
        VRDeviceDescriptor descriptor = *found;
        ClearDescriptorEntries(descriptor);
        VRDeviceBackendRecord record;
        std::memset(&record, 0, sizeof(record));
        std::vector<uint8_t> bytes(sizeof(descriptor) + sizeof(record));
        std::memcpy(bytes.data(), &descriptor, sizeof(descriptor));
        std::memcpy(bytes.data() + sizeof(descriptor), &record, sizeof(record));
        // Every query kind for eyes -1 to 3, then the shutdown event and a query after it.
        for (uint8_t command = 0; command < 3; ++command)
        {
            for (int32_t eye = -1; eye <= 3; ++eye)
            {
                bytes.push_back(command);
                const uint8_t* eyeBytes = reinterpret_cast<const uint8_t*>(&eye);
                bytes.insert(bytes.end(), eyeBytes, eyeBytes + 4);
                const float clip[2] = {0.3f, 1000.0f};
                if (command == 0)
                    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(clip), reinterpret_cast<const uint8_t*>(clip) + 8);
            }
        }
        // A device on the mock: enabled, two frames of every stage, the scales and the zoom
        // at odd values, disabled and enabled again.
        const int32_t deviceCommands[][2] = {{6, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {5, 0x3FC00001}, {5, 0x3F000000},
            {5, int32_t(0xBE4CCCCD)}, {7, 0x3F000000}, {7, 0x7FC00000}, {6, 1}, {6, 2}, {6, 0}, {4, 2}, {4, 4}};
        for (const auto& deviceCommand : deviceCommands)
        {
            bytes.push_back(uint8_t(deviceCommand[0]));
            const uint8_t* valueBytes = reinterpret_cast<const uint8_t*>(&deviceCommand[1]);
            bytes.insert(bytes.end(), valueBytes, valueBytes + 4);
        }
        // Two controllers through the bridges, a haptic command to the first and updates.
        for (int32_t slot = 0; slot < 2; ++slot)
        {
            bytes.push_back(8);
            const uint8_t* slotBytes = reinterpret_cast<const uint8_t*>(&slot);
            bytes.insert(bytes.end(), slotBytes, slotBytes + 4);
            VRControllerState controller;
            std::memset(&controller, 0, sizeof(controller));
            std::snprintf(controller.name, sizeof(controller.name), "Seed Controller %d", slot);
            controller.key = uint64_t(slot) * 2 + 2;
            controller.axes[0] = 0.5f;
            controller.axes[1] = 255.0f;
            controller.buttons[5] = 1;
            controller.buttons[6] = 0xFF;
            const uint8_t* controllerBytes = reinterpret_cast<const uint8_t*>(&controller);
            bytes.insert(bytes.end(), controllerBytes, controllerBytes + sizeof(controller));
        }
        const int32_t controllerCommands[][2] = {{8 | 16, 0}, {8 | 32, 9}, {8 | 48, 0x00000304}, {8 | 16, 0}, {8 | 48, 7}};
        for (const auto& controllerCommand : controllerCommands)
        {
            bytes.push_back(uint8_t(controllerCommand[0]));
            const uint8_t* valueBytes = reinterpret_cast<const uint8_t*>(&controllerCommand[1]);
            bytes.insert(bytes.end(), valueBytes, valueBytes + 4);
            if ((controllerCommand[0] >> 4) % 4 == 2)
            {
                const float command[2] = {0.7f, 0.0f};
                bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(command), reinterpret_cast<const uint8_t*>(command) + 8);
            }
        }
        const int32_t shutdown = kVREventShutdown;
        bytes.push_back(3);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&shutdown), reinterpret_cast<const uint8_t*>(&shutdown) + 4);
        bytes.push_back(1);
        bytes.insert(bytes.end(), 4, 0);
        const std::string path = folder + "/" + deviceName + "-descriptor-and-queries.bin";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return 1;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        std::fclose(file);
        written += ok ? 1 : 0;
    }
    ClearVRDeviceDescriptors();
    return written == 2 ? 0 : 1;
}
