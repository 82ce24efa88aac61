/*
 * Defines the message descriptors through which the 2D module reaches scripts, each with its name,
 * options and parameter type. DispatchCollisionCallbacks picks among the collision and trigger
 * ones by a record's state and trigger flag, and the data it attaches must match the type declared
 * here: Collision2D for collisions, Collider2D for triggers.
 */
#include "Modules/physics2d/Physics2DMessages.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Joint2D.h"
#include "Runtime/objects/MessageParameterTypes.h"

MessageDescriptor kOnCollisionEnter2D("OnCollisionEnter2D", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &MessageParameterTypes::Collision2D);
MessageDescriptor kOnCollisionExit2D("OnCollisionExit2D", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &MessageParameterTypes::Collision2D);
MessageDescriptor kOnCollisionStay2D("OnCollisionStay2D", MessageOption::ScriptCallable | MessageOption::TrackedInMask, &MessageParameterTypes::Collision2D);
MessageDescriptor kOnTriggerEnter2D("OnTriggerEnter2D", MessageOption::ScriptCallable, &Collider2D::s_TypeRecord);
MessageDescriptor kOnTriggerExit2D("OnTriggerExit2D", MessageOption::ScriptCallable, &Collider2D::s_TypeRecord);
MessageDescriptor kOnTriggerStay2D("OnTriggerStay2D", MessageOption::ScriptCallable, &Collider2D::s_TypeRecord);
MessageDescriptor kOnJointBreak2D("OnJointBreak2D", MessageOption::ScriptCallable, &Joint2D::s_TypeRecord);
