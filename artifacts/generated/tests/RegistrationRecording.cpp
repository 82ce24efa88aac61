/*
 * Captures what a registration function registers: RecordRegistrations points a file-wide pointer
 * at its local list, installs an observer that appends to that list, runs the function, and clears
 * both before returning the list.
 */
#include "artifacts/generated/tests/RegistrationRecording.h"

#include "Runtime/Mono/ScriptingAPI.h"

namespace
{
std::vector<std::pair<std::string, const void*>>* s_RecordedRegistrations = nullptr;

void RecordRegistration(const char* name, const void* function)
{
    s_RecordedRegistrations->emplace_back(name, function);
}
} // namespace

std::vector<std::pair<std::string, const void*>> RecordRegistrations(void (*registration)())
{
    std::vector<std::pair<std::string, const void*>> recorded;
    // Set before the observer is installed, since the observer uses it without a check.
    s_RecordedRegistrations = &recorded;
    scripting::SetInternalCallRegistrationObserver(RecordRegistration);
    registration();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    s_RecordedRegistrations = nullptr;
    return recorded;
}
