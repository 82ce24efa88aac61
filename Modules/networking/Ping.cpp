#include "Modules/networking/Ping.h"

#include "Runtime/memory/Allocation.h"

Ping::Ping(const EngineString& address) : m_Address(address.c_str(), address.size())
{
}

void Ping::Release()
{
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) == 0)
    {
        this->~Ping();
        FreeWithLabel(this, kMemNetwork);
    }
}
