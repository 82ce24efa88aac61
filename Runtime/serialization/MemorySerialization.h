#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;

// Objects streamed into memory and back through the direct back ends over 256-byte
// block caches ("MemoryStream"), compared by their serialized bytes and copied field
// by field. Each runs on the caller's thread and touches only the objects given;
// failures are logged as errors and the operation goes on.

// Replaces out by the object's serialized data; "Error while writing serialized data."
// when the stream cannot be finished or its length differs from the array's.
void WriteObjectToBytes(Object& object, dynamic_array<uint8_t>& out, uint32_t flags);
// Reads the object's fields from in; reading past its end logs the cached reader's
// corruption report (naming "MemoryStream") and then "Error while reading serialized
// data.". Reading fewer bytes than the array holds is no error.
void ReadObjectFromBytes(Object& object, const dynamic_array<uint8_t>& in, uint32_t flags);
// Whether both objects write the same bytes when copied between live objects, so that
// hierarchy references play no part.
bool IsSerializedDataEqual(Object& a, Object& b);
// Copies source's fields into destination, an object of the same class (for script
// components, of the same serialized layout), leaving destination's place in the
// hierarchy; then its consistency check and Awake run. Other classes log "Source and
// Destination Types do not match" and nothing changes. Main thread for script
// components.
void CopyObjectData(Object& source, Object& destination);
// True without copying when the data is already equal; else copies and answers false.
bool CopyObjectDataIfDifferent(Object& source, Object& destination);
