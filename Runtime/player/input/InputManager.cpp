/*
 * Turns key, mouse and joystick state into named axes and buttons. SetKeyState and SetJoystickAxis
 * record device state, ProcessInput advances the axes from it, and queries by name read the
 * results. InputEndFrame then drops what belongs to one frame, so it has to come after the
 * queries. Axes may share a name: an axis query answers with the strongest of them, a button query
 * with whether one of them matches. The axes come from built-in defaults or stored data.
 */
#include "Runtime/player/input/InputManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/player/TimeManager.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/PPtrTransfer.h"
#include "Runtime/serialization/SerializeObjectImpl.h"

#include <cmath>
#include <cstring>

TypeRecord InputManager::s_TypeRecord;

void KeyBitSet::ClearAll()
{
    for (uint32_t& word : m_Words)
        word = 0;
}

bool KeyBitSet::Any() const
{
    for (uint32_t word : m_Words)
    {
        if (word != 0)
            return true;
    }
    return false;
}

// 32-bit FNV-1a over the bytes of the name, wrapping modulo 2^32. The length is explicit, so the
// name needs no terminator.
uint32_t HashInputAxisName(const char* name, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
    {
        hash ^= uint8_t(name[i]);
        hash *= 16777619u;
    }
    return hash;
}

// --- InputAxis ---------------------------------------------------------------------

void InputAxis::SetName(const char* name)
{
    m_Name = name;
    RecomputeNameHash();
}

void InputAxis::SetName(const EngineString& name)
{
    m_Name = name;
    RecomputeNameHash();
}

// Must run after each change of m_Name: Matches compares the hash first, so with an old hash the
// axis would not be found under its new name.
void InputAxis::RecomputeNameHash()
{
    m_NameHash = HashInputAxisName(m_Name.c_str(), m_Name.size());
}

// Gravity and sensitivity are rates per second: at 3 and a step of 0.02 s the value moves by 0.06,
// so a held key takes about a third of a second from 0 to 1.
void InputAxis::SetKeyAxis(KeyCode negative, KeyCode positive, KeyCode altNegative, KeyCode altPositive)
{
    m_NegativeKey = negative;
    m_PositiveKey = positive;
    m_AltNegativeKey = altNegative;
    m_AltPositiveKey = altPositive;
    gravity = 3.0f;
    sensitivity = 3.0f;
    snap = true;
    type = kKeyOrMouseButton;
}

// The high rates make the value jump: 1000 * 0.02 s is 20, which UpdateAxis clamps to 1 in a
// single step. The negative keys are left as they were.
void InputAxis::SetButtonAxis(KeyCode positive, KeyCode altPositive)
{
    m_PositiveKey = positive;
    m_AltPositiveKey = altPositive;
    gravity = 1000.0f;
    sensitivity = 1000.0f;
    snap = false;
    type = kKeyOrMouseButton;
}

void InputAxis::SetMouseAxis(int32_t mouseAxis)
{
    type = kMouseMovement;
    axis = mouseAxis;
    dead = 0.0f;
    sensitivity = 0.1f;
}

// The column is looked up in the row given by joyNum, which is kept. Since invert is cleared here,
// a caller that wants it sets it afterwards.
void InputAxis::SetJoystickAxis(int32_t column)
{
    type = kJoystickAxis;
    axis = column;
    sensitivity = 1.0f;
    dead = 0.19f;
    gravity = 0.0f;
    snap = false;
    invert = false;
}

// Without descriptive texts the labels come from m_Name: "Horizontal" with a negative key gives
// "Horizontal (+)" and "Horizontal (-)", while "Jump" without one gives plain "Jump" for the
// positive side.
EngineString InputAxis::GetDescriptiveName(bool negative) const
{
    if (!negative)
    {
        if (descriptiveName.empty())
            return m_NegativeKey == 0 ? m_Name : m_Name + EngineString(" (+)");
        if (m_NegativeKey == 0 || !descriptiveNegativeName.empty())
            return descriptiveName;
        return descriptiveName + EngineString(" (+)");
    }
    if (!descriptiveNegativeName.empty())
        return descriptiveNegativeName;
    if (!descriptiveName.empty())
        return descriptiveName + EngineString(" (-)");
    return m_Name + EngineString(" (-)");
}

