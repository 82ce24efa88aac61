#pragma once

#include "Runtime/meshes/VertexFormats.h"

#include <cstdint>

// The vertex layout of the camera-facing quads of the built-in effects (halos, lens
// flares): position, colour and texture coordinate 0 in their default formats,
// interleaved. Built and registered on construction (a static object); its shared
// format comes from the vertex format cache when the graphics start up.
struct EffectQuadVertexFormat
{
    // Channels: vertex, colour, texture coordinate 0.
    static constexpr uint32_t kChannels = (1u << 0) | (1u << 2) | (1u << 3);

    ChannelLayout layout = {};
    StaticVertexFormat record;

    EffectQuadVertexFormat();
};
