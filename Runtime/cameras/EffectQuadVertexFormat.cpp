/*
 * Lays out the quad channels first, since registering the format takes that finished layout.
 */
#include "Runtime/cameras/EffectQuadVertexFormat.h"

#include "Runtime/meshes/VertexData.h"

EffectQuadVertexFormat::EffectQuadVertexFormat()
{
    BuildInterleavedChannelLayout(int32_t(kChannels), DefaultChannelFormats, layout);
    RegisterStaticVertexFormat(record, kChannels, &layout);
}
