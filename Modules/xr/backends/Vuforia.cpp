/*
 * Runs a stereo viewer through function pointers looked up in a wrapper library and answers the
 * engine through entries in a device record. Registration hands over a descriptor, whose
 * Initialize builds the single state, loads the wrapper and fills the record. The engine's later
 * queries go through that state, and the shutdown event frees it. Distortion meshes take two
 * steps: DistortionMeshChanged fetches both eyes' meshes, then GetDistortionMesh converts the one
 * asked for.
 */
#include "Modules/xr/backends/Vuforia.h"

#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/backends/VuforiaWrapper.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/plugins/NativePlugins.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "platform/linux/DynamicLibrary.h"

#include <cmath>
#include <cstring>

namespace
{
// Lives inside the state, so the pointers and the loaded mark vanish with it and the next
// Initialize looks everything up again. Callers test a slot for null before using it.
struct WrapperTable
{
    VuforiaDeviceConnectedCheck deviceConnectedCheck;
    VuforiaPrepareRP prepare;
    VuforiaCleanupRP cleanup;
    VuforiaGetDistortionMeshNeedsRefresh meshNeedsRefresh;
    VuforiaDistortionMeshRefreshed meshRefreshed;
    VuforiaGetFoVRP getFoV;
    VuforiaGetEyeTextureSizeRP getEyeTextureSize;
    VuforiaGetDistortionMeshSize getMeshSize;
    VuforiaGetDistortionMeshSeparateRP getMeshes;
    VuforiaGetEyeOffsets getEyeOffsets;
    VuforiaGetStereoProjectionMatrix getProjection;
    VuforiaGetSingleCullingMatrix getCullingMatrix;
    VuforiaSetVuforiaVRDeviceReady setReady;
    uint8_t loaded;
};

// Allocated 16-byte aligned, as every back-end state.
struct alignas(16) VuforiaState
{
    VRDeviceBackendRecord* record;
    WrapperTable wrapper;
    uint8_t ready;
    // Owned by the state, left eye first. Both are null until DistortionMeshChanged first finds
    // that the wrapper has new meshes.
    VuforiaDistortionMesh* meshes[2];
};

const char* s_LibraryOverride = nullptr;
PluginInterfaceRegistryTable* s_Registry = nullptr;
VRDeviceRegistrationInterface* s_Registration = nullptr;
VuforiaState* s_State = nullptr;

void LogError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, kLogError);
}

// Gate for the queries. The ready mark is set as the last step of Initialize, so a state that is
// still being filled does not count.
bool Ready()
{
    return s_State != nullptr && s_State->ready != 0;
}

// Releases just the two records; the arrays they point at belong to the wrapper. Nulling each slot
// lets this run again without freeing twice.
void FreeMeshes(VuforiaState& state)
{
    for (VuforiaDistortionMesh*& mesh : state.meshes)
    {
        if (mesh != nullptr)
            FreeWithLabel(mesh, kMemVR);
        mesh = nullptr;
    }
}

// Does nothing without a state, so Initialize, its failure path and the shutdown event can each
// call it. The meshes go first because their only pointers are in the state.
void DiscardState()
{
    if (s_State == nullptr)
        return;
    FreeMeshes(*s_State);
    QuarnDelete(s_State, kMemVR);
    s_State = nullptr;
}

bool LoadWrapper(WrapperTable& table)
{
    if (table.loaded)
        return true;
    void* handle = nullptr;
    const char* path = LoadNativePlugin(s_LibraryOverride != nullptr ? s_LibraryOverride : "VuforiaWrapper", &handle);
    // The loader can give a path without a handle; the library is then looked for among those
    // already loaded under that path.
    if (handle == nullptr && path != nullptr && path[0] != 0)
        handle = FindLoadedDynamicLibrary(EngineString(path));
    if (handle == nullptr)
        return false;
    const struct
    {
        const char* name;
        void** slot;
    } entries[] = {{"nativeQuarn_DeviceConnectedCheck", reinterpret_cast<void**>(&table.deviceConnectedCheck)},
        {"nativeQuarn_PrepareRP", reinterpret_cast<void**>(&table.prepare)},
        {"nativeQuarn_CleanupRP", reinterpret_cast<void**>(&table.cleanup)},
        {"nativeQuarn_GetDistortionMeshNeedsRefresh", reinterpret_cast<void**>(&table.meshNeedsRefresh)},
        {"nativeQuarn_DistortionMeshRefreshed", reinterpret_cast<void**>(&table.meshRefreshed)},
        {"nativeQuarn_GetFoVRP", reinterpret_cast<void**>(&table.getFoV)},
        {"nativeQuarn_GetEyeTextureSizeRP", reinterpret_cast<void**>(&table.getEyeTextureSize)},
        {"nativeQuarn_GetDistortionMeshSize", reinterpret_cast<void**>(&table.getMeshSize)},
        {"nativeQuarn_GetDistortionMeshSeparateRP", reinterpret_cast<void**>(&table.getMeshes)},
        {"nativeQuarn_GetEyeOffsets", reinterpret_cast<void**>(&table.getEyeOffsets)},
        {"nativeQuarn_GetStereoProjectionMatrix", reinterpret_cast<void**>(&table.getProjection)},
        {"nativeQuarn_GetSingleCullingMatrix", reinterpret_cast<void**>(&table.getCullingMatrix)},
        {"nativeQuarn_SetVuforiaVRDeviceReady", reinterpret_cast<void**>(&table.setReady)}};
    // A missing entry leaves its slot null: the feature it serves is absent.
    for (const auto& entry : entries)
        *entry.slot = LookupSymbol(handle, EngineString(entry.name), false);
    table.loaded = 1;
    return true;
}

