#pragma once

#include <vector>

// Registers the internal calls of QuarnEngine.Networking's NetworkTransport and its
// configuration wrappers (the transport's binding step at scripting start-up).
void RegisterTransportInternalCalls();

// The full names ("Namespace.Class::Method") of the registered calls, in table order.
std::vector<const char*> GetTransportInternalCallNames();

// Puts the process-wide scene-id counter back to its start value of 1, so a test
// that reads it sees the same ids however often it runs in one process.
void ResetTransportSceneIdsForTests();
