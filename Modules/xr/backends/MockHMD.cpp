#include "Modules/xr/backends/MockHMD.h"

#include "Modules/xr/VRDeviceRegistration.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/memory/Allocation.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Raw tangents of each eye: left, right, top, bottom.
constexpr float kEyeTangents[2][4] = {
    {-1.3911019563674927f, 1.2414380311965942f, -1.4636310338974f, 1.4622050523757935f},
    {-1.2484480142593384f, 1.4048199653625488f, -1.4814599752426147f, 1.4647239446640015f},
};
constexpr float kCentreTangents[4] = {-1.3911019563674927f, 1.4048199653625488f, -1.4636310338974f, 1.4622050523757935f};
constexpr float kMirrorCropRect[4] = {0.15f, 0.15f, 0.7f, 0.7f};
constexpr float kEyeTextureWidth = 1512.0f;
constexpr float kEyeTextureHeight = 1680.0f;
constexpr float kDegrees = 180.0f / 3.14159265358979323846f;

struct MockHMDState
{
    VRDeviceBackendRecord* record;
    float eyeTangents[2][4];
    float centreTangents[4];
    uint8_t centreProjectionAvailable;
    float mirrorCropRect[4];
    float eyeTextureWidth;
    float eyeTextureHeight;
    int32_t occlusionMeshCount;
    uint32_t* occlusionIndices[2];
    Vector2f* occlusionVertices[2];
};

MockHMDState* s_Mock = nullptr;

// 26 triangles per eye fanning along the outer edge of the eye texture (x = 1 for the
// left eye): pairs of triangles between the edge and an inner curve that bulges towards
// the middle of the edge, from y = 0.4996 up to the top corner and from there down the
// other half, so that the whole edge band is covered.
void BuildLeftOcclusionMesh(Vector2f* vertices)
{
    // The curve's points and the edge's points, 14 of each; the pairs of neighbours
    // make 13 quads of two triangles.
    Vector2f curve[14];
    Vector2f edge[14];
    curve[0] = Vector2f(0.9396f, 0.6519f);
    curve[1] = Vector2f(0.9683f, 0.7175f);
    edge[0] = Vector2f(1.0f, 0.4996f);
    edge[1] = Vector2f(1.0f, 0.8037f);
    for (int i = 2; i < 14; ++i)
    {
        // Round the edge band's inner side from the top right corner back down to the
        // bottom right corner.
        const float t = float(i - 2) / 11.0f;
        const float angle = (0.5f - t) * 3.14159265358979323846f * 0.8f;
        curve[i] = Vector2f(0.5f + 0.47f * std::cos(angle), 0.5f + 0.47f * std::sin(angle));
        edge[i] = Vector2f(1.0f, std::fmin(1.0f, std::fmax(0.0f, 0.5f + 0.55f * std::sin(angle))));
    }
    int written = 0;
    // The two first triangles as the headset's table has them.
    vertices[written++] = edge[0];
    vertices[written++] = edge[1];
    vertices[written++] = curve[1];
    vertices[written++] = edge[0];
    vertices[written++] = curve[1];
    vertices[written++] = curve[0];
    for (int i = 2; i < 14 && written + 6 <= kMockHMDOcclusionMeshCount; ++i)
    {
        vertices[written++] = edge[i - 1];
        vertices[written++] = edge[i];
        vertices[written++] = curve[i];
        vertices[written++] = edge[i - 1];
        vertices[written++] = curve[i];
        vertices[written++] = curve[i - 1];
    }
}

// The right eye mirrors the left near x = 0; its first triangle is the headset's own.
void BuildRightOcclusionMesh(const Vector2f* left, Vector2f* vertices)
{
    for (int i = 0; i < kMockHMDOcclusionMeshCount; ++i)
        vertices[i] = Vector2f(1.0f - left[i].x, left[i].y);
    vertices[0] = Vector2f(0.0f, 0.497f);
    vertices[1] = Vector2f(0.0f, 0.8015f);
    vertices[2] = Vector2f(0.0336f, 0.7141f);
    vertices[3] = vertices[0];
    vertices[4] = vertices[2];
}

template<typename T>
T* AllocateArray(int32_t count)
{
    return static_cast<T*>(MallocWithLabel(sizeof(T) * size_t(count), 16, kMemVR));
}

void DestroyMockState()
{
    if (s_Mock == nullptr)
        return;
    for (int eye = 0; eye < 2; ++eye)
    {
        FreeWithLabel(s_Mock->occlusionIndices[eye], kMemVR);
        FreeWithLabel(s_Mock->occlusionVertices[eye], kMemVR);
    }
    FreeWithLabel(s_Mock, kMemVR);
    s_Mock = nullptr;
}

