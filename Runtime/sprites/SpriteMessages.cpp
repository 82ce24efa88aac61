/*
 * Defines the two sprite messages, each pairing a name with the type record that identifies its
 * payload.
 */
#include "Runtime/sprites/SpriteMessages.h"

#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/TypeRecord.h"

TypeRecord g_SpriteTilingPropertyMessageType;
MessageDescriptor kOnSpriteTilingPropertyChange("OnSpriteTilingPropertyChange", 0, &g_SpriteTilingPropertyMessageType);
MessageDescriptor kOnSetPolygon2D("OnSetPolygon2D", 0, &MessageParameterTypes::Polygon2D);
