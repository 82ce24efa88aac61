/*
 * Turns key, mouse and joystick state into named axis values and button answers, and saves or
 * restores that state. Setters such as SetKeyState and SetJoystickAxis record the device state,
 * ProcessInput folds it into the axes, and the Get queries find axes by name and read either their
 * values or the key bits. InputEndFrame wipes what belongs to a single frame, so it has to follow
 * that frame's queries. Several axes may share one name, and the queries combine them. WriteState
 * and ReadState must handle the same fields in the same order.
 */
#include "Runtime/input/InputManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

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

// Rounds up to whole words: 40 bits take (40 + 31) / 32 = 2 words. The tail is cleared afterwards
// because a smaller count can leave old bits set in the last word.
void KeyBitSet::Resize(uint32_t bitCount)
{
    m_Words.resize_initialized((size_t(bitCount) + 31) / 32, 0u, true);
    m_BitCount = bitCount;
    ClearBitsAboveCount();
}

// Keeps the unused high bits of the last word at zero, which the word-wise Any and operator==
// depend on. For 40 bits the mask is (1 << 8) - 1, so the low 8 bits survive. A count that is a
// multiple of 32 has no unused bits, and the test also avoids a mask that would wipe the whole
// word.
void KeyBitSet::ClearBitsAboveCount()
{
    if (m_BitCount % 32 != 0 && !m_Words.empty())
        m_Words.back() &= (1u << (m_BitCount % 32)) - 1u;
}

// Compares whole words, so two sets with equal keys match only while the bits above the count are
// zero. The empty case returns before memcmp sees a data pointer.
bool KeyBitSet::operator==(const KeyBitSet& other) const
{
    return m_BitCount == other.m_BitCount && m_Words.size() == other.m_Words.size() &&
           (m_Words.empty() || memcmp(m_Words.data(), other.m_Words.data(), m_Words.size() * sizeof(uint32_t)) == 0);
}

// 32-bit FNV-1a over the bytes of the name. Stored axis names and looked-up names must both go
// through this function, or Matches would find nothing.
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

// Has to run after each change of m_Name. With a stale hash the axis could no longer be found
// under its new name.
void InputAxis::RecomputeNameHash()
{
    m_NameHash = HashInputAxisName(m_Name.c_str(), m_Name.size());
}

// Sets up a two-way axis that ramps: at sensitivity 3 a held key takes a third of a second to
// bring the value from 0 to 1. The dead and invert settings stay as they were.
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

// The rates of 1000 make the value jump in practice: a frame of 0.016 s moves it by 16, which
// UpdateAxis limits to 1. The negative keys are left untouched.
void InputAxis::SetButtonAxis(KeyCode positive, KeyCode altPositive)
{
    m_PositiveKey = positive;
    m_AltPositiveKey = altPositive;
    gravity = 1000.0f;
    sensitivity = 1000.0f;
    snap = false;
    type = kKeyOrMouseButton;
}

// The value is the movement times 0.1, so a movement of 20 gives 2.0; mouse axes are not limited
// to the range -1 to 1.
void InputAxis::SetMouseAxis(int32_t mouseAxis)
{
    type = kMouseMovement;
    axis = mouseAxis;
    dead = 0.0f;
    sensitivity = 0.1f;
}

// Resets invert as well, so a caller that wants an inverted axis must set it after this call, as
// MakeDefaultAxes does for "Vertical". joyNum is not changed.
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

// Falls back from the descriptive texts to the axis name and adds a sign where one text has to
// serve both directions. "Horizontal" with a negative key and no descriptions gives "Horizontal
// (+)" and "Horizontal (-)", while "Jump" without a negative key stays "Jump". If both
// descriptions are set, each is returned unchanged.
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
    // The text starts as the name of the current key, so it is what gets written, and on reading
    // it is replaced by the stored name.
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

// Stores the settings of the axis, not its current value or raw value. The hash is not stored
// either, so it is rebuilt from the name after a read.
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
    if constexpr (TransferFunction::IsReading())
        RecomputeNameHash();
}

// --- InputManager --------------------------------------------------------------------

InputManager::InputManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode), m_JoystickAxes(kMemInput)
{
    m_JoystickAxes.resize_initialized(kJoystickRows, dynamic_array<float>(kJoystickColumns, 0.0f, kMemInput));
    MakeDefaultAxes();
}

// The axes are cleared first because MakeDefaultAxes appends; without that the defaults would be
// added to the old list. Key, mouse and joystick state is not touched here.
void InputManager::Reset()
{
    GlobalGameManager::Reset();
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes();
}

