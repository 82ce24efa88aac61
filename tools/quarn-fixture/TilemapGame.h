#pragma once

// The tilemap game: a data folder "QuarnPlayer_Data" whose first scene holds a "Grid"
// with a "Tilemap" of 24 x 3 ground cells (x -12 to 11, y -3 to -1) and two walls of two
// cells (x -12 and 11, y 0 and 1), drawn by "GroundTile" of the game's scripts
// ("TilemapScripts.dll", a TileBase showing its sprite as a grid-shaped collider cell),
// its TilemapRenderer (the sprite material) and TilemapCollider2D; an orthographic
// "Main Camera" 8 units high at (0, 0, -10); and the "Ball" (a Rigidbody2D with a
// CircleCollider2D of radius 0.5 at (0, 2)). The two tiles show the two 16 x 16 halves
// of one 32 x 16 texture (ground and brick, 16 pixels a unit). The ball's script
// ("TileBall") logs "OnCollisionEnter2D <other>" for each collision it enters and, after
// 150 fixed steps, "ball rests at <x> <y>"; it then sets cell (0, -1) to the brick tile
// and logs "tilemap edited" once the edit has been drawn.

#include <string>
#include <vector>

// Writes folder/QuarnPlayer_Data, its build settings listing the renderers; returns the
// file names written (relative to the folder), empty on failure.
std::vector<std::string> WriteTilemapGame(const std::string& folder, const std::vector<int>& renderers);
