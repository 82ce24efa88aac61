#pragma once

#include <cstdint>

class TypeTreeReadTransfer;

// Reads the stored value of the transfer's current stored field and writes the
// converted value into field. Every converter of the engine returns true.
typedef bool (*ConversionFunction)(void* field, TypeTreeReadTransfer& transfer);

// The process-wide registry of conversions between a stored field type and the type
// the running code transfers, keyed by the two type names compared as text. Filled on
// the main thread before any serialized file is read and only looked up afterwards,
// from any thread; it carries no lock. The registry's storage exists between the
// run-time initialisation and clean-up callbacks (label Serialization).

// Inserts the pair; an existing entry for the same pair is replaced.
void RegisterTypeConversion(const char* storedType, const char* fieldType, ConversionFunction converter);
// The 75 conversions between the primitive types. The object core adds those from
// integer class ids to class records (RegisterAllTypeConversions in
// Runtime/objects/SerializeObject.h).
void RegisterPrimitiveTypeConversions();
// The current stored field's value in the machine's byte order, as a converter reads
// it; defined for the integer and floating-point types the conversions read.
template<typename Stored>
Stored ReadStoredConversionValue(TypeTreeReadTransfer& transfer);
// Null when no conversion is registered for the pair.
ConversionFunction FindTypeConversion(const char* storedType, const char* fieldType);
// The number of registered pairs.
int GetTypeConversionCount();
