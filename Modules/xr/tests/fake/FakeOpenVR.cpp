// A stand-in for the OpenVR runtime library, built with the XR tests: the six entry
// points and the four interface tables, with canned answers a test steers through
// "FakeOpenVRControl" (found with dlsym) and the calls it records. Built twice: the
// second copy lacks VR_GetVRInitErrorAsEnglishDescription.
#include "Modules/xr/backends/OpenVRRuntime.h"
#include "Modules/xr/tests/fake/FakeOpenVRControl.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// The one state behind all entry points. They read it on each call, so a change made through
// FakeOpenVRControl shows in the next answer.
FakeControl s_Control;

void Record(const std::string& call)
{
    s_Control.calls.push_back(call);
}

OpenVRMatrix34 Translation(float x, float y, float z)
{
    OpenVRMatrix34 m{};
    // Rows of three rotation columns and a translation column: the identity rotation, with the
    // offset in column 3.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height)
{
    *width = s_Control.recommendedWidth;
    *height = s_Control.recommendedHeight;
}
// The two eyes mirror each other: eye 0 spans -1.4 to 1.2 and eye 1 spans -1.2 to 1.4, so mixing
// up the eyes or the sides changes the result.
void GetProjectionRaw(int32_t eye, float* left, float* right, float* top, float* bottom)
{
    *left = eye == 0 ? -1.4f : -1.2f;
    *right = eye == 0 ? 1.2f : 1.4f;
    *top = -1.5f;
    *bottom = 1.5f;
}
OpenVRMatrix34 GetEyeToHeadTransform(int32_t eye)
{
    return Translation(eye == 0 ? -0.032f : 0.032f, 0.0f, 0.0f);
}
void ResetSeatedZeroPose()
{
    Record("ResetSeatedZeroPose");
}
int32_t GetTrackedDeviceActivityLevel(uint32_t)
{
    return 1;
}
int32_t GetControllerRoleForTrackedDeviceIndex(uint32_t device)
{
    return int32_t(device) == s_Control.leftController ? 1 : int32_t(device) == s_Control.rightController ? 2 : 0;
}
// Device 0 is the headset whatever the control says. The unroled controller has class 2 like the
// other two but gets role 0 from GetControllerRoleForTrackedDeviceIndex.
int32_t GetTrackedDeviceClass(uint32_t device)
{
    if (device == 0)
        return 1;
    return int32_t(device) == s_Control.leftController || int32_t(device) == s_Control.rightController ||
                   int32_t(device) == s_Control.unroledController
               ? 2
               : 0;
}
bool IsTrackedDeviceConnected(uint32_t device)
{
    return device == 0 || GetTrackedDeviceClass(device) != 0;
}
int32_t GetInt32TrackedDeviceProperty(uint32_t, int32_t property, int32_t* error)
{
    *error = 0;
    // Axis 0 a trackpad, axis 1 a trigger.
    return property == 3002 ? 1 : property == 3003 ? 3 : 0;
}
float GetFloatTrackedDeviceProperty(uint32_t, int32_t property, int32_t* error)
{
    *error = 0;
    return property == 2002 ? 120.0f : 0.0f;
}
uint32_t GetStringTrackedDeviceProperty(uint32_t device, int32_t property, char* buffer, uint32_t size, int32_t* error)
{
    *error = 0;
    const std::string text = property == 1001 ? (device == 0 ? "Fake Visor" : "Fake Wand") : "S" + std::to_string(device);
    std::snprintf(buffer, size, "%s", text.c_str());
    // The full length with its terminating zero, even when snprintf had to cut the text: "S3"
    // answers 3 for a buffer of any size.
    return uint32_t(text.size() + 1);
}
// Two triangles in opposite corners of the unit square. They are static because the returned mesh
// points at them instead of holding a copy.
const OpenVRVector2 kHidden[6] = {{{0, 0}}, {{0.1f, 0}}, {{0, 0.1f}}, {{1, 1}}, {{0.9f, 1}}, {{1, 0.9f}}};
OpenVRHiddenAreaMesh GetHiddenAreaMesh(int32_t, int32_t)
{
    // The 2 counts triangles, so kHidden must hold three times as many vertices.
    return {kHidden, 2};
}
// Written as the runtime lays the state out, byte by byte and only as many bytes as
// asked for: packet number at 0, pressed bits at 4, touched bits at 12, the five axes
// from 20.
bool GetControllerState(uint32_t device, OpenVRControllerState* state, uint32_t size)
{
    // 20 bytes of header plus ten floats of 4 bytes make 60. A byte array is used because the
    // 64-bit masks at 4 and 12 are not 8-byte aligned, so a naturally aligned struct could place
    // them elsewhere.
    uint8_t bytes[60] = {};
    const uint32_t packet = 7;
    // Different bits for pressed and touched, so a reader that swaps the masks or reads them at a
    // wrong offset gets a visibly wrong answer.
    const uint64_t pressed = 1ull << 32;
    const uint64_t touched = 1ull << 33;
    // Two floats per axis: axis 0 is (0.25, 0.5), and axis 1 is (0.75, 0) for device 3 but zero
    // for the others.
    const float axes[10] = {0.25f, 0.5f, device == 3 ? 0.75f : 0.0f, 0.0f, 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes, &packet, 4);
    std::memcpy(bytes + 4, &pressed, 8);
    std::memcpy(bytes + 12, &touched, 8);
    std::memcpy(bytes + 20, axes, sizeof(axes));
    std::memcpy(state, bytes, size < sizeof(bytes) ? size : sizeof(bytes));
    return true;
}
void TriggerHapticPulse(uint32_t device, uint32_t axis, uint16_t microseconds)
{
    // The device is written as signed, so an index of 0xFFFFFFFF is recorded as -1.
    Record("TriggerHapticPulse " + std::to_string(int32_t(device)) + " " + std::to_string(axis) + " " + std::to_string(microseconds));
}

// Filled by position, so the order must follow the fields of OpenVRSystemTable. The activity, role
// and class entries share one signature, and swapping them would still compile.
const OpenVRSystemTable kSystem = {GetRecommendedRenderTargetSize, GetProjectionRaw, GetEyeToHeadTransform, ResetSeatedZeroPose,
    GetTrackedDeviceActivityLevel, GetControllerRoleForTrackedDeviceIndex, GetTrackedDeviceClass, IsTrackedDeviceConnected,
    GetInt32TrackedDeviceProperty, GetFloatTrackedDeviceProperty, GetStringTrackedDeviceProperty, GetHiddenAreaMesh, GetControllerState,
    TriggerHapticPulse};

void SetTrackingSpace(int32_t origin)
{
    s_Control.trackingSpace = origin;
}
int32_t GetTrackingSpace()
{
    return s_Control.trackingSpace;
}
int32_t WaitGetPoses(OpenVRPose* render, uint32_t renderCount, OpenVRPose* game, uint32_t gameCount)
{
    Record("WaitGetPoses");
    for (OpenVRPose* poses : {render, game})
    {
        // The arrays are told apart by address. A count of 0 leaves its array untouched, so that
        // array may be null.
        const uint32_t count = poses == render ? renderCount : gameCount;
        for (uint32_t i = 0; i < count; ++i)
        {
            std::memset(&poses[i], 0, sizeof(poses[i]));
            // Each index gets its own place: pose 3 lies at (0.3, 1, 0.5), pose 0 at the height
            // the control sets. Poses past the first are valid and connected even where
            // GetTrackedDeviceClass answers 0.
            poses[i].deviceToAbsolute = Translation(0.1f * float(i), i == 0 ? s_Control.headY : 1.0f, 0.5f);
            poses[i].poseIsValid = i == 0 ? s_Control.headsetPoseValid : 1;
            poses[i].deviceIsConnected = i == 0 ? s_Control.headsetConnected : 1;
            poses[i].angularVelocity = {{0.4f, 0.0f, 0.6f}};
        }
    }
    return 0;
}
int32_t Submit(int32_t eye, const OpenVRTexture* texture, const OpenVRTextureBounds* bounds, int32_t)
{
    char line[160];
    std::snprintf(line, sizeof(line), "Submit %d %p %d [%.3f %.3f] [%.3f %.3f]", eye, texture->handle, texture->type, bounds->uMin, bounds->uMax,
        bounds->vMin, bounds->vMax);
    Record(line);
    if (texture->type == 2 && texture->handle != nullptr)
    {
        const OpenVRVulkanTexture& vulkan = *static_cast<const OpenVRVulkanTexture*>(texture->handle);
        // Copied by value, so a test can look at it after the caller's structure is gone. The
        // callback then runs inside Submit, while the caller's own data still exists.
        s_Control.vulkanSubmits.push_back(vulkan);
        if (s_Control.onVulkanSubmit != nullptr)
            s_Control.onVulkanSubmit(eye, vulkan);
    }
    return 0;
}
// As a runtime does, the whole record the size field names is written.
bool GetFrameTiming(OpenVRFrameTiming* timing, uint32_t)
{
    // Read before the memset, which wipes the field along with the rest of the record.
    const uint32_t size = timing->size;
    std::memset(static_cast<void*>(timing), 0, size);
    timing->size = size;
    timing->totalRenderGpuMs = 8.5f;
    timing->numDroppedFrames = 2;
    timing->numFramePresents = 40;
    return true;
}
bool ShouldAppRenderWithLowResources()
{
    return s_Control.lowResources;
}
// The names, space-separated, with their terminating zero when the buffer holds them;
// the length that needs either way.
uint32_t CopyExtensionNames(const char* names, char* buffer, uint32_t size)
{
    // Counts the terminating zero: "A B" needs 4, and a buffer of 3 is left untouched instead of
    // getting part of the list.
    const uint32_t needed = uint32_t(std::strlen(names)) + 1;
    if (buffer != nullptr && size >= needed)
        std::memcpy(buffer, names, needed);
    return needed;
}
uint32_t GetVulkanInstanceExtensionsRequired(char* buffer, uint32_t size)
{
    // The question mark records a call that only asks for the length, so the calls show both steps
    // of the usual ask-then-fetch sequence.
    Record(buffer == nullptr ? "instance extensions?" : "instance extensions");
    return CopyExtensionNames("VK_KHR_external_memory_capabilities VK_KHR_get_physical_device_properties2", buffer, size);
}
uint32_t GetVulkanDeviceExtensionsRequired(void* physicalDevice, char* buffer, uint32_t size)
{
    Record(std::string(buffer == nullptr ? "device extensions?" : "device extensions") + (physicalDevice == nullptr ? "" : " of a device"));
    // As a runtime names them: each with the extensions it needs (the device enables
    // what it is asked for), one named twice.
    return CopyExtensionNames("VK_KHR_external_memory VK_KHR_get_memory_requirements2 VK_KHR_dedicated_allocation VK_KHR_external_memory", buffer, size);
}
const OpenVRCompositorTable kCompositor = {SetTrackingSpace, GetTrackingSpace, WaitGetPoses, Submit, GetFrameTiming,
    ShouldAppRenderWithLowResources, GetVulkanInstanceExtensionsRequired, GetVulkanDeviceExtensionsRequired};

int32_t GetCalibrationState()
{
    return 1;
}
bool GetPlayAreaSize(float* x, float* z)
{
    *x = 3.0f;
    *z = 2.0f;
    return true;
}
bool GetPlayAreaRect(OpenVRQuad* rect)
{
    std::memset(rect, 0, sizeof(*rect));
    return true;
}
// Stays false even after ForceBoundsVisible(true), which does nothing.
bool AreBoundsVisible()
{
    return false;
}
void ForceBoundsVisible(bool) {}
const OpenVRChaperoneTable kChaperone = {GetCalibrationState, GetPlayAreaSize, GetPlayAreaRect, AreBoundsVisible, ForceBoundsVisible};

// Three quads of the tracked area, the first corner of quad q at (q, 0, -q).
bool GetLiveCollisionBoundsInfo(OpenVRQuad* quads, uint32_t* count)
{
    // On entry the count is the room in quads, on return it is 3 in any case: room for 2 fills
    // quads 0 and 1 and still reports 3. With null quads the incoming count is not read.
    if (quads != nullptr)
        for (uint32_t q = 0; q < 3 && q < *count; ++q)
        {
            std::memset(&quads[q], 0, sizeof(quads[q]));
            quads[q].corners[0] = {{float(q), 0.0f, -float(q)}};
        }
    *count = 3;
    return true;
}
const OpenVRChaperoneSetupTable kChaperoneSetup = {GetLiveCollisionBoundsInfo};
} // namespace

