#pragma once

// Registers the internal calls of QuarnEngine.Networking's NetworkTransport and its
// configuration wrappers (the transport's binding step at scripting start-up).
void RegisterTransportInternalCalls();
