/*
 * Builds the analytics events that describe the device, the XR hardware and its changing status,
 * and writes them as JSON. Constructing a device event gathers just the few fields that enter its
 * hash; the cache then compares them with the previous event and the stored hash, and has the
 * costly details filled in only when both differ. Serialization follows, either in a short form
 * carrying the advertising identifier or in the full form. The helpers pack capabilities into bit
 * masks whose positions are part of the reported format. Status events differ: their setters write
 * straight into the payload.
 */
#include "Modules/services/connect/DeviceInfoEvents.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderLevel.h"
#include "Runtime/cameras/MotionVectors.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/services/PlatformAnswers.h"
#include "Runtime/services/SystemLanguage.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "platform/linux/threads/ProcessorCount.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/ProcessorFeatures.h"
#include "platform/linux/MachineIdentity.h"
#include "platform/linux/SystemInformation.h"

#include <xxhash.h>

#include <cstring>

namespace
{
// Part of the hash's definition: another seed would make every previously stored hash mismatch for
// an unchanged device.
constexpr uint32_t kDeviceInfoHashSeed = 0x8F37154Bu;

// Sizes are compared first, which keeps memcmp within both buffers.
bool SameText(const EngineString& a, const EngineString& b)
{
    return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Bit 0 is always set and the format at index i answers bit i + 1. If only formats 12 (index 0)
// and 36 (index 3) are supported, the result is 1 + 2 + 16 = 19.
uint32_t TextureFormatBits(const GraphicsCaps& caps)
{
    // The position in this table decides the bit, so entries may be appended but not reordered or
    // removed.
    static const int kFormats[] = {12, 33, 34, 36, 47, 57, 20, 17, 18};
    uint32_t bits = 1;
    for (int i = 0; i < int(sizeof(kFormats) / sizeof(kFormats[0])); ++i)
        bits |= caps.supportsTextureFormat[kFormats[i]] ? 1u << (i + 1) : 0u;
    return bits;
}

uint32_t RenderTextureFormatBits(const GraphicsCaps& caps)
{
    // Seven entries fill bits 1 to 7, and bit 8 is taken by the 3D texture answer below; an eighth
    // entry would collide with it.
    static const int kFormats[] = {1, 3, 2, 11, 8, 14, 13};
    uint32_t bits = 1;
    for (int i = 0; i < int(sizeof(kFormats) / sizeof(kFormats[0])); ++i)
        bits |= caps.supportsRenderTextureFormat[kFormats[i]] ? 1u << (i + 1) : 0u;
    bits |= caps.hasRenderTo3DTexture ? 1u << 8 : 0u;
    return bits;
}

} // namespace

uint32_t ProcessorFeatureBits(const ProcessorFeatures& features)
{
    const struct
    {
        bool set;
        uint32_t bit;
    } bits[] = {{features.sse41, 8}, {features.sse42, 9}, {features.avx, 10}, {features.sse3, 12}, {features.ssse3, 13},
        {features.avx2, 14}, {features.avx512f, 15}, {features.f16c, 16}, {features.fma, 17}};
    uint32_t result = 0;
    for (const auto& entry : bits)
        result |= entry.set ? 1u << entry.bit : 0u;
    return result;
}

// The named feature bits this player's capability record answers; bits whose source
// it does not keep (5, 7, 8, 10, 12) stay clear.
uint32_t GraphicsFeatureBits(const GraphicsCaps& caps, bool motionVectors, bool shadowsInBuild)
{
    // Bits 0, 11 and 14 are set whatever the device answers, so the smallest possible result is 1
    // + 2048 + 16384 = 18433.
    uint32_t bits = 1u | (1u << 11) | (1u << 14);
    // Only the value 2 counts; any other level of support leaves the bit clear.
    bits |= caps.npotSupport == 2 ? 1u << 1 : 0u;
    bits |= (caps.shaderCaps & (1u << 14)) != 0 ? 1u << 2 : 0u;
    bits |= (caps.shaderCaps & (1u << 11)) != 0 ? 1u << 3 : 0u;
    bits |= caps.hasRenderToCubemap ? 1u << 4 : 0u;
    bits |= caps.sparseTextures != 0 ? 1u << 6 : 0u;
    bits |= caps.hasSRGBTextures ? 1u << 9 : 0u;
    bits |= caps.has3DTextures ? 1u << 13 : 0u;
    bits |= GetGfxThreadingMode() == 2 ? 1u << 15 : 0u;
    bits |= (caps.shaderCaps & (1u << 10)) != 0 ? 1u << 16 : 0u;
    bits |= (caps.shaderCaps & (1u << 13)) != 0 ? 1u << 17 : 0u;
    bits |= caps.grabCapabilityCount > 0 ? 1u << 18 : 0u;
    bits |= motionVectors ? 1u << 19 : 0u;
    bits |= caps.usesReverseZ ? 1u << 20 : 0u;
    bits |= caps.usesOpenGLTextureCoords ? 1u << 21 : 0u;
    // Shadow sampling is reported only when the device has it, the build contains shadows and
    // shadows are supported. The bit therefore depends on the build as well as on the hardware.
    bits |= caps.hasRawShadowDepthSampling && shadowsInBuild && SupportsShadows() ? 1u << 22 : 0u;
    return bits;
}

namespace
{
void WriteVector(JSONWriteTransfer& writer, const char* name, Vector3f value)
{
    writer.TransferWith(name, 0, [&] {
        writer.Transfer(value.x, "x");
        writer.Transfer(value.y, "y");
        writer.Transfer(value.z, "z");
    });
}

// The element count is announced before the elements, and each point is then written as its own x,
// y, z group under the name "data".
void WritePoints(JSONWriteTransfer& writer, const char* name, dynamic_array<Vector3f>& points)
{
    writer.TransferWith(name, 0, [&] {
        writer.SetArrayValue(uint32_t(points.size()));
        for (Vector3f& point : points)
            WriteVector(writer, "data", point);
    });
}

// An exact comparison, because zero stands for a value that was never supplied. A vector with a
// NaN component is not zero and would be written.
bool IsZero(const Vector3f& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}
} // namespace

// Cuts the first occurrence of the driver text, with the one character before it, out of the
// version. "4.6 ABC 1.2 x" with driver "ABC 1.2" finds it at 4, keeps "4.6" and appends " x",
// giving "4.6 x". An empty, longer or unfound driver returns the version unchanged.
EngineString StripDriverFromVersion(const EngineString& version, const EngineString& driver)
{
    if (driver.empty() || driver.size() > version.size())
        return version;
    const char* const found = strstr(version.c_str(), driver.c_str());
    // A match at position 0 has no preceding character to drop, and at - 1 would wrap around; a
    // match at 1 would leave nothing in front. Both return the version whole.
    if (found == nullptr || found - version.c_str() < 2)
        return version;
    const size_t at = size_t(found - version.c_str());
    EngineString stripped(version.c_str(), at - 1, kMemString);
    const size_t end = at + driver.size();
    if (end < version.size())
        stripped.append(version.c_str() + end, version.size() - end);
    return stripped;
}

EngineString FormatResolution(uint32_t width, uint32_t height)
{
    return FormatString("%u x %u", width, height);
}

// Modes count from 1: 1 gives "store" and 5 gives "editor". Anything else, including the 0
// FillDetails passes without application info, gives an empty string.
const char* GetInstallModeName(int32_t mode)
{
    static const char* const kNames[] = {"store", "dev_release", "adhoc", "enterprise", "editor"};
    return mode >= 1 && mode <= 5 ? kNames[mode - 1] : "";
}

// Collects only what the hash and the cache comparison need, so building the event stays cheap;
// FillDetails adds the rest later.
DeviceInfoEvent::DeviceInfoEvent() : ServiceEvent("deviceInfo", 2)
{
    osVer = GetOperatingSystemDescription();
    if (ApplicationInfo* info = GetApplicationInfo())
    {
        appVer = info->GetApplicationVersion();
        rooted = info->GetSandboxType() == 3;
    }
    engineVersion = GetEngineVersion();
    if (BuildSettings* build = GetBuildSettingsPtr())
        debugBuild = build->isDebugBuild;
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule())
    {
        // The names are asked for only while a device is active. Otherwise they stay empty, add
        // nothing to the hash and are left out of the JSON.
        if (xr->IsDeviceActive())
        {
            xr->GetDeviceName(vrDeviceName);
            xr->GetDeviceModel(vrDeviceModel);
        }
    }
    arPluginLoaded = false;
    // Has to come last, since it reads the fields assigned above.
    deviceInfoHash = ComputeHash();
}

