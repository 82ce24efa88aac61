#pragma once

#include <cstdint>

class GLCallLayer;

// The device's texture-unit cache in front of the call layer's: a texture already
// bound on its unit with the same sampler key costs no GL call. Sampler objects are
// made once per key and kept until Release.
class GLTextureUnitCache
{
public:
    static constexpr int kUnitCount = 64;
    static constexpr uint32_t kSamplerTableSize = 512;

    // Knows nothing afterwards: every entry (-1, -1, 0), no unit in use, the active
    // unit unknown.
    void Reset();
    // A sampler key packs four two-bit settings (filter, wrap S, wrap T, wrap R) in
    // its low bits; keys above 511 bind no sampler object.
    void BindTexture(GLCallLayer& layer, uint32_t name, uint32_t target, int unit, uint32_t samplerKey);
    // Every entry among the device's texture units that holds the name forgets it.
    void ForgetTexture(uint32_t name);
    // Deletes the sampler objects made so far.
    void Release(GLCallLayer& layer);

    uint32_t GetName(int unit) const { return m_Units[unit].name; }
    uint32_t GetSamplerKey(int unit) const { return m_Units[unit].samplerKey; }
    int GetUnitsInUse() const { return m_UnitsInUse; }
    uint32_t GetSampler(uint32_t key) const { return key < kSamplerTableSize ? m_Samplers[key] : 0u; }

private:
    struct Unit
    {
        uint32_t name = 0xFFFFFFFFu;
        uint32_t samplerKey = 0xFFFFFFFFu;
        uint32_t target = 0;
    };
    Unit m_Units[kUnitCount];
    int m_UnitsInUse = 0;
    int m_ActiveUnit = -1;
    uint32_t m_Samplers[kSamplerTableSize] = {};
};

// A sampler object with the settings of a key: wrap modes and the unmipmapped
// minification of the filter (samplers never filter between mips).
uint32_t CreateGLSampler(GLCallLayer& layer, uint32_t target, int filterMode, int wrapS, int wrapT, int wrapR, int anisotropy);
