#pragma once

#include "Modules/physics2d/engine/b2BroadPhase.h"
#include "Modules/physics2d/engine/b2WorldCallbacks.h"

#include <cstdint>

class b2BlockAllocator;
class b2Contact;

// The world's pair bookkeeping: owns the broad phase, turns new overlapping proxy
// pairs into contacts after filtering, updates every contact once per step and
// removes those whose boxes part or whose pair is no longer allowed.
class b2ContactManager
{
public:
    b2ContactManager();

    void FindNewPairs();
    void OnProxyPair(void* proxyA, void* proxyB);
    void UpdateContacts();
    void RemoveContact(b2Contact* contact);
    // Forgets pending moved proxies and removes every contact, with end notifications.
    void RemoveAllContacts();

    b2BroadPhase m_broadPhase;
    b2Contact* m_contactList = nullptr;
    int32_t m_contactCount = 0;
    b2ContactFilter* m_contactFilter;
    b2ContactListener* m_contactListener;
    b2BlockAllocator* m_allocator = nullptr;
};