// The short form: only the identifier and the tracking state are set and no hash is computed.
// Serialize recognises it by the non-empty identifier, so an empty one would select the full form.
DeviceInfoEvent::DeviceInfoEvent(const EngineString& identifier, int32_t tracking)
    : ServiceEvent("deviceInfo", 2), advertisingId(identifier), adsTracking(tracking)
{
}

// Joins the fields without separators and hashes the text, so their order and format are part of
// the value. System "L1", application "2.0", engine "5", both flags false and no VR device hash
// the text "L12.0500".
uint32_t DeviceInfoEvent::ComputeHash() const
{
    const EngineString text = FormatString("%s%s%s%d%d%s%s", osVer.c_str(), appVer.c_str(), engineVersion.c_str(), rooted ? 1 : 0,
        debugBuild ? 1 : 0, vrDeviceName.c_str(), vrDeviceModel.c_str());
    return XXH32(text.c_str(), text.size(), kDeviceInfoHashSeed);
}

// Queries the system, the graphics capabilities and the settings for the remaining fields. None of
// them enters the hash, so a new graphics driver alone, for example, does not alter it.
void DeviceInfoEvent::FillDetails()
{
    BuildSettings* const build = GetBuildSettingsPtr();
    if (build != nullptr)
    {
        vrDevices = build->enabledVRDevices;
        buildTags = build->buildTags;
        appBuildVer = build->m_Version;
    }
    model = GetDeviceModel();
    deviceName = GetHostName();
    cpu = GetProcessorModelName();
    cpuCount = uint32_t(GetProcessorCount());
    cpuFreq = uint32_t(GetProcessorFrequencyMHz());
    ram = uint32_t(GetPhysicalMemoryMB());
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The test keeps a negative amount away from the unsigned conversion, which would be
    // undefined, and reports it as 0. The dpi below is treated alike.
    vram = caps.videoMemoryMB > 0.0f ? uint32_t(caps.videoMemoryMB) : 0u;
    // This platform does not know the physical screen's size.
    screen = FormatResolution(0, 0);
    ScreenManager* const screens = GetScreenManagerPtr();
    appResolution = screens != nullptr ? FormatResolution(uint32_t(screens->GetWidth()), uint32_t(screens->GetHeight())) : FormatResolution(0, 0);
    dpi = screens != nullptr && screens->GetDPI() > 0.0f ? uint32_t(screens->GetDPI()) : 0u;
    lang = GetSystemLanguageCode();
    // No gyroscope or touch on this platform; the rest as the platform answers.
    sensors = (SupportsAccelerometer() ? 2u : 0u) | (SupportsLocationService() ? 4u : 0u) | (SupportsVibration() ? 32u : 0u) |
              (SupportsAudio() ? 128u : 0u);
    // Three bits are constant, so a processor with none of the listed features still reports
    // 0x800000C0.
    flags = (1u << 6) | (1u << 7) | (1u << 31) | ProcessorFeatureBits(GetProcessorFeatures());
    ApplicationInfo* const info = GetApplicationInfo();
    appName = info != nullptr ? info->GetApplicationIdentifier() : EngineString();
    // Without an application identifier the name is made from the company and product, so "A" and
    // "B" give "A.B". Without player settings either, a lone dot is sent.
    if (appName.empty())
    {
        PlayerSettings* const player = GetPlayerSettingsPtr();
        appName = player != nullptr ? FormatString("%s.%s", player->companyName.c_str(), player->productName.c_str()) : EngineString(".");
    }
    appInstallMode = GetInstallModeName(info != nullptr ? info->GetInstallMode() : 0);
    appInstallStore = info != nullptr ? info->GetInstallerName() : EngineString();
    gfxDeviceId = caps.rendererID;
    gfxDeviceVendorId = caps.vendorID;
    gfxName = caps.rendererString;
    gfxVendor = caps.vendorString;
    // The driver is reported separately in gfxDriver, so its text is taken out of the version
    // here.
    gfxVer = StripDriverFromVersion(caps.fixedVersionString, caps.driverVersionString);
    gfxDriver = caps.driverVersionString;
    gfxShader = uint32_t(ShaderLevelFromCapabilityBits(caps.shaderCaps));
    // The presence of a device is checked before it is fetched; without one the API is reported as
    // 0.
    GfxDevice* const device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    gfxApi = device != nullptr ? uint32_t(device->GetRenderer()) : 0u;
    gfxTex = TextureFormatBits(caps);
    gfxRt = RenderTextureFormatBits(caps);
    gfxFlags = GraphicsFeatureBits(caps, SupportsMotionVectors(), build != nullptr && build->hasShadows);
    maxTextureSize = caps.maxTextureSize;
    copyTextureSupport = caps.copyTextureSupport;
    maxCubemapSize = caps.maxCubeMapSize;
    renderTargetCount = caps.maxMRTs;
}

