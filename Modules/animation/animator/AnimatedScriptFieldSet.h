#pragma once

// The script fields of a playable's managed behaviour that an animation clip drives:
// each float curve of the clip whose attribute path ("gain", "inner.gain") binds to a
// bool, float or double field of the behaviour writes its value at the playable's local
// time. Curves whose path does not bind are left out silently. The set keeps no
// reference to the object; it is handed to every Apply. Main thread.

#include "Modules/director/ScriptFieldBinding.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/utilities/dynamic_array.h"

class AnimationClip;

// One bound curve.
struct AnimatedScriptField
{
    ScriptFieldBinding binding;
    AnimationCurve curve{kMemAnimation};
};

class ScriptFieldAnimator
{
public:
    virtual ~ScriptFieldAnimator() = default;
    virtual void Apply(ManagedObjectPtr object, float time) = 0;
};

class AnimatedScriptFieldSet final : public ScriptFieldAnimator
{
public:
    // Null for a null clip; a null object binds nothing.
    static AnimatedScriptFieldSet* Create(const AnimationClip* clip, ManagedObjectPtr object);
    static void Destroy(AnimatedScriptFieldSet* set);

    AnimatedScriptFieldSet() = default;
    ~AnimatedScriptFieldSet() override;
    void BindCurves(const AnimationClip& clip, ManagedObjectPtr object);
    // Every bound curve at the time into the object; nothing for a null object.
    void Apply(ManagedObjectPtr object, float time) override;
    size_t GetFieldCount() const { return m_Evaluators.size(); }

private:
    dynamic_array<AnimatedScriptField*> m_Evaluators{kMemDynamicArray};
};

// Installs the sets as the animation module's animated properties of script playables.
void InstallAnimatedScriptFields();
void UninstallAnimatedScriptFields();
