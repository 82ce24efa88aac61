#pragma once

#include <cstdint>

class Object;

// Destroying an object after a delay: a one-shot delayed call whose callback
// destroys the object at once when the call comes due and the object still exists.
//
// The delayed call manager and the destruction rules belong to the scene and
// object-lifetime code; until they are installed here through their hooks,
// DestroyObjectDelayed schedules nothing and the callback destroys nothing.

// The callback a delayed call runs on an object that still exists.
typedef int32_t (*DelayedCallFunction)(Object* object, void* userData);
typedef void (*DelayedCallCleanupFunction)(void* userData);
// Queues callback (object, userData) after delaySeconds, repeating every
// repeatSeconds (0: once); the manager looks the object up by its instance id when
// the call is due and calls nothing when it is gone.
typedef void (*ScheduleDelayedCallFunction)(Object* object, DelayedCallFunction callback, void* userData, float delaySeconds,
    DelayedCallCleanupFunction cleanup, float repeatSeconds);
// Destroys the object with the engine's rules (with the component dependency check
// when allowDestroyingDependencies is false); refusing, it logs its own message.
typedef void (*DestroyObjectImmediateFunction)(Object* object, bool allowDestroyingDependencies);

void SetDelayedCallScheduler(ScheduleDelayedCallFunction schedule);
void SetDestroyObjectImmediateFunction(DestroyObjectImmediateFunction destroy);
// The installed hooks (null when none), so that a replacement can be undone.
ScheduleDelayedCallFunction GetDelayedCallScheduler();
DestroyObjectImmediateFunction GetDestroyObjectImmediateFunction();

// Destroys the object at once (dependency check on) and returns 0, so the manager
// runs no clean-up and does not queue the call again. The user data is not read.
int32_t DestroyObjectDelayedCallback(Object* object, void* userData);
// Queues DestroyObjectDelayedCallback for the object, once, after the delay.
void DestroyObjectDelayed(Object* object, float delaySeconds);
