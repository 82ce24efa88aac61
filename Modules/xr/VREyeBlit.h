#pragma once

#include "Runtime/math/Vector2.h"

#include <cstdint>

class RenderTexture;

// Copies a rectangle of an eye texture into a rectangle of another texture or of the
// window (destination null: the back buffer, which becomes the active target). A
// multisampled source is resolved first. The
// corners are in units of each texture's size, (0, 0) its bottom left; flip turns the
// source upside down. Kind 0 copies a 2D texture; kind 1 would read the source slice
// of an array texture and is drawn from slice 0 for now. The active target afterwards
// is the destination. Main thread (the thread that owns the graphics device).
void VRBlitTexture(RenderTexture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* destination,
    const Vector2f& destinationMin, const Vector2f& destinationMax, int32_t sourceSlice, int32_t destinationSlice, bool flip,
    int32_t kind);
