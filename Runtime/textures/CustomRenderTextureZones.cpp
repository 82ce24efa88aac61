/*
 * Rebuilds the drawn zones from m_UpdateZones when m_UpdateZonesDirty is set.
 * RebuildUpdateZoneBatches empties the arrays and batches, then sends the zones in order through
 * AppendZone, which grows both together, so the batch counts add up to the array length and the
 * batches cover the arrays front to back. With m_WrapUpdateZones, a zone that crosses a texture
 * edge also gets copies one texture extent away. ConvertUpdateZones works on m_UpdateZones itself
 * and does not set the flag.
 */
#include "Runtime/textures/CustomRenderTexture.h"

#include <cmath>

// The drawn zones of an update pass: three flat arrays the update shader reads per
// zone (centre, size and rotation, primitive id) and batches of up to 16 consecutive
// zones that share a pass, one draw call each.

void CustomRenderTexture::ClearZoneArrays()
{
    m_ZoneCenters.clear();
    m_ZoneCenters.shrink_to_fit();
    m_ZoneSizesAndRotations.clear();
    m_ZoneSizesAndRotations.shrink_to_fit();
    m_ZonePrimitiveIDs.clear();
    m_ZonePrimitiveIDs.shrink_to_fit();
}

void CustomRenderTexture::RebuildUpdateZoneBatches()
{
    if (!m_UpdateZonesDirty)
        return;
    ClearZoneArrays();
    m_UpdateBatches.clear();
    m_UpdateBatches.shrink_to_fit();
    if (m_UpdateZones.empty())
    {
        if (m_UpdateZoneSpace == kCustomRenderTextureZonePixel)
        {
            const float width = float(m_Width), height = float(m_Height), depth = float(m_VolumeDepth);
            // With no zones listed, one zone covers the whole texture: 256 × 128 × 1 pixels gives
            // centre (128, 64, 0.5) and size (256, 128, 1). Pass -1 selects the default pass.
            AppendZone(Vector4f(0.5f * width, 0.5f * height, 0.5f * depth, 0.0f), Vector4f(width, height, depth, 0.0f), 0.0f, -1, false);
        }
        else
        {
            AppendZone(Vector4f(0.5f, 0.5f, 0.5f, 0.0f), Vector4f(1.0f, 1.0f, 1.0f, 0.0f), 0.0f, -1, false);
        }
    }
    else
    {
        for (size_t i = 0; i < m_UpdateZones.size(); ++i)
        {
            const UpdateZoneInfo& zone = m_UpdateZones[i];
            AppendZone(Vector4f(zone.updateZoneCenter, 0.0f), Vector4f(zone.updateZoneSize, zone.rotation), float(i), zone.passIndex,
                zone.needSwap);
            if (m_WrapUpdateZones)
                AppendWrappedCopies(zone, float(i));
        }
    }
    m_UpdateZonesDirty = false;
}

void CustomRenderTexture::AppendZone(const Vector4f& center, const Vector4f& sizeAndRotation, float primitiveID, int32_t passIndex,
    bool needSwap)
{
    m_ZoneCenters.push_back(center);
    m_ZoneSizesAndRotations.push_back(sizeAndRotation);
    m_ZonePrimitiveIDs.push_back(primitiveID);

    const auto isDefaultPass = [this](int32_t pass) { return pass == -1 || pass == int32_t(m_ShaderPass); };
    // A zone with needSwap has to open a batch, but later zones without it may still join that
    // batch.
    if (!m_UpdateBatches.empty() && !needSwap)
    {
        UpdateZoneBatch& last = m_UpdateBatches.back();
        // Pass -1 and an explicit m_ShaderPass count as the same pass. With m_ShaderPass 0, passes
        // -1, 0, 2 give the batches {-1, 2 zones} and {2, 1 zone}.
        const bool samePass = passIndex == last.passIndex || (isDefaultPass(passIndex) && isDefaultPass(last.passIndex));
        if (last.count < kMaxZonesPerBatch && samePass)
        {
            ++last.count;
            return;
        }
    }
    m_UpdateBatches.push_back({passIndex, 1, needSwap});
}

void CustomRenderTexture::AppendShiftedZone(const UpdateZoneInfo& zone, float primitiveID, float dx, float dy)
{
    const Vector4f center(zone.updateZoneCenter.x + dx, zone.updateZoneCenter.y + dy, zone.updateZoneCenter.z, 0.0f);
    AppendZone(center, Vector4f(zone.updateZoneSize, zone.rotation), primitiveID, zone.passIndex, zone.needSwap);
}

void CustomRenderTexture::AppendWrappedCopies(const UpdateZoneInfo& zone, float primitiveID)
{
    // The edge tests need normalised values, while the shifts stay in the zone's own units; hence
    // unitX and unitY.
    float cx = zone.updateZoneCenter.x, cy = zone.updateZoneCenter.y;
    float sx = zone.updateZoneSize.x, sy = zone.updateZoneSize.y;
    float unitX = 1.0f, unitY = 1.0f;
    if (m_UpdateZoneSpace == kCustomRenderTextureZonePixel)
    {
        unitX = float(m_Width);
        unitY = float(m_Height);
        cx /= unitX;
        sx /= unitX;
        cy /= unitY;
        sy /= unitY;
    }
    // The circle holding the zone at any rotation.
    const float radius = std::sqrt((sx * 0.5f) * (sx * 0.5f) + (sy * 0.5f) * (sy * 0.5f));
    // Centre (0.95, 0.5) and size 0.2 × 0.2 give a radius of about 0.141: 1.091 > 1 sets only
    // right, and the copy lands at x = -0.05.
    const bool right = cx + radius > 1.0f;
    const bool left = cx - radius < 0.0f;
    const bool top = cy + radius > 1.0f;
    const bool bottom = cy - radius < 0.0f;
    if (right)
        AppendShiftedZone(zone, primitiveID, -unitX, 0.0f);
    if (left)
        AppendShiftedZone(zone, primitiveID, unitX, 0.0f);
    if (top)
        AppendShiftedZone(zone, primitiveID, 0.0f, -unitY);
    if (bottom)
        AppendShiftedZone(zone, primitiveID, 0.0f, unitY);
    // A zone over a corner shows in the diagonally opposite corner too, so it gets three copies,
    // not two.
    if (top && right)
        AppendShiftedZone(zone, primitiveID, -unitX, -unitY);
    if (bottom && right)
        AppendShiftedZone(zone, primitiveID, -unitX, unitY);
    if (left && top)
        AppendShiftedZone(zone, primitiveID, unitX, -unitY);
    if (left && bottom)
        AppendShiftedZone(zone, primitiveID, unitX, unitY);
}

// m_UpdateZoneSpace must already name the target space, with the zones still in the other one; a
// second call would scale them again. Rotation is left as it is.
void CustomRenderTexture::ConvertUpdateZones()
{
    const Vector3f extent{float(m_Width), float(m_Height), float(m_VolumeDepth)};
    const bool toPixels = m_UpdateZoneSpace == kCustomRenderTextureZonePixel;
    for (UpdateZoneInfo& zone : m_UpdateZones)
    {
        for (Vector3f* value : {&zone.updateZoneCenter, &zone.updateZoneSize})
        {
            if (toPixels)
                *value = Vector3f(value->x * extent.x, value->y * extent.y, value->z * extent.z);
            else
                *value = Vector3f(value->x / extent.x, value->y / extent.y, value->z / extent.z);
        }
    }
}
