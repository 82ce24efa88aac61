#pragma once

#include <cstddef>
#include <cstdint>

// The two records by which every XR back end plugs into the XR device: the descriptor a
// back end registers once (VRDeviceRegistration.h) and the back-end record it fills when a
// device is created for it. Back ends inside the player and native VR plug-ins shipped
// with a game use the same records, so both are a binary interface: plain data, plain C
// function pointers, fixed offsets (checked below). Every function pointer may be null,
// which means the feature is not supported; the device then answers its default.
//
// Threads: onEvent and every query are called on the main thread, onRenderEvent on the
// rendering thread, getGraphicsAdapter before the graphics device exists. After event
// kVREventShutdown no entry is called again.

class Matrix4x4f;
class VRDevice;
struct VRNodeRecord;
struct VRControllerState;
struct VRHapticCapabilities;
struct VRDeviceBackendRecord;

// Eye texture layouts a back end may accept (a bit mask in EyeTextureRequest).
enum EyeTextureLayout : uint32_t
{
    kEyeTextureNone = 0,
    kEyeTextureSeparate = 1,   // two 2D textures, one per eye
    kEyeTextureDoubleWide = 2, // one 2D texture twice the eye width
    kEyeTextureArray = 4,      // one 2D array texture of two slices
};

// What eye textures the back end wants, copied whole by the eye texture manager.
struct EyeTextureRequest
{
    uint32_t m_SupportedLayouts; // mask of EyeTextureLayout
    uint32_t m_Width;            // eye size in pixels before scaling
    uint32_t m_Height;
    uint32_t m_DeviceSetCount;
    int32_t m_ColorFormat; // render-texture colour format
    int32_t m_DepthFormatKey;
    uint32_t m_RequestFlags;
};

// Handed to the surface entries: uint32 width, height, the two 32-bit fields that follow
// the height in the render surface, and the kind (0 colour, 2 depth, 1 when the surface's
// flag bit 2 is set).
struct EyeSurfaceDesc
{
    uint32_t width;
    uint32_t height;
    uint32_t surfaceField0;
    uint32_t surfaceField1;
    int32_t kind;
};

// Given to onRenderEvent: [0] forwards to the real device's BeforePluginRender, [1] to its
// AfterPluginRender; a back end calls them around its own graphics commands.
struct VRGraphicsAccess
{
    void (*functions[2])(void* argument);
};

struct VRFloat2
{
    float x, y;
};

struct VRFloat3
{
    float x, y, z;
};

// getEyeViewport's answer: (x, y) and (width, height) inside the eye texture.
struct VREyeViewport
{
    VRFloat2 position;
    VRFloat2 size;
};

// Events the device sends to onEvent on the main thread (kind, data).
enum VRDeviceEvent : int32_t
{
    kVREventBeforeUpdate = 0,       // frame index
    kVREventFixedUpdate = 1,        // 0
    kVREventRenderThreadSynced = 2, // 0, after every wait for the rendering thread
    kVREventAfterLateUpdate = 3,    // frame index
    kVREventViewportScale = 4,      // bits of the float render viewport scale
    kVREventViewportScaleFrame = 5, // frame index
    kVREventLateUpdateDone = 6,     // 0
    kVREventStereoCulling = 7,      // 0 or 1
    kVREventEndOfFrame = 8,         // frame index
    kVREventPostPresent = 9,        // frame index
    kVREventStartRendering = 10,    // 0
    kVREventRenderingStarted = 11,  // 0
    kVREventStopRendering = 12,     // 0
    kVREventRenderScale = 13,       // bits of the float render scale
    kVREventShowDeviceView = 14,    // 0 or 1
    kVREventRecenter = 15,          // 0
    kVREventShutdown = 16,          // 0; the back end frees its state
    kVREventPause = 17,             // 1 paused, 0 resumed
};

// Events delivered to onRenderEvent on the rendering thread (kind, data).
enum VRRenderEvent : int32_t
{
    kVRRenderEventAfterLateUpdate = 0, // frame index
    kVRRenderEventEyeRendered = 1,     // eye
    kVRRenderEventSubmit = 2,          // frame index: the eye textures are complete
    kVRRenderEventPostPresent = 3,     // frame index
    kVRRenderEventStart = 4,           // 0, entering VR mode
    kVRRenderEventStop = 5,            // 0, leaving VR mode
    kVRRenderEventPause = 6,           // 1 paused, 0 resumed
    kVRRenderEventViewportScale = 7,   // bits of the float render viewport scale
    kVRRenderEventViewportFrame = 8,   // frame index
    kVRRenderEventShutdown = 9,        // 0, only to a back end with onRenderEvent
};

