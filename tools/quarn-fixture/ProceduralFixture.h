#pragma once

#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <cstdint>

class SerializedFileWriter;

// The procedural cube's material: a package archive of one checker graph (its squares
// a side from the input "cells", 4 at first; 128 × 128 pixels with mips), its
// procedural texture and the procedural material drawing it through values' shader as
// _MainTex, generated at load and cached (behaviour 4), at materialLocalID; the archive
// at local id 12662 and the texture at 12663. False when the material's stored form
// cannot be made.
bool AddProceduralCubeMaterial(SerializedFileWriter& writer, FixtureMaterialValues values, int64_t materialLocalID);
