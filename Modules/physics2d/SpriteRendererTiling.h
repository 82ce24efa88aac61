#pragma once

// Installs the sprite renderer's tiling state and the sprite collider tiling as the
// auto-tiled colliders' SpriteTilingServices. The module's registration calls it.
void InstallSpriteRendererTilingServices();
