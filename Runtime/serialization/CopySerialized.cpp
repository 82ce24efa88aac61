/*
 * Hands both objects to CopyObjectData and adds no step of its own.
 */
#include "Runtime/serialization/CopySerialized.h"

#include "Runtime/serialization/MemorySerialization.h"

void CopySerialized(Object& source, Object& destination)
{
    CopyObjectData(source, destination);
}
