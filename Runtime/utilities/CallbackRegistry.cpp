#include "Runtime/utilities/CallbackRegistry.h"

namespace
{
    // Constant-initialised: usable from static initialisers in any order.
    constinit CallbackRegistry s_GlobalCallbacks;
}

CallbackRegistry& GetGlobalCallbacks()
{
    return s_GlobalCallbacks;
}
