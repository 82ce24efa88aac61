// The stored form of a legacy effect's ignored layers (lens flares, projectors): one
// unsigned field in a "BitField"; data of version 1 with bit 5 set also ignores layers
// 16 to 31.
#pragma once

#include <cstddef>
#include <cstdint>

struct IgnoreLayersField
{
    static const char* GetTypeString() { return "BitField"; }
    static constexpr size_t kMinimumSerializedSize = 4;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(bits, "m_Bits");
        if constexpr (TransferFunction::IsReading())
            if (transfer.IsVersionAtMost(1) && (bits & 32u) != 0)
                bits |= 0xFFFF0000u;
    }
    uint32_t bits = 0;
};

// Transfers a component's ignored layers as its "m_IgnoreLayers" member.
template<class TransferFunction>
void TransferIgnoreLayers(uint32_t& ignoreLayers, TransferFunction& transfer)
{
    IgnoreLayersField field;
    field.bits = ignoreLayers;
    transfer.Transfer(field, "m_IgnoreLayers");
    ignoreLayers = field.bits;
}
