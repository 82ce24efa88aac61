#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"

#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager_local.h"
#include "Runtime/GI/Enlighten/GIEnvironment.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/SpookyHash.h"

#include <cmath>
#include <map>
#include <vector>

// The manager's lights and environment: the realtime lights in the solver's form, keyed
// by what the solver sees of them, and the sky cube, each resent only when its key changed.

using namespace RealtimeGIManagerLocal;

int32_t CollectRealtimeGILights(dynamic_array<Light*>& out)
{
    LightManager* lights = GetLightManagerPtr();
    if (lights == nullptr)
        return 0;
    int32_t count = 0;
    lights->ForEachLight([&](Light& light) {
        const SharedLightData& data = light.GetLightData();
        GameObject* owner = light.GetGameObjectPtr();
        if (light.IsPersistent() || !light.GetEnabled() || owner == nullptr || !owner->IsActive() || data.m_Intensity <= 0.0f
            || data.GetBakingOutput().lightmapBakeType != kLightBakeRealtime)
            return;
        out.push_back(&light);
        ++count;
    });
    return count;
}

Hash128 HashMatrix4x4Quantized(const Matrix4x4f& matrix)
{
    int32_t quantised[16];
    for (int32_t i = 0; i < 16; ++i)
        quantised[i] = int32_t(matrix.GetPtr()[i] * 1000.0f + 0.5f);
    Hash128 hash;
    SpookyHash::Hash128(quantised, sizeof(quantised), &hash.u64[0], &hash.u64[1]);
    return hash;
}

Hash128 ComputeLightHash(const Light& light)
{
    if (LightManager* lights = GetLightManagerPtr())
        lights->UpdateChangedTransforms();
    const SharedLightData& data = light.GetLightData();
    Hash128 hash;
    const auto chain = [&hash](const void* bytes, size_t length) { SpookyHash::Hash128(bytes, length, &hash.u64[0], &hash.u64[1]); };
    const int32_t type = data.m_Type;
    chain(&type, 4);
    Matrix4x4f world = data.localToWorld;
    if (type == kLightDirectional)
    {
        float* m = world.GetPtr();
        m[12] = 0.0f;
        m[13] = 0.0f;
        m[14] = 0.0f;
        m[15] = 1.0f;
    }
    const Hash128 placement = HashMatrix4x4Quantized(world);
    chain(placement.bytes, 16);
    const float range = type == kLightArea ? data.ComputeAreaRange() : data.m_Range;
    chain(&range, 4);
    chain(&data.m_SpotAngle, 4);
    const float colour[4] = {data.m_Color.r, data.m_Color.g, data.m_Color.b, data.m_Color.a};
    chain(colour, 16);
    chain(&data.m_Intensity, 4);
    chain(&data.m_BounceIntensity, 4);
    const int32_t shadowType = data.m_Shadows.m_Type;
    chain(&shadowType, 4);
    chain(&data.m_ColorTemperature, 4);
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const uint8_t linearIntensity = graphics != nullptr && graphics->GetLightsUseLinearIntensity() ? 1 : 0;
    const uint8_t colorTemperature = graphics != nullptr && graphics->GetLightsUseColorTemperature() ? 1 : 0;
    chain(&linearIntensity, 1);
    chain(&colorTemperature, 1);
    const uint32_t zero4 = 0;
    const uint64_t zero8 = 0;
    chain(&zero4, 4);
    chain(&zero4, 4);
    chain(&zero8, 8);
    return hash;
}

Hash128 GetRealtimeGILightKey(const Light& light)
{
    const LightmapBakeMode baking = light.GetLightData().GetBakingOutput();
    Hash128 mixed;
    SpookyHash::Hash128(&baking.lightmapBakeType, 4, &mixed.u64[0], &mixed.u64[1]);
    SpookyHash::Hash128(&baking.mixedLightingMode, 4, &mixed.u64[0], &mixed.u64[1]);
    Hash128 key = ComputeLightHash(light);
    SpookyHash::Hash128(mixed.bytes, 16, &key.u64[0], &key.u64[1]);
    return key;
}

void GetRealtimeGILightColor(const Light& light, float out[4])
{
    GetRealtimeGILightColor(light.GetLightData(), out);
}

void GetRealtimeGILightColor(const SharedLightData& data, float out[4])
{
    const float bounce = data.m_BounceIntensity;
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    if (graphics != nullptr && graphics->GetLightsUseLinearIntensity())
    {
        const float linear[4] = {data.finalColor.r, data.finalColor.g, data.finalColor.b, data.finalColor.a};
        for (int c = 0; c < 4; ++c)
            out[c] = linear[c] * bounce;
        return;
    }
    const float scale = data.m_Intensity * bounce;
    out[0] = GammaToLinearSpace(data.m_Color.r * scale);
    out[1] = GammaToLinearSpace(data.m_Color.g * scale);
    out[2] = GammaToLinearSpace(data.m_Color.b * scale);
    out[3] = data.m_Color.a * scale;
}

