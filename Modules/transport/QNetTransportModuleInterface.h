#pragma once

// The transport's entry in the engine's module table (GetQNetTransportModule): set
// between the scripts' NetworkTransport Init and Shutdown, null otherwise. Its two
// operations are reserved; nothing in the player calls them.
class QNetTransportModuleInterface
{
public:
    virtual ~QNetTransportModuleInterface() = default;
    virtual void ReservedOperationA() = 0;
    virtual void ReservedOperationB() = 0;
};
