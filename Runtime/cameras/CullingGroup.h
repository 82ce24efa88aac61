#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct OcclusionBuffer;
struct SceneCullingParameters;

// One change of a sphere's state, as the managed class reads it.
struct CullingGroupEvent
{
    int32_t index;
    uint8_t previousState;
    uint8_t currentState;
    uint8_t padding[2];
};
static_assert(sizeof(CullingGroupEvent) == 8, "the managed event structure is eight bytes");

// A script's bounding spheres, culled with every camera cull: per sphere whether the
// target camera sees it (state bit 7) and its distance band from a reference point
// (bits 0-6). The changes are delivered to the managed class after the culls of the
// target camera. Main thread, except Dispose, which a worker (the managed finaliser)
// may call: the group is then freed on the main thread before the next cull.
class CullingGroup
{
public:
    static constexpr uint8_t kVisibleBit = 0x80;
    static constexpr uint8_t kBandMask = 0x7F;
    static constexpr int32_t kMaxDistances = 127;

    // A new, enabled group holding the managed object (may be null).
    static CullingGroup* Init(ManagedObjectPtr managedObject);
    static void Dispose(CullingGroup* group);

    bool GetEnabled() const { return m_ManagerIndex != -1; }
    void SetEnabled(bool enabled);
    int32_t GetTargetCamera() const { return m_TargetCamera; }
    void SetTargetCamera(int32_t cameraInstanceID) { m_TargetCamera = cameraInstanceID; }

    // The script's sphere array (each x, y, z, radius), pinned by a strong handle.
    void SetBoundingSpheres(MonoArray* spheres);
    // The same over native memory (the caller keeps it alive).
    void SetBoundingSpheres(float* spheres, int32_t length);
    void SetBoundingSphereCount(int32_t count);
    void EraseSwapBack(int32_t index);
    // Null values clear the distances; more than 127 or a decrease is refused.
    void SetBoundingDistances(const float* values, int32_t count);
    void SetDistanceReferencePoint(const Vector3f& point);
    void SetDistanceReferenceTransform(int32_t transformInstanceID);

    bool IsVisible(int32_t index) const { return (m_States[size_t(index)] & kVisibleBit) != 0; }
    int32_t GetDistance(int32_t index) const { return m_States[size_t(index)] & kBandMask; }
    // Options: bit 0 ignores visibility, bit 1 the band. Writes the matching indices of
    // [firstIndex, end) when result is given; returns their count.
    int32_t QueryIndices(bool visible, int32_t band, int32_t options, int32_t* result, int32_t firstIndex, int32_t resultLength) const;

    int32_t GetSphereCount() const { return m_SphereCount; }
    ManagedObjectPtr GetManagedObject() const { return m_ManagedObject.GetTarget(); }

private:
    friend class CullingGroupManager;
    CullingGroup();
    ~CullingGroup();

    ManagedReference m_ManagedObject;
    int32_t m_ManagerIndex = -1;
    int32_t m_TargetCamera = 0;
    float* m_Spheres = nullptr;
    int32_t m_SphereArrayLength = 0;
    int32_t m_SphereCount = 0;
    dynamic_array<uint8_t> m_States{kMemDynamicArray};
    dynamic_array<uint8_t> m_SentStates{kMemDynamicArray};
    Vector3f m_ReferencePoint = Vector3f(0, 0, 0);
    int32_t m_ReferenceTransform = 0;
    // Entry i: the squared distance i in all four lanes. Kept at the array's default
    // alignment: the band pass loads its lanes unaligned, so 16 would change nothing.
    dynamic_array<float> m_DistanceThresholds{kMemDynamicArray};
    bool m_LastDistanceInfinite = false;
    ManagedReference m_PinnedSpheres;
};

// Delivers one batch of events of a group: by default the managed static
// CullingGroup.SendEvents(group, events, count). Tests may put their own in its place
// (null restores it).
typedef void (*CullingGroupEventSender)(CullingGroup& group, const CullingGroupEvent* events, int32_t count);
void SetCullingGroupEventSender(CullingGroupEventSender sender);

// The registered groups. Main thread.
class CullingGroupManager
{
public:
    CullingGroupManager();
    ~CullingGroupManager();

    void Add(CullingGroup& group);
    // The last group moves into the removed one's place.
    void Remove(CullingGroup& group);
    size_t GetGroupCount() const { return m_Groups.size(); }

    // Every group's states from this camera's cull (the jobs, at least 256 spheres
    // each), then the events of the groups that target the camera. Frees the groups
    // disposed off the main thread first. With an occlusion buffer (the cull's, when it
    // used occlusion data) the occlusion module tests the spheres instead of the planes.
    // The camera's cull calls it itself (built-in and scriptable): the after-culling
    // list carries no camera and also runs for every shadowed light's casters, where
    // the groups would cull and send their events again.
    void CullAndUpdate(const SceneCullingParameters& parameters, int32_t cameraInstanceID, const OcclusionBuffer* occlusionBuffer);
    // Groups disposed on another thread, or by a script while events go out, freed on
    // the next main-thread call outside a delivery.
    void QueueDisposal(CullingGroup& group);
    void FreeQueuedGroups();

private:
    dynamic_array<CullingGroup*> m_Groups{kMemDynamicArray};
};

CullingGroupManager* GetCullingGroupManagerPtr();

// Distance bands of spheres [0, count): state = number of thresholds below |c - p|^2 - r^2
// (bit 7 cleared), four spheres at a time.
void CalculateCullingGroupBands(const float* spheres, size_t count, const Vector3f& reference, const float* thresholds, int32_t thresholdCount,
    uint8_t* states);
// The plain form of the same, one sphere and one threshold at a time.
void CalculateCullingGroupBandsScalar(const float* spheres, size_t count, const Vector3f& reference, const float* thresholds,
    int32_t thresholdCount, uint8_t* states);