namespace
{
// A key field is stored as its key name. A key field the stored data lacks keeps its code.
template<class TransferFunction>
void TransferKey(TransferFunction& transfer, KeyCode& key, const char* name)
{
    EngineString text(KeyCodeName(key));
    transfer.Transfer(text, name);
    if constexpr (TransferFunction::IsReading())
    {
        if constexpr (TransferFunction::IsSafeReading())
        {
            if (!transfer.DidReadLastField())
                return;
        }
        key = KeyNameToKeyCode(text);
    }
}
} // namespace

template<class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(descriptiveName, "descriptiveName");
    transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
    TransferKey(transfer, m_NegativeKey, "negativeButton");
    TransferKey(transfer, m_PositiveKey, "positiveButton");
    TransferKey(transfer, m_AltNegativeKey, "altNegativeButton");
    TransferKey(transfer, m_AltPositiveKey, "altPositiveButton");
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity");
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    transfer.Align();
    transfer.Transfer(type, "type");
    transfer.Transfer(axis, "axis");
    transfer.Transfer(joyNum, "joyNum");
    // The hash is not stored, so it is derived from the name just read.
    if constexpr (TransferFunction::IsReading())
        RecomputeNameHash();
}

// --- InputManager --------------------------------------------------------------------

InputManager::InputManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode)
{
    MakeDefaultAxes();
}

// The list is cleared first because MakeDefaultAxes appends; otherwise old axes would stay beside
// the defaults.
void InputManager::Reset()
{
    GlobalGameManager::Reset();
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes();
}

void InputManager::CheckConsistency()
{
    ResetInputAxes();
}

template<class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Axes, "m_Axes");
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Data older than the submit and cancel axes gains them after its own.
        if (transfer.IsVersionAtMost(1))
            AddSubmitAndCancelAxes();
    }
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        for (InputAxis& axis : m_Axes)
            axis.RecomputeNameHash();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(InputManager)
// The stored form's tests read and write the manager outside a file.
template void InputManager::Transfer(DirectWriteTransfer&);
template void InputManager::Transfer(DirectReadTransfer&);
template void InputManager::Transfer(TypeTreeGenerateTransfer&);
template void InputManager::Transfer(TypeTreeReadTransfer&);

void InputManager::MakeDefaultAxes()
{
    // The returned reference is used within the same statement: the next emplace_back may move the
    // elements and leave it dangling.
    auto add = [this](const char* name) -> InputAxis& { return m_Axes.emplace_back(name); };
    add("Horizontal").SetKeyAxis(KeyNameToKeyCode("left"), KeyNameToKeyCode("right"), KeyNameToKeyCode("a"), KeyNameToKeyCode("d"));
    add("Vertical").SetKeyAxis(KeyNameToKeyCode("down"), KeyNameToKeyCode("up"), KeyNameToKeyCode("s"), KeyNameToKeyCode("w"));
    add("Fire1").SetButtonAxis(KeyNameToKeyCode("left ctrl"), KeyNameToKeyCode("mouse 0"));
    add("Fire2").SetButtonAxis(KeyNameToKeyCode("left alt"), KeyNameToKeyCode("mouse 1"));
    add("Fire3").SetButtonAxis(KeyNameToKeyCode("left shift"), KeyNameToKeyCode("mouse 2"));
    add("Jump").SetButtonAxis(KeyNameToKeyCode("space"), 0);
    add("Mouse X").SetMouseAxis(0);
    add("Mouse Y").SetMouseAxis(1);
    add("Mouse ScrollWheel").SetMouseAxis(2);
    add("Horizontal").SetJoystickAxis(0);
    add("Vertical").SetJoystickAxis(1);
    m_Axes.back().invert = true;
    add("Fire1").SetButtonAxis(KeyNameToKeyCode("joystick button 0"), 0);
    add("Fire2").SetButtonAxis(KeyNameToKeyCode("joystick button 1"), 0);
    add("Fire3").SetButtonAxis(KeyNameToKeyCode("joystick button 2"), 0);
    add("Jump").SetButtonAxis(KeyNameToKeyCode("joystick button 3"), 0);
    AddSubmitAndCancelAxes();
}

