#pragma once

#include <cstdint>
#include <vector>

class GameObject;
class Object;
class SerializedFileWriter;

// The terrain sample's pieces in the shared assets: "Hill", a 65 x 65 TerrainData of
// size (40, 6, 40) rising towards its far side (all heights 0 when flat), its two
// splat layers (a green and a grey texture the fixture draws, tiled every 5 units)
// and the alphamap that blends them (grey on the slopes).
constexpr int64_t kTerrainHillLocalID = 10401;
constexpr int64_t kTerrainGreenLocalID = 10402;
constexpr int64_t kTerrainGreyLocalID = 10403;
constexpr int64_t kTerrainAlphamapLocalID = 10404;

// Adds the pieces at their local ids; made receives the objects to delete after the
// file is written.
bool AddTerrainSampleAssets(SerializedFileWriter& writer, bool flat, std::vector<Object*>& made);

// The scene's "Ground" at (-20, -2, -10): a GameObject with a Transform and a Terrain
// of material type 1 (legacy diffuse) whose data is the stand-in reference hillReference (mapped to the shared "Hill" by
// the caller). The objects in scene order: GameObject, Transform, Terrain.
std::vector<Object*> MakeTerrainSampleGround(int32_t hillReference);
