#pragma once

#include "Modules/terrain/SpeedTreeWind.h"
#include "Runtime/math/AABB.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

class ShaderPropertySheet;
class MemoryPool;

// One tree's own copy of a wind while spherical wind zones act on it.
struct SpeedTreeLocalWind
{
    AABB m_Bounds;
    SpeedTreeWind m_WindState;
    bool m_NeedsUpdate = false;
};

// Drives every SpeedTree wind of the process: the shared wind of each awake asset and
// the local winds of trees standing in spherical zones. Winds handed out since the
// last update stage are advanced at the next one; the others only move their time
// stamp. Main thread, no lock.
class SpeedTreeWindDriver
{
public:
    SpeedTreeWindDriver();
    ~SpeedTreeWindDriver();
    SpeedTreeWindDriver(const SpeedTreeWindDriver&) = delete;
    SpeedTreeWindDriver& operator=(const SpeedTreeWindDriver&) = delete;

    // A new entry is evaluated switched off at once, so its constants are neutral.
    void RegisterWind(SpeedTreeWind* wind);
    void UnregisterWind(SpeedTreeWind* wind);
    // The wind of the directional zones, computed at most once per stage.
    Vector3f GetGlobalWind();
    // The wind a tree of the asset is to use now: its local wind, the shared wind when
    // that is in use, or null when all is calm. The slot holds the tree's local wind.
    SpeedTreeWind* GetWindForBounds(const AABB& bounds, SpeedTreeLocalWind*& slot, SpeedTreeWindAsset* asset);
    // The same, and the tree's phases advanced once per stage by its wind's increments.
    SpeedTreeWind* GetWindAndPhases(SpeedTreeWindPhases& phases, SpeedTreeLocalWind*& slot, const AABB& bounds, SpeedTreeWindAsset* asset);
    void ReleaseLocalWind(SpeedTreeLocalWind* wind);
    // The once-a-frame update at game time t.
    void Update(float t);

    float GetTime() const { return m_Time; }
    size_t GetSharedWindCount() const { return m_SharedWinds.size(); }
    // The needs-update flag of a shared wind; false for one not listed.
    bool SharedWindNeedsUpdate(const SpeedTreeWind* wind) const;
    size_t GetLocalWindCount() const { return m_LocalWinds.size(); }
    // The hashes of a sheet laid out full or reduced with every value 0.
    uint32_t GetNoWindHash(bool reduced) const { return reduced ? m_NoWindHashReduced : m_NoWindHashFull; }

private:
    void RefreshGlobalWind();
    std::pair<SpeedTreeWind*, bool>* FindShared(const SpeedTreeWind* wind);

    dynamic_array<std::pair<SpeedTreeWind*, bool>> m_SharedWinds;
    dynamic_array<SpeedTreeLocalWind*> m_LocalWinds;
    MemoryPool* m_Pool = nullptr;
    Vector3f m_GlobalWind;
    float m_GlobalWindStamp = 0.0f;
    bool m_GlobalWindValid = false;
    float m_Time = 0.0f;
    uint32_t m_NoWindHashFull = 0;
    uint32_t m_NoWindHashReduced = 0;
};

// The driver, null before the runtime's start-up and after its clean-up.
SpeedTreeWindDriver* GetSpeedTreeWindDriver();

// The player-loop stage (entry 58, after navigation and before the scripts' Update):
// the driver's update at the time manager's game time.
void UpdateSpeedTreeWind();
constexpr int32_t kPlayerLoopSpeedTreeWind = 58;

// Interned names of the wind properties.
int32_t GetWindEnabledPropertyName();
int32_t GetWindVectorPropertyName(int32_t vector);
int32_t GetWindQualityPropertyName();
int32_t GetWindPropertyName();

// Lays a sheet out as the full (16 properties, 61 floats) or reduced (4 properties, 13
// floats) wind layout, every value 0.
void SetupWindPropertyLayout(ShaderPropertySheet& sheet, bool reduced);
// Writes the wind (null: no wind) into a sheet laid out with the same flag, the tree's
// phases in place of the oscillator components; a sheet that already says no wind is
// left alone.
void FillWindProperties(ShaderPropertySheet& sheet, bool reduced, const SpeedTreeWind* wind, const SpeedTreeWindPhases& phases);
// Lays the destination out reduced and copies the four properties from a full sheet,
// "_ST_WindGlobal".x as 0. The caller recomputes the hash.
void CopyReducedWindProperties(ShaderPropertySheet& destination, const ShaderPropertySheet& source);
