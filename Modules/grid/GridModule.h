#pragma once

// Registers the grid module (module "Grid"): the Grid and GridLayout classes and the
// grid's script calls (RegisterGridBindings, RegisterGridLayoutBindings).
void RegisterGridModule();

// The native side of QuarnEngine.Grid and QuarnEngine.GridLayout.
void RegisterGridBindings();
void RegisterGridLayoutBindings();