// Drops the live input state, so the axes start from zero and no key counts as held.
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
    // These share names with the key axes above. GetAxis takes whichever has the larger magnitude,
    // so keyboard and joystick work side by side under one name.
    add("Horizontal").SetJoystickAxis(0);
    add("Vertical").SetJoystickAxis(1);
    // Applies to the "Vertical" joystick axis added just before, so nothing may be inserted
    // between the two lines.
    m_Axes.back().invert = true;
    add("Fire1").SetButtonAxis(KeyNameToKeyCode("joystick button 0"), 0);
    add("Fire2").SetButtonAxis(KeyNameToKeyCode("joystick button 1"), 0);
    add("Fire3").SetButtonAxis(KeyNameToKeyCode("joystick button 2"), 0);
    add("Jump").SetButtonAxis(KeyNameToKeyCode("joystick button 3"), 0);
    AddSubmitAndCancelAxes();
}

// Appends without looking for existing entries, so it must run once per list: at the end of the
// defaults, or after reading data of version 1. "Submit" takes two axes because an axis has room
// for only two positive keys and four are wanted.
void InputManager::AddSubmitAndCancelAxes()
{
    m_Axes.emplace_back("Submit").SetButtonAxis(KeyNameToKeyCode("return"), KeyNameToKeyCode("joystick button 0"));
    m_Axes.emplace_back("Submit").SetButtonAxis(KeyNameToKeyCode("enter"), KeyNameToKeyCode("space"));
    m_Axes.emplace_back("Cancel").SetButtonAxis(KeyNameToKeyCode("escape"), KeyNameToKeyCode("joystick button 1"));
}

