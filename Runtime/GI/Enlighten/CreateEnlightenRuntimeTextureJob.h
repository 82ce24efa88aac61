#pragma once

#include "Runtime/utilities/Hash128.h"

#include <cstdint>

class EnlightenRealtimeGIManager;
class Texture2D;

// The GI debug views' textures: one realtime-GI quantity of one system (albedo 1,
// emissive 2, irradiance 3, directionality 4, the input workspace's lit sample points 7),
// built on request on the main thread from the loaded data or the realtime atlases. The
// first system of a terrain's chunk grid shows the whole grid. The baked types and
// charting (0) are not served: they give no texture.

// Changes whenever the texture of that system and type would change: the type under the
// GUID, then the manager's albedo-issue count (types 1, 2) or atlas-apply count (3, 4, 7).
Hash128 GetRuntimeTextureHash(const EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type);
// The texture's size for the system's loaded data; false when there is none to show.
bool GetRuntimeTextureSize(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type, int32_t& width, int32_t& height);
// The instance id of a new, uploaded texture, or 0.
int32_t CreateRuntimeTexture(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type);

// One build; the statuses of the fills: 0 done, 2 no size, 3 not in the scene mapping,
// 4 no readable atlas, 5 no texels, 6 no target.
struct CreateEnlightenRuntimeTextureJob
{
    int32_t type = 0;
    Hash128 textureHash;
    Hash128 systemId;
    Texture2D* sourceTexture = nullptr;
    Texture2D* target = nullptr;

    bool Prepare(EnlightenRealtimeGIManager& manager);
    int32_t FillColor32(EnlightenRealtimeGIManager& manager);
    int32_t FillFloat(EnlightenRealtimeGIManager& manager);
};

// The system's texels of a type (1, 2, 7) as 32-bit colours; false for other types or
// data that is not there. Type 7 zeroes the texels past the points.
bool FillSystemTexels(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type, uint32_t* destination,
    int32_t texelCount);
