#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"

#include <cmath>
#include <cstdint>

// How a sprite renderer draws its sprite at a size of its own, in world units: what
// it tells the 2D colliders that follow the drawn shape, and what they store.
struct SpriteTilingProperty
{
    // Left, bottom, right, top.
    Vector4f border;
    // Normalised.
    Vector2f pivot;
    // The sprite rectangle's size.
    Vector2f oldSize;
    // The renderer's draw size.
    Vector2f newSize;
    float adaptiveTilingThreshold = 0.0f;
    // 0 simple, 1 sliced, 2 tiled.
    int32_t drawMode = 0;
    bool adaptiveTiling = false;

    static const char* GetTypeString() { return "SpriteTilingProperty"; }
    // The four vectors are math nodes of the type tree (meta flag 0x200000).
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        constexpr uint32_t kMathNode = 0x200000;
        transfer.Transfer(border, "border", kMathNode);
        transfer.Transfer(pivot, "pivot", kMathNode);
        transfer.Transfer(oldSize, "oldSize", kMathNode);
        transfer.Transfer(newSize, "newSize", kMathNode);
        transfer.Transfer(adaptiveTilingThreshold, "adaptiveTilingThreshold");
        transfer.Transfer(drawMode, "drawMode");
        transfer.Transfer(adaptiveTiling, "adaptiveTiling");
        transfer.Align();
    }

    // Equal when the ten floats of the border, pivot and sizes are equal (a NaN never
    // is), the draw mode and adaptive flag too, and the thresholds are within 1e-6.
    bool operator==(const SpriteTilingProperty& other) const
    {
        const float a[10] = {border.x, border.y, border.z, border.w, pivot.x, pivot.y, oldSize.x, oldSize.y, newSize.x, newSize.y};
        const float b[10] = {other.border.x, other.border.y, other.border.z, other.border.w, other.pivot.x, other.pivot.y, other.oldSize.x,
            other.oldSize.y, other.newSize.x, other.newSize.y};
        for (int i = 0; i < 10; ++i)
            if (!(a[i] == b[i]))
                return false;
        return drawMode == other.drawMode && adaptiveTiling == other.adaptiveTiling &&
               std::fabs(adaptiveTilingThreshold - other.adaptiveTilingThreshold) <= 1e-6f;
    }
    bool operator!=(const SpriteTilingProperty& other) const { return !(*this == other); }
};
