#pragma once

// The registration functions of the core binding files, in the order of the core
// registration table (CoreBindingTable.h hands it to RegisterAllInternalCalls).
#define QUARN_CORE_BINDING(name) void name();
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.inc"
#undef QUARN_CORE_BINDING
