#pragma once

// Every joint type of the engine.
#include "Modules/physics2d/engine/b2GearJoint.h"
#include "Modules/physics2d/engine/b2PrismaticJoint.h"
#include "Modules/physics2d/engine/b2RevoluteJoint.h"
