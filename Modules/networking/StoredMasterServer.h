#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

namespace networking
{
class MasterServerInterface;

// The stored form of the master server interface (class "MasterServerInterface", 155,
// game manager slot 14). It stores nothing of its own; on Awake it makes the player's
// master server interface the player loop's, which then runs its frame update and
// resets it on quit. Main thread.
class StoredMasterServerInterface : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 155;

    StoredMasterServerInterface(MemoryLabel label, CreationMode mode);
    ~StoredMasterServerInterface() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Awake(int32_t mode) override;

    // The interface installed (the player's one unless a test gives another).
    void SetTarget(MasterServerInterface* target) { m_Target = target; }

private:
    MasterServerInterface* m_Target = nullptr;
    bool m_Installed = false;
};

// The player's one master server interface, over the player's network manager.
MasterServerInterface& GetMasterServer();
} // namespace networking
