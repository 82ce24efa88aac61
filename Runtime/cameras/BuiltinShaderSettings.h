#pragma once

#include <cstdint>

class Material;

// One built-in shader slot of the graphics settings: the shader a built-in rendering
// feature uses and whether the feature is on (mode 0 off, any other value on).
struct BuiltinShaderSettings
{
    static const char* GetTypeString() { return "BuiltinShaderSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Keeps *cache a material of the slot's shader: made (hidden, never saved) when
    // null, retargeted when it uses another shader. Nothing without a shader or when
    // it does not resolve; a shader whose active subshader has fewer than
    // minimumPassCount passes logs, on every call, and leaves the cache alone.
    void GetOrCreateMaterial(Material** cache, int32_t minimumPassCount) const;

    int32_t m_Shader = 0;
    int32_t m_Mode = 1;
};
