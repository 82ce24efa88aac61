#pragma once

class Object;

// The copy other areas make of an object's data (an owner's own mesh, a clip cut from
// another): CopyObjectData, the one copy between live objects. Every serialized field
// of source goes into destination through a temporary write and read, destination
// keeping its place in the hierarchy; then its consistency check and its Awake with
// mode 0 run. Objects of different types, or script components of different layouts,
// log "Source and Destination Types do not match" and nothing is copied. Main thread.
void CopySerialized(Object& source, Object& destination);
