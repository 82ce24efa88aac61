#pragma once

#include "Modules/web/cloud/ServiceEvent.h"
#include "Runtime/math/Vector3.h"

struct GraphicsCaps;
struct ProcessorFeatures;

// What the connect client reports of the device: "deviceInfo" (with a hash that tells
// when the device, system or build changed), "xrDeviceInfo" and "deviceStatus".

// "deviceInfo", dispatch flags 2. Built with the hashed fields and the hash; the rest
// is asked by FillDetails only when the event is due.
class DeviceInfoEvent : public ServiceEvent
{
public:
    DeviceInfoEvent();
    // The advertising-identifier form: writes only "adsid" and "ads_tracking".
    DeviceInfoEvent(const EngineString& advertisingId, int32_t tracking);

    void FillDetails();
    void Serialize(JSONWriteTransfer& writer) override;

    // The hash of the hashed fields: xxHash32 (seed 0x8F37154B) of
    // "%s%s%s%d%d%s%s" of os_ver, app_ver, the engine version, rooted, debug, and the
    // XR device's name and model.
    uint32_t ComputeHash() const;

    EngineString osVer;
    EngineString appVer;
    EngineString engineVersion;
    bool rooted = false;
    bool debugBuild = false;
    EngineString vrDeviceName;
    EngineString vrDeviceModel;
    dynamic_array<EngineString> vrDevices{kMemCloudService};
    dynamic_array<EngineString> buildTags{kMemCloudService};
    bool arPluginLoaded = false;
    uint32_t deviceInfoHash = 0;
    EngineString model;
    EngineString deviceName;
    EngineString cpu;
    uint32_t cpuCount = 0;
    uint32_t cpuFreq = 0;
    uint32_t ram = 0;
    uint32_t vram = 0;
    EngineString screen;
    EngineString appResolution;
    uint32_t dpi = 0;
    EngineString lang;
    uint32_t sensors = 0;
    uint32_t flags = 0;
    EngineString appName;
    EngineString appInstallMode;
    EngineString appInstallStore;
    EngineString appBuildVer;
    float uiScale = 0.0f;
    bool win8UiScaling = false;
    int32_t gfxDeviceId = 0;
    int32_t gfxDeviceVendorId = 0;
    EngineString gfxName;
    EngineString gfxVendor;
    EngineString gfxVer;
    EngineString gfxDriver;
    uint32_t gfxShader = 0;
    uint32_t gfxApi = 0;
    uint32_t gfxTex = 0;
    uint32_t gfxRt = 0;
    uint32_t gfxFlags = 0;
    int32_t maxTextureSize = 0;
    uint32_t copyTextureSupport = 0;
    int32_t maxCubemapSize = 0;
    int32_t renderTargetCount = 0;

    EngineString advertisingId;
    int32_t adsTracking = 0;
};

// The last seen hashed fields of one connect client (the XR names are not kept).
struct DeviceInfoCache
{
    EngineString osVer;
    EngineString appVer;
    EngineString engineVersion;
    bool rooted = false;
    bool debugBuild = false;

    // The hash to store after this check: the stored one when nothing changed since
    // the last check or when the event's hash equals it; else the event's (whose
    // details are then filled, for it is due).
    uint32_t Update(DeviceInfoEvent& event, uint32_t storedHash);
};

// "xrDeviceInfo", dispatch flags 2: what the XR device interface answers; without a
// device none of its members is written.
class XRDeviceInfoEvent : public ServiceEvent
{
public:
    XRDeviceInfoEvent();
    void Serialize(JSONWriteTransfer& writer) override;

    EngineString deviceName;
    EngineString deviceModel;
    float refreshRate = 0.0f;
    Vector3f playAreaDimension{0.0f, 0.0f, 0.0f};
    Vector3f trackedAreaDimension{0.0f, 0.0f, 0.0f};
    dynamic_array<Vector3f> playAreaGeometry{kMemCloudService};
    dynamic_array<Vector3f> trackedAreaGeometry{kMemCloudService};
    float renderScale = 0.0f;
    float aspectRatio = -1.0f;
    float fieldOfView = 0.0f;
    float userDeviceIpd = 0.0f;
    int32_t mirrorMode = -1;
};

// "deviceStatus", dispatch flags 0: one changed XR status value.
class DeviceStatusEvent : public JsonPayloadEvent
{
public:
    DeviceStatusEvent() : JsonPayloadEvent("deviceStatus", 0) {}
    DeviceStatusEvent(const char* name, uint32_t dispatchFlags) : JsonPayloadEvent(name, dispatchFlags) {}

    void SetAspectRatio(float ratio);
    void SetUserPresence(int32_t presence);
    void SetMirrorMode(int32_t mode);
    void SetActiveControllers(dynamic_array<EngineString>& controllers);
};

// The graphics version text without the driver text: removed with the character
// before it when the driver text is not empty, fits, and begins at index 2 or later.
// "gfx_flags" of the capability record: motion vectors as the cameras answer, raw
// shadow-depth sampling only when the build keeps shadows and the device renders them.
uint32_t GraphicsFeatureBits(const GraphicsCaps& caps, bool motionVectors, bool shadowsInBuild);
// "flags" bits 8 to 17 of the processor's features: 8 SSE4.1, 9 SSE4.2, 10 AVX, 12 SSE3,
// 13 SSSE3, 14 AVX2, 15 AVX-512F, 16 F16C, 17 FMA.
uint32_t ProcessorFeatureBits(const ProcessorFeatures& features);
EngineString StripDriverFromVersion(const EngineString& version, const EngineString& driver);
// "%u x %u".
EngineString FormatResolution(uint32_t width, uint32_t height);
// The install mode's name: 1 "store", 2 "dev_release", 3 "adhoc", 4 "enterprise",
// 5 "editor", else empty.
const char* GetInstallModeName(int32_t mode);
