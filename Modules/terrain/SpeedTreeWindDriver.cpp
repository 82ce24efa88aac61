/*
 * Moves SpeedTree winds along with game time and writes them into shader property sheets. Trees
 * ask for a wind through GetWindForBounds or GetWindAndPhases, which mark the wind they hand out;
 * the next Update gives marked winds the current zone vector, advances them and clears the marks.
 * A tree shares its asset's wind until a spherical zone reaches it, then uses a pooled copy of its
 * own until that copy matches the global wind again. FillWindProperties turns the wind and the
 * tree's phases into shader values. Runtime start-up and clean-up callbacks own the driver and its
 * player-loop entry.
 */
#include "Modules/terrain/SpeedTreeWindDriver.h"

#include "Modules/terrain/WindZone.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryPool.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Null outside the span between the two callbacks below, so its users here test it first.
SpeedTreeWindDriver* s_Driver = nullptr;

// The sixteen wind names in layout order ("_WindEnabled" first), then "_WindQuality"
// and "_Wind".
struct WindPropertyNames
{
    FastPropertyName enabled{"_WindEnabled"};
    // Indexed by SpeedTreeWindConstant: the same index selects a name here and four floats in the
    // constant block, so both orders must stay equal.
    FastPropertyName vectors[kSpeedTreeWindConstantCount] = {FastPropertyName("_ST_WindVector"), FastPropertyName("_ST_WindGlobal"),
        FastPropertyName("_ST_WindBranch"), FastPropertyName("_ST_WindBranchTwitch"), FastPropertyName("_ST_WindBranchWhip"),
        FastPropertyName("_ST_WindBranchAnchor"), FastPropertyName("_ST_WindBranchAdherences"), FastPropertyName("_ST_WindTurbulences"),
        FastPropertyName("_ST_WindLeaf1Ripple"), FastPropertyName("_ST_WindLeaf1Tumble"), FastPropertyName("_ST_WindLeaf1Twitch"),
        FastPropertyName("_ST_WindLeaf2Ripple"), FastPropertyName("_ST_WindLeaf2Tumble"), FastPropertyName("_ST_WindLeaf2Twitch"),
        FastPropertyName("_ST_WindFrondRipple")};
    FastPropertyName quality{"_WindQuality"};
    FastPropertyName wind{"_Wind"};
};

// The function-local static interns the names on the first call and not during static
// initialization.
const WindPropertyNames& Names()
{
    static const WindPropertyNames s_Names;
    return s_Names;
}

// The vectors of the reduced layout.
constexpr int32_t kReducedVectors[3] = {kWindVector, kWindGlobal, kWindBranchAdherences};

// Giving a wind the summed zone vector v: its direction and length, or no strength
// along the current target direction when v is (about) zero.
void GiveWind(SpeedTreeWind& wind, const Vector3f& v)
{
    const float length = Magnitude(v);
    // Below the threshold there is no usable direction to divide out. For v = (3, 0, 4) the wind
    // gets direction (0.6, 0, 0.8) and strength 5.
    if (length > 1e-6f)
        wind.SetDirectionAndStrength(v / length, length);
    else
        wind.SetDirectionAndStrength(wind.m_TargetDirection, 0.0f);
}

// An exact test, unlike the tolerance in GiveWind: a tiny non-zero vector still counts as wind
// here.
bool IsZero(const Vector3f& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The 1 selects the spherical zones, whose effect depends on where the bounds lie;
// RefreshGlobalWind passes 0 for the directional ones.
Vector3f SphericalWind(const AABB& bounds)
{
    return WindZoneRegistry::ComputeWind(bounds, 1);
}

void CreateSpeedTreeWindDriver(void*)
{
    if (s_Driver == nullptr)
        s_Driver = QUARN_NEW(SpeedTreeWindDriver, kMemTerrain)();
    PlayerLoopTable[kPlayerLoopSpeedTreeWind] = UpdateSpeedTreeWind;
}

void DestroySpeedTreeWindDriver(void*)
{
    // The stage is cleared only if it still holds this update, so a function installed by someone
    // else stays.
    if (PlayerLoopTable[kPlayerLoopSpeedTreeWind] == UpdateSpeedTreeWind)
        PlayerLoopTable[kPlayerLoopSpeedTreeWind] = nullptr;
    QuarnDelete(s_Driver, kMemTerrain);
    s_Driver = nullptr;
}

// After the wind zones' list (order 0).
RegisterRuntimeInitializeAndCleanup s_RegisterSpeedTreeWindDriver(CreateSpeedTreeWindDriver, DestroySpeedTreeWindDriver, 1);
} // namespace

