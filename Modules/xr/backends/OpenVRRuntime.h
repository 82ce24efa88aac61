#pragma once

#include <cstdint>

// The calls the OpenVR back end makes into the runtime library "openvr_api", in this
// player's own terms: six C entry points looked up by name, and four interfaces
// obtained by version string, each a table of C functions in a fixed order. Records
// that pass between them are plain data: poses as 3x4 row-major right-handed matrices.

struct OpenVRMatrix34
{
    float m[3][4];
};

struct OpenVRMatrix44
{
    float m[4][4];
};

struct OpenVRVector2
{
    float v[2];
};

struct OpenVRVector3
{
    float v[3];
};

// One tracked device's pose.
struct OpenVRPose
{
    OpenVRMatrix34 deviceToAbsolute;
    OpenVRVector3 velocity;
    OpenVRVector3 angularVelocity;
    int32_t trackingResult;
    uint8_t poseIsValid;
    uint8_t deviceIsConnected;
    uint8_t padding[2];
};

// The runtime's hidden-area mesh of an eye: triangleCount triangles, three vertices each.
struct OpenVRHiddenAreaMesh
{
    const OpenVRVector2* vertices;
    uint32_t triangleCount;
};

// A controller's state: packet number, pressed and touched button bits, five (x, y) axes.
// The runtime fills it packed, 60 bytes, with no padding before the 64-bit fields.
struct __attribute__((packed)) OpenVRControllerState
{
    uint32_t packetNum;
    uint64_t buttonPressed;
    uint64_t buttonTouched;
    OpenVRVector2 axis[5];
};
static_assert(sizeof(OpenVRControllerState) == 60, "the runtime writes a packed 60-byte state");

// What the compositor measured of a frame. The caller sets size to 176, the whole
// record, and the runtime may write that much; this back end reads only the fields
// named here.
struct OpenVRFrameTiming
{
    uint32_t size;
    float totalRenderGpuMs;
    uint32_t numDroppedFrames;
    uint32_t numFramePresents;
    uint8_t reserved[160];
};
static_assert(sizeof(OpenVRFrameTiming) == 176, "the runtime writes as many bytes as the size field names");

// A texture handed to Submit: the native handle, its type (0 DirectX, 1 OpenGL,
// 2 Vulkan, 3 IOSurface) and colour space (0 automatic).
struct OpenVRTexture
{
    void* handle;
    int32_t type;
    int32_t colorSpace;
};

// Under Vulkan (type 2) a submitted texture's handle points at this description of its
// image and of the device that owns it. 64 bytes.
struct OpenVRVulkanTexture
{
    uint64_t image;
    void* device;
    void* physicalDevice;
    void* instance;
    void* queue;
    uint32_t queueFamilyIndex;
    uint32_t width;
    uint32_t height;
    uint32_t format; // 43 R8G8B8A8 sRGB, 37 R8G8B8A8 unorm
    uint32_t sampleCount;
};
static_assert(sizeof(OpenVRVulkanTexture) == 64, "the runtime reads a 64-byte description");

struct OpenVRTextureBounds
{
    float uMin, vMin, uMax, vMax;
};

struct OpenVRQuad
{
    OpenVRVector3 corners[4];
};

// "IVRSystem_015"
struct OpenVRSystemTable
{
    void (*GetRecommendedRenderTargetSize)(uint32_t* width, uint32_t* height);
    void (*GetProjectionRaw)(int32_t eye, float* left, float* right, float* top, float* bottom);
    OpenVRMatrix34 (*GetEyeToHeadTransform)(int32_t eye);
    void (*ResetSeatedZeroPose)();
    int32_t (*GetTrackedDeviceActivityLevel)(uint32_t device);
    int32_t (*GetControllerRoleForTrackedDeviceIndex)(uint32_t device);
    int32_t (*GetTrackedDeviceClass)(uint32_t device);
    bool (*IsTrackedDeviceConnected)(uint32_t device);
    int32_t (*GetInt32TrackedDeviceProperty)(uint32_t device, int32_t property, int32_t* error);
    float (*GetFloatTrackedDeviceProperty)(uint32_t device, int32_t property, int32_t* error);
    uint32_t (*GetStringTrackedDeviceProperty)(uint32_t device, int32_t property, char* buffer, uint32_t size, int32_t* error);
    OpenVRHiddenAreaMesh (*GetHiddenAreaMesh)(int32_t eye, int32_t type);
    bool (*GetControllerState)(uint32_t device, OpenVRControllerState* state, uint32_t size);
    void (*TriggerHapticPulse)(uint32_t device, uint32_t axis, uint16_t microseconds);
};

// "IVRCompositor_020"
struct OpenVRCompositorTable
{
    void (*SetTrackingSpace)(int32_t origin);
    int32_t (*GetTrackingSpace)();
    int32_t (*WaitGetPoses)(OpenVRPose* renderPoses, uint32_t renderCount, OpenVRPose* gamePoses, uint32_t gameCount);
    int32_t (*Submit)(int32_t eye, const OpenVRTexture* texture, const OpenVRTextureBounds* bounds, int32_t flags);
    bool (*GetFrameTiming)(OpenVRFrameTiming* timing, uint32_t framesAgo);
    bool (*ShouldAppRenderWithLowResources)();
    uint32_t (*GetVulkanInstanceExtensionsRequired)(char* buffer, uint32_t size);
    uint32_t (*GetVulkanDeviceExtensionsRequired)(void* physicalDevice, char* buffer, uint32_t size);
};

// "IVRChaperone_003"
struct OpenVRChaperoneTable
{
    int32_t (*GetCalibrationState)();
    bool (*GetPlayAreaSize)(float* x, float* z);
    bool (*GetPlayAreaRect)(OpenVRQuad* rect);
    bool (*AreBoundsVisible)();
    void (*ForceBoundsVisible)(bool force);
};

// "IVRChaperoneSetup_005"
struct OpenVRChaperoneSetupTable
{
    bool (*GetLiveCollisionBoundsInfo)(OpenVRQuad* quads, uint32_t* count);
};

// The six entry points, looked up by these names.
typedef intptr_t (*OpenVRInitInternal)(int32_t* error, int32_t applicationType);
typedef void (*OpenVRShutdownInternal)();
typedef bool (*OpenVRIsHmdPresent)();
typedef void* (*OpenVRGetGenericInterface)(const char* version, int32_t* error);
typedef const char* (*OpenVRGetInitErrorAsSymbol)(int32_t error);
typedef const char* (*OpenVRGetInitErrorAsEnglishDescription)(int32_t error);
