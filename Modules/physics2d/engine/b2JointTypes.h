#pragma once

// Every joint type of the engine.
#include "Modules/physics2d/engine/b2DistanceJoint.h"
#include "Modules/physics2d/engine/b2FrictionJoint.h"
#include "Modules/physics2d/engine/b2GearJoint.h"
#include "Modules/physics2d/engine/b2MotorJoint.h"
#include "Modules/physics2d/engine/b2MouseJoint.h"
#include "Modules/physics2d/engine/b2PrismaticJoint.h"
#include "Modules/physics2d/engine/b2PulleyJoint.h"
#include "Modules/physics2d/engine/b2RevoluteJoint.h"
#include "Modules/physics2d/engine/b2RopeJoint.h"
#include "Modules/physics2d/engine/b2WeldJoint.h"
#include "Modules/physics2d/engine/b2WheelJoint.h"
