#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class DirectReadTransfer;
class DirectWriteTransfer;

// A set of one bit per key code (670 bits in 21 words, least significant bit first).
// A cluster snapshot may give it another bit count; codes at or above the count
// read as clear and are never set.
class KeyBitSet
{
public:
    static constexpr uint32_t kWordCount = (uint32_t(kKeyCodeCount) + 31) / 32;
    KeyBitSet() : m_Words(kWordCount, 0u, kMemInput) {}
    bool Test(KeyCode code) const { return uint32_t(code) < m_BitCount && (m_Words[uint32_t(code) / 32] >> (uint32_t(code) % 32) & 1u) != 0; }
    void Set(KeyCode code)
    {
        if (uint32_t(code) < m_BitCount)
            m_Words[uint32_t(code) / 32] |= 1u << (uint32_t(code) % 32);
    }
    void Clear(KeyCode code)
    {
        if (uint32_t(code) < m_BitCount)
            m_Words[uint32_t(code) / 32] &= ~(1u << (uint32_t(code) % 32));
    }
    void ClearAll();
    bool Any() const;

    uint32_t GetBitCount() const { return m_BitCount; }
    // Words for that many bits: new words are 0, bits at or above the count cleared.
    void Resize(uint32_t bitCount);
    // Clears the bits at or above the bit count in the last word.
    void ClearBitsAboveCount();
    dynamic_array<uint32_t>& GetWords() { return m_Words; }
    const dynamic_array<uint32_t>& GetWords() const { return m_Words; }
    bool operator==(const KeyBitSet& other) const;

private:
    dynamic_array<uint32_t> m_Words;
    uint32_t m_BitCount = uint32_t(kKeyCodeCount);
};

// One virtual axis or button: keys (type 0), a mouse movement (type 1) or a joystick
// axis (type 2), read by name.
struct InputAxis
{
    enum Type : int32_t
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
    };

    InputAxis() = default;
    explicit InputAxis(const char* name) { SetName(name); }

    void SetName(const char* name);
    void SetName(const EngineString& name);
    const EngineString& GetName() const { return m_Name; }
    uint32_t GetNameHash() const { return m_NameHash; }
    void RecomputeNameHash();

    void SetKeyAxis(KeyCode negative, KeyCode positive, KeyCode altNegative, KeyCode altPositive);
    void SetButtonAxis(KeyCode positive, KeyCode altPositive);
    void SetMouseAxis(int32_t mouseAxis);
    void SetJoystickAxis(int32_t column);

    float GetValue() const { return m_Value; }
    // The raw value of a key axis; the value of the other types.
    float GetRawValue() const { return type == kKeyOrMouseButton ? m_RawValue : m_Value; }
    EngineString GetDescriptiveName(bool negative) const;

    static const char* GetTypeString() { return "InputAxis"; }
    static constexpr size_t kMinimumSerializedSize = 56;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    EngineString m_Name;
    uint32_t m_NameHash = 2166136261u;
    EngineString descriptiveName;
    EngineString descriptiveNegativeName;
    KeyCode m_PositiveKey = 0;
    KeyCode m_NegativeKey = 0;
    KeyCode m_AltPositiveKey = 0;
    KeyCode m_AltNegativeKey = 0;
    int32_t joyNum = 0;
    int32_t type = kKeyOrMouseButton;
    float m_Value = 0.0f;
    float m_RawValue = 0.0f;
    int32_t axis = 0;
    float gravity = 0.0f;
    float dead = 0.001f;
    float sensitivity = 0.1f;
    bool snap = false;
    bool invert = false;
};

// 32-bit FNV-1a of the bytes.
uint32_t HashInputAxisName(const char* name, size_t length);

