#pragma once

#include "Modules/Umbra/StandInOcclusionKit.h"
#include "Runtime/cameras/occlusion/OcclusionCullingData.h"
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"
#include "Runtime/renderers/tests/RendererTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

// Each test gets the module's kit as the occlusion module, an empty registry and an
// empty list of loaded scenes' managers (which the test fills).
class OcclusionTest : public RendererTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A data object whose tome has the objects' and gates' user indices and the scenes'
    // shares (indexRenderers, sizeRenderers, indexPortals, GUID word 0 = i + 1).
    OcclusionCullingData* MakeData(const std::vector<int32_t>& objectUserIndices, const std::vector<int32_t>& gateUserIndices,
        const std::vector<OcclusionScene>& scenes, const std::vector<AABB>& boxes = {});
    // A loaded scene's manager referring to the data.
    OcclusionCullingSettings* MakeSettings(OcclusionCullingData* data, uint32_t guidWord, const std::vector<int32_t>& renderers,
        const std::vector<int32_t>& portals);
    void MakeActive(OcclusionCullingSettings* settings);
    void Unload(OcclusionCullingSettings* settings);

    StandInUmbraModule m_Kit;
    UmbraModuleInterface* m_PreviousModule = nullptr;
    std::vector<Object*> m_Objects;
    static std::vector<OcclusionCullingSettings*> s_Loaded;
};

// Boxes empty: zero boxes.
dynamic_array<uint8_t> MakeTomeBytes(const std::vector<int32_t>& objectUserIndices, const std::vector<int32_t>& gateUserIndices,
    const std::vector<AABB>& boxes = {});
