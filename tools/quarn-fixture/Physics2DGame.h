#pragma once

// The 2D physics game: a data folder "QuarnPlayer_Data" whose first scene holds the
// "ground" (a static BoxCollider2D of size (20, 1) at the origin) and the "ball" (a
// Rigidbody2D with a CircleCollider2D of radius 0.5 at (0, 5)), whose script
// ("BallWatch" of "BallScripts.dll") logs "OnCollisionEnter2D <other>" for every
// collision it enters and, after 150 fixed steps, "ball rests at <x> <y>", then quits
// when the device is the null one (on a device that draws it keeps running). The
// ground is drawn as a 20 x 1 grass bar and the ball as an orange disc (sprites of the
// shared assets), under an orthographic "Main Camera" 7 units high at (0, 2.5, -10);
// the built-in resources ship beside them.
// With calls the ball carries "Physics2DChecks" of the same assembly instead: once the
// ball rests it checks every family of 2D script calls, logs each failed check and
// "N passed, M failed", then quits.

#include <string>
#include <vector>

// Writes folder/QuarnPlayer_Data, its build settings listing the renderers; returns the
// file names written (relative to the folder), empty on failure.
std::vector<std::string> WritePhysics2DGame(const std::string& folder, const std::vector<int>& renderers, bool calls = false);
