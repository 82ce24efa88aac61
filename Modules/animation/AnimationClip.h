#pragma once

// What the animation runtime asks of an animation clip asset: its compiled muscle
// clip and its length. The clip asset implements it; tests fake it.

struct ClipMuscleConstant;

class AnimationClip
{
public:
    // Null when no muscle clip has been built.
    virtual const ClipMuscleConstant* GetMuscleClipConstant() const = 0;
    // In seconds.
    virtual float GetLength() const = 0;

protected:
    ~AnimationClip() = default;
};
