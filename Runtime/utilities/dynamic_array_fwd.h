#pragma once

#include <cstddef>

// The engine's growable array (Runtime/utilities/dynamic_array.h), for headers that
// only name it. Align 0 stands for the alignment of T.
template<typename T, size_t Align = 0>
class dynamic_array;
