#pragma once

// The project-wide managers the player reads from "globalgamemanagers" whose own
// contents are not kept yet: each is registered and read with an empty stored form,
// so that it occupies its slot. The input and run-on-load managers have their own
// files.

#include "Runtime/objects/GameManager.h"
#include "Runtime/player/input/InputManager.h"
#include "Runtime/player/settings/RuntimeInitializeOnLoadManager.h"
#include "Runtime/serialization/SerializeObject.h"

#include <cstdint>

class GraphicsSettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 30;
    GraphicsSettings(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // The per-tier settings are not stored yet: there is nothing to apply.
    void ApplyTierSettings() {}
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
    // Re-applies the current level's settings (previousLevel -1: none); the expensive
    // ones only when asked and the previous level differs. No levels: nothing to apply.
    void ApplyCurrent(int32_t /*previousLevel*/, bool /*applyExpensiveChanges*/) {}
    // The vertical-sync count of the current level; no levels, none.
    int32_t GetVSyncCount() const { return 0; }

private:
    int32_t m_CurrentIndex = 0;
};

// The managers in their slots, or null.
QualitySettings* GetQualitySettingsPtr();
GraphicsSettings* GetGraphicsSettingsPtr();

void RegisterGraphicsSettingsType();
void RegisterQualitySettingsType();

