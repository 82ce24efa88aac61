#pragma once

#include <vector>

// Registers the internal calls of QuarnEngine.Networking's NetworkTransport and its
// configuration wrappers (the transport's binding step at scripting start-up).
void RegisterTransportInternalCalls();

// The full names ("Namespace.Class::Method") of the registered calls, in table order.
std::vector<const char*> GetTransportInternalCallNames();