// ---- record entries
void OnEvent(int32_t kind, uint32_t)
{
    if (kind == kVREventShutdown)
        DiscardState();
}

// Unlike OnEvent this does not touch the state, so it works whether the state is freed before or
// after it. Each function is tested alone, so one missing entry does not stop the other call.
void OnRenderEvent(int32_t kind, uint32_t, const VRGraphicsAccess* access)
{
    if (kind != kVRRenderEventShutdown || access == nullptr)
        return;
    if (access->functions[0] != nullptr)
        access->functions[0](nullptr);
    if (access->functions[1] != nullptr)
        access->functions[1](nullptr);
}

// Fills up to three nodes, fewer when capacity is smaller. Readiness is tested inside the loop, so
// a capacity of zero writes nothing and logs nothing.
void GetTrackedNodes(VRNodeRecord* nodes, int32_t capacity)
{
    static const char* const kNames[3] = {"Left Eye", "Right Eye", "Center Eye"};
    for (int32_t i = 0; i < 3 && i < capacity; ++i)
    {
        if (!Ready())
        {
            LogError("VRVuforia: Update tracking failed, can't update tracking from VRVuforia.");
            return;
        }
        // No offset and identity rotation for both eyes, which is what the nodes report when the
        // wrapper lacks getEyeOffsets.
        float position[2][3] = {{0, 0, 0}, {0, 0, 0}};
        float rotation[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
        if (s_State->wrapper.getEyeOffsets != nullptr)
            s_State->wrapper.getEyeOffsets(position[0], rotation[0], position[1], rotation[1]);
        VRNodeRecord& node = nodes[i];
        std::memset(&node, 0, sizeof(node));
        std::strcpy(node.name, kNames[i]);
        node.uniqueId = uint64_t(i);
        node.nodeType = i;
        node.availableFields = 3;
        node.tracked = 1;
        // Just the two eyes have offsets. The center node keeps the zeroed position and needs w
        // set to 1, since an all-zero quaternion is no rotation.
        if (i < 2)
        {
            std::memcpy(node.position, position[i], sizeof(node.position));
            std::memcpy(node.rotation, rotation[i], sizeof(node.rotation));
        }
        else
            node.rotation[3] = 1.0f;
    }
}

// Replaces the starting values from Initialize with the wrapper's own. The queries for size, field
// of view and mesh grid sit between prepare and cleanup, and the wrapper is told the device is
// ready after cleanup.
void RefreshDeviceInfo(VRDeviceBackendRecord* record)
{
    if (!Ready() || record == nullptr)
    {
        LogError("VRVuforia: Update device info failed, can't update device info from VRVuforia.");
        return;
    }
    const WrapperTable& wrapper = s_State->wrapper;
    std::memset(record->modelName, 0, sizeof(record->modelName));
    std::strcpy(record->modelName, "Vuforia");
    if (wrapper.prepare != nullptr)
        wrapper.prepare();
    // Seeded with the current request, so a wrapper without getEyeTextureSize leaves the size as
    // it was.
    int32_t size[2] = {int32_t(record->eyeTextureRequest.m_Width), int32_t(record->eyeTextureRequest.m_Height)};
    if (wrapper.getEyeTextureSize != nullptr)
        wrapper.getEyeTextureSize(size);
    // Must precede the field of view, which divides by it. A size of 2048 by 1024 gives 2; a zero
    // height gives 1 instead of a division by zero.
    record->aspect = size[1] != 0 ? float(size[0]) / float(size[1]) : 1.0f;
    float halfAngles[2] = {0.0f, 0.0f};
    if (wrapper.getFoV != nullptr)
    {
        wrapper.getFoV(halfAngles);
        const float pi = 3.14159265358979f;
        // Averages the two half angles, in radians, turns the horizontal angle into a vertical one
        // through the aspect, and converts to full degrees. Two halves of 0.7854 have a tangent of
        // 1: aspect 1 gives 90 degrees, while aspect 2 gives atan(0.5), about 53.1 degrees.
        // Without getFoV the old value stays.
        record->fieldOfView = 2.0f * std::atan(std::tan((halfAngles[0] + halfAngles[1]) * 0.5f) / record->aspect) * 0.5f / pi * 360.0f;
    }
    if (wrapper.getMeshSize != nullptr)
        wrapper.getMeshSize(&record->distortionMeshColumns, &record->distortionMeshRows);
    record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate;
    record->eyeTextureRequest.m_Width = uint32_t(size[0]);
    record->eyeTextureRequest.m_Height = uint32_t(size[1]);
    if (wrapper.cleanup != nullptr)
        wrapper.cleanup();
    if (wrapper.setReady != nullptr)
        wrapper.setReady(true);
    record->eyeTextureRequest.m_DeviceSetCount = 1;
    record->eyeTextureRequest.m_RequestFlags = 0;
}

// The two clip distances are ignored, as the wrapper is given only the eye. A false answer means
// that no projection was supplied.
bool GetEyeProjection(int32_t eye, Matrix4x4f* out, float, float)
{
    if (!Ready() || out == nullptr || (eye != 0 && eye != 1) || s_State->wrapper.getProjection == nullptr)
        return false;
    // The wrapper writes to a local array, so a failed call leaves the caller's matrix untouched.
    float matrix[16];
    if (!s_State->wrapper.getProjection(eye, matrix))
        return false;
    std::memcpy(out->GetPtr(), matrix, sizeof(matrix));
    return true;
}

// The view is both input and output: the wrapper's offset is multiplied onto its left side, while
// the projection is replaced outright. On failure neither is changed.
bool GetCullingMatrices(Matrix4x4f* view, Matrix4x4f* projection, float)
{
    if (!Ready() || view == nullptr || projection == nullptr || s_State->wrapper.getCullingMatrix == nullptr)
        return false;
    Matrix4x4f culling, offset;
    if (!s_State->wrapper.getCullingMatrix(culling.GetPtr(), offset.GetPtr()))
        return false;
    *view = offset * *view;
    *projection = culling;
    return true;
}

// Besides answering, this fetches the new meshes, so it has to return true before
// GetDistortionMesh has anything to copy. Without a pending refresh the earlier meshes are kept.
bool DistortionMeshChanged()
{
    if (!Ready())
        return false;
    const WrapperTable& wrapper = s_State->wrapper;
    // The wrapper is asked last, after both entries are known to exist.
    if (wrapper.meshNeedsRefresh == nullptr || wrapper.getMeshes == nullptr || !wrapper.meshNeedsRefresh())
        return false;
    if (wrapper.prepare != nullptr)
        wrapper.prepare();
    // The old records must go before the loop overwrites their pointers, or they would leak.
    FreeMeshes(*s_State);
    for (VuforiaDistortionMesh*& mesh : s_State->meshes)
    {
        mesh = static_cast<VuforiaDistortionMesh*>(MallocWithLabel(sizeof(VuforiaDistortionMesh), 16, kMemVR, 0, __FILE__, __LINE__));
        // Arrays the wrapper does not fill stay null with an index count of zero, which
        // GetDistortionMesh takes as nothing to copy.
        std::memset(mesh, 0, sizeof(*mesh));
    }
    wrapper.getMeshes(s_State->meshes[0], s_State->meshes[1]);
    if (wrapper.cleanup != nullptr)
        wrapper.cleanup();
    return true;
}

// Copies one eye's mesh into the caller's arrays, row by row. Eye 0 is the left one and any other
// value selects the right. With no mesh fetched yet, the arrays are left as they were.
void GetDistortionMesh(int32_t eye, uint32_t columns, uint32_t rows, VRFloat2* positions, VRFloat2* uvs, int32_t* indices)
{
    if (!Ready())
    {
        LogError("VRVuforia: Get distortion mesh failed, can't get distortion mesh from VRVuforia.");
        return;
    }
    const VuforiaDistortionMesh* mesh = s_State->meshes[eye == 0 ? 0 : 1];
    if (mesh == nullptr || positions == nullptr || uvs == nullptr)
        return;
    if (mesh->positions != nullptr && mesh->uvs != nullptr)
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < columns; ++c)
            {
                // Texture coordinates step by two floats and positions by three, whose third is
                // dropped. With 20 columns, row 2 and column 3 give vertex 43, read from uvs 86
                // and 87 and positions 129 and 130.
                const uint32_t v = r * columns + c;
                uvs[v] = {mesh->uvs[v * 2], mesh->uvs[v * 2 + 1]};
                // Maps -1 to 1 onto 0 to 1: -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
                positions[v] = {mesh->positions[v * 3] * 0.5f + 0.5f, mesh->positions[v * 3 + 1] * 0.5f + 0.5f};
            }
    // Copies whole cells of six, widening 16-bit indices to 32: a count of 13 copies 12, and fewer
    // than six copies none.
    if (indices != nullptr && mesh->indices != nullptr && mesh->indexCount >= 6)
        for (uint32_t i = 0; i < mesh->indexCount / 6 * 6; ++i)
            indices[i] = int32_t(mesh->indices[i]);
    if (s_State->wrapper.meshRefreshed != nullptr)
        s_State->wrapper.meshRefreshed();
}

