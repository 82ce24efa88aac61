#pragma once

// Loading the first scene of the build. The load operation of the asynchronous form
// belongs to background loading; until it lands, both forms load the scene at once
// and return no operation, and main goes on as after a synchronous load.

class AsyncOperation;

// The before-first-scene callbacks, then LoadFirstSceneFromBuildSettings.
AsyncOperation* PlayerLoadFirstLevel(bool asynchronous);
// The first entry of the build's scene list, from "level0" and
// "sharedassets0.assets" in the data folder. An empty scene list loads nothing and
// logs an error.
AsyncOperation* LoadFirstSceneFromBuildSettings(bool asynchronous);

// The splash screen drawn while the first scene loads: draws nothing and finishes
// half a second after loading finished.
namespace SplashScreen
{
void Begin();
void Draw(bool fadingIn);
bool IsFadingOut();
bool IsFinished();
void LoadingFinished();
}
