#pragma once

// One parameter of a controller as scripts see it: its name, type, default value and
// the controller it belongs to.

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

struct AnimatorControllerParameter
{
    EngineString m_Name;
    // 1 Float, 3 Int, 4 Bool, 9 Trigger.
    int32_t m_Type = 1;
    float m_DefaultFloat = 0.0f;
    int32_t m_DefaultInt = 0;
    bool m_DefaultBool = false;
    // Instance id of the controller; 0 for none.
    int32_t m_Controller = 0;
};
