#pragma once

#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/RootMotionData.h"

// The native messages of 2D physics (script-callable; the collision messages carry a
// ColliderPairRecord under the Collision2D pseudo-type, the trigger messages the
// other Collider2D, the joint break the Joint2D).
extern MessageDescriptor kOnCollisionEnter2D;
extern MessageDescriptor kOnCollisionExit2D;
extern MessageDescriptor kOnCollisionStay2D;
extern MessageDescriptor kOnTriggerEnter2D;
extern MessageDescriptor kOnTriggerExit2D;
extern MessageDescriptor kOnTriggerStay2D;
extern MessageDescriptor kOnJointBreak2D;
// kOnAnimatorMoveBuiltin (RootMotionData.h): sent by the animator to the components of
// its GameObject after it evaluated root motion.
