#pragma once

#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/SpookyHash.h"

#include <cstdint>
#include <cstring>

// The key of one sprite's render data: a GUID and a 64-bit number, stored as "pair" of
// "GUID" "first" and "SInt64" "second". Two keys are equal when all 24 bytes are.
struct SpriteRenderDataKey
{
    StoredGUID first;
    int64_t second = 0;

    SpriteRenderDataKey() = default;
    SpriteRenderDataKey(const GUID& guid, int64_t number) : second(number) { first.value = guid; }

    bool operator==(const SpriteRenderDataKey& other) const { return first.value == other.first.value && second == other.second; }
    bool operator!=(const SpriteRenderDataKey& other) const { return !(*this == other); }

    static const char* GetTypeString() { return "pair"; }
    static constexpr size_t kMinimumSerializedSize = 24;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// The key's 24 bytes (the GUID's four words, then the number) through SpookyHash V2
// (both seeds 0), folded to 32 bits by XOR of the four words of its 128-bit result.
struct SpriteRenderDataKeyHasher
{
    uint32_t operator()(const SpriteRenderDataKey& key) const
    {
        uint8_t bytes[24];
        std::memcpy(bytes, key.first.value.data, 16);
        std::memcpy(bytes + 16, &key.second, 8);
        uint64_t low = 0;
        uint64_t high = 0;
        SpookyHash::Hash128(bytes, sizeof(bytes), &low, &high);
        return uint32_t(low) ^ uint32_t(low >> 32) ^ uint32_t(high) ^ uint32_t(high >> 32);
    }
};
