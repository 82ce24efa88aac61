#pragma once

// One parameter of a controller as scripts see it: its name, type, default value and
// the controller it belongs to. The typed default accessors refuse a parameter of
// another type with a logged error; a change through a setter tells the controller it
// was modified. Main thread.

#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class AnimatorController;
struct ManagedObject;

inline constexpr char kAnimatorControllerReferenceTypeString[] = "PPtr<AnimatorController>";

struct AnimatorControllerParameter
{
    static const char* GetTypeString() { return "AnimatorControllerParameter"; }

    EngineString m_Name;
    // 1 Float, 3 Int, 4 Bool, 9 Trigger.
    int32_t m_Type = 1;
    float m_DefaultFloat = 0.0f;
    int32_t m_DefaultInt = 0;
    bool m_DefaultBool = false;
    // Instance id of the controller; 0 for none.
    int32_t m_Controller = 0;

    const char* GetName() const { return m_Name.c_str(); }
    void SetName(const char* name);
    int32_t GetType() const { return m_Type; }
    // Any value is stored; the typed accessors then refuse the ones they do not serve.
    void SetType(int32_t type);
    float GetDefaultFloat() const;
    void SetDefaultFloat(float value);
    int32_t GetDefaultInt() const;
    void SetDefaultInt(int32_t value);
    // Bool and Trigger parameters share the bool default.
    bool GetDefaultBool() const;
    void SetDefaultBool(bool value);
    // Resolved by instance id (loaded on a miss); null for none or a destroyed one.
    AnimatorController* GetController() const;
    void SetController(AnimatorController* controller);

    // Between the record and a managed AnimatorControllerParameter, whose fields are
    // found by name on the object's class (a field the class lacks is skipped).
    // ToManaged writes the name (a new managed string), the type and the three
    // defaults; FromManaged reads them back (the name as UTF-8, a null string as the
    // empty name), straight into the fields without notices, and leaves the controller
    // alone: the managed form has none.
    static void ToManaged(const AnimatorControllerParameter& parameter, ManagedObject* managed);
    static void FromManaged(ManagedObject* managed, AnimatorControllerParameter& parameter);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_DefaultFloat, "m_DefaultFloat");
        transfer.Transfer(m_DefaultInt, "m_DefaultInt");
        transfer.Transfer(m_DefaultBool, "m_DefaultBool");
        transfer.Align();
        ReferenceByID<kAnimatorControllerReferenceTypeString> controller;
        controller.instanceID = m_Controller;
        transfer.Transfer(controller, "m_Controller");
        m_Controller = controller.instanceID;
    }

private:
    void NotifyController() const;
};