SpeedTreeWindDriver::SpeedTreeWindDriver() : m_SharedWinds(kMemTerrain), m_LocalWinds(kMemTerrain)
{
    Names();
    m_Pool = QUARN_NEW(MemoryPool, kMemTerrain)(kMemTerrain, false, "SpeedTreeLocalWind", int(sizeof(SpeedTreeLocalWind)),
        int(20 * sizeof(SpeedTreeLocalWind)), 16);
    // One sheet serves both hashes because SetupWindPropertyLayout clears it first.
    // FillWindProperties compares against these all-zero hashes to skip sheets that already say no
    // wind.
    ShaderPropertySheet sheet(kMemTerrain);
    SetupWindPropertyLayout(sheet, false);
    sheet.ComputeHash();
    m_NoWindHashFull = sheet.GetHash();
    SetupWindPropertyLayout(sheet, true);
    sheet.ComputeHash();
    m_NoWindHashReduced = sheet.GetHash();
}

// The local winds were built with placement new in pool memory, so their destructors run by hand
// before the pool frees the blocks. Slots still held by trees are invalid afterwards.
SpeedTreeWindDriver::~SpeedTreeWindDriver()
{
    for (SpeedTreeLocalWind* wind : m_LocalWinds)
        wind->~SpeedTreeLocalWind();
    m_LocalWinds.clear();
    m_Pool->DeallocateAll();
    QuarnDelete(m_Pool, kMemTerrain);
}

// The result points into the array and holds only until the next registration or removal.
std::pair<SpeedTreeWind*, bool>* SpeedTreeWindDriver::FindShared(const SpeedTreeWind* wind)
{
    for (auto& entry : m_SharedWinds)
        if (entry.first == wind)
            return &entry;
    return nullptr;
}

bool SpeedTreeWindDriver::SharedWindNeedsUpdate(const SpeedTreeWind* wind) const
{
    for (const auto& entry : m_SharedWinds)
        if (entry.first == wind)
            return entry.second;
    return false;
}

// The list keeps the raw pointer without owning it, so the wind must be unregistered before it is
// destroyed. Null and already listed winds are ignored.
void SpeedTreeWindDriver::RegisterWind(SpeedTreeWind* wind)
{
    if (wind == nullptr || FindShared(wind) != nullptr)
        return;
    wind->Advance(false, m_Time);
    m_SharedWinds.push_back({wind, false});
}

void SpeedTreeWindDriver::UnregisterWind(SpeedTreeWind* wind)
{
    for (size_t i = 0; i < m_SharedWinds.size(); ++i)
        if (m_SharedWinds[i].first == wind)
        {
            m_SharedWinds.erase(m_SharedWinds.begin() + i);
            return;
        }
}

// The cache is keyed by m_Time, which changes only at the end of Update, so queries between two
// updates share one zone evaluation. The empty box at the origin will do because the directional
// result is used for all trees alike.
void SpeedTreeWindDriver::RefreshGlobalWind()
{
    if (m_GlobalWindValid && m_GlobalWindStamp == m_Time)
        return;
    m_GlobalWind = WindZoneRegistry::ComputeWind(AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)), 0);
    m_GlobalWindStamp = m_Time;
    m_GlobalWindValid = true;
}

Vector3f SpeedTreeWindDriver::GetGlobalWind()
{
    RefreshGlobalWind();
    return m_GlobalWind;
}

// The pointer comes by value, so a caller that keeps it in a slot must null the slot itself. The
// binary search relies on m_LocalWinds being sorted by address.
void SpeedTreeWindDriver::ReleaseLocalWind(SpeedTreeLocalWind* wind)
{
    if (wind == nullptr)
        return;
    auto found = std::lower_bound(m_LocalWinds.begin(), m_LocalWinds.end(), wind);
    if (found != m_LocalWinds.end() && *found == wind)
        m_LocalWinds.erase(found);
    wind->~SpeedTreeLocalWind();
    m_Pool->Deallocate(wind);
}