bool Initialize(VRDeviceBackendRecord* record)
{
    if (s_Registry != nullptr)
        if (auto* graphics = static_cast<GfxPluginInterface*>(
                s_Registry->FindInterfaceByHalves(kGfxPluginInterfaceGUID.high, kGfxPluginInterfaceGUID.low)))
            if (graphics->GetRendererId != nullptr)
                graphics->GetRendererId();
    // A repeated initialize starts afresh, so the former state and its meshes are freed before the
    // pointer is replaced.
    DiscardState();
    s_State = QUARN_NEW(VuforiaState, kMemVR)();
    std::memset(s_State, 0, sizeof(*s_State));
    s_State->record = record;
    // Only a library that cannot be opened ends up here. Discarding the state makes
    // HasVuforiaState answer false again.
    if (!LoadWrapper(s_State->wrapper))
    {
        LogError("VRVuforia: Loading Vuforia Plugin failed.");
        LogError("VRVuforia: Initialization failed, can't initialize VRVuforia.");
        DiscardState();
        return false;
    }
    // Starting values, in force until RefreshDeviceInfo asks the wrapper; the size and the mesh
    // grid may change then.
    EyeTextureRequest& request = record->eyeTextureRequest;
    request.m_SupportedLayouts = kEyeTextureSeparate;
    request.m_Width = 1024;
    request.m_Height = 1024;
    request.m_DeviceSetCount = 1;
    request.m_RequestFlags = 0;
    record->distortionMeshColumns = 20;
    record->distortionMeshRows = 20;
    record->mirrorMode = 4;
    record->frameSyncMode = 2;
    record->skyboxAtFarPlane = 1;
    record->flipEyeOffset = 0;
    record->drivesCameraPose = 1;
    record->providesFieldOfView = 1;
    record->providesAspect = 1;
    record->providesStereoSeparation = 1;
    record->mirrorUsesCropRect = 0;
    record->alwaysPausePlayer = 0;
    record->nativePtr = nullptr;
    record->onEvent = OnEvent;
    record->onRenderEvent = OnRenderEvent;
    record->getTrackedNodes = GetTrackedNodes;
    record->refreshDeviceInfo = RefreshDeviceInfo;
    record->getEyeProjection = GetEyeProjection;
    record->getCullingMatrices = GetCullingMatrices;
    record->getDistortionMesh = GetDistortionMesh;
    record->distortionMeshChanged = DistortionMeshChanged;
    s_State->ready = 1;
    return true;
}

