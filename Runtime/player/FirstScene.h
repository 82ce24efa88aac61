#pragma once

// Loading the first scene of the build through the scene manager and the background
// loading queue.

class AsyncOperation;

// An empty active scene (the scene manager made when missing), the before-first-scene
// callbacks, then LoadFirstSceneFromBuildSettings; null without loading when an XR
// device loads the first scene itself (it is started instead).
AsyncOperation* PlayerLoadFirstLevel(bool asynchronous);
// Drops scenes still being loaded and restarts the clocks of the time manager (when
// there is one); then the first entry of the build's scene list, from "level0" and
// "sharedassets0.assets" in the data folder: asynchronous, the queued operation with
// one reference for the caller; synchronous, loaded and integrated, none. An empty
// scene list loads nothing and logs an error.
AsyncOperation* LoadFirstSceneFromBuildSettings(bool asynchronous);
