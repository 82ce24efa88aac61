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
// And its detail grass: one grass layer of the fixture's blade texture, four tufts a
// cell in the cells in front of the camera.
constexpr int64_t kTerrainGrassBladesLocalID = 104503;

// With trees, "Hill" holds 24 trees of two prototypes, each a trunk and crown of
// built-in meshes drawn through the fixture's tree shader "Nature/Soft Occlusion"
// (stored beside them with the materials "Bark" and "Leaves"): the mesh tree "Pine"
// (one mesh of two submeshes) and the LODGroup tree "Oak" (a trunk and a round crown,
// then a single low crown from 8% of the screen's height). Local ids 11030 to 11052.
constexpr int64_t kTerrainTreeShaderLocalID = 11030;
constexpr int32_t kTerrainSampleTreeCount = 24;

// Adds the pieces at their local ids; made receives the objects to delete after the
// file is written.
bool AddTerrainSampleAssets(SerializedFileWriter& writer, bool flat, bool trees, std::vector<Object*>& made);

// The scene's "Ground" at (-20, -2, -10): a GameObject with a Transform and a Terrain
// of material type 1 (legacy diffuse) whose data is the stand-in reference hillReference (mapped to the shared "Hill" by
// the caller). The objects in scene order: GameObject, Transform, Terrain.
std::vector<Object*> MakeTerrainSampleGround(int32_t hillReference);
// With trees: the Terrain draws meshes up to 10 units away and billboards beyond, and
// a directional "Wind" (a WindZone turned 30 degrees about y, main 0.6, turbulence 0.3)
// blows on them. The objects in scene order: GameObject, Transform, WindZone.
void SetTerrainSampleTreeDistances(Object& terrain);
std::vector<Object*> MakeTerrainSampleWind();