// Writes one of two shapes. A key's place in the output follows the order of these calls, and both
// shapes finish with the fields of the base event.
void DeviceInfoEvent::Serialize(JSONWriteTransfer& writer)
{
    if (!advertisingId.empty())
    {
        writer.Transfer(advertisingId, "adsid");
        // Only the low byte decides: 1 reads as true, while 0x100 reads as false.
        bool tracking = (adsTracking & 0xff) != 0;
        writer.Transfer(tracking, "ads_tracking");
        ServiceEvent::Serialize(writer);
        return;
    }
    writer.Transfer(osVer, "os_ver");
    writer.Transfer(appVer, "app_ver");
    writer.Transfer(rooted, "rooted_jailbroken");
    writer.Transfer(debugBuild, "debug_build");
    // Optional values are left out when empty or false. The fields written without a condition
    // appear even when they are empty or 0, so a reader can count on those keys.
    if (!vrDeviceName.empty())
        writer.Transfer(vrDeviceName, "vr_device_name");
    if (!vrDeviceModel.empty())
        writer.Transfer(vrDeviceModel, "vr_device_model");
    if (!vrDevices.empty())
        writer.Transfer(vrDevices, "vr_devices");
    if (!buildTags.empty())
        writer.Transfer(buildTags, "build_tags");
    if (arPluginLoaded)
        writer.Transfer(arPluginLoaded, "ar_plugin_loaded");
    writer.Transfer(deviceInfoHash, "device_info_hash");
    writer.Transfer(model, "model");
    writer.Transfer(deviceName, "device_name");
    writer.Transfer(cpu, "cpu");
    writer.Transfer(cpuCount, "cpu_count");
    writer.Transfer(cpuFreq, "cpu_freq");
    writer.Transfer(ram, "ram");
    writer.Transfer(vram, "vram");
    writer.Transfer(screen, "screen");
    writer.Transfer(appResolution, "app_resolution");
    writer.Transfer(dpi, "dpi");
    writer.Transfer(lang, "lang");
    writer.Transfer(sensors, "sensors");
    writer.Transfer(flags, "flags");
    writer.Transfer(appName, "app_name");
    writer.Transfer(appInstallMode, "app_install_mode");
    writer.Transfer(appInstallStore, "app_install_store");
    writer.Transfer(appBuildVer, "app_build_ver");
    if (uiScale != 0.0f)
        writer.Transfer(uiScale, "ui_scale");
    if (win8UiScaling)
        writer.Transfer(win8UiScaling, "win8_ui_scaling");
    writer.Transfer(gfxDeviceId, "gfx_device_id");
    writer.Transfer(gfxDeviceVendorId, "gfx_device_vendor_id");
    writer.Transfer(gfxName, "gfx_name");
    writer.Transfer(gfxVendor, "gfx_vendor");
    writer.Transfer(gfxVer, "gfx_ver");
    writer.Transfer(gfxDriver, "gfx_driver");
    writer.Transfer(gfxShader, "gfx_shader");
    writer.Transfer(gfxApi, "gfx_api");
    writer.Transfer(gfxTex, "gfx_tex");
    writer.Transfer(gfxRt, "gfx_rt");
    writer.Transfer(gfxFlags, "gfx_flags");
    writer.Transfer(maxTextureSize, "max_texture_size");
    writer.Transfer(copyTextureSupport, "copy_texture_support");
    writer.Transfer(maxCubemapSize, "max_cubemap_size");
    writer.Transfer(renderTargetCount, "render_target_count");
    ServiceEvent::Serialize(writer);
}

