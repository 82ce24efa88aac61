#pragma once

// Mixing value arrays: weighted accumulation with per-value weights, completion by
// default values, per-layer override or additive blends, and differences against a
// reference. Each operation has a whole-array form, a floats-only form and a form
// over one bound transform (position, quaternion and scale index; -1 skips a value).
// All records of one call come from the same constant.

#include "Modules/animation/runtime/value/ValueArray.h"

// accumulator += x * input for the input's masked values; the written mask marks the
// values that have had a contribution since it was cleared (the first resets them).
void ValueArrayAccumulate(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x);
void ValueArrayAccumulateFloats(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x);
void ValueArrayAccumulateTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray& input, const ValueArrayMask& inputMask,
    ValueArray& accumulator, ValueArrayMask& written, ValueArrayWeight& weights, float x);

// Tops masked values up to full weight with the defaults (none when null) and
// normalises the masked quaternions.
void ValueArrayBlendDefaults(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights, ValueArray& values);
void ValueArrayBlendDefaultsFloats(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights, ValueArray& values);
void ValueArrayBlendDefaultsTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray* defaults, const ValueArrayMask& mask,
    const ValueArrayWeight& weights, ValueArray& values);

// One layer onto the output, over what lower layers wrote or else the defaults.
void ValueArrayLayerBlend(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive, ValueArray& output, ValueArrayMask& written, float x);
void ValueArrayLayerBlendFloats(const ValueArray& defaults, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive, ValueArray& output, ValueArrayMask& written, float x);
void ValueArrayLayerBlendTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray& defaults, const ValueArray& layer,
    const ValueArrayMask& layerMask, bool additive, ValueArray& output, ValueArrayMask& written, float x);

// values become their differences from the reference.
void ValueArraySub(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& values);
void ValueArraySubFloats(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& values);
void ValueArraySubTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const xform& reference, ValueArray& values);

// destination += x * (a - b).
void ValueArrayAddDelta(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& destination, float x);
void ValueArrayAddDeltaFloats(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& destination, float x);
void ValueArrayAddDeltaTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const xform& a, const xform& b, ValueArray& destination, float x);
