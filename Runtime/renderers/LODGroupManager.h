#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class LODGroup;

constexpr int32_t kMaximumLODLevels = 8;

// Fade parameter tags, compared by bit pattern (positive values are distance-driven
// cross-fade widths, +0 is no fade).
constexpr uint32_t kLODFadePercentageBits = 0x80000000u;
constexpr uint32_t kLODFadeAnimatedBits = 0x80000001u;
constexpr uint32_t kLODFadeAnimatedFromPreviousBits = 0x80000003u;

// One registered group, flat, so that a camera's selection never touches the component.
struct LODGroupRecord
{
    Vector3f worldReferencePoint;
    float worldSize = 0.0f;
    float maxDistance = 0.0f;
    uint32_t lodCount = 0;
    // Entry i: the scaled camera distance at which level i ends.
    float distances[kMaximumLODLevels] = {};
    // Entry i: how level i hands over to level i + 1 (see the tags above).
    float fadeParameters[kMaximumLODLevels] = {};
    LODGroup* group = nullptr;
    uint8_t forcedLODMask = 0;
};

// A camera's input to the selection.
struct LODParameters
{
    int32_t orthographic = 0;
    Vector3f cameraPosition;
    float fieldOfView = 60.0f;
    float orthographicSize = 5.0f;
};

// A camera's selection of one manager, as the culling reads it.
struct LODDataArray
{
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    uint32_t count = 0;
};

// One camera's masks and fade values, one entry per record.
struct CameraLODData
{
    CameraLODData(MemoryLabel label) : masks(label), fades(label) {}
    int32_t cameraInstanceID = 0;
    double lastUpdateTime = 0.0;
    dynamic_array<uint8_t> masks;
    dynamic_array<float> fades;
};

// Keeps a flat record per registered LOD group and computes per camera a LOD mask
// and a fade value per group, playing animated cross-fades over time. One global
// manager serves the LODGroup components. Main thread; the transform job writes only
// the reference points of the records it is handed.
class LODGroupManager
{
public:
    explicit LODGroupManager(MemoryLabel label);
    ~LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    // The record index, 0 when the manager is full (logged).
    uint32_t AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, bool registerTransformInterest, float worldSize);
    // The last record moves into the gap (its group and every camera learn the new index).
    void RemoveLODGroup(uint32_t index);
    void UpdateLODGroup(uint32_t index, LODGroup& group, const Vector3f& worldReferencePoint, float worldSize);
    void Reserve(uint32_t count);
    void Clear();

    // The camera's selection, recomputed when more than a millisecond passed since its
    // last one (timeStep: the frame's delta time).
    void GetCameraLODData(LODDataArray& out, int32_t cameraInstanceID, const LODParameters& parameters, float timeStep);
    void RemoveStaleCameraData();
    void RemoveCameraData(int32_t cameraInstanceID);
    void CalculateLODMasks(const LODParameters& parameters, uint8_t* masks, float* fades, float timeStep) const;

    uint32_t GetRecordCount() const { return uint32_t(m_Records.size()); }
    LODGroupRecord& GetRecord(uint32_t index) { return m_Records[index]; }
    int32_t GetManagerID() const { return m_ManagerID; }
    uint32_t GetCameraCount() const { return uint32_t(m_Cameras.size()); }

    float lodBias = 1.0f;
    int32_t maximumLODLevel = 0;
    float crossFadeAnimationDuration = 0.5f;

private:
    void FreeCamera(CameraLODData* camera);

    MemoryLabel m_Label;
    int32_t m_ManagerID = 0;
    dynamic_array<LODGroupRecord> m_Records;
    dynamic_array<CameraLODData*> m_Cameras;
};

// One record's selection for a camera; mask and fade hold the previous selection.
void ComputeLODMaskAndFade(const LODGroupRecord& record, int32_t startLevel, uint32_t startBit, uint8_t& mask, float& fade, float distance,
    float step);
// A renderer's fade value from its own mask and its group's selection: positive
// cross-fade, negative percentage, zero none.
float ComputeLODFade(uint8_t rendererMask, uint8_t groupMask, float fade);

// The global manager (null while it does not exist) and its twin for callers that run
// only while it exists.
LODGroupManager* GetLODGroupManagerPtr();
LODGroupManager& GetLODGroupManager();
// The managers by id: slot 0 the global one, then every other live manager (the
// terrains' tree managers) at its id unless skipTerrain; free ids hold null.
void CollectLODGroupManagers(dynamic_array<LODGroupManager*>& out, bool skipTerrain);
// Brings the records of moved and scaled groups up to date; first thing of every
// culling pass.
void UpdateLODGroupTransforms();
