#pragma once

class RenderTexture;
struct RenderSurfaceBase;

// The map from a device surface to the render texture that owns it, which finds the
// render texture behind the device's active target. The owner is opaque here: the
// map lives with the device, from graphics-device creation to the device's
// destruction; without it every lookup answers null and changes are dropped. Any
// thread: a spin reader/writer lock guards each call.
class RenderTextureSurfaceMap
{
public:
    // Once after the device exists; a second call keeps the existing map.
    static void Create();
    // With the device's destruction.
    static void Destroy();
    static bool Exists();

    // Replaces the owner of a surface already in the map.
    static void Insert(const RenderSurfaceBase* surface, RenderTexture* owner);
    static void Erase(const RenderSurfaceBase* surface);
    static RenderTexture* Find(const RenderSurfaceBase* surface);
    // Surfaces in the map.
    static unsigned GetCount();
};

// Device creation's name for making the map.
inline void CreateRenderTextureRegistry()
{
    RenderTextureSurfaceMap::Create();
}
