#include "Runtime/objects/CoreModuleTypeRegistration.h"

// Stand-ins for the core classes that are not written yet: they register nothing.
// Each class deletes its line here when it brings its own registration function.
#define QUARN_CORE_MODULE_TYPE_STAND_IN(ClassName) void Register##ClassName##Type() {}


#undef QUARN_CORE_MODULE_TYPE_STAND_IN
