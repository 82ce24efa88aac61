#pragma once

class CustomBindingInterface;

// The binding of a script component's enabled flag for animation curves (binding type
// 24): "m_Enabled" of a value curve; values beyond +-0.001 enable, others (NaN among
// them) disable. Registered with the animation module at MonoBehaviour's class
// initialisation when the module is present.
constexpr int kMonoBehaviourEnabledBindingType = 24;
void RegisterMonoBehaviourAnimationBinding();
void CleanupMonoBehaviourAnimationBinding();
// Null outside the two.
const CustomBindingInterface* GetMonoBehaviourEnabledBinding();
