#pragma once

// The sprite renderer's tiling state lives with the sprites.
#include "Runtime/sprites/SpriteTilingProperty.h"