void FalloffTableFromPayload(const FalloffPayload& payload, Enlighten::InputLightFalloffTable& table)
{
    table.m_Table[0] = 0.0f;
    table.m_Table[1] = 0.0f;
    for (size_t i = 0; i < LightGIData::kFalloffSampleCount; ++i)
        table.m_Table[2 + i] = payload.values[i];
    table.m_Table[15] = payload.one;
}

bool ConvertRealtimeGILight(const Light& light, const Enlighten::InputLightFalloffTable* falloff, Enlighten::InputLight& out)
{
    return ConvertRealtimeGILight(light.GetLightData(), falloff, out);
}

bool ConvertRealtimeGILight(const SharedLightData& data, const Enlighten::InputLightFalloffTable* falloff, Enlighten::InputLight& out)
{
    if (data.m_Type < 0 || data.m_Type > 2 || data.m_BounceIntensity == 0.0f)
        return false;
    static const int32_t kKitTypes[3] = {Enlighten::InputLight::kSpot, Enlighten::InputLight::kDirectional, Enlighten::InputLight::kPoint};
    Enlighten::InputLight converted;
    converted.type = kKitTypes[data.m_Type];
    float colour[4];
    GetRealtimeGILightColor(data, colour);
    converted.colour[0] = colour[0];
    converted.colour[1] = colour[1];
    converted.colour[2] = colour[2];
    converted.intensity = 1.0f;
    converted.bounceIntensity = 1.0f;
    const Vector3f position = data.GetPosition();
    const Vector3f forward = data.GetForward();
    if (converted.type != Enlighten::InputLight::kDirectional)
    {
        converted.position[0] = position.x;
        converted.position[1] = position.y;
        converted.position[2] = position.z;
        converted.range = data.m_Range;
        // The light's own table (the one its GI block refers to, set by a script or
        // shared with the lights of equal samples), else the manager's default.
        if (const FalloffPayload* own = data.giData.falloff != nullptr ? GetFalloffPayload(*data.giData.falloff) : nullptr)
            FalloffTableFromPayload(*own, converted.falloff);
        else if (falloff != nullptr)
            converted.falloff = *falloff;
        else
            Enlighten::InputLightFalloffTable::MakeDefault(converted.falloff);
    }
    else
    {
        converted.range = 0.0f;
    }
    if (converted.type != Enlighten::InputLight::kPoint)
    {
        converted.direction[0] = forward.x;
        converted.direction[1] = forward.y;
        converted.direction[2] = forward.z;
    }
    if (converted.type == Enlighten::InputLight::kSpot)
    {
        converted.coneAngle = data.m_SpotAngle * 3.14159265358979f / 180.0f;
        converted.innerConeAngle = 2.0f * std::atan(0.71875f * std::tan(converted.coneAngle * 0.5f));
    }
    out = converted;
    return true;
}

namespace
{
// One light's addition, replacement or removal, run where the update manager runs its
// commands (before its next solve): the description travels inside the command, so
// the engine's light may change or go once it is posted.
class RealtimeGILightCommand final : public Enlighten::Command
{
public:
    RealtimeGILightCommand(const Hash128& key, const Enlighten::InputLight* light) : m_Key(key), m_Remove(light == nullptr)
    {
        if (light != nullptr)
            m_Light = *light;
    }
    void Execute(Enlighten::MultithreadCpuUpdateManager& manager) override
    {
        const uint64_t id[2] = {m_Key.u64[0], m_Key.u64[1]};
        if (m_Remove)
            manager.RemoveLight(id);
        else
            manager.SetLight(id, m_Light);
    }

private:
    Hash128 m_Key;
    Enlighten::InputLight m_Light;
    bool m_Remove;
};

void PostRealtimeGILightCommand(Enlighten::MultithreadCpuUpdateManager& manager, const Hash128& key, const Enlighten::InputLight* light)
{
    if (!manager.IsMultithreaded())
    {
        RealtimeGILightCommand(key, light).Execute(manager);
        return;
    }
    manager.EnqueueCommand(Geo::GeoNew<RealtimeGILightCommand>("RealtimeGILightCommand", key, light));
}
} // namespace

bool AddRealtimeGILight(const Hash128& key, const SharedLightData& light, const Enlighten::InputLightFalloffTable* falloff,
    Enlighten::MultithreadCpuUpdateManager* manager)
{
    Enlighten::InputLight converted;
    if (manager == nullptr || !ConvertRealtimeGILight(light, falloff, converted))
        return false;
    PostRealtimeGILightCommand(*manager, key, &converted);
    return true;
}

void RemoveRealtimeGILight(const Hash128& key, Enlighten::MultithreadCpuUpdateManager* manager)
{
    if (manager != nullptr)
        PostRealtimeGILightCommand(*manager, key, nullptr);
}

