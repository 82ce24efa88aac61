// A stand-in for the Vuforia wrapper library, built with the XR tests: its thirteen entry
// points with answers a test steers through "FakeVuforiaControl".
#include "Modules/xr/backends/VuforiaWrapper.h"
#include "Modules/xr/tests/fake/FakeVuforiaControl.h"

#include <cstring>
#include <initializer_list>

namespace
{
// This single instance lives as long as the library stays loaded, so settings and counters carry
// over from one test to the next unless a test resets them.
FakeVuforiaControl s_Control;

// The four corners run row by row, which fits the 2 by 2 grid that
// nativeQuarn_GetDistortionMeshSize reports.
const float kPositions[4 * 3] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
const float kUVs[4 * 2] = {0, 0, 1, 0, 0, 1, 1, 1};
// Two triangles share the edge between corners 1 and 2 and wind the same way, counter-clockwise
// with y up.
const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
} // namespace

// C linkage keeps the names unmangled, so the entry points can be looked up by their plain names.
extern "C"
{
// Hands out the live state, not a copy: what a test writes shows in the next call. After this
// declaration the plain name means the function and hides the struct, so s_Control has to be
// declared above it.
__attribute__((visibility("default"))) void* FakeVuforiaControl()
{
    return &s_Control;
}
__attribute__((visibility("default"))) bool nativeQuarn_DeviceConnectedCheck()
{
    return s_Control.connected;
}
__attribute__((visibility("default"))) void nativeQuarn_PrepareRP()
{
    ++s_Control.prepares;
}
__attribute__((visibility("default"))) void nativeQuarn_CleanupRP()
{
    ++s_Control.cleanups;
}
__attribute__((visibility("default"))) bool nativeQuarn_GetDistortionMeshNeedsRefresh()
{
    return s_Control.meshNeedsRefresh;
}
__attribute__((visibility("default"))) void nativeQuarn_DistortionMeshRefreshed()
{
    ++s_Control.refreshed;
}
__attribute__((visibility("default"))) void nativeQuarn_GetFoVRP(float* halfAngles)
{
    halfAngles[0] = s_Control.halfAngles[0];
    halfAngles[1] = s_Control.halfAngles[1];
}
__attribute__((visibility("default"))) void nativeQuarn_GetEyeTextureSizeRP(int32_t* size)
{
    size[0] = s_Control.width;
    size[1] = s_Control.height;
}
__attribute__((visibility("default"))) void nativeQuarn_GetDistortionMeshSize(uint32_t* columns, uint32_t* rows)
{
    *columns = 2;
    *rows = 2;
}
// Both eyes get the same static arrays, which the caller must not free. The index count comes from
// the control and has to stay within 0 to 6, the length of kIndices.
__attribute__((visibility("default"))) void nativeQuarn_GetDistortionMeshSeparateRP(VuforiaDistortionMesh* left, VuforiaDistortionMesh* right)
{
    for (VuforiaDistortionMesh* mesh : {left, right})
    {
        mesh->positions = kPositions;
        mesh->uvs = kUVs;
        mesh->indices = kIndices;
        mesh->indexCount = s_Control.indexCount;
    }
}
// Only x of each position is written. The other components and the two unnamed arrays keep what
// the caller put there.
__attribute__((visibility("default"))) void nativeQuarn_GetEyeOffsets(float* leftPosition, float*, float* rightPosition, float*)
{
    leftPosition[0] = -0.03f;
    rightPosition[0] = 0.03f;
}
// The first element tells the eyes apart: 1.5 for eye 0, 1.25 for any other value.
__attribute__((visibility("default"))) bool nativeQuarn_GetStereoProjectionMatrix(int32_t eye, float* matrix)
{
    std::memset(matrix, 0, 16 * sizeof(float));
    matrix[0] = eye == 0 ? 1.5f : 1.25f;
    matrix[15] = 1.0f;
    return true;
}
// Both matrices are written even when the result is false.
__attribute__((visibility("default"))) bool nativeQuarn_GetSingleCullingMatrix(float* projection, float* offset)
{
    std::memset(projection, 0, 16 * sizeof(float));
    std::memset(offset, 0, 16 * sizeof(float));
    projection[0] = 2.0f;
    for (int i = 0; i < 4; ++i)
        offset[i * 5] = 1.0f;
    offset[12] = 0.5f; // a translation by 0.5 in x
    return s_Control.withCulling;
}
__attribute__((visibility("default"))) void nativeQuarn_SetVuforiaVRDeviceReady(bool ready)
{
    s_Control.readySet = ready;
}
}
