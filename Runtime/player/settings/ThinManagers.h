#pragma once

// The project-wide managers the player reads from "globalgamemanagers" whose own
// contents are not kept yet: each is registered and read with an empty stored form,
// so that it occupies its slot. The input manager already carries the two quit
// flags that the main loop polls.

#include "Runtime/objects/GameManager.h"
#include "Runtime/serialization/SerializeObject.h"

#include <cstdint>

class InputManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 13;
    InputManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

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
    bool m_ShouldQuit = false;
    bool m_QuitRequested = false;
};

class GraphicsSettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 30;
    GraphicsSettings(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
};

// Without levels: selecting a level records it and applies nothing.
class QualitySettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 47;
    QualitySettings(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void SetCurrentIndex(int32_t level, bool /*applyExpensiveChanges*/) { m_CurrentIndex = level; }
    int32_t GetCurrentIndex() const { return m_CurrentIndex; }
    // The vertical-sync count of the current level; no levels, none.
    int32_t GetVSyncCount() const { return 0; }

private:
    int32_t m_CurrentIndex = 0;
};

class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 300;
    RuntimeInitializeOnLoadManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
};

// The managers in their slots, or null.
InputManager* GetInputManagerPtr();
QualitySettings* GetQualitySettingsPtr();
GraphicsSettings* GetGraphicsSettingsPtr();

void RegisterInputManagerType();
void RegisterGraphicsSettingsType();
void RegisterQualitySettingsType();
void RegisterRuntimeInitializeOnLoadManagerType();

