#pragma once

// The material system's statics (its shared property-sheet caches), made once the
// graphics device exists and freed at engine clean-up after the objects are gone.
// No material class exists yet, so the caches stay empty. Main thread only.
void InitializeMaterials();
void CleanupMaterials();
bool IsMaterialSystemInitialized();
