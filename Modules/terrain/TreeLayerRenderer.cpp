#include "Modules/terrain/TreeLayerRenderer.h"

#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

TreeLayerRenderer::TreeLayerRenderer() : m_WindRecords(kMemTerrain) {}

TreeLayerRenderer::~TreeLayerRenderer()
{
    ClearWindRecords();
}

int32_t TreeLayerRenderer::AddWindRecord(uint16_t prototypeIndex, const AABB& bounds, SpeedTreeWindAsset* asset, bool hasMesh, bool hasBillboard)
{
    TreeWindRecord record;
    record.prototypeIndex = prototypeIndex;
    record.bounds = bounds;
    record.windAsset = asset;
    if (hasMesh)
        record.meshSheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain);
    if (hasBillboard)
        record.billboardSheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain);
    record.SetupSheets();
    m_WindRecords.push_back(record);
    return int32_t(m_WindRecords.size() - 1);
}

TreeWindSheet TreeLayerRenderer::GetWindSheet(int32_t recordIndex, bool billboard)
{
    if (recordIndex < 0 || size_t(recordIndex) >= m_WindRecords.size())
        return {};
    TreeWindRecord& record = m_WindRecords[size_t(recordIndex)];
    if (record.windAsset == nullptr)
        return {};
    if ((record.flags & TreeWindRecord::kUsedThisFrame) == 0)
    {
        if (record.usedLastFrame == 0)
            record.phases.m_Resync = true;
        SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver();
        const SpeedTreeWind* wind =
            driver != nullptr ? driver->GetWindAndPhases(record.phases, record.localWind, record.bounds, record.windAsset) : nullptr;
        record.flags = uint8_t(TreeWindRecord::kUsedThisFrame | (wind != nullptr ? TreeWindRecord::kProducedWind : 0));
        if (record.meshSheet != nullptr)
            FillWindProperties(*record.meshSheet, false, wind, record.phases);
        if (record.billboardSheet != nullptr)
            FillWindProperties(*record.billboardSheet, true, wind, record.phases);
    }
    TreeWindSheet result;
    result.sheet = billboard ? record.billboardSheet : record.meshSheet;
    result.valid = (record.flags & TreeWindRecord::kProducedWind) != 0;
    result.phase = record.phases.m_Phases[0];
    return result;
}

void TreeLayerRenderer::EndWindFrame()
{
    for (TreeWindRecord& record : m_WindRecords)
    {
        record.usedLastFrame = record.flags & TreeWindRecord::kUsedThisFrame;
        record.flags = uint8_t(record.flags & ~TreeWindRecord::kUsedThisFrame);
    }
}

void TreeLayerRenderer::ClearWindRecords()
{
    SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver();
    for (TreeWindRecord& record : m_WindRecords)
    {
        record.ReleaseSheets();
        if (driver != nullptr)
            driver->ReleaseLocalWind(record.localWind);
        record.localWind = nullptr;
    }
    m_WindRecords.clear();
}
