#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"

#include <cstdint>

struct Vector3f;

// The project's GI writer: the data files of one realtime-GI system or probe set, in
// the formats the loaders read. Used by the fixture tool and the tests.
struct GISystemFileDescription
{
    Hash128 hash;
    int32_t outputWidth = 8;
    int32_t outputHeight = 8;
    float boundsCentre[3] = {0.0f, 0.0f, 0.0f};
    // Each texel of the RGBX texture (width and height half the output's).
    uint8_t albedo[4] = {255, 255, 255, 255};
    // The RGBX texture's own width and height instead, when above 0.
    int32_t rgbxWidth = 0;
    int32_t rgbxHeight = 0;
    // Sample points of the input workspace, in a row from the bounds centre, facing up.
    int32_t inputPoints = 0;
};

// Writes the six files of the system below `folder` (creating the hash's folder).
bool WriteGISystemFiles(const EngineString& folder, const GISystemFileDescription& system);
// Writes the probe set's core (for `count` probes) and positions.
bool WriteGIProbeSetFiles(const EngineString& folder, const Hash128& hash, const Vector3f* positions, int32_t count);
