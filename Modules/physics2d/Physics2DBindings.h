#pragma once

#include <cstdint>

class Collider2D;
class Rigidbody2D;

// The objects the script calls "GetColliderFromInstanceID" and
// "GetRigidbodyFromInstanceID" answer with: the object of the id (loaded on a miss)
// when it is of the class, else null.
Collider2D* Collider2DFromInstanceID(int32_t instanceID);
Rigidbody2D* Rigidbody2DFromInstanceID(int32_t instanceID);
