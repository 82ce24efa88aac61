#pragma once

#include "Runtime/objects/MessageDescriptor.h"

struct TypeRecord;

// The messages a sprite renderer sends to its GameObject; the 2D colliders handle them.

// Data: the sprite renderer's new SpriteTilingProperty (null for none).
extern MessageDescriptor kOnSpriteTilingPropertyChange;
// Data: a Polygon2D that a collider fits itself to.
extern MessageDescriptor kOnSetPolygon2D;
// The identity key of the tiling message's data (never registered as a type).
extern TypeRecord g_SpriteTilingPropertyMessageType;
