#pragma once

#include <cstdint>

// Log entries written under an identifier (LogMessage's identifier) can be taken back
// once what they reported is over, as a connection that succeeded after failed tries.
// A log view that keeps entries installs the callback that removes them; without one
// the removal does nothing. Main thread or any: the callback decides.
typedef void (*RemoveLogEntriesCallback)(int32_t identifier);
// Installs the callback, or clears it with null.
void SetRemoveLogEntriesCallback(RemoveLogEntriesCallback callback);
void RemoveLogEntriesWithIdentifier(int32_t identifier);
