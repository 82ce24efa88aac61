#pragma once

// The re-initialisation of loaded objects after bundle patching, a module of its own
// (no types): its registration adds three empty engine-module callbacks.
void RegisterPatchReinitModule();

// What a patch runs once it has reloaded objects (registered as the patch's refresh
// step at start-up): the resource manager is marked for a rebuild; every live Transform
// outside a transform hierarchy gets its root's hierarchy built; live renderers,
// materials, lightmap settings, GUI textures, particle systems and fonts (and what
// derives from them) are woken again (Awake, mode 0), a procedural material only when
// one of its texture inputs resolves; the procedural system is waited for, then the
// calling thread's graphics device finishes its commands; last, every live terrain
// collider without a physics shape is woken, which builds its shape. Main thread.
void ReinitializeObjectsAfterPatching();
