#pragma once

// The animation binding of SpriteRenderer's sprite (custom binding type 23): the
// object-reference curve "m_Sprite", read and written as the renderer's sprite instance
// id. Built and registered at the sprite renderer's class initialisation when the
// animation module exists; freed at its clean-up.
void RegisterSpriteBinding();
void UnregisterSpriteBinding();

constexpr int kSpriteBindingType = 23;
