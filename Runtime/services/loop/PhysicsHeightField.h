#pragma once

#include <cstdint>

// The physics heightfield that terrains hand to their colliders: a grid of 16-bit
// samples made through the physics module (PhysicsModuleInterface::CreateHeightField),
// owned by its creator, released through release().

enum PxHeightFieldFormat : int32_t
{
    eS16_TM = 1, // 16-bit height, two material bytes (the first with the tessellation bit)
};

// One sample as the heightfield stores it: 4 bytes.
struct PxHeightFieldSample
{
    int16_t height = 0;
    uint8_t materialIndex0 = 0;
    uint8_t materialIndex1 = 0;
};
static_assert(sizeof(PxHeightFieldSample) == 4, "heightfield samples are four bytes");

// nbRows samples along the first index, nbColumns along the second; samples row by
// row, stride bytes apart.
struct PxHeightFieldDesc
{
    uint32_t nbRows = 0;
    uint32_t nbColumns = 0;
    PxHeightFieldFormat format = eS16_TM;
    const void* samples = nullptr;
    uint32_t stride = 4;
    float thickness = -1.0f;
    float convexEdgeThreshold = 0.0f;
    uint32_t flags = 0;
};

class PxHeightField
{
public:
    // Frees the heightfield.
    virtual void release() = 0;
    // Replaces the sub-rectangle of desc.nbRows x desc.nbColumns samples starting at
    // (startRow, startColumn); samples outside the field are ignored. False when the
    // description is unusable.
    virtual bool modifySamples(int32_t startColumn, int32_t startRow, const PxHeightFieldDesc& desc, bool shrinkBounds) = 0;
    virtual uint32_t getNbRows() const = 0;
    virtual uint32_t getNbColumns() const = 0;
    virtual PxHeightFieldSample getSample(uint32_t row, uint32_t column) const = 0;

protected:
    ~PxHeightField() = default;
};
