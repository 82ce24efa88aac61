#include "Runtime/cameras/BatchPropertySheet.h"

#include <cstring>

void BatchPropertySheet::AddBuiltinVectorOverride(int32_t index, const float value[4])
{
    const int32_t offset = AppendValueBytes(value, 4 * sizeof(float));
    if (offset < 0)
        return;
    m_Overrides.push_back(BuiltinOverride{1u, int32_t(0x40000000u | uint32_t(index)), uint32_t(offset) | (1u << kShaderPropArraySizeShift)});
}

void BatchPropertySheet::GetBuiltinOverrideValue(size_t i, float out[4]) const
{
    memcpy(out, GetValueBytes() + ShaderPropOffset(m_Overrides[i].descriptor), 4 * sizeof(float));
}

void BatchPropertySheet::ClearBatch()
{
    Clear(true);
    m_Overrides.resize_uninitialized(0);
}

int32_t DepthPassBatchTest::Test(const Item& item, bool instancedPassOpen, bool compareRenderFlags)
{
    int32_t reason = kBatchBreakNone;
    if (!hasPrevious)
        reason = kBatchBreakChanged;
    else if (item.material != material)
        reason = kBatchBreakMaterial;
    else if (item.pass != pass)
        reason = kBatchBreakPass;
    else if (item.drawState != drawState)
        reason = ((item.drawState ^ drawState) & 0x8000u) != 0 ? kBatchBreakOddNegativeScale : kBatchBreakChanged;
    else if (compareRenderFlags && ((item.renderFlags ^ renderFlags) & 6u) != 0)
        reason = kBatchBreakChanged;

    const uint32_t valueHash = item.hasBlock ? item.blockValueHash : 0u;
    const uint32_t layoutHash = item.hasBlock ? item.blockLayoutHash : 0u;
    if (reason == kBatchBreakNone)
    {
        if (valueHash == blockValueHash)
            return kBatchBreakNone;
        if (!instancedPassOpen)
            reason = kBatchBreakPropertyValues;
        else if (layoutHash == blockLayoutHash)
        {
            if (compatible)
                return kBatchBreakNone;
            reason = kBatchBreakPropertyLayout;
        }
        else
        {
            const bool previous = compatible;
            blockLayoutHash = layoutHash;
            compatible = !item.hasBlock || item.blockInstancingCompatible;
            if (previous && compatible)
                return kBatchBreakNone;
            reason = kBatchBreakPropertyLayout;
        }
    }

    // A break: the item opens the next batch.
    hasPrevious = true;
    material = item.material;
    pass = item.pass;
    drawState = item.drawState;
    renderFlags = item.renderFlags;
    blockValueHash = valueHash;
    blockLayoutHash = layoutHash;
    compatible = !item.hasBlock || item.blockInstancingCompatible;
    return reason;
}
