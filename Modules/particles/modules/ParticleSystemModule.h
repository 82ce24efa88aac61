#pragma once

#include <cstdint>

// The base of every module record in a particle system's module block: a virtual
// destructor and the enabled flag, the first stored field of every module (a "bool"
// byte followed by an align to 4).
class ParticleSystemModule
{
public:
    explicit ParticleSystemModule(bool isEnabled = false) : m_Enabled(isEnabled ? 1 : 0) {}
    virtual ~ParticleSystemModule() = default;

    bool GetEnabled() const { return m_Enabled != 0; }
    void SetEnabled(bool isEnabled) { m_Enabled = isEnabled ? 1 : 0; }

protected:
    // Every module's transfer begins with this.
    template<typename TransferFunction>
    void TransferEnabled(TransferFunction& transfer)
    {
        bool value = m_Enabled != 0;
        transfer.Transfer(value, "enabled");
        m_Enabled = value ? 1 : 0;
        transfer.Align();
    }

    uint8_t m_Enabled;
};

// An animated module property: the CRC-32 of its full name, its index in the
// module's table and whether it is a flag (values pass as floats either way).
struct ParticleModuleProperty
{
    uint32_t nameHash;
    int32_t index;
    bool isBoolean;
};