void EnlightenRealtimeGIManager::UpdateLights()
{
    if (LightManager* lights = GetLightManagerPtr())
        lights->UpdateChangedTransforms();
    dynamic_array<Light*> found(kMemTempAlloc);
    const GISettings* gi = GetGISettings();
    if (gi == nullptr || gi->m_EnableRealtimeLightmaps)
        CollectRealtimeGILights(found);
    SortedHashSet desired(kMemTempAlloc);
    std::map<Hash128, Light*> byKey;
    for (Light* light : found)
    {
        const Hash128 key = GetRealtimeGILightKey(*light);
        desired.Insert(key);
        byKey[key] = light;
    }
    SetChanges changes;
    if (!changes.Find(m_LightSet, desired))
        return;
    if (m_FalloffTable == nullptr)
        GetLightFalloffTable()->Release();
    for (const SortedHashMap::Entry& entry : changes.toRemove)
    {
        RemoveRealtimeGILight(entry.key, m_UpdateManager);
        m_LightSet.Remove(entry.key);
    }
    for (const Hash128& key : changes.toAdd)
    {
        Light* light = byKey[key];
        m_LightSet.Insert(key, Hash128(uint64_t(uint32_t(light->GetInstanceID())), 0));
        AddRealtimeGILight(key, light->GetLightData(), m_FalloffTable, m_UpdateManager);
    }
}

Hash128 EnlightenRealtimeGIManager::SceneEnvironmentKey() const
{
    // The render settings' ambient source (its change hash) when realtime environment
    // lighting is on, else the zero key: a black sky.
    const GISettings* gi = GetGISettings();
    const bool realtimeEnvironment = gi == nullptr || gi->UsesRealtimeGI();
    return realtimeEnvironment && GetRenderSettingsOrNull() != nullptr ? ComputeEnvironmentHash() : Hash128();
}

void EnlightenRealtimeGIManager::SendScriptedEnvironment()
{
    m_UpdateManager->SetEnvironment(m_EnvironmentData, m_EnvironmentFaceResolution);
    m_UpdateManager->InvalidateAll();
    m_HasCustomEnvironment = false;
    // The scripted cube stands until the scene's own environment changes or a resend
    // is asked for.
    m_EnvironmentKey = SceneEnvironmentKey();
}

void EnlightenRealtimeGIManager::UpdateEnvironment()
{
    // A cube a script gave before the solver existed goes first.
    if (m_HasCustomEnvironment && m_EnvironmentData != nullptr)
    {
        SendScriptedEnvironment();
        return;
    }
    const Hash128 key = SceneEnvironmentKey();
    if (key == m_EnvironmentKey)
        return;
    const int32_t resolution = m_EnvironmentFaceResolution;
    // The zero key (realtime environment lighting off), a buffer that cannot be had or
    // a sky that cannot be drawn: the environment goes to the solver without data and
    // lights nothing until the key changes again. The kit keeps one environment, so
    // neither call names it: the systems and probe sets are told its fixed id (0, 8)
    // as they are added.
    if (key != Hash128() && EnsureEnvironmentBuffer() && CaptureEnvironmentCubemap(resolution, m_EnvironmentData))
        m_UpdateManager->SetEnvironment(m_EnvironmentData, resolution);
    else
        m_UpdateManager->SetEnvironment(nullptr, 0);
    m_UpdateManager->InvalidateAll();
    m_EnvironmentKey = key;
}

bool EnlightenRealtimeGIManager::EnsureEnvironmentBuffer()
{
    // Six faces of resolution^2 RGBA float texels, the size a script's cube has too: the
    // one buffer serves both and lives until the manager goes, after the solver.
    const size_t count = size_t(m_EnvironmentFaceResolution) * size_t(m_EnvironmentFaceResolution) * 24;
    if (m_EnvironmentData != nullptr && m_EnvironmentDataCount == count)
        return true;
    FreeWithLabel(m_EnvironmentData, kMemGI);
    m_EnvironmentDataCount = 0;
    m_EnvironmentData = static_cast<float*>(MallocWithLabel(count * sizeof(float), 16, kMemGI));
    if (m_EnvironmentData == nullptr)
        return false;
    m_EnvironmentDataCount = count;
    return true;
}

bool EnlightenRealtimeGIManager::SetEnvironmentData(const float* values, size_t count)
{
    const size_t expected = size_t(m_EnvironmentFaceResolution) * size_t(m_EnvironmentFaceResolution) * 24;
    if (count != 0 && count != expected)
        return false;
    if (!RealtimeGIManager::SetEnvironmentData(values, count))
        return false;
    if (count == 0)
    {
        // The next Update sends the scene's environment again, a black sky included
        // (a zero key alone would keep the script's cube while the scene's key is zero).
        m_EnvironmentKey = Hash128(~uint64_t(0), ~uint64_t(0));
        return true;
    }
    // Sent at once when the solver exists; otherwise by the first Update that has one.
    if (m_UpdateManager != nullptr)
        SendScriptedEnvironment();
    return true;
}