// Registered once by a back end, zero-filled before its fields are set, passed by value.
struct VRDeviceDescriptor
{
    char deviceName[64];  // the name scripts load the device by
    char displayName[64]; // product name
    char libraryName[64]; // runtime library the back end loads; empty when none
    uint8_t reserved192[256];
    int32_t option448; // set by the OpenVR back end; not read by the device
    uint8_t reserved452[324];
    int32_t version; // printed as the version of the XR input device description
    uint8_t option0; // set by the head-mounted back ends; not read by the device
    uint8_t option1;
    uint8_t usesStereoWindow; // the eyes are shown through a quad-buffered window
    uint8_t option3;
    uint8_t fixedLoadingScreen; // the loading screen's image does not follow the head
    uint8_t padding785[7];

    bool (*initialize)(VRDeviceBackendRecord* record); // fills the record; false fails
    bool (*isPresent)();
    void* (*getGraphicsAdapter)(int32_t rendererId);
    const uint8_t (*(*getAudioOutputDeviceId)())[16];
    const uint8_t (*(*getAudioInputDeviceId)())[16];
};

// One statistic of the back end: valid flag and a 32-bit value (float or uint32).
struct VRStatValue
{
    uint8_t valid;
    uint8_t padding[3];
    union
    {
        float f;
        uint32_t u;
    } value;
};

// Filled by the back end's initialize; embedded in the device and zeroed before the call,
// so it never moves while the device lives.
struct VRDeviceBackendRecord
{
    char modelName[64];
    float fieldOfView; // vertical, degrees; used when providesFieldOfView
    float aspect;      // used when providesAspect
    float mirrorCropRect[4];
    float refreshRate;
    uint32_t frameIndex; // written by the device
    EyeTextureRequest eyeTextureRequest;
    uint8_t padding124[4];
    uint64_t deviceNodeId;
    uint32_t distortionMeshColumns; // 0 means 40
    uint32_t distortionMeshRows;    // 0 means 40
    int32_t mirrorMode;             // 0: no mirror view
    int32_t mirrorLetterbox;
    uint8_t disablesVSync;
    uint8_t handlesPresent;
    uint8_t padding154[2];
    int32_t frameSyncMode; // 1 wait at the end of the frame, 2 fence after present
    int32_t vulkanSyncMode;
    uint8_t skyboxAtFarPlane;
    uint8_t flipEyeOffset;
    uint8_t drivesCameraPose;
    uint8_t providesFieldOfView;
    uint8_t providesAspect;
    uint8_t providesStereoSeparation;
    uint8_t mirrorUsesCropRect;
    uint8_t alwaysPausePlayer;
    uint8_t runInBackground;
    uint8_t cannotDisableOrUnload;
    uint8_t updateWhileInactive;
    uint8_t padding175;
    VRStatValue stats[3]; // GPU time (float ms), dropped frames, present count
    float renderScaleBias; // the initial render scale is 1 + this
    uint8_t reserved204[4];
    void* nativePtr;

    void (*onEvent)(int32_t kind, uint32_t data);
    void (*onRenderEvent)(int32_t kind, uint32_t data, const VRGraphicsAccess* access);
    void (*getTrackedNodes)(VRNodeRecord* nodes, int32_t capacity);
    void (*refreshDeviceInfo)(VRDeviceBackendRecord* record);
    uint32_t (*createEyeSurfaceTexture)(int32_t eye, int32_t setIndex, uint32_t textureId, int32_t layout,
        const EyeSurfaceDesc* desc, void* native);
    bool (*releaseEyeSurfaceTexture)(int32_t eye, int32_t setIndex, uint8_t isColour);
    void (*setClipPlanes)(uint8_t usesReversedZBuffer, float nearPlane, float farPlane);
    bool (*getEyeProjection)(int32_t eye, Matrix4x4f* out, float nearPlane, float farPlane);
    bool (*getCullingMatrices)(Matrix4x4f* view, Matrix4x4f* projection, float separation);
    bool (*shouldPause)();
    void (*whileActive)();
    void (*waitWhilePaused)();
    void (*getOcclusionMesh)(int32_t eye, const void** vertices, const void** indices, int32_t* indexCount);
    void (*getDistortionMesh)(int32_t eye, uint32_t columns, uint32_t rows, VRFloat2* positions, VRFloat2* uvs,
        int32_t* indices);
    bool (*distortionMeshChanged)();
    void (*setOcclusionMaskScale)(float scale);
    void (*onOcclusionMesh)(int32_t eye);
    void (*onCameraTracked)(int32_t transformInstanceId, const float* savedPosition, const float* savedRotation);
    void (*onTrackingReset)();
    bool (*showCompositorSplash)(void* texture, const VRFloat3* position, const VRFloat3* scale);
    void (*hideCompositorSplash)();
    void (*getControllerStates)(VRControllerState* controllers, int32_t capacity);
    bool (*checkRestart)(VRDevice* device);
    int32_t (*getTrackingSpaceType)();
    bool (*setTrackingSpaceType)(int32_t type);
    int32_t (*getUserPresence)(); // 0 absent, 1 present, 2 unknown
    bool (*tryGetBoundaryDimensions)(VRFloat3* out, int32_t kind);
    bool (*getBoundaryVisible)();
    void (*setBoundaryVisible)(uint8_t visible);
    bool (*tryGetBoundaryGeometry)(int32_t kind, void* points);
    bool (*getBoundaryConfigured)();
    void (*auxiliaryEntryA)(void* argument);
    bool (*sendHapticImpulse)(uint64_t deviceHandle, int32_t channel, const float* samples, int32_t sampleCount);
    int32_t (*getHapticLimit)();
    bool (*getHapticCapabilities)(uint64_t deviceKey, VRHapticCapabilities* out);
    void (*getHapticState)(uint64_t deviceHandle, int32_t channel, uint32_t* state);
    void (*auxiliaryEntryB)();
    VREyeViewport (*getEyeViewport)();
};