namespace
{
// The hash rules out most axes cheaply; length and bytes then confirm the match, since different
// names can share a hash. The looked-up name needs no terminating zero.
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

// Reads the key state directly, so the answer does not wait for ProcessInput. Any of the four keys
// counts, the negative ones included, and the axis type is not checked, unlike in GetButtonDown
// and GetButtonUp.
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

// True when one of the axis's keys went down since the last InputEndFrame, however often it is
// asked in between.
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

// Index 2, used by the default "Mouse ScrollWheel" axis, has no case of its own and takes the
// default branch, as does any other index not listed.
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

// Computes the new value and raw value of one axis from the current device state. The key branch
// continues from the previous value, while the mouse and joystick branches compute theirs afresh.
void InputManager::UpdateAxis(InputAxis& axis, float dt) const
{
    // The stored value already has its sign flipped by the end of the last update. Flipping it
    // back lets the key branch ramp in plain key direction; without this an inverted axis would
    // swing from side to side each frame.
    if (axis.invert)
        axis.m_Value = -axis.m_Value;
    switch (axis.type)
    {
        case InputAxis::kKeyOrMouseButton:
        {
            const bool pos = GetKey(axis.m_PositiveKey) || GetKey(axis.m_AltPositiveKey);
            const bool neg = GetKey(axis.m_NegativeKey) || GetKey(axis.m_AltNegativeKey);
            float value = axis.m_Value;
            // Opposite keys cancel out in the raw value, but the smoothed value stays where it is,
            // with no pull towards zero.
            if (pos && neg)
            {
                axis.m_RawValue = 0.0f;
            }
            else if (pos)
            {
                axis.m_RawValue = 1.0f;
                // Snapping spends this frame on reaching zero; growth in the new direction starts
                // with the next update.
                if (axis.snap && value < 0.0f)
                {
                    value = 0.0f;
                }
                else
                {
                    // Without snap, a value on the wrong side of zero is moved by sensitivity and,
                    // if still negative, by gravity too. With both at 3 and dt 0.1, -0.8 goes to
                    // -0.5 and then -0.2.
                    value += axis.sensitivity * dt;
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
                // With no key held the value falls back to zero, and the limit at 0 keeps a long
                // frame from overshooting to the other side. A gravity of 0 leaves the value
                // standing.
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
            // Not scaled by dt, because the delta is already the movement of the frame.
            const float d = MouseInput(axis.axis);
            axis.m_RawValue = d;
            axis.m_Value = d * axis.sensitivity;
            break;
        }
        case InputAxis::kJoystickAxis:
        {
            const float v = GetJoystickAxis(axis.joyNum, axis.axis);
            // The raw value is taken before sensitivity and dead zone are applied.
            axis.m_RawValue = v;
            const float s = v * axis.sensitivity;
            // Values past the ends are cut off, those inside the dead zone become 0, and the rest
            // is stretched so that the output starts at 0 at the edge of the zone instead of
            // jumping. With dead 0.19, 0.595 becomes (0.595 - 0.19) / 0.81 = 0.5, and 1 stays 1.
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

// Without a time manager the step is 0: key axes do not ramp, but mouse and joystick axes and all
// raw values still update.
void InputManager::ProcessInput()
{
    const TimeManager* time = GetTimeManagerPtr();
    ProcessInput(time != nullptr ? time->GetActiveClock().m_DeltaTime : 0.0f);
}

void InputManager::ProcessInput(float deltaTime)
{
    if (!m_JoystickAxes.empty())
    {
        // Row 0 stands for all joysticks together: each column takes the value of largest
        // magnitude from the other rows, so 0.3 and -0.8 give -0.8. It is rebuilt on every call,
        // so a value set directly in row 0 is lost. This has to precede the axis updates, since an
        // axis with joyNum 0 reads this row.
        dynamic_array<float>& any = m_JoystickAxes[0];
        for (float& value : any)
            value = 0.0f;
        for (size_t row = 1; row < m_JoystickAxes.size(); ++row)
        {
            const dynamic_array<float>& values = m_JoystickAxes[row];
            // Rows can differ in length after ReadState, so only the columns both rows have are
            // compared.
            const size_t columns = values.size() < any.size() ? values.size() : any.size();
            for (size_t column = 0; column < columns; ++column)
            {
                if (std::fabs(values[column]) > std::fabs(any[column]))
                    any[column] = values[column];
            }
        }
    }
    for (InputAxis& axis : m_Axes)
        UpdateAxis(axis, deltaTime);
}

// Clears held keys along with the axis values. A key that is physically still down therefore
// counts as newly pressed at its next SetKeyState. The mouse position and the input string are
// kept.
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

// Ends the one-frame state only: held keys, joystick values, axis values and the mouse position
// carry over. If it were skipped, GetButtonDown would report the same press again and the mouse
// axes would repeat their last movement.
void InputManager::InputEndFrame()
{
    m_ThisFrameKeyDown.ClearAll();
    m_ThisFrameKeyUp.ClearAll();
    m_MouseDelta = Vector2f();
    m_MouseScrollDelta = Vector2f();
    m_InputString = EngineString();
}

// Down and up marks are set only when the state really changes, so repeated down calls for a held
// key give one press. A key pressed and released within one frame carries both marks while no
// longer being held. Code 0, which the default axes use for an empty key slot, is ignored.
void InputManager::SetKeyState(KeyCode key, bool down)
{
    if (key <= 0 || key >= kKeyCodeCount)
        return;
    if (down)
    {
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
    if (row < 0 || size_t(row) >= m_JoystickAxes.size() || column < 0 || size_t(column) >= m_JoystickAxes[size_t(row)].size())
        return;
    m_JoystickAxes[size_t(row)][size_t(column)] = value;
}

// An index outside the table reads as 0, so an axis set to a joystick or column that does not
// exist simply rests.
float InputManager::GetJoystickAxis(int32_t row, int32_t column) const
{
    if (row < 0 || size_t(row) >= m_JoystickAxes.size() || column < 0 || size_t(column) >= m_JoystickAxes[size_t(row)].size())
        return 0.0f;
    return m_JoystickAxes[size_t(row)][size_t(column)];
}

// --- Cluster snapshot ------------------------------------------------------------------

namespace
{
// The layout is bit count, byte count, then the words: 40 bits are written as 40, 8 and eight
// bytes. ReadKeyBitSet relies on this order.
void WriteKeyBitSet(DirectWriteTransfer& transfer, const KeyBitSet& set)
{
    const int32_t bitCount = int32_t(set.GetBitCount());
    const int32_t byteCount = int32_t(set.GetWords().size() * sizeof(uint32_t));
    transfer.TransferBasicData(bitCount);
    transfer.TransferBasicData(byteCount);
    if (byteCount != 0)
        transfer.WriteBytes(set.GetWords().data(), size_t(byteCount));
    transfer.Align();
}

// A count the reader cannot accept: reported as the stream reports one that cannot
// fit, which flags the read as corrupt.
void RejectCount(DirectReadTransfer& transfer)
{
    transfer.GetCachedReader().CheckArraySize(-1, 1);
}

// The bit count's words must fit in the bytes left, and the word block must fit in
// both the bytes left and the set's words.
void ReadKeyBitSet(DirectReadTransfer& transfer, KeyBitSet& set)
{
    CachedReader& reader = transfer.GetCachedReader();
    int32_t bitCount = 0;
    transfer.TransferBasicData(bitCount);
    // Widened to 64 bits so that a huge count cannot overflow when 31 is added. Negative counts
    // need their own test below: -1 would give (-1 + 31) / 32 = 0 words and pass the size check.
    const int64_t words = (int64_t(bitCount) + 31) / 32;
    if (bitCount < 0 || !reader.CheckArraySize(words, sizeof(uint32_t)))
        return RejectCount(transfer);
    if (uint32_t(bitCount) != set.GetBitCount())
        set.Resize(uint32_t(bitCount));
    int32_t byteCount = 0;
    transfer.TransferBasicData(byteCount);
    if (!reader.CheckArraySize(byteCount, 1))
        return;
    // Guards the copy below, which writes straight into the words of the set.
    if (size_t(byteCount) > set.GetWords().size() * sizeof(uint32_t))
        return RejectCount(transfer);
    if (byteCount != 0)
        transfer.ReadBytes(set.GetWords().data(), size_t(byteCount));
    transfer.Align();
    // The bytes come from the stream and may have bits set above the count, which would break
    // comparisons and Any.
    set.ClearBitsAboveCount();
}
} // namespace

// Writes the axis settings together with the device state. Row and column counts go in front of
// their data, so the reader can rebuild a joystick table of another size. The axis values are not
// included; ProcessInput works them out again.
void InputManager::WriteState(DirectWriteTransfer& transfer)
{
    transfer.Transfer(m_Axes, "m_Axes");
    transfer.Align();
    const int32_t rows = int32_t(m_JoystickAxes.size());
    transfer.TransferBasicData(rows);
    for (const dynamic_array<float>& row : m_JoystickAxes)
    {
        const int32_t count = int32_t(row.size());
        transfer.TransferBasicData(count);
        if (!row.empty())
            transfer.WriteBytes(row.data(), row.size() * sizeof(float));
        transfer.Align();
    }
    transfer.Align();
    WriteKeyBitSet(transfer, m_CurrentKeyState);
    WriteKeyBitSet(transfer, m_ThisFrameKeyDown);
    WriteKeyBitSet(transfer, m_ThisFrameKeyUp);
    for (const Vector2f* value : {&m_MouseDelta, &m_MouseScrollDelta, &m_MousePosition})
    {
        transfer.TransferBasicData(value->x);
        transfer.TransferBasicData(value->y);
    }
    transfer.TransferBasicData(m_SnapshotReserved[0]);
    transfer.TransferBasicData(m_SnapshotReserved[1]);
}

void InputManager::ReadState(DirectReadTransfer& transfer)
{
    // Read into copies, taken over only when the whole snapshot was sound.
    dynamic_array<InputAxis> axes = m_Axes;
    transfer.Transfer(axes, "m_Axes");
    transfer.Align();

    dynamic_array<dynamic_array<float>> joystickAxes = m_JoystickAxes;
    // Each row takes up at least its own 4-byte count, so that is the element size the row count
    // is checked against.
    const int32_t rows = transfer.ReadArraySize(sizeof(int32_t));
    joystickAxes.resize_initialized(size_t(rows), dynamic_array<float>(kMemInput), true);
    for (dynamic_array<float>& row : joystickAxes)
    {
        const int32_t count = transfer.ReadArraySize(sizeof(float));
        row.resize_initialized(size_t(count), 0.0f, true);
        if (!row.empty())
            transfer.ReadBytes(row.data(), row.size() * sizeof(float));
        transfer.Align();
    }
    transfer.Align();

    KeyBitSet keys[3] = {m_CurrentKeyState, m_ThisFrameKeyDown, m_ThisFrameKeyUp};
    for (KeyBitSet& set : keys)
        ReadKeyBitSet(transfer, set);
    Vector2f mouse[3];
    for (Vector2f& value : mouse)
    {
        transfer.TransferBasicData(value.x);
        transfer.TransferBasicData(value.y);
    }
    int32_t reserved[2] = {0, 0};
    transfer.TransferBasicData(reserved[0]);
    transfer.TransferBasicData(reserved[1]);
    // The single check at the end covers all the reads above. On failure the copies are dropped
    // and the manager keeps its previous state in full.
    if (transfer.GetCachedReader().IsOutOfBounds())
        return;

    m_Axes.swap(axes);
    m_JoystickAxes.swap(joystickAxes);
    m_CurrentKeyState = keys[0];
    m_ThisFrameKeyDown = keys[1];
    m_ThisFrameKeyUp = keys[2];
    m_MouseDelta = mouse[0];
    m_MouseScrollDelta = mouse[1];
    m_MousePosition = mouse[2];
    m_SnapshotReserved[0] = reserved[0];
    m_SnapshotReserved[1] = reserved[1];
}

// Returns null when no input manager is registered or the object in its slot is of another type;
// the type test is what makes the cast valid.
InputManager* GetInputManagerPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerInputManager);
    return manager != nullptr && manager->IsDerivedFrom(&InputManager::s_TypeRecord) ? static_cast<InputManager*>(manager) : nullptr;
}

// Only for callers that know the manager exists, because the pointer is dereferenced without a
// test. Others should use GetInputManagerPtr.
InputManager& GetInputManager()
{
    return *GetInputManagerPtr();
}

void RegisterInputManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&InputManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "InputManager", "", InputManager::kClassID, int32_t(sizeof(InputManager)), false, false);
    // Set before registration, so the record already names its factory when the registry receives
    // it.
    s_Info.factory = ProduceObjectOfClass<InputManager>;
    TypeRegistry::RegisterType(s_Info);
}
