/*
 * Gives each occlusion test a world of its own: the fixture installs its kit as the occlusion
 * module together with a settings source that reads s_Loaded, and puts the earlier module back at
 * the end. Objects built through it are recorded in m_Objects, which drives their destruction,
 * while s_Loaded alone decides which settings count as loaded. A test makes data first, then
 * settings that refer to it by instance ID, and may then make one of them active.
 */
#include "Modules/Umbra/tests/OcclusionTestSupport.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"

#include <algorithm>

// Static so that the captureless lambda given to SetOcclusionSettingsSource can read it without a
// fixture pointer.
std::vector<OcclusionCullingSettings*> OcclusionTest::s_Loaded;

dynamic_array<uint8_t> MakeTomeBytes(const std::vector<int32_t>& objectUserIndices, const std::vector<int32_t>& gateUserIndices,
    const std::vector<AABB>& boxes)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // One object count is passed for both arrays, so boxes that are not empty need an entry per
    // object.
    occlusion_kit::WriteTome(objectUserIndices.data(), boxes.empty() ? nullptr : boxes.data(), objectUserIndices.size(), gateUserIndices.data(), gateUserIndices.size(), bytes);
    return bytes;
}

void OcclusionTest::SetUp()
{
    RendererTest::SetUp();
    m_PreviousModule = GetUmbraModule();
    SetUmbraModule(&m_Kit);
    s_Loaded.clear();
    SetOcclusionSettingsSource([](dynamic_array<OcclusionCullingSettings*>& out) {
        for (OcclusionCullingSettings* settings : s_Loaded)
            out.push_back(settings);
    });
}

void OcclusionTest::TearDown()
{
    RendererRegistry* registry = GetRendererRegistryPtr();
    GetManagerContext().SetManager(kManagerOcclusionCullingSettings, nullptr);
    s_Loaded.clear();
    // Newest first, so settings made after their data are destroyed before it. The kit is still
    // the installed module here and through ReleaseOcclusionData.
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        DestroyObjectImmediate(*it);
    m_Objects.clear();
    ReleaseOcclusionData(*registry);
    RendererTest::TearDown();
    SetOcclusionSettingsSource(nullptr);
    SetUmbraModule(m_PreviousModule);
}

OcclusionCullingData* OcclusionTest::MakeData(const std::vector<int32_t>& objectUserIndices, const std::vector<int32_t>& gateUserIndices,
    const std::vector<OcclusionScene>& scenes, const std::vector<AABB>& boxes)
{
    OcclusionCullingData* data = NewTestObject<OcclusionCullingData>();
    m_Objects.push_back(data);
    dynamic_array<uint8_t> bytes = MakeTomeBytes(objectUserIndices, gateUserIndices, boxes);
    data->SetPVSData(bytes.data(), int32_t(bytes.size()));
    for (const OcclusionScene& scene : scenes)
        data->GetScenes().push_back(scene);
    return data;
}

OcclusionCullingSettings* OcclusionTest::MakeSettings(OcclusionCullingData* data, uint32_t guidWord, const std::vector<int32_t>& renderers,
    const std::vector<int32_t>& portals)
{
    OcclusionCullingSettings* settings = NewTestObject<OcclusionCullingSettings>();
    m_Objects.push_back(settings);
    settings->m_OcclusionCullingData = data != nullptr ? data->GetInstanceID() : 0;
    settings->m_SceneGUID = GUID(guidWord, 0, 0, 0);
    settings->m_StaticRenderers.insert(settings->m_StaticRenderers.end(), renderers.data(), renderers.data() + renderers.size());
    settings->m_Portals.insert(settings->m_Portals.end(), portals.data(), portals.data() + portals.size());
    s_Loaded.push_back(settings);
    return settings;
}

void OcclusionTest::MakeActive(OcclusionCullingSettings* settings)
{
    GetManagerContext().SetManager(kManagerOcclusionCullingSettings, settings);
}

void OcclusionTest::Unload(OcclusionCullingSettings* settings)
{
    // Only the list entry goes; the object itself stays in m_Objects until TearDown.
    s_Loaded.erase(std::remove(s_Loaded.begin(), s_Loaded.end(), settings), s_Loaded.end());
}