// Appends without looking for existing axes of these names. Submit takes two axes because it has
// four keys and SetButtonAxis accepts two.
void InputManager::AddSubmitAndCancelAxes()
{
    m_Axes.emplace_back("Submit").SetButtonAxis(KeyNameToKeyCode("return"), KeyNameToKeyCode("joystick button 0"));
    m_Axes.emplace_back("Submit").SetButtonAxis(KeyNameToKeyCode("enter"), KeyNameToKeyCode("space"));
    m_Axes.emplace_back("Cancel").SetButtonAxis(KeyNameToKeyCode("escape"), KeyNameToKeyCode("joystick button 1"));
}

namespace
{
// The hash rejects most other names cheaply; length and bytes then rule out a collision. Case
// matters.
inline bool Matches(const InputAxis& axis, uint32_t hash, const char* name, size_t length)
{
    return axis.m_NameHash == hash && axis.m_Name.size() == length && memcmp(axis.m_Name.c_str(), name, length) == 0;
}
} // namespace

float InputManager::GetAxis(const char* name, size_t length) const
{
    const uint32_t hash = HashInputAxisName(name, length);
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        if (Matches(axis, hash, name, length) && std::fabs(axis.m_Value) > std::fabs(result))
            result = axis.m_Value;
    }
    return result;
}

float InputManager::GetAxisRaw(const char* name, size_t length) const
{
    const uint32_t hash = HashInputAxisName(name, length);
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        if (!Matches(axis, hash, name, length))
            continue;
        const float raw = axis.GetRawValue();
        if (std::fabs(raw) > std::fabs(result))
            result = raw;
    }
    return result;
}

bool InputManager::GetButton(const char* name, size_t length) const
{
    const uint32_t hash = HashInputAxisName(name, length);
    for (const InputAxis& axis : m_Axes)
    {
        if (Matches(axis, hash, name, length) &&
            (GetKey(axis.m_PositiveKey) || GetKey(axis.m_NegativeKey) || GetKey(axis.m_AltPositiveKey) || GetKey(axis.m_AltNegativeKey)))
            return true;
    }
    return false;
}

// Considers only key-or-button axes. Each key counts by itself, so a second key going down reports
// again while the first is still held.
bool InputManager::GetButtonDown(const char* name, size_t length) const
{
    const uint32_t hash = HashInputAxisName(name, length);
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.type == InputAxis::kKeyOrMouseButton && Matches(axis, hash, name, length) &&
            (GetKeyDown(axis.m_PositiveKey) || GetKeyDown(axis.m_NegativeKey) || GetKeyDown(axis.m_AltPositiveKey) ||
                GetKeyDown(axis.m_AltNegativeKey)))
            return true;
    }
    return false;
}

bool InputManager::GetButtonUp(const char* name, size_t length) const
{
    const uint32_t hash = HashInputAxisName(name, length);
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.type == InputAxis::kKeyOrMouseButton && Matches(axis, hash, name, length) &&
            (GetKeyUp(axis.m_PositiveKey) || GetKeyUp(axis.m_NegativeKey) || GetKeyUp(axis.m_AltPositiveKey) ||
                GetKeyUp(axis.m_AltNegativeKey)))
            return true;
    }
    return false;
}

