#pragma once

#include "Runtime/math/Color.h"

class ImageReference;

// In-place operations on a view with data; no state, no locks.

// Sets the channels chosen by the mask (bit 0 R, G, B; bit 1 A) of every pixel to the
// top bits of the colour's bytes. Half and float images log "Clearing float images not
// supported in player" and stay unchanged.
void ClearImagePixels(ImageReference& image, const ColorRGBA32& color, int mask);
// Reverses the order of the rows (a view with a negative pitch is left unchanged).
void FlipImageRows(ImageReference& image);