SpeedTreeWind* SpeedTreeWindDriver::GetWindForBounds(const AABB& bounds, SpeedTreeLocalWind*& slot, SpeedTreeWindAsset* asset)
{
    RefreshGlobalWind();
    const Vector3f g = m_GlobalWind;
    SpeedTreeWind* shared = nullptr;
    if (auto* entry = FindShared(&asset->m_Wind))
    {
        SpeedTreeWind& wind = *entry->first;
        // A calm shared wind is neither marked nor returned, so Update spends no evaluation on it.
        // It must have finished its transition too, otherwise trees would stop in the middle of
        // dying down.
        const bool idle = wind.m_TargetStrength == 0.0f && !wind.IsInTransition() && IsZero(g);
        if (!idle)
        {
            // Marked even if the tree ends up with its local wind, so the shared wind is up to
            // date when the tree falls back to it.
            entry->second = true;
            shared = &wind;
        }
    }
    const Vector3f l = SphericalWind(bounds);
    if (slot == nullptr)
    {
        if (IsZero(l))
            return shared;
        void* memory = m_Pool->Allocate();
        std::memset(memory, 0, sizeof(SpeedTreeLocalWind));
        SpeedTreeLocalWind* local = new (memory) SpeedTreeLocalWind();
        // Copying the whole running state lets the tree go on from the strength and direction it
        // had. Without a shared wind in use, only the configuration is taken and the copy starts
        // from calm.
        if (shared != nullptr)
            local->m_WindState = *shared;
        else
        {
            local->m_WindState.CopyConfiguration(asset->m_Wind);
            local->m_WindState.Advance(true, m_Time);
        }
        GiveWind(local->m_WindState, g + l);
        // Inserted at its place by address, which ReleaseLocalWind needs for its search.
        m_LocalWinds.insert(std::lower_bound(m_LocalWinds.begin(), m_LocalWinds.end(), local), local);
        slot = local;
    }
    SpeedTreeLocalWind& local = *slot;
    // Stored on each query, so that Update samples the spherical zones where the tree is now.
    local.m_Bounds = bounds;
    const SpeedTreeWind& wind = local.m_WindState;
    // The local wind ends when it has settled on the global vector alone. With g = (0, 0, 0.5),
    // direction (0, 0, 1) and strength 0.5 the difference is 0 and the tree returns to the shared
    // wind; while a spherical zone still adds to the target, the difference keeps the copy alive.
    if (!wind.IsInTransition() && SqrMagnitude(g - wind.m_TargetDirection * wind.m_TargetStrength) <= 1e-5f * 1e-5f)
    {
        ReleaseLocalWind(slot);
        slot = nullptr;
        return shared;
    }
    local.m_NeedsUpdate = true;
    return &local.m_WindState;
}

SpeedTreeWind* SpeedTreeWindDriver::GetWindAndPhases(SpeedTreeWindPhases& phases, SpeedTreeLocalWind*& slot, const AABB& bounds, SpeedTreeWindAsset* asset)
{
    SpeedTreeWind* wind = GetWindForBounds(bounds, slot, asset);
    // In calm the phases go back to zero, so a later wind starts its oscillation afresh. Otherwise
    // the time stamp makes repeated calls within one stage add the increments only once.
    if (wind == nullptr)
        phases = SpeedTreeWindPhases();
    else if (phases.m_Time != m_Time)
    {
        phases.m_Time = m_Time;
        wind->AccumulatePhases(phases);
    }
    return wind;
}

// Reads the zones before m_Time moves to t, so the next query after this computes the global wind
// for the new time.
void SpeedTreeWindDriver::Update(float t)
{
    RefreshGlobalWind();
    const Vector3f g = m_GlobalWind;
    for (auto& entry : m_SharedWinds)
    {
        if (entry.second)
        {
            // The target must be set before Advance: transitions start at the wind's last time and
            // are then evaluated at t.
            GiveWind(*entry.first, g);
            entry.first->Advance(true, t);
            entry.second = false;
        }
        else
            entry.first->SetLastTime(t);
    }
    for (SpeedTreeLocalWind* local : m_LocalWinds)
    {
        if (local->m_NeedsUpdate)
        {
            GiveWind(local->m_WindState, g + SphericalWind(local->m_Bounds));
            local->m_WindState.Advance(true, t);
            local->m_NeedsUpdate = false;
        }
        else
            local->m_WindState.SetLastTime(t);
    }
    m_Time = t;
}

