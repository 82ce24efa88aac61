#pragma once

#include "Runtime/utilities/CallbackArray.h"

#include <cstdint>

// Called with 0 before and with 1 after every PlayerPrefs.DeleteAll from scripts; at
// most 65 entries. The list lives from its first use to static cleanup. Main thread.
typedef CallbackArray<int32_t> PlayerPrefsDeleteAllListeners;
PlayerPrefsDeleteAllListeners& GetPlayerPrefsDeleteAllListeners();
