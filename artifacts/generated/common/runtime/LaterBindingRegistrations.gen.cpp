// The registration functions of binding files that come with the engine areas they
// serve (rendering, assets, physics, profiling ...): until those areas
// exist their entries of the core table register nothing.
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

void RegisterCrashReportFurtherBindings()
{
}

void RegisterEmptyBindings()
{
}