// Needs the loaded wrapper, so the answer is false until Initialize has succeeded and again after
// shutdown.
bool IsPresent()
{
    return Ready() && s_State->wrapper.deviceConnectedCheck != nullptr && s_State->wrapper.deviceConnectedCheck();
}
} // namespace

VRDeviceDescriptor MakeVuforiaDescriptor()
{
    VRDeviceDescriptor descriptor;
    // Clearing the whole descriptor leaves the entry points this back end does not supply null.
    std::memset(&descriptor, 0, sizeof(descriptor));
    std::strcpy(descriptor.deviceName, "Vuforia");
    std::strcpy(descriptor.displayName, "Vuforia");
    descriptor.option0 = 1;
    descriptor.option1 = 1;
    descriptor.initialize = Initialize;
    descriptor.isPresent = IsPresent;
    return descriptor;
}

// Keeps the registry for Initialize to use later. The name is returned even when there is no
// registry or registration interface and nothing was registered.
const char* RegisterVuforiaBackend()
{
    s_Registry = GetPluginInterfaceRegistry();
    if (s_Registry == nullptr)
        return "Vuforia";
    s_Registration = static_cast<VRDeviceRegistrationInterface*>(
        s_Registry->FindInterfaceByHalves(kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow));
    if (s_Registration != nullptr)
        s_Registration->registerDevice(MakeVuforiaDescriptor());
    return "Vuforia";
}

// Keeps the pointer, not a copy, so the string must outlive the next Initialize. A wrapper already
// loaded is not affected.
void SetVuforiaLibraryOverride(const char* path)
{
    s_LibraryOverride = path;
}

bool HasVuforiaState()
{
    return s_State != nullptr;
}
