#include "Runtime/GI/Enlighten/GIDebugVisualisation.h"

#include "Runtime/GI/Enlighten/CreateEnlightenRuntimeTextureJob.h"
#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"
#include "Runtime/GI/Enlighten/GIDebugDrawing.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <algorithm>

namespace
{
// n mod count + index, brought into the list.
int32_t WrapIndex(int32_t index, int32_t n, int32_t count)
{
    int32_t i = n % count + index;
    if (i >= count)
        i -= count;
    if (i < 0)
        i += count;
    return std::clamp(i, 0, count - 1);
}
} // namespace

void GIDebugVisualisation::BuildEntries(dynamic_array<GIDebugVisualisationEntry>& out)
{
    out.clear();
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    if (settings == nullptr)
        return;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    int32_t previous = 0;
    for (size_t i = 0; i < mapping.m_Renderers.size(); ++i)
    {
        const EnlightenRendererInformation& renderer = mapping.m_Renderers[i];
        // A terrain fills several consecutive slots with its one id.
        if (i > 0 && renderer.renderer != 0 && renderer.renderer == previous)
            continue;
        previous = renderer.renderer;
        Hash128 system;
        if (renderer.systemId >= 0 && size_t(renderer.systemId) < mapping.m_Systems.size())
            system = mapping.m_Systems[size_t(renderer.systemId)].inputSystemHash.value;
        Object* object = renderer.renderer != 0 ? InstanceIDToObject(renderer.renderer) : nullptr;
        out.push_back(GIDebugVisualisationEntry{object, system});
    }
}

void GIDebugVisualisation::CycleSkipInstances(int32_t n)
{
    dynamic_array<GIDebugVisualisationEntry> entries(kMemTempAlloc);
    BuildEntries(entries);
    const int32_t count = int32_t(entries.size());
    if (count == 0)
        return;
    cycleIndex = WrapIndex(cycleIndex, n, count);
    const GIDebugVisualisationEntry& entry = entries[size_t(cycleIndex)];
    if (entry.object != nullptr)
    {
        selectedInstanceId = entry.object->GetInstanceID();
        systemId = entry.systemId;
    }
}

void GIDebugVisualisation::CycleSkipSystems(int32_t n)
{
    dynamic_array<GIDebugVisualisationEntry> entries(kMemTempAlloc);
    BuildEntries(entries);
    const int32_t count = int32_t(entries.size());
    if (count == 0 || n == 0)
        return;
    // The list may have shrunk since the index was set.
    cycleIndex = WrapIndex(cycleIndex, 0, count);
    const int32_t step = n > 0 ? 1 : -1;
    const int32_t start = cycleIndex;
    int32_t i = start;
    for (int32_t counted = 0; counted < std::abs(n);)
    {
        i += step;
        if (i >= count)
            i = 0;
        if (i < 0)
            i = count - 1;
        if (i == start)
            break;
        if (entries[size_t(i)].systemId == systemId)
            continue;
        ++counted;
        cycleIndex = i;
        selectedInstanceId = entries[size_t(i)].object != nullptr ? entries[size_t(i)].object->GetInstanceID() : 0;
        systemId = entries[size_t(i)].systemId;
    }
}

void GIDebugVisualisation::SetCycleMode(bool on)
{
    if (on != cycleMode)
    {
        selectedInstanceId = 0;
        systemId = Hash128();
        cycleIndex = 0;
        ResetTexture();
    }
    cycleMode = on;
    if (!on)
        return;
    nextCycleTime = GetTimeSinceStartup() + double(cycleInterval);
    CycleSkipInstances(0);
}

void GIDebugVisualisation::ResetTexture()
{
    cachedHash = Hash128();
    if (texture != nullptr)
        DeleteObject(texture);
    texture = nullptr;
}

Texture2D* GIDebugVisualisation::GetTexture()
{
    EnlightenRealtimeGIManager* manager = GetEnlightenRealtimeGIManager();
    if (manager == nullptr)
        return texture;
    const Hash128 hash = GetRuntimeTextureHash(*manager, systemId, texType);
    if (hash == cachedHash)
        return texture;
    if (texture != nullptr)
        DeleteObject(texture);
    const int32_t id = CreateRuntimeTexture(*manager, systemId, texType);
    texture = id != 0 ? dynamic_cast<Texture2D*>(FindInstanceIDInTable(id)) : nullptr;
    // A failed build is remembered too: no new attempt until the hash moves.
    cachedHash = hash;
    return texture;
}

void GIDebugVisualisation::Draw()
{
    if (!IsWorldPlaying() || GetEnlightenRealtimeGIManager() == nullptr)
        return;
    const double now = GetTimeSinceStartup();
    if (cycleMode && !paused && now > nextCycleTime)
    {
        nextCycleTime = now + double(cycleInterval);
        CycleSkipInstances(1);
    }
    if (selectedInstanceId == 0 || FindInstanceIDInTable(selectedInstanceId) == nullptr)
        return;
    Texture2D* shown = GetTexture();
    Object* object = FindInstanceIDInTable(selectedInstanceId);
    // The texture is shown with the view's filter mode (point at first, so that every
    // texel stands out); its own mode comes back after the draw, also when nothing could
    // be drawn (the selection is neither a renderer nor a terrain).
    const int32_t ownFilterMode = shown != nullptr ? shown->GetSettings().m_FilterMode : 0;
    if (shown != nullptr)
        shown->SetFilterMode(filterMode);
    // A renderer or terrain with its texture: its bounds boxed in the scene and the
    // texture in the screen's corner with the object's realtime UV layout over it.
    DrawObjectWithGIDebugTexture(*object, GITextureType(texType), shown);
    if (shown != nullptr)
        shown->SetFilterMode(ownFilterMode);
}
