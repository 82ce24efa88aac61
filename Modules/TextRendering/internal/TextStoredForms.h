#pragma once

// Stored forms the text module's classes share: references by instance id under their
// stored type name, and the packed colour as "ColorRGBA" version 2.

#include "Runtime/math/Color.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <cstddef>
#include <cstdint>

template<const char* const* Name>
struct TextStoredReference
{
    static const char* GetTypeString() { return *Name; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};
inline const char* const kStoredFontReference = "PPtr<Font>";
inline const char* const kStoredMaterialReference = "PPtr<Material>";
inline const char* const kStoredTextureReference = "PPtr<Texture>";

struct TextStoredColor
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        color.Transfer(transfer);
    }
    ColorRGBA32 color;
};
