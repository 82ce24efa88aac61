#include "Runtime/serialization/ManagedFieldSerialization.h"

void ClearManagedSerializationCache()
{
}

void RebuildBuiltinTypeConverters()
{
}
