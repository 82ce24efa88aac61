#pragma once

// Registers the tilemap module (module "Tilemap"): the Tilemap class, its message
// parameter types and its handling of the grid's announcement.
void RegisterTilemapModule();
