#pragma once

#include "Runtime/objects/TypeRecord.h"

// The non-object types that native messages carry as their data. Each is a pseudo
// type of the type registry (size 0, no base, no factory); messages and handlers
// name them as their parameter type.
struct MessageParameterTypes
{
    static TypeRecord Int;
    static TypeRecord Bool;
    static TypeRecord Float;
    static TypeRecord Void;
    static TypeRecord Polygon2D;
    static TypeRecord Vector3f;
    static TypeRecord AudioMixerLiveUpdateBool;
    static TypeRecord AudioMixerLiveUpdateFloat;
    static TypeRecord Collision;
    static TypeRecord Collision2D;
    static TypeRecord MonoObject;
    static TypeRecord RootMotionData;
};

// Registers the twelve parameter types with the engine's registry, ids 100000 on.
void RegisterMessageParameterTypes();