// Decides whether the event needs its details and returns the hash to store. With stored hash 7,
// event hash 9 and a new system version, the details are filled and 9 comes back; if nothing
// differs, 7 comes back. A result unlike the hash passed in therefore means that the event was
// filled.
uint32_t DeviceInfoCache::Update(DeviceInfoEvent& event, uint32_t storedHash)
{
    // Compares the five remembered fields. The VR names are not remembered, so they matter only
    // through the hash, once one of these fields has changed.
    const bool changed = !SameText(osVer, event.osVer) || !SameText(appVer, event.appVer) || !SameText(engineVersion, event.engineVersion) ||
                         rooted != event.rooted || debugBuild != event.debugBuild;
    // The fields are remembered before the early return, so the next call compares against this
    // event whichever way this one ends.
    osVer = event.osVer;
    appVer = event.appVer;
    engineVersion = event.engineVersion;
    rooted = event.rooted;
    debugBuild = event.debugBuild;
    // A cache without earlier values usually sees a change, and then the stored hash shows whether
    // this same state was already recorded.
    if (!changed || storedHash == event.deviceInfoHash)
        return storedHash;
    event.FillDetails();
    return event.deviceInfoHash;
}

// Takes a snapshot of the XR module. Without the module every field keeps its initial value.
XRDeviceInfoEvent::XRDeviceInfoEvent() : ServiceEvent("xrDeviceInfo", 2)
{
    VRDeviceModuleInterface* const xr = GetVRDeviceModule();
    if (xr == nullptr)
        return;
    const bool active = xr->IsDeviceActive();
    // Refresh rate and eye separation are asked for only while a device is active; the 0 used
    // otherwise makes Serialize omit them. The other measures are read in either case.
    refreshRate = active ? xr->GetRefreshRate() : 0.0f;
    fieldOfView = xr->GetFieldOfView();
    playAreaDimension = xr->GetPlayAreaDimensions();
    trackedAreaDimension = xr->GetTrackedAreaDimensions();
    renderScale = xr->GetRenderScale();
    aspectRatio = xr->GetAspectRatio();
    if (active)
    {
        xr->GetDeviceName(deviceName);
        xr->GetDeviceModel(deviceModel);
    }
    userDeviceIpd = active ? xr->GetTrackedEyeSeparation() : 0.0f;
    mirrorMode = int32_t(xr->GetMirrorViewMode());
    xr->GetPlayAreaGeometry(playAreaGeometry);
    xr->GetTrackedAreaGeometry(trackedAreaGeometry);
}

