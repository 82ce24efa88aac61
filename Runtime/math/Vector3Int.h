#pragma once

#include <cstddef>
#include <cstdint>

// Integer coordinates of a cell: three 32-bit components, 12 bytes (as scripts pass
// them).
struct Vector3Int
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    constexpr Vector3Int() = default;
    constexpr Vector3Int(int32_t xValue, int32_t yValue, int32_t zValue) : x(xValue), y(yValue), z(zValue) {}
    friend constexpr bool operator==(const Vector3Int&, const Vector3Int&) = default;

    // Stored as "int3_storage" {x, y, z}.
    static const char* GetTypeString() { return "int3_storage"; }
    static constexpr size_t kMinimumSerializedSize = 12;
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
    }
};
static_assert(sizeof(Vector3Int) == 12, "three 32-bit components");
