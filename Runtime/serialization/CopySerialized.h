#pragma once

class Object;

// Copies every serialized field of source into destination, an object of the same
// type, through a temporary write and read; then runs destination's consistency check
// and its Awake with mode 0. Objects of different types log "Source and Destination
// Types do not match" and nothing is copied. Main thread.
void CopySerialized(Object& source, Object& destination);
