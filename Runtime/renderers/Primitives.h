#pragma once

#include <cstdint>

class GameObject;

// The script enumeration of primitive shapes.
enum PrimitiveType : int32_t
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4,
    kPrimitiveQuad = 5,
};

// A new GameObject named after the shape with a MeshFilter showing the shape's
// built-in mesh, a collider of a fitting shape (left out when its class is not
// registered) and a MeshRenderer with the default material. Null, and nothing made,
// for a type outside 0..5. Main thread.
GameObject* CreatePrimitive(int32_t type);
GameObject* CreatePrimitiveNamed(const char* name, int32_t type);
