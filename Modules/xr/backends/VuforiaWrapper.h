#pragma once

#include <cstdint>

// The calls the Vuforia back end makes into the wrapper library "VuforiaWrapper" a game
// ships, in this player's own terms: thirteen C entry points looked up by name.

// One eye's lens-distortion mesh as the wrapper fills it (48 bytes; the arrays stay the
// wrapper's): three floats of position and two of texture coordinate per vertex, six
// 16-bit indices per grid cell.
struct VuforiaDistortionMesh
{
    const float* positions;
    const float* uvs;
    const uint16_t* indices;
    uint32_t indexCount;
    uint8_t reserved[20];
};
static_assert(sizeof(VuforiaDistortionMesh) == 48);

typedef bool (*VuforiaDeviceConnectedCheck)();
typedef void (*VuforiaPrepareRP)();
typedef void (*VuforiaCleanupRP)();
typedef bool (*VuforiaGetDistortionMeshNeedsRefresh)();
typedef void (*VuforiaDistortionMeshRefreshed)();
typedef void (*VuforiaGetFoVRP)(float* halfAngles);
typedef void (*VuforiaGetEyeTextureSizeRP)(int32_t* size);
typedef void (*VuforiaGetDistortionMeshSize)(uint32_t* columns, uint32_t* rows);
typedef void (*VuforiaGetDistortionMeshSeparateRP)(VuforiaDistortionMesh* left, VuforiaDistortionMesh* right);
typedef void (*VuforiaGetEyeOffsets)(float* leftPosition, float* leftRotation, float* rightPosition, float* rightRotation);
typedef bool (*VuforiaGetStereoProjectionMatrix)(int32_t eye, float* matrix);
typedef bool (*VuforiaGetSingleCullingMatrix)(float* projection, float* offset);
typedef void (*VuforiaSetVuforiaVRDeviceReady)(bool ready);
