/*
 * Turns a delayed destruction into a one-shot call on the installed scheduler, whose callback
 * hands the object to the installed destroy function. Both hooks are plain statics without a lock,
 * and each is tested for null at the moment it is used.
 */
#include "Runtime/objects/DestroyObjectDelayed.h"

namespace
{
ScheduleDelayedCallFunction s_Schedule = nullptr;
DestroyObjectImmediateFunction s_Destroy = nullptr;
} // namespace

void SetDelayedCallScheduler(ScheduleDelayedCallFunction schedule)
{
    s_Schedule = schedule;
}

void SetDestroyObjectImmediateFunction(DestroyObjectImmediateFunction destroy)
{
    s_Destroy = destroy;
}

ScheduleDelayedCallFunction GetDelayedCallScheduler()
{
    return s_Schedule;
}

DestroyObjectImmediateFunction GetDestroyObjectImmediateFunction()
{
    return s_Destroy;
}

int32_t DestroyObjectDelayedCallback(Object* object, void*)
{
    if (s_Destroy != nullptr)
        s_Destroy(object, false);
    return 0;
}

void DestroyObjectDelayed(Object* object, float delaySeconds)
{
    // No user data is passed, so there is no clean-up function either.
    if (s_Schedule != nullptr)
        s_Schedule(object, DestroyObjectDelayedCallback, nullptr, delaySeconds, nullptr, 0.0f);
}