SpeedTreeWindDriver* GetSpeedTreeWindDriver()
{
    return s_Driver;
}

void UpdateSpeedTreeWind()
{
    TimeManager* time = GetTimeManagerPtr();
    if (s_Driver != nullptr)
        s_Driver->Update(time != nullptr ? float(time->GetActiveClock().m_Time) : 0.0f);
}

int32_t GetWindEnabledPropertyName()
{
    return Names().enabled.index;
}

int32_t GetWindVectorPropertyName(int32_t vector)
{
    // Takes a SpeedTreeWindConstant value from 0 to 14; the index is not checked.
    return Names().vectors[vector].index;
}

int32_t GetWindQualityPropertyName()
{
    return Names().quality.index;
}

int32_t GetWindPropertyName()
{
    return Names().wind.index;
}

void SetupWindPropertyLayout(ShaderPropertySheet& sheet, bool reduced)
{
    const WindPropertyNames& names = Names();
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    sheet.Clear(true);
    sheet.ReserveProperties(reduced ? 4 : 16);
    sheet.SetFloat(names.enabled.index, 0.0f);
    if (reduced)
    {
        for (int32_t vector : kReducedVectors)
            sheet.SetVector(names.vectors[vector].index, zero);
        return;
    }
    for (const FastPropertyName& name : names.vectors)
        sheet.SetVector(name.index, zero);
}

void FillWindProperties(ShaderPropertySheet& sheet, bool reduced, const SpeedTreeWind* wind, const SpeedTreeWindPhases& phases)
{
    const WindPropertyNames& names = Names();
    if (wind == nullptr)
    {
        // Relies on the sheet's hash being current, which is why each writing path below ends with
        // ComputeHash. Without a driver there is no hash to compare and the zeros are written.
        if (s_Driver != nullptr && sheet.GetHash() == s_Driver->GetNoWindHash(reduced))
            return;
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        sheet.SetFloat(names.enabled.index, 0.0f);
        if (reduced)
            for (int32_t vector : kReducedVectors)
                sheet.SetVector(names.vectors[vector].index, zero);
        else
            for (const FastPropertyName& name : names.vectors)
                sheet.SetVector(name.index, zero);
        sheet.ComputeHash();
        return;
    }
    float constants[SpeedTreeWind::kConstantFloats];
    // Works on a copy, since many trees may share this wind and each puts its own phases into the
    // block.
    std::memcpy(constants, wind->GetShaderConstants(), sizeof(constants));
    sheet.SetFloat(names.enabled.index, 1.0f);
    if (reduced)
    {
        constants[kWindGlobal * 4] = 0.0f;
        // Vector v occupies floats 4v to 4v + 3; kWindBranchAdherences, index 6, starts at float
        // 24.
        for (int32_t vector : kReducedVectors)
            sheet.SetVector(names.vectors[vector].index, constants + vector * 4);
    }
    else
    {
        for (int32_t k = 0; k < 10; ++k)
            constants[SpeedTreeWind::kPhaseComponents[k]] = phases.m_Phases[k];
        for (int32_t vector = 0; vector < kSpeedTreeWindConstantCount; ++vector)
            sheet.SetVector(names.vectors[vector].index, constants + vector * 4);
    }
    sheet.ComputeHash();
}

// Laying out the destination first leaves 0 for any property the source lacks. It also clears the
// sheet, so source and destination must be different sheets.
void CopyReducedWindProperties(ShaderPropertySheet& destination, const ShaderPropertySheet& source)
{
    const WindPropertyNames& names = Names();
    SetupWindPropertyLayout(destination, true);
    const int32_t enabled = source.FindProperty(names.enabled.index, kShaderPropFloat);
    if (enabled >= 0)
        destination.SetFloat(names.enabled.index, source.GetFloatAtIndex(enabled));
    for (int32_t vector : kReducedVectors)
    {
        const int32_t index = source.FindProperty(names.vectors[vector].index, kShaderPropVector);
        if (index < 0)
            continue;
        float value[4];
        std::memcpy(value, source.GetValue(index), sizeof(value));
        if (vector == kWindGlobal)
            value[0] = 0.0f;
        destination.SetVector(names.vectors[vector].index, value);
    }
}
