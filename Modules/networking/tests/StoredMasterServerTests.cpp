/*
 * Checks that a produced settings object, found both by its manager slot and by class ID 155, puts
 * its target master server behind the global interface pointer on Awake and clears that pointer
 * when deleted.
 */
#include "Modules/networking/StoredMasterServer.h"
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <gtest/gtest.h>

// The class registry is set up by the stored network manager's tests' environment.
TEST(StoredMasterServerInterface, TheClassBelongsInItsSlotAndInstallsTheInterfaceWhileItLives)
{
    EXPECT_EQ(&networking::StoredMasterServerInterface::s_TypeRecord,
              GetManagerContext().GetManagerType(kManagerMasterServerInterface));
    EXPECT_EQ(&networking::StoredMasterServerInterface::s_TypeRecord, FindTypeByClassID(155));

    networking::NetworkManager manager;
    networking::MasterServerInterface master(manager);
    EXPECT_EQ(&master, manager.GetMasterServer());
    // Deleting the stored object leaves the global pointer null rather than at its earlier value,
    // so that value is kept here and put back at the end for later tests.
    MasterServerInterface* const before = GetMasterServerInterfacePtr();
    {
        auto* stored = static_cast<networking::StoredMasterServerInterface*>(
            Object::Produce(&networking::StoredMasterServerInterface::s_TypeRecord,
                            &networking::StoredMasterServerInterface::s_TypeRecord, 0, kMemBaseObject,
                            CreationMode::Default));
        stored->Reset();
        // Awake installs the target, so it has to be set first.
        stored->SetTarget(&master);
        stored->Awake(0);
        EXPECT_EQ(&master, GetMasterServerInterfacePtr());
        DeleteObject(stored);
    }
    EXPECT_EQ(nullptr, GetMasterServerInterfacePtr());
    SetMasterServerInterface(before);
}
