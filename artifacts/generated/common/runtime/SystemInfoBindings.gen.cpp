// The SystemInfo binding file: the device's and the graphics capabilities' answers to
// scripts, and the scriptable-object and coroutine calls that share its registration.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderLevel.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ZuvuvezuvoVovizaCreation.h"
#include "Runtime/cameras/MotionVectors.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/PlatformAnswers.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/GUID.h"
#include "platform/linux/MachineIdentity.h"
#include "platform/linux/threads/ProcessorCount.h"
#include "platform/linux/SystemInformation.h"

#include <algorithm>
#include <cstring>

using namespace binding;

namespace
{
// The managed object already exists when this runs, so it is handed over for adoption and nothing
// is returned, unlike the two CreateInstance calls below, which return the object they make.
void ZuvuvezuvoVoviza_Internal_CreateZuvuvezuvoVoviza(ManagedObjectPtr self)
{
    AdoptZuvuvezuvoVovizaCreatedWithNew(self);
}

void ZuvuvezuvoVoviza_INTERNAL_CALL_SetDirty(ManagedObjectPtr self)
{
    Self<Object>(self);
}

// The second argument is fixed at true for this entry point; a script chooses only the type.
ManagedObjectPtr ZuvuvezuvoVoviza_CreateInstanceFromType(ManagedTypeObjectPtr type)
{
    return CreateZuvuvezuvoVovizaFromType(type, true);
}

ManagedObjectPtr ZuvuvezuvoVoviza_CreateInstance(ManagedStringPtr className)
{
    // The converted name is held in a local so that the text behind name.Get() lasts until the
    // creation call has returned.
    const MarshalledString name(className);
    return CreateZuvuvezuvoVovizaByName(name.Get());
}

// The script side passes the coroutine as an untyped pointer, and the cast back has no check of
// its own, so the value must be one that was originally a Coroutine pointer.
void Coroutine_ReleaseCoroutine(void* record)
{
    // A null record is accepted and does nothing, so releasing a handle that was never filled in
    // is harmless.
    if (record != nullptr)
        Coroutine::ReleaseManagedHold(static_cast<Coroutine*>(record));
}

// ---- SystemInfo: graphics ----
constexpr uint32_t kSystemInfo2DArrayBit = 1u << 10;
// These masks pick single bits out of GraphicsCaps::shaderCaps, so they must agree with the layout
// used by the code that fills that word. This one is 0x800.
constexpr uint32_t kSystemInfoInstancingBit = 1u << 11;
// Bit 12 is skipped: the cube array mask is 0x2000, not the next value after instancing.
constexpr uint32_t kSystemInfoCubeArrayBit = 1u << 13;
constexpr uint32_t kSystemInfoComputeBit = 1u << 14;

// Short access to the shared capability record. It returns a reference and the getters below keep
// no copy, so each answer reflects the record at the time of the call.
const GraphicsCaps& Caps() { return GetGraphicsCaps(); }

// Only the threaded mode counts; every other threading mode answers false.
bool SystemInfo_get_graphicsMultiThreaded() { return GetGfxThreadingMode() == kGfxThreadingThreaded; }
// Shared by the table rows for supportsRenderTextures and supportsStencil, so changing this answer
// changes both.
bool SystemInfo_get_true() { return true; }
// Used by the supportsGyroscope row, which therefore never consults the machine.
bool SystemInfo_get_false() { return false; }
// A fixed answer that queries nothing.
int32_t SystemInfo_get_deviceType() { return 3; }
int32_t SystemInfo_get_graphicsMemorySize() { return int32_t(Caps().videoMemoryMB); }
int32_t SystemInfo_get_graphicsDeviceID() { return Caps().rendererID; }
int32_t SystemInfo_get_graphicsDeviceVendorID() { return Caps().vendorID; }
// The capability records the OpenGL convention, whose texture origin is at the bottom, so the
// script's question is answered by the negated flag.
bool SystemInfo_get_graphicsUVStartsAtTop() { return !Caps().usesOpenGLTextureCoords; }
bool SystemInfo_get_supportsRenderToCubemap() { return Caps().hasRenderToCubemap; }
// The support level is a graded number; any level above zero is reported as true.
bool SystemInfo_get_supportsImageEffects() { return Caps().renderTextureSupportLevel > 0; }
bool SystemInfo_get_supports3DTextures() { return Caps().has3DTextures; }
bool SystemInfo_get_supports3DRenderTextures() { return Caps().hasRenderTo3DTexture; }
// The capability value is passed on as a plain integer without being interpreted here.
int32_t SystemInfo_get_copyTextureSupport() { return int32_t(Caps().copyTextureSupport); }
// Any non-zero value is reduced to true, so a script cannot tell different values apart.
bool SystemInfo_get_supportsSparseTextures() { return Caps().sparseTextures != 0; }
int32_t SystemInfo_get_supportedRenderTargetCount() { return Caps().maxMRTs; }
// This answer is an integer rather than a bool, unlike most of the supports getters, so the flag
// is spelled out as 1 or 0.
int32_t SystemInfo_get_supportsMultisampledTextures() { return Caps().hasMultiSampledTextures ? 1 : 0; }
bool SystemInfo_get_supportsTextureWrapMirrorOnce() { return Caps().hasMirrorOnceWrap; }
bool SystemInfo_get_usesReversedZBuffer() { return Caps().usesReverseZ; }
int32_t SystemInfo_get_npotSupport() { return Caps().npotSupport; }
int32_t SystemInfo_get_maxTextureSize() { return Caps().maxTextureSize; }
int32_t SystemInfo_get_maxCubemapSize() { return Caps().maxCubeMapSize; }
int32_t SystemInfo_get_maxRenderTextureSize() { return Caps().maxRenderTextureSize; }
bool SystemInfo_get_supportsAsyncCompute() { return Caps().supportsAsyncCompute; }
bool SystemInfo_get_supportsGPUFence() { return Caps().supportsGPUFence; }
// This and the next three getters each test one bit of the same word. With shaderCaps at 0x2400,
// bits 10 and 13 are set: 2D arrays and cubemap arrays answer true, while compute (0x4000) and
// instancing (0x800) answer false.
bool SystemInfo_get_supports2DArrayTextures() { return (Caps().shaderCaps & kSystemInfo2DArrayBit) != 0; }
bool SystemInfo_get_supportsCubemapArrayTextures() { return (Caps().shaderCaps & kSystemInfoCubeArrayBit) != 0; }
bool SystemInfo_get_supportsComputeShaders() { return (Caps().shaderCaps & kSystemInfoComputeBit) != 0; }
bool SystemInfo_get_supportsInstancing() { return (Caps().shaderCaps & kSystemInfoInstancingBit) != 0; }
// Takes the whole capability word, not one bit, and leaves the mapping to a shader level to the
// helper.
int32_t SystemInfo_get_graphicsShaderLevel() { return ShaderLevelFromCapabilityBits(Caps().shaderCaps); }

// Asks the device itself rather than the capability record, and so has to cope with there being no
// device.
int32_t SystemInfo_get_graphicsDeviceType()
{
    const GfxDevice* device = GetGfxDevice();
    // Without a device the answer is the "none" renderer value, so scripts get a valid number
    // instead of a failure.
    return device != nullptr ? int32_t(device->GetRenderer()) : int32_t(kGfxRendererNone);
}

ManagedStringPtr SystemInfo_get_graphicsDeviceName() { return ReturnString(Caps().rendererString); }
ManagedStringPtr SystemInfo_get_graphicsDeviceVendor() { return ReturnString(Caps().vendorString); }
ManagedStringPtr SystemInfo_get_graphicsDeviceVersion() { return ReturnString(Caps().fixedVersionString); }

bool SystemInfo_get_supportsMotionVectors() { return SupportsMotionVectors(); }

// Combines the build's choice with the hardware's ability. Missing build settings count as shadows
// being included, so the result then rests on SupportsShadows alone; a build whose hasShadows is
// false answers false whatever the hardware can do.
bool SystemInfoBuildHasShadows()
{
    const BuildSettings* build = GetBuildSettingsPtr();
    return (build == nullptr || build->hasShadows) && SupportsShadows();
}

bool SystemInfo_get_supportsShadows() { return SystemInfoBuildHasShadows(); }
// Raw depth sampling is reported only when shadows are available too, so this can never be true
// while supportsShadows is false.
bool SystemInfo_get_supportsRawShadowDepthSampling() { return Caps().hasRawShadowDepthSampling && SystemInfoBuildHasShadows(); }

bool SystemInfo_SupportsRenderTextureFormat(int32_t format)
{
    // The format comes straight from a script and is used as an array index below, so both ends
    // are checked, with 0 allowed and the count itself excluded. The lookup has no guard of its
    // own and relies on the raise not returning.
    if (format < 0 || format >= kRenderTextureFormatCount)
        scripting::RaiseArgumentException("Failed SupportsRenderTextureFormat; format is not a valid RenderTextureFormat");
    return Caps().supportsRenderTextureFormat[format];
}

bool SystemInfo_SupportsBlendingOnRenderTextureFormat(int32_t format)
{
    if (format < 0 || format >= kRenderTextureFormatCount)
        scripting::RaiseArgumentException("Failed SupportsBlendingOnRenderTextureFormat; format is not a valid RenderTextureFormat");
    // Both tables must agree: a format that cannot be rendered to answers false even if its
    // blending entry is set.
    return Caps().supportsRenderTextureFormat[format] && Caps().supportsBlendingOnRenderTextureFormat[format];
}

bool SystemInfo_SupportsTextureFormat(int32_t format)
{
    // The lowest accepted value is 1 here, not 0 as for render texture formats. A format of 0
    // raises the exception in this function but passes the range check in the two above.
    if (format < 1 || format >= kTextureFormatCount)
        scripting::RaiseArgumentException("Failed SupportsTextureFormat; format is not a valid TextureFormat");
    // The format is used as the index without subtracting one, so entry 0 of the table is simply
    // never read from here.
    return Caps().supportsTextureFormat[format];
}

// ---- SystemInfo: the machine ----
float SystemInfo_get_batteryLevel() { return GetBatteryLevel(); }
int32_t SystemInfo_get_batteryStatus() { return GetBatteryStatus(); }
int32_t SystemInfo_get_operatingSystemFamily() { return GetOperatingSystemFamily(); }
int32_t SystemInfo_get_processorFrequency() { return GetProcessorFrequencyMHz(); }
int32_t SystemInfo_get_processorCount() { return GetProcessorCount(); }
int32_t SystemInfo_get_systemMemorySize() { return GetPhysicalMemoryMB(); }
ManagedStringPtr SystemInfo_get_operatingSystem() { return ReturnString(GetOperatingSystemName()); }
ManagedStringPtr SystemInfo_get_processorType() { return ReturnString(GetProcessorType()); }
ManagedStringPtr SystemInfo_get_deviceName() { return ReturnString(GetHostName()); }
ManagedStringPtr SystemInfo_get_deviceModel() { return ReturnString(GetDeviceModel()); }

// The machine id is confidential: scripts get a keyed hash of it instead, keyed by the
// game's product GUID, so the answer is stable for one game on one machine and cannot be
// linked across games. 32 hexadecimal digits. This is kept on purpose: machine-id(5)
// asks that the raw id not be handed to untrusted code (a game's scripts and whatever
// servers they report to) but be hashed with an application-specific key.
constexpr size_t kSystemInfoIdentifierDigits = 32;

ManagedStringPtr SystemInfo_get_deviceUniqueIdentifier()
{
    // The settings may be absent; a default-constructed GUID then supplies the key text.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // The key is the GUID's text form, not its raw bytes, so a change to how GUIDToString writes
    // it would change the identifier every game sees.
    const EngineString key = GUIDToString(settings != nullptr ? settings->productGUID.value : GUID());
    // The id is measured with strlen below, so it must be a non-null, terminated string.
    const char* machine = GetDeviceUniqueIdentifier();
    // The key goes first and the machine id is the message. Swapping them would still compile but
    // would give different identifiers.
    const EngineString digest = ComputeHMACSHA256HexDigest(key.c_str(), key.size(), machine, std::strlen(machine));
    // A SHA-256 digest is 32 bytes, or 64 hexadecimal digits, and the first 32 digits are kept,
    // which is 128 bits. The min keeps the length within the digest if it is ever shorter. The
    // length is passed explicitly because the text does not end at the cut.
    return scripting::CreateStringWithLength(digest.c_str(), int32_t(std::min(digest.size(), kSystemInfoIdentifierDigits)));
}

bool SystemInfo_get_supportsAudio() { return SupportsAudio(); }
bool SystemInfo_get_supportsAccelerometer() { return SupportsAccelerometer(); }
bool SystemInfo_get_supportsLocationService() { return SupportsLocationService(); }
bool SystemInfo_get_supportsVibration() { return SupportsVibration(); }

// Pairs each script-side method name with its native function. The names are matched as text, so a
// renamed script method needs its row changed too, and the native signature must stay in step with
// the script declaration. A new getter is not reachable from scripts through this table until it
// has a row; Caps and SystemInfoBuildHasShadows are internal helpers and have none.
const InternalCallEntry kSystemInfoCalls[] = {
    {"QuarnEngine.SystemInfo::get_graphicsMultiThreaded", Fn(SystemInfo_get_graphicsMultiThreaded)},
    {"QuarnEngine.SystemInfo::get_supportsRenderTextures", Fn(SystemInfo_get_true)},
    {"QuarnEngine.SystemInfo::get_supportsStencil", Fn(SystemInfo_get_true)},
    {"QuarnEngine.SystemInfo::get_deviceType", Fn(SystemInfo_get_deviceType)},
    {"QuarnEngine.SystemInfo::get_graphicsMemorySize", Fn(SystemInfo_get_graphicsMemorySize)},
    {"QuarnEngine.SystemInfo::get_graphicsDeviceID", Fn(SystemInfo_get_graphicsDeviceID)},
    {"QuarnEngine.SystemInfo::get_graphicsDeviceVendorID", Fn(SystemInfo_get_graphicsDeviceVendorID)},
    {"QuarnEngine.SystemInfo::get_graphicsUVStartsAtTop", Fn(SystemInfo_get_graphicsUVStartsAtTop)},
    {"QuarnEngine.SystemInfo::get_supportsRenderToCubemap", Fn(SystemInfo_get_supportsRenderToCubemap)},
    {"QuarnEngine.SystemInfo::get_supportsImageEffects", Fn(SystemInfo_get_supportsImageEffects)},
    {"QuarnEngine.SystemInfo::get_supports3DTextures", Fn(SystemInfo_get_supports3DTextures)},
    {"QuarnEngine.SystemInfo::get_supports3DRenderTextures", Fn(SystemInfo_get_supports3DRenderTextures)},
    {"QuarnEngine.SystemInfo::get_copyTextureSupport", Fn(SystemInfo_get_copyTextureSupport)},
    {"QuarnEngine.SystemInfo::get_supportsSparseTextures", Fn(SystemInfo_get_supportsSparseTextures)},
    {"QuarnEngine.SystemInfo::get_supportedRenderTargetCount", Fn(SystemInfo_get_supportedRenderTargetCount)},
    {"QuarnEngine.SystemInfo::get_supportsMultisampledTextures", Fn(SystemInfo_get_supportsMultisampledTextures)},
    {"QuarnEngine.SystemInfo::get_supportsTextureWrapMirrorOnce", Fn(SystemInfo_get_supportsTextureWrapMirrorOnce)},
    {"QuarnEngine.SystemInfo::get_usesReversedZBuffer", Fn(SystemInfo_get_usesReversedZBuffer)},
    {"QuarnEngine.SystemInfo::get_npotSupport", Fn(SystemInfo_get_npotSupport)},
    {"QuarnEngine.SystemInfo::get_maxTextureSize", Fn(SystemInfo_get_maxTextureSize)},
    {"QuarnEngine.SystemInfo::get_maxCubemapSize", Fn(SystemInfo_get_maxCubemapSize)},
    {"QuarnEngine.SystemInfo::get_maxRenderTextureSize", Fn(SystemInfo_get_maxRenderTextureSize)},
    {"QuarnEngine.SystemInfo::get_supportsAsyncCompute", Fn(SystemInfo_get_supportsAsyncCompute)},
    {"QuarnEngine.SystemInfo::get_supportsGPUFence", Fn(SystemInfo_get_supportsGPUFence)},
    {"QuarnEngine.SystemInfo::get_supports2DArrayTextures", Fn(SystemInfo_get_supports2DArrayTextures)},
    {"QuarnEngine.SystemInfo::get_supportsCubemapArrayTextures", Fn(SystemInfo_get_supportsCubemapArrayTextures)},
    {"QuarnEngine.SystemInfo::get_supportsComputeShaders", Fn(SystemInfo_get_supportsComputeShaders)},
    {"QuarnEngine.SystemInfo::get_supportsInstancing", Fn(SystemInfo_get_supportsInstancing)},
    {"QuarnEngine.SystemInfo::get_graphicsDeviceType", Fn(SystemInfo_get_graphicsDeviceType)},
    {"QuarnEngine.SystemInfo::get_batteryLevel", Fn(SystemInfo_get_batteryLevel)},
    {"QuarnEngine.SystemInfo::get_batteryStatus", Fn(SystemInfo_get_batteryStatus)},
    {"QuarnEngine.SystemInfo::get_operatingSystemFamily", Fn(SystemInfo_get_operatingSystemFamily)},
    {"QuarnEngine.SystemInfo::get_processorFrequency", Fn(SystemInfo_get_processorFrequency)},
    {"QuarnEngine.SystemInfo::get_processorCount", Fn(SystemInfo_get_processorCount)},
    {"QuarnEngine.SystemInfo::get_systemMemorySize", Fn(SystemInfo_get_systemMemorySize)},
    {"QuarnEngine.SystemInfo::get_graphicsDeviceName", Fn(SystemInfo_get_graphicsDeviceName)},
    {"QuarnEngine.SystemInfo::get_graphicsDeviceVendor", Fn(SystemInfo_get_graphicsDeviceVendor)},
    {"QuarnEngine.SystemInfo::get_graphicsDeviceVersion", Fn(SystemInfo_get_graphicsDeviceVersion)},
    {"QuarnEngine.SystemInfo::get_graphicsShaderLevel", Fn(SystemInfo_get_graphicsShaderLevel)},
    {"QuarnEngine.SystemInfo::get_supportsMotionVectors", Fn(SystemInfo_get_supportsMotionVectors)},
    {"QuarnEngine.SystemInfo::SupportsRenderTextureFormat", Fn(SystemInfo_SupportsRenderTextureFormat)},
    {"QuarnEngine.SystemInfo::SupportsBlendingOnRenderTextureFormat", Fn(SystemInfo_SupportsBlendingOnRenderTextureFormat)},
    {"QuarnEngine.SystemInfo::SupportsTextureFormat", Fn(SystemInfo_SupportsTextureFormat)},
    {"QuarnEngine.SystemInfo::get_deviceUniqueIdentifier", Fn(SystemInfo_get_deviceUniqueIdentifier)},
    {"QuarnEngine.SystemInfo::get_deviceName", Fn(SystemInfo_get_deviceName)},
    {"QuarnEngine.SystemInfo::get_deviceModel", Fn(SystemInfo_get_deviceModel)},
    {"QuarnEngine.SystemInfo::get_supportsAccelerometer", Fn(SystemInfo_get_supportsAccelerometer)},
    {"QuarnEngine.SystemInfo::get_supportsGyroscope", Fn(SystemInfo_get_false)},
    {"QuarnEngine.SystemInfo::get_supportsLocationService", Fn(SystemInfo_get_supportsLocationService)},
    {"QuarnEngine.SystemInfo::get_supportsVibration", Fn(SystemInfo_get_supportsVibration)},
    {"QuarnEngine.SystemInfo::get_supportsAudio", Fn(SystemInfo_get_supportsAudio)},
    {"QuarnEngine.SystemInfo::get_supportsRawShadowDepthSampling", Fn(SystemInfo_get_supportsRawShadowDepthSampling)},
    {"QuarnEngine.SystemInfo::get_supportsShadows", Fn(SystemInfo_get_supportsShadows)},
    {"QuarnEngine.SystemInfo::get_operatingSystem", Fn(SystemInfo_get_operatingSystem)},
    {"QuarnEngine.SystemInfo::get_processorType", Fn(SystemInfo_get_processorType)},
    {"QuarnEngine.ZuvuvezuvoVoviza::Internal_CreateZuvuvezuvoVoviza", Fn(ZuvuvezuvoVoviza_Internal_CreateZuvuvezuvoVoviza)},
    {"QuarnEngine.ZuvuvezuvoVoviza::INTERNAL_CALL_SetDirty", Fn(ZuvuvezuvoVoviza_INTERNAL_CALL_SetDirty)},
    {"QuarnEngine.ZuvuvezuvoVoviza::CreateInstanceFromType", Fn(ZuvuvezuvoVoviza_CreateInstanceFromType)},
    {"QuarnEngine.ZuvuvezuvoVoviza::CreateInstance", Fn(ZuvuvezuvoVoviza_CreateInstance)},
    {"QuarnEngine.Coroutine::ReleaseCoroutine", Fn(Coroutine_ReleaseCoroutine)},
};
} // namespace

// The one function here outside the unnamed namespace, and so the only way for other code to make
// these calls available. They must be registered before a script uses any of them.
void RegisterSystemInfoBindings()
{
    // The array is passed without a count or an end marker, so rows can be added or removed
    // without touching this line.
    RegisterTable(kSystemInfoCalls);
}
