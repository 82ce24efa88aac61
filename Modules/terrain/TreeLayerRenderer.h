#pragma once

#include "Modules/terrain/TreeRenderers.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One terrain's tree renderer for one camera. So far: the layer its tree renderers
// report and the SpeedTree wind records of its LODGroup tree instances.
class TreeLayerRenderer
{
public:
    TreeLayerRenderer();
    ~TreeLayerRenderer();
    TreeLayerRenderer(const TreeLayerRenderer&) = delete;
    TreeLayerRenderer& operator=(const TreeLayerRenderer&) = delete;

    int32_t GetLayer() const { return m_Layer; }
    void SetLayer(int32_t layer) { m_Layer = layer; }

    // A new record (its sheets laid out) for an instance of a prototype; its index.
    int32_t AddWindRecord(uint16_t prototypeIndex, const AABB& bounds, SpeedTreeWindAsset* asset, bool hasMesh, bool hasBillboard);
    TreeWindRecord& GetWindRecord(int32_t index) { return m_WindRecords[size_t(index)]; }
    size_t GetWindRecordCount() const { return m_WindRecords.size(); }
    // The wind of a record, evaluated at the first request of the frame: the mesh or
    // billboard sheet, whether a wind was produced and the first phase. Null for -1 or
    // a record without wind asset.
    TreeWindSheet GetWindSheet(int32_t recordIndex, bool billboard);
    // At the end of a pass: what was used this frame is remembered, the frame bits
    // cleared.
    void EndWindFrame();
    // Every record's sheets and local wind given back.
    void ClearWindRecords();

private:
    int32_t m_Layer = 0;
    dynamic_array<TreeWindRecord> m_WindRecords;
};