// Index 2 and every number without a case of its own give the vertical scroll; the horizontal one
// is 3.
float InputManager::MouseInput(int32_t index) const
{
    switch (index)
    {
        case 0: return m_MouseDelta.x;
        case 1: return m_MouseDelta.y;
        case 3: return m_MouseScrollDelta.x;
        default: return m_MouseScrollDelta.y;
    }
}

void InputManager::UpdateAxis(InputAxis& axis, float dt) const
{
    // The stored value has the inversion applied. It is undone here so that the smoothing works in
    // key direction, and applied again at the end; otherwise a held key would pull an inverted
    // axis back towards 0.
    if (axis.invert)
        axis.m_Value = -axis.m_Value;
    switch (axis.type)
    {
        case InputAxis::kKeyOrMouseButton:
        {
            const bool pos = GetKey(axis.m_PositiveKey) || GetKey(axis.m_AltPositiveKey);
            const bool neg = GetKey(axis.m_NegativeKey) || GetKey(axis.m_AltNegativeKey);
            float value = axis.m_Value;
            if (pos && neg)
            {
                // With opposite keys held the raw value is 0, but the smoothed one stays where it
                // is instead of returning to 0.
                axis.m_RawValue = 0.0f;
            }
            else if (pos)
            {
                axis.m_RawValue = 1.0f;
                // Snap spends this step on dropping to 0; growth begins with the next one.
                if (axis.snap && value < 0.0f)
                {
                    value = 0.0f;
                }
                else
                {
                    value += axis.sensitivity * dt;
                    // Without snap, gravity helps only while the value is still on the other side:
                    // -0.5 with both rates 3 and dt 0.1 becomes -0.2, then 0.1.
                    if (value < 0.0f)
                        value += axis.gravity * dt;
                }
                value = std::min(value, 1.0f);
            }
            else if (neg)
            {
                axis.m_RawValue = -1.0f;
                if (axis.snap && value > 0.0f)
                {
                    value = 0.0f;
                }
                else
                {
                    value -= axis.sensitivity * dt;
                    if (value > 0.0f)
                        value -= axis.gravity * dt;
                }
                value = std::max(value, -1.0f);
            }
            else
            {
                axis.m_RawValue = 0.0f;
                // The bounds at 0 stop the return from overshooting to the other sign. Gravity 0
                // keeps the last value after release.
                if (axis.gravity != 0.0f)
                {
                    if (value > 0.0f)
                        value = std::max(value - axis.gravity * dt, 0.0f);
                    else if (value < 0.0f)
                        value = std::min(value + axis.gravity * dt, 0.0f);
                }
            }
            axis.m_Value = value;
            break;
        }
        case InputAxis::kMouseMovement:
        {
            const float d = MouseInput(axis.axis);
            axis.m_RawValue = d;
            axis.m_Value = d * axis.sensitivity;
            break;
        }
        case InputAxis::kJoystickAxis:
        {
            const float v = GetJoystickAxis(axis.joyNum, axis.axis);
            axis.m_RawValue = v;
            // The dead zone is compared with the scaled value. What lies outside it is stretched
            // to start from 0, so there is no jump at its edge: with dead 0.19 and sensitivity 1,
            // 0.595 gives (0.595 - 0.19) / 0.81 = 0.5.
            const float s = v * axis.sensitivity;
            if (s > 1.0f)
                axis.m_Value = 1.0f;
            else if (s < -1.0f)
                axis.m_Value = -1.0f;
            else if (-axis.dead < s && s < axis.dead)
                axis.m_Value = 0.0f;
            else if (s > 0.0f)
                axis.m_Value = (s - axis.dead) / (1.0f - axis.dead);
            else
                axis.m_Value = -((-s - axis.dead) / (1.0f - axis.dead));
            break;
        }
        default:
            break;
    }
    if (axis.invert)
    {
        axis.m_Value = -axis.m_Value;
        axis.m_RawValue = -axis.m_RawValue;
    }
}

