#pragma once

struct AnimationEvent;
class AnimationState;
class Component;

// The delivery of a clip's events to scripts: every script component of the receiver's
// GameObject (enabled or not) whose class has a method of the event's name gets it,
// with the one argument its parameter asks for (float, int, enum, string, an Object or
// the AnimationEvent itself). False, with nothing called, when the GameObject is not
// active. Main thread; immediate destruction is refused while a method runs.
bool FireAnimationEventToGameObject(const AnimationEvent& event, Component& receiver, AnimationState* state, const void* stateInfo,
    const void* clipInfo);

// Installs the delivery as the legacy states' and the clips' event delivery (the
// animation module's start-up).
void InstallAnimationEventDelivery();
void UninstallAnimationEventDelivery();
