#pragma once

// Stored forms of small value types that the settings managers keep: a GUID as four
// "unsigned int" fields, a 128-bit hash as sixteen "UInt8" fields, and object
// references whose type name names the referenced class.

#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/Hash128.h"

#include <cstddef>
#include <cstdint>

struct StoredGUID
{
    GUID value;

    static const char* GetTypeString() { return "GUID"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value.data[0], "data[0]");
        transfer.Transfer(value.data[1], "data[1]");
        transfer.Transfer(value.data[2], "data[2]");
        transfer.Transfer(value.data[3], "data[3]");
    }
};

struct StoredHash128
{
    Hash128 value;

    static const char* GetTypeString() { return "Hash128"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]", "bytes[6]",
            "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(value.bytes[i], kNames[i]);
    }
    friend bool operator<(const StoredHash128& a, const StoredHash128& b) { return a.value < b.value; }
};

// A reference to an object of the class that TypeName names ("PPtr<Texture2D>").
template<const char* TypeName>
struct StoredReference
{
    int32_t instanceID = 0;

    static const char* GetTypeString() { return TypeName; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
};

inline constexpr char kPPtrTexture2D[] = "PPtr<Texture2D>";
inline constexpr char kPPtrSprite[] = "PPtr<Sprite>";
inline constexpr char kPPtrObject[] = "PPtr<Object>";