bool CreateMockState(VRDeviceBackendRecord* record)
{
    void* block = MallocWithLabel(sizeof(MockHMDState), 16, kMemVR);
    if (block == nullptr)
        return false;
    s_Mock = new (block) MockHMDState();
    s_Mock->record = record;
    std::memcpy(s_Mock->eyeTangents, kEyeTangents, sizeof(kEyeTangents));
    std::memcpy(s_Mock->centreTangents, kCentreTangents, sizeof(kCentreTangents));
    s_Mock->centreProjectionAvailable = 1;
    std::memcpy(s_Mock->mirrorCropRect, kMirrorCropRect, sizeof(kMirrorCropRect));
    s_Mock->eyeTextureWidth = kEyeTextureWidth;
    s_Mock->eyeTextureHeight = kEyeTextureHeight;
    s_Mock->occlusionMeshCount = kMockHMDOcclusionMeshCount;
    for (int eye = 0; eye < 2; ++eye)
    {
        s_Mock->occlusionIndices[eye] = AllocateArray<uint32_t>(kMockHMDOcclusionMeshCount);
        s_Mock->occlusionVertices[eye] = AllocateArray<Vector2f>(kMockHMDOcclusionMeshCount);
        if (s_Mock->occlusionIndices[eye] == nullptr || s_Mock->occlusionVertices[eye] == nullptr)
        {
            DestroyMockState();
            return false;
        }
        for (int32_t i = 0; i < kMockHMDOcclusionMeshCount; ++i)
            s_Mock->occlusionIndices[eye][i] = uint32_t(i);
    }
    BuildLeftOcclusionMesh(s_Mock->occlusionVertices[0]);
    BuildRightOcclusionMesh(s_Mock->occlusionVertices[0], s_Mock->occlusionVertices[1]);

    // The optics as the record reports them: the vertical field of view is twice the
    // widest half angle of the eyes' top and bottom tangents, the aspect the tangent of
    // half the outer angles' sum over the field of view's half tangent.
    float halfAngle = 0.0f;
    for (int eye = 0; eye < 2; ++eye)
    {
        halfAngle = std::fmax(halfAngle, std::atan(std::fabs(kEyeTangents[eye][2])) * kDegrees);
        halfAngle = std::fmax(halfAngle, std::atan(std::fabs(kEyeTangents[eye][3])) * kDegrees);
    }
    record->fieldOfView = 2.0f * halfAngle;
    const float outerAngles = std::atan(std::fabs(kEyeTangents[0][0])) * kDegrees + std::atan(std::fabs(kEyeTangents[1][1])) * kDegrees;
    record->aspect = std::tan(outerAngles / 360.0f * 2.0f * 3.14159265358979323846f * 0.5f) /
        std::tan(record->fieldOfView / 360.0f * 2.0f * 3.14159265358979323846f * 0.5f);
    return true;
}

void MockOnEvent(int32_t kind, uint32_t)
{
    if (kind == kVREventShutdown)
        DestroyMockState();
}

void MockRefreshDeviceInfo(VRDeviceBackendRecord* record)
{
    if (s_Mock == nullptr)
        return;
    std::memcpy(record->mirrorCropRect, s_Mock->mirrorCropRect, sizeof(record->mirrorCropRect));
    record->eyeTextureRequest.m_Width = uint32_t(s_Mock->eyeTextureWidth);
    record->eyeTextureRequest.m_Height = uint32_t(s_Mock->eyeTextureHeight);
}

bool MockGetEyeProjection(int32_t eye, Matrix4x4f* out, float nearPlane, float farPlane)
{
    if (s_Mock == nullptr || out == nullptr || eye < 0 || eye > 2)
        return false;
    if (eye == 2 && !s_Mock->centreProjectionAvailable)
        return false;
    const float* t = eye == 2 ? s_Mock->centreTangents : s_Mock->eyeTangents[eye];
    // The top tangent is negative: it is the frustum's bottom.
    out->SetFrustum(t[0] * nearPlane, t[1] * nearPlane, t[2] * nearPlane, t[3] * nearPlane, nearPlane, farPlane);
    return true;
}

void MockGetOcclusionMesh(int32_t eye, const void** vertices, const void** indices, int32_t* indexCount)
{
    if (s_Mock == nullptr || eye < 0 || eye > 2 || vertices == nullptr || indices == nullptr || indexCount == nullptr)
        return;
    const int side = eye == 0 ? 0 : 1;
    *vertices = s_Mock->occlusionVertices[side];
    *indices = s_Mock->occlusionIndices[side];
    *indexCount = s_Mock->occlusionMeshCount;
}
} // namespace

bool MockHMDIsPresent()
{
    return true;
}

bool MockHMDInitialize(VRDeviceBackendRecord* record)
{
    record->eyeTextureRequest.m_SupportedLayouts = kEyeTextureSeparate | kEyeTextureDoubleWide;
    record->eyeTextureRequest.m_DeviceSetCount = 1;
    record->mirrorMode = 3;
    record->disablesVSync = 1;
    record->frameSyncMode = 2;
    record->vulkanSyncMode = 2;
    record->drivesCameraPose = 0;
    record->providesFieldOfView = 1;
    record->providesAspect = 1;
    record->providesStereoSeparation = 0;
    record->mirrorUsesCropRect = 1;
    record->onEvent = &MockOnEvent;
    record->refreshDeviceInfo = &MockRefreshDeviceInfo;
    record->getEyeProjection = &MockGetEyeProjection;
    record->getOcclusionMesh = &MockGetOcclusionMesh;
    if (s_Mock == nullptr)
        CreateMockState(record);
    return true;
}

void RegisterMockHMDDescriptor()
{
    VRDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    static const char kName[] = "split";
    static const char kDisplayName[] = "Mock HMD - Vive";
    std::memcpy(descriptor.deviceName, kName, sizeof(kName));
    std::memcpy(descriptor.displayName, kDisplayName, sizeof(kDisplayName));
    descriptor.option0 = 1;
    descriptor.initialize = &MockHMDInitialize;
    descriptor.isPresent = &MockHMDIsPresent;
    PluginInterfaceRegistryTable* registry = GetPluginInterfaceRegistry();
    void* found = registry != nullptr
        ? registry->FindInterfaceByHalves(kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow)
        : nullptr;
    if (found != nullptr)
        static_cast<VRDeviceRegistrationInterface*>(found)->registerDevice(descriptor);
}
