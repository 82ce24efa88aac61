#pragma once

#include <string>
#include <utility>
#include <vector>

// The names and functions a registration function registers, in its order (a name as
// often as it is registered). Not reentrant: one recording at a time.
std::vector<std::pair<std::string, const void*>> RecordRegistrations(void (*registration)());
