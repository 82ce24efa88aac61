#pragma once

struct AnimationEvent;
class AnimationState;
class Component;

// The delivery of a clip's events to scripts is AnimationEvent::FireToGameObject
// (ClipCurves.h), defined here.

// Installs the delivery as the legacy states' and the clips' event delivery (the
// animation module's start-up).
void InstallAnimationEventDelivery();
void UninstallAnimationEventDelivery();