// The project-wide input manager: the named axes scripts read, and the raw state the
// platform layer writes each frame (keys, mouse, joystick axes, typed text, quit
// requests). Main thread only.
class InputManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 13;
    static constexpr int32_t kJoystickRows = 17;
    static constexpr int32_t kJoystickColumns = 28;

    InputManager(MemoryLabel label, CreationMode mode);
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Queries by axis name (exact, byte by byte); a name no axis has gives 0 or false.
    float GetAxis(const char* name, size_t length) const;
    float GetAxisRaw(const char* name, size_t length) const;
    bool GetButton(const char* name, size_t length) const;
    bool GetButtonDown(const char* name, size_t length) const;
    bool GetButtonUp(const char* name, size_t length) const;
    float GetAxis(const EngineString& name) const { return GetAxis(name.c_str(), name.size()); }
    float GetAxisRaw(const EngineString& name) const { return GetAxisRaw(name.c_str(), name.size()); }
    bool GetButton(const EngineString& name) const { return GetButton(name.c_str(), name.size()); }
    bool GetButtonDown(const EngineString& name) const { return GetButtonDown(name.c_str(), name.size()); }
    bool GetButtonUp(const EngineString& name) const { return GetButtonUp(name.c_str(), name.size()); }

    // The per-frame axis update with the delta time scripts read (the time manager's
    // active clock; 0 without a time manager); the second form takes it given.
    void ProcessInput();
    void ProcessInput(float deltaTime);
    void ResetInputAxes();
    void InputEndFrame();

    // Key codes 1..669; a repeated down (or up) changes nothing.
    void SetKeyState(KeyCode key, bool down);
    bool GetKey(KeyCode key) const { return m_CurrentKeyState.Test(key) || m_ThisFrameKeyDown.Test(key); }
    bool GetKeyDown(KeyCode key) const { return m_ThisFrameKeyDown.Test(key); }
    bool GetKeyUp(KeyCode key) const { return m_ThisFrameKeyUp.Test(key); }
    bool GetAnyKey() const { return m_CurrentKeyState.Any() || m_ThisFrameKeyDown.Any(); }
    bool GetAnyKeyDown() const { return m_ThisFrameKeyDown.Any(); }

    // Rows 0..16 (0 any joystick), columns 0..27 (or the counts a cluster snapshot
    // gave); anything else is ignored / reads 0.
    void SetJoystickAxis(int32_t row, int32_t column, float value);
    float GetJoystickAxis(int32_t row, int32_t column) const;

    void MakeDefaultAxes();

    // The cluster snapshot: the axis configuration and the raw input state. A
    // snapshot that is cut short or whose counts cannot fit is reported as corrupt
    // by the stream and leaves the manager as it was.
    void WriteState(DirectWriteTransfer& transfer);
    void ReadState(DirectReadTransfer& transfer);
    void AddSubmitAndCancelAxes();

    dynamic_array<InputAxis>& GetAxes() { return m_Axes; }
    const dynamic_array<InputAxis>& GetAxes() const { return m_Axes; }
    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool value) { m_TextFieldInput = value; }
    bool GetEatKeyPressOnTextFieldFocus() const { return m_EatKeyPressOnTextFieldFocus; }

    // A quit request sets both flags together; a cancelled quit clears both.
    void RequestQuit()
    {
        m_ShouldQuit = true;
        m_QuitRequested = true;
    }
    void CancelQuit()
    {
        m_ShouldQuit = false;
        m_QuitRequested = false;
    }

    dynamic_array<InputAxis> m_Axes;
    KeyBitSet m_CurrentKeyState;
    KeyBitSet m_ThisFrameKeyDown;
    KeyBitSet m_ThisFrameKeyUp;
    Vector2f m_MouseDelta;
    Vector2f m_MouseScrollDelta;
    Vector2f m_MousePosition;
    // Joystick rows of axis values; 17 rows of 28 unless a snapshot says otherwise.
    dynamic_array<dynamic_array<float>> m_JoystickAxes;
    EngineString m_InputString;
    EngineString m_CompositionString;
    Vector2f m_CompositionCursorPos;
    bool m_TextFieldInput = false;
    bool m_EatKeyPressOnTextFieldFocus = true;
    int32_t m_IMECompositionMode = 0;
    bool m_IMEIsSelected = false;
    int32_t m_SnapshotReserved[2] = {0, 0};
    bool m_ShouldQuit = false;
    bool m_QuitRequested = false;
    bool m_SimulateMouseWithTouches = true;

private:
    void UpdateAxis(InputAxis& axis, float deltaTime) const;
    float MouseInput(int32_t index) const;
};

// The manager in slot 1, or null while there is none.
InputManager* GetInputManagerPtr();
InputManager& GetInputManager();
void RegisterInputManagerType();
