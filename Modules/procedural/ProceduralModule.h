#pragma once

// Installs what procedural materials need of this module (binding, texture copies,
// the generation system the material class's post-initialiser creates). The archive
// class's registration calls it, before any class is post-initialised.
void InstallProceduralMaterialHooks();
