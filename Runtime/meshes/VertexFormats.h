#pragma once

// The cache of the vertex formats meshes are drawn with, one per set of vertex
// channels. Made once the graphics device exists and emptied at engine clean-up
// before the device goes. No mesh is drawn yet, so it holds no formats. Main thread only.
void InitializeVertexFormats();
void CleanupVertexFormats();
bool AreVertexFormatsInitialized();
