/*
 * Holds the default value, type and name of one controller parameter and reports edits to its
 * controller. Each setter follows one path: it drops out when nothing would change, stores the
 * value, then calls NotifyController, which resolves the stored instance id and has that
 * controller message its users. The typed default accessors first compare m_Type with the kind
 * they serve. The three defaults are separate fields, so only the type decides which one can be
 * reached.
 */
#include "Modules/animation/controllers/AnimatorControllerParameter.h"

#include "Modules/animation/controllers/AnimatorController.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Log.h"

#include <cstring>

namespace
{
constexpr int32_t kFloatParameter = 1;
constexpr int32_t kIntParameter = 3;
constexpr int32_t kBoolParameter = 4;
constexpr int32_t kTriggerParameter = 9;

void LogWrongType(const char* message)
{
    LogMessage(message, 0, "", 0, 0x1);
}

bool IsBoolLike(int32_t type)
{
    return type == kBoolParameter || type == kTriggerParameter;
}
} // namespace

void AnimatorControllerParameter::SetName(const char* name)
{
    // Null counts as the empty name and must be replaced before strcmp, which cannot take it.
    if (name == nullptr)
        name = "";
    if (strcmp(m_Name.c_str(), name) == 0)
        return;
    m_Name = name;
    NotifyController();
}

// Leaves the three defaults as they are: a parameter with float default 2.5 switched from 1 to 3
// and back to 1 answers 2.5 again. Going from 4 to 9 keeps the bool default reachable.
void AnimatorControllerParameter::SetType(int32_t type)
{
    if (type == m_Type)
        return;
    m_Type = type;
    NotifyController();
}

float AnimatorControllerParameter::GetDefaultFloat() const
{
    if (m_Type == kFloatParameter)
        return m_DefaultFloat;
    LogWrongType("Can't get DefaultFloat for a Parameter that is not of type AnimatorControllerParameterTypeFloat");
    return 0.0f;
}

void AnimatorControllerParameter::SetDefaultFloat(float value)
{
    if (m_Type != kFloatParameter)
    {
        LogWrongType("Can't set DefaultFloat for a Parameter that is not of type AnimatorControllerParameterTypeFloat");
        return;
    }
    // NaN never equals itself, so setting it notifies each time; -0.0 equals a stored 0.0 and is
    // not written.
    if (value == m_DefaultFloat)
        return;
    m_DefaultFloat = value;
    NotifyController();
}

int32_t AnimatorControllerParameter::GetDefaultInt() const
{
    if (m_Type == kIntParameter)
        return m_DefaultInt;
    LogWrongType("Can't get DefaultInt for a Parameter that is not of type AnimatorControllerParameterTypeInt");
    return 0;
}

void AnimatorControllerParameter::SetDefaultInt(int32_t value)
{
    if (m_Type != kIntParameter)
    {
        LogWrongType("Can't set DefaultInt for a Parameter that is not of type AnimatorControllerParameterTypeInt");
        return;
    }
    if (value == m_DefaultInt)
        return;
    m_DefaultInt = value;
    NotifyController();
}

bool AnimatorControllerParameter::GetDefaultBool() const
{
    if (IsBoolLike(m_Type))
        return m_DefaultBool;
    LogWrongType("Can't get DefaultBool for a Parameter that is not of type AnimatorControllerParameterTypeBool or "
                 "AnimatorControllerParameterTypeTrigger");
    return false;
}

void AnimatorControllerParameter::SetDefaultBool(bool value)
{
    if (!IsBoolLike(m_Type))
    {
        LogWrongType("Can't set DefaultBool for a Parameter that is not of type AnimatorControllerParameterTypeBool or "
                     "AnimatorControllerParameterTypeTrigger");
        return;
    }
    if (value == m_DefaultBool)
        return;
    m_DefaultBool = value;
    NotifyController();
}

AnimatorController* AnimatorControllerParameter::GetController() const
{
    return m_Controller != 0 ? PPtr<AnimatorController>(m_Controller).Get() : nullptr;
}

// Keeps the id rather than the pointer, so a destroyed controller is found missing at the next
// lookup. Neither the old nor the new controller is notified.
void AnimatorControllerParameter::SetController(AnimatorController* controller)
{
    m_Controller = controller != nullptr ? controller->GetInstanceID() : 0;
}

void AnimatorControllerParameter::NotifyController() const
{
    // A parameter without a controller, or whose controller is gone, changes silently.
    if (AnimatorController* controller = GetController())
        controller->NotifyModified();
}
