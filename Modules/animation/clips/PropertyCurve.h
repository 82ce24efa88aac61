#pragma once

// One value of a plain data block driven over time: a property binding (which field
// of the block, of which kind) and the curve that gives its value. The animation
// playables keep lists of them, copy them and evaluate each into the block they
// animate. The binding belongs to the playables layer, which instantiates the record
// with its own binding type: anything with SetFloatValue (data block, value) that
// writes floats as they are and bools as 1 beyond +-0.001, else 0. Main thread.

#include "Runtime/math/AnimationCurve.h"

template<typename Binding, typename DataBlock>
struct PropertyCurve
{
    Binding binding;
    AnimationCurve curve;

    // A copy owns its own keys (allocated under the source's label).
    PropertyCurve() = default;
    PropertyCurve(const PropertyCurve&) = default;
    PropertyCurve& operator=(const PropertyCurve&) = default;

    // A null block: nothing. A curve of one key writes that key's value at any time,
    // without evaluating; otherwise the curve's cached evaluation with its wrap modes.
    void Evaluate(DataBlock data, float time)
    {
        if (data == nullptr)
            return;
        const float value = curve.GetKeyCount() == 1 ? curve.GetKey(0).value : curve.Evaluate(time);
        SetValue(data, value);
    }

    void SetValue(DataBlock data, float value) const { binding.SetFloatValue(data, value); }
};
