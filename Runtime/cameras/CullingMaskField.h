#pragma once

#include <cstddef>
#include <cstdint>

// A layer culling mask's stored form, shared by the classes that store one (cameras,
// reflection probes): one unsigned field "m_Bits" in a "BitField" of version 2.
struct CullingMaskField
{
    static const char* GetTypeString() { return "BitField"; }
    static constexpr size_t kMinimumSerializedSize = 4;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(bits, "m_Bits", 0x400001);
    }
    uint32_t bits = 0;
};