// One tracked node as the back end delivers it (getTrackedNodes fills up to 20 slots from
// the start; nodeType 9 marks an empty slot and ends the list).
enum VRNodeType : int32_t
{
    kVRNodeLeftEye = 0,
    kVRNodeRightEye = 1,
    kVRNodeCenterEye = 2,
    kVRNodeHead = 3,
    kVRNodeLeftHand = 4,
    kVRNodeRightHand = 5,
    kVRNodeTrackingReference = 7,
    kVRNodeHardwareTracker = 8,
    kVRNodeEmpty = 9,
};

struct VRNodeRecord
{
    char name[64];
    uint64_t uniqueId; // stable while the node exists
    int32_t nodeType;
    uint32_t availableFields; // which of the values below are valid
    float position[3];
    float rotation[4]; // x, y, z, w
    float velocity[3];
    float angularVelocity[3];
    float acceleration[3];
    float angularAcceleration[3];
    uint8_t tracked;
    uint8_t padding[3];
};

static_assert(sizeof(VRNodeRecord) == 160);
static_assert(offsetof(VRNodeRecord, uniqueId) == 64);
static_assert(offsetof(VRNodeRecord, position) == 80);
static_assert(offsetof(VRNodeRecord, rotation) == 92);
static_assert(offsetof(VRNodeRecord, tracked) == 156);
static_assert(sizeof(EyeTextureRequest) == 28);
static_assert(sizeof(EyeSurfaceDesc) == 20);
static_assert(sizeof(VRDeviceDescriptor) == 832);
static_assert(offsetof(VRDeviceDescriptor, option448) == 448);
static_assert(offsetof(VRDeviceDescriptor, version) == 776);
static_assert(offsetof(VRDeviceDescriptor, usesStereoWindow) == 782);
static_assert(offsetof(VRDeviceDescriptor, fixedLoadingScreen) == 784);
static_assert(offsetof(VRDeviceDescriptor, initialize) == 792);
static_assert(offsetof(VRDeviceDescriptor, getAudioInputDeviceId) == 824);
static_assert(sizeof(VRDeviceBackendRecord) == 520);
static_assert(offsetof(VRDeviceBackendRecord, fieldOfView) == 64);
static_assert(offsetof(VRDeviceBackendRecord, mirrorCropRect) == 72);
static_assert(offsetof(VRDeviceBackendRecord, frameIndex) == 92);
static_assert(offsetof(VRDeviceBackendRecord, eyeTextureRequest) == 96);
static_assert(offsetof(VRDeviceBackendRecord, deviceNodeId) == 128);
static_assert(offsetof(VRDeviceBackendRecord, mirrorMode) == 144);
static_assert(offsetof(VRDeviceBackendRecord, disablesVSync) == 152);
static_assert(offsetof(VRDeviceBackendRecord, frameSyncMode) == 156);
static_assert(offsetof(VRDeviceBackendRecord, skyboxAtFarPlane) == 164);
static_assert(offsetof(VRDeviceBackendRecord, cannotDisableOrUnload) == 173);
static_assert(offsetof(VRDeviceBackendRecord, updateWhileInactive) == 174);
static_assert(offsetof(VRDeviceBackendRecord, stats) == 176);
static_assert(offsetof(VRDeviceBackendRecord, renderScaleBias) == 200);
static_assert(offsetof(VRDeviceBackendRecord, nativePtr) == 208);
static_assert(offsetof(VRDeviceBackendRecord, onEvent) == 216);
static_assert(offsetof(VRDeviceBackendRecord, getTrackedNodes) == 232);
static_assert(offsetof(VRDeviceBackendRecord, shouldPause) == 288);
static_assert(offsetof(VRDeviceBackendRecord, getDistortionMesh) == 320);
static_assert(offsetof(VRDeviceBackendRecord, onCameraTracked) == 352);
static_assert(offsetof(VRDeviceBackendRecord, getControllerStates) == 384);
static_assert(offsetof(VRDeviceBackendRecord, getUserPresence) == 416);
static_assert(offsetof(VRDeviceBackendRecord, auxiliaryEntryA) == 464);
static_assert(offsetof(VRDeviceBackendRecord, sendHapticImpulse) == 472);
static_assert(offsetof(VRDeviceBackendRecord, getHapticState) == 496);
static_assert(offsetof(VRDeviceBackendRecord, getEyeViewport) == 512);