// Leaves out each value that still equals its marker for absence, and that marker differs between
// fields: empty, zero, negative or -1.
void XRDeviceInfoEvent::Serialize(JSONWriteTransfer& writer)
{
    if (!deviceName.empty())
        writer.Transfer(deviceName, "xr_device_name");
    if (!deviceModel.empty())
        writer.Transfer(deviceModel, "xr_device_model");
    if (refreshRate != 0.0f)
        writer.Transfer(refreshRate, "vr_refresh_rate");
    if (!IsZero(playAreaDimension))
        WriteVector(writer, "vr_play_area_dimension", playAreaDimension);
    if (!IsZero(trackedAreaDimension))
        WriteVector(writer, "vr_tracked_area_dimension", trackedAreaDimension);
    if (!playAreaGeometry.empty())
        WritePoints(writer, "vr_play_area_geometry", playAreaGeometry);
    if (!trackedAreaGeometry.empty())
        WritePoints(writer, "vr_tracked_area_geometry", trackedAreaGeometry);
    if (renderScale != 0.0f)
        writer.Transfer(renderScale, "vr_render_scale");
    // Only a negative ratio counts as absent. Zero is written, and so is NaN because of the
    // negated test.
    if (!(aspectRatio < 0.0f))
        writer.Transfer(aspectRatio, "vr_aspectratio");
    if (fieldOfView != 0.0f)
        writer.Transfer(fieldOfView, "vr_field_of_view");
    if (userDeviceIpd != 0.0f)
        writer.Transfer(userDeviceIpd, "vr_user_device_ipd");
    // Here 0 is a reportable mode, so -1 marks the absent one.
    if (mirrorMode != -1)
        writer.Transfer(mirrorMode, "vr_device_mirror_mode");
    ServiceEvent::Serialize(writer);
}

// Goes into the payload at once instead of into a field, so a key exists only if its setter was
// called, and no value is filtered out. The key also differs from the "vr_aspectratio" of the XR
// device event.
void DeviceStatusEvent::SetAspectRatio(float ratio)
{
    GetPayload().Transfer(ratio, "vr_aspect_ratio");
}

void DeviceStatusEvent::SetUserPresence(int32_t presence)
{
    GetPayload().Transfer(presence, "vr_user_presence");
}

void DeviceStatusEvent::SetMirrorMode(int32_t mode)
{
    GetPayload().Transfer(mode, "vr_device_mirror_mode");
}

// The list is passed on as it is, so an empty one is still transferred.
void DeviceStatusEvent::SetActiveControllers(dynamic_array<EngineString>& controllers)
{
    GetPayload().Transfer(controllers, "vr_active_controllers");
}
