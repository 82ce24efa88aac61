#pragma once

#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// The tome format of the module's own kit, little-endian 32-bit words:
//   version (kStandInTomeVersion), object count, gate count, cluster count (at most the
//   object count);
//   per object: user index, box centre x y z, box extent x y z (floats);
//   per gate: user index.
// Nothing may follow. Every query sees every object (nothing is occluded), so a
// camera's visible lists equal those without occlusion data; the gates and the merge of
// split queries work as they would with real data.
namespace occlusion_kit
{
constexpr uint32_t kStandInTomeVersion = 0x514F4301;
constexpr size_t kTomeHeaderBytes = 16;
constexpr size_t kTomeObjectBytes = 28;
constexpr size_t kTomeGateBytes = 4;

// Whether the bytes are a whole tome of this format (every count checked against the
// size, in 64-bit arithmetic).
bool IsValidTome(const uint8_t* data, size_t size);
// A tome of the given objects (boxes may be null: zero boxes) and gates.
void WriteTome(const int32_t* objectUserIndices, const AABB* boxes, size_t objectCount, const int32_t* gateUserIndices, size_t gateCount,
    dynamic_array<uint8_t>& out);
} // namespace occlusion_kit

// The module's interface over that kit.
class StandInUmbraModule final : public UmbraModuleInterface
{
public:
    OcclusionTome* LoadTome(const uint8_t* data, int32_t size) override;
    void UnloadTome(OcclusionTome* tome) override;
    int32_t GetTomeSize(const OcclusionTome* tome) override;
    int32_t GetObjectCount(const OcclusionTome* tome) override;
    int32_t GetObjectUserIndex(const OcclusionTome* tome, int32_t object) override;
    OcclusionShadowCasterBuffer* CreateShadowCasterBuffer() override;
    void DestroyShadowCasterBuffer(OcclusionShadowCasterBuffer* buffer) override;
    OcclusionBuffer* GetVisibilityOcclusionBuffer(const OcclusionVisibility* visibility) override;
    OcclusionVisibility* CreateVisibility(const OcclusionTome* tome, int32_t* objects, MemoryLabel label) override;
    void DestroyVisibility(OcclusionVisibility* visibility, bool freeObjects, MemoryLabel label) override;
    void SetGateState(const OcclusionTome* tome, uint32_t* gateStates, uint32_t gate, bool open) override;
    uint32_t* CreateGateStates(const OcclusionTome* tome) override;
    void CullSphereIndices(const OcclusionSphereJob& job, OcclusionRange& range) override;
    int32_t CullShadowCasterRange(const OcclusionShadowCasterJob& job, const OcclusionRange& range, int32_t jobIndex) override;
    int32_t MergeVisibilities(OcclusionCullOutput& output, const OcclusionTome* tome, OcclusionVisibility* const* records, int32_t count) override;
    bool QueryPortalVisibility(OcclusionVisibility* visibility, const SceneCullingParameters& parameters, uint32_t flags, int32_t jobIndex,
        int32_t jobCount) override;
    int32_t QueryShadowCasters(OcclusionShadowCasterBuffer* buffer, const OcclusionVisibility* cameraVisibility,
        const SceneCullingParameters& parameters, const float lightVector[3], const float* receiverPoints, int32_t pairCount) override;
    void CullBoxIndices(const AABB* bounds, const OcclusionBuffer* buffer, IndexList& list) override;
    void SetSphereVisibilityBits(const float* spheres, const OcclusionBuffer* buffer, uint64_t begin, uint64_t end, uint8_t* flags, uint8_t bits,
        bool clearWhenHidden) override;

    static int32_t GetGateCount(const OcclusionTome* tome);
    static int32_t GetGateUserIndex(const OcclusionTome* tome, int32_t gate);
};