// C linkage keeps the names unmangled, so dlsym finds them by their plain spelling.
extern "C"
{
__attribute__((visibility("default"))) void* FakeOpenVRControl()
{
    return &s_Control;
}

// The token is 1 even when the control sets an error, so success shows only in the error value.
__attribute__((visibility("default"))) intptr_t VR_InitInternal(int32_t* error, int32_t type)
{
    Record("VR_InitInternal " + std::to_string(type));
    *error = s_Control.initError;
    return 1;
}
__attribute__((visibility("default"))) void VR_ShutdownInternal()
{
    // Only recorded: the control and its calls outlive a shutdown and carry over into the next
    // start.
    Record("VR_ShutdownInternal");
}
__attribute__((visibility("default"))) bool VR_IsHmdPresent()
{
    return true;
}
// The version must match exactly. An interface the control withholds ends like an unknown name,
// with null and error 108; the system table cannot be withheld.
__attribute__((visibility("default"))) void* VR_GetGenericInterface(const char* version, int32_t* error)
{
    *error = 0;
    const std::string name(version);
    if (name == "IVRSystem_015")
        return const_cast<OpenVRSystemTable*>(&kSystem);
    if (name == "IVRCompositor_020" && s_Control.withCompositor)
        return const_cast<OpenVRCompositorTable*>(&kCompositor);
    if (name == "IVRChaperone_003" && s_Control.withChaperone)
        return const_cast<OpenVRChaperoneTable*>(&kChaperone);
    if (name == "IVRChaperoneSetup_005" && s_Control.withChaperoneSetup)
        return const_cast<OpenVRChaperoneSetupTable*>(&kChaperoneSetup);
    *error = 108;
    return nullptr;
}
__attribute__((visibility("default"))) const char* VR_GetVRInitErrorAsSymbol(int32_t error)
{
    // Only 108 and 126 have symbols of their own; any other code, 1 for example, reads as
    // VRInitError_None.
    return error == 108 ? "VRInitError_Init_InterfaceNotFound" : error == 126 ? "VRInitError_Init_HmdNotFound" : "VRInitError_None";
}
#ifndef FAKE_OPENVR_LACKING
__attribute__((visibility("default"))) const char* VR_GetVRInitErrorAsEnglishDescription(int32_t error)
{
    return error == 0 ? "No Error (0)" : "Not found";
}
#endif
}