// Without a time manager the step is 0 s: key axes neither grow nor fall, though snap still
// applies, while mouse and joystick axes follow their input.
void InputManager::ProcessInput()
{
    const TimeManager* time = GetTimeManagerPtr();
    ProcessInput(time != nullptr ? time->GetActiveClock().m_DeltaTime : 0.0f);
}

void InputManager::ProcessInput(float deltaTime)
{
    // Row 0 holds, per column, the strongest value of the other rows, and an axis with joyNum 0
    // reads it. It is therefore built before the axes are updated, and a value stored in row 0 by
    // SetJoystickAxis is lost here.
    float* any = m_JoystickAxes[0];
    for (int32_t column = 0; column < kJoystickColumns; ++column)
        any[column] = 0.0f;
    for (int32_t row = 1; row < kJoystickRows; ++row)
    {
        for (int32_t column = 0; column < kJoystickColumns; ++column)
        {
            if (std::fabs(m_JoystickAxes[row][column]) > std::fabs(any[column]))
                any[column] = m_JoystickAxes[row][column];
        }
    }
    for (InputAxis& axis : m_Axes)
        UpdateAxis(axis, deltaTime);
}

// A key still held is forgotten too, so its next down report counts as a new press. The mouse
// position and m_InputString are kept.
void InputManager::ResetInputAxes()
{
    for (InputAxis& axis : m_Axes)
    {
        axis.m_Value = 0.0f;
        axis.m_RawValue = 0.0f;
    }
    m_CurrentKeyState.ClearAll();
    m_ThisFrameKeyDown.ClearAll();
    m_ThisFrameKeyUp.ClearAll();
    for (auto& row : m_JoystickAxes)
    {
        for (float& value : row)
            value = 0.0f;
    }
    m_MouseDelta = Vector2f();
    m_MouseScrollDelta = Vector2f();
}

// Held keys, joystick values and axis values carry over to the next frame.
void InputManager::InputEndFrame()
{
    m_ThisFrameKeyDown.ClearAll();
    m_ThisFrameKeyUp.ClearAll();
    m_MouseDelta = Vector2f();
    m_MouseScrollDelta = Vector2f();
    m_InputString = EngineString();
}

void InputManager::SetKeyState(KeyCode key, bool down)
{
    // Code 0 stands for an unassigned key, so it is refused along with codes out of range.
    if (key <= 0 || key >= kKeyCodeCount)
        return;
    if (down)
    {
        // Only a change sets the edge bit: a repeated down of a held key adds nothing. A press and
        // release within one frame leave both edge bits set and the key up.
        if (!m_CurrentKeyState.Test(key))
            m_ThisFrameKeyDown.Set(key);
        m_CurrentKeyState.Set(key);
    }
    else
    {
        if (m_CurrentKeyState.Test(key))
            m_ThisFrameKeyUp.Set(key);
        m_CurrentKeyState.Clear(key);
    }
}

void InputManager::SetJoystickAxis(int32_t row, int32_t column, float value)
{
    if (row < 0 || row >= kJoystickRows || column < 0 || column >= kJoystickColumns)
        return;
    m_JoystickAxes[row][column] = value;
}

float InputManager::GetJoystickAxis(int32_t row, int32_t column) const
{
    if (row < 0 || row >= kJoystickRows || column < 0 || column >= kJoystickColumns)
        return 0.0f;
    return m_JoystickAxes[row][column];
}

InputManager* GetInputManagerPtr()
{
    // The type check guards the static_cast: an object of another type gives null, as an absent
    // one does.
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerInputManager);
    return manager != nullptr && manager->IsDerivedFrom(&InputManager::s_TypeRecord) ? static_cast<InputManager*>(manager) : nullptr;
}

// The manager must exist, since the pointer is dereferenced without a check. Where it may be
// absent, use GetInputManagerPtr.
InputManager& GetInputManager()
{
    return *GetInputManagerPtr();
}

void RegisterInputManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&InputManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "InputManager", "", InputManager::kClassID, int32_t(sizeof(InputManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<InputManager>;
    TypeRegistry::RegisterType(s_Info);
}
