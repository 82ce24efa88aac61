/*
 * Creates and hashes the reference-counted falloff tables, and keeps the pointer to the installed
 * realtime GI manager. Samples are copied at creation, so equal tables can be recognised by their
 * hash. Installing a manager only stores the pointer; the previous manager is not deleted.
 */
#include "Runtime/cameras/LightFalloff.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/SpookyHash.h"

#include <cstring>

namespace
{
RealtimeGIManager* s_RealtimeGIManager = nullptr;
} // namespace

FalloffRecord* FalloffRecord::Create(const float samples[13])
{
    FalloffRecord* record = QUARN_NEW(FalloffRecord, kMemGI)();
    record->m_Payload = QUARN_NEW(FalloffPayload, kMemGI)();
    memcpy(record->m_Payload->values, samples, sizeof(record->m_Payload->values));
    return record;
}

void FalloffRecord::OnLastRelease()
{
    // The payload goes first because its pointer lives in the record; no member may be touched
    // once the record itself is deleted.
    QuarnDelete(m_Payload, kMemGI);
    m_Payload = nullptr;
    QuarnDelete(this, kMemGI);
}

const FalloffPayload* GetFalloffPayload(const FalloffRecord& record)
{
    return record.GetPayload();
}

Hash128 HashFalloffSamples(const float samples[13])
{
    Hash128 hash;
    SpookyHash::Hash128(samples, 13 * sizeof(float), &hash.u64[0], &hash.u64[1]);
    return hash;
}

Hash128 HashFalloffRecord(const FalloffRecord& record)
{
    const FalloffPayload* payload = record.GetPayload();
    return payload != nullptr ? HashFalloffSamples(payload->values) : Hash128();
}

RealtimeGIManager* GetRealtimeGIManager()
{
    return s_RealtimeGIManager;
}

void SetRealtimeGIManager(RealtimeGIManager* manager)
{
    s_RealtimeGIManager = manager;
}

RealtimeGIManager::~RealtimeGIManager()
{
    FreeWithLabel(m_EnvironmentData, kMemGI);
}

bool RealtimeGIManager::SetEmissive(int32_t, const float*)
{
    return false;
}

bool RealtimeGIManager::SetEnvironmentData(const float* values, size_t count)
{
    // Empty input only drops the flag. The buffer and its count stay, so a later call of the same
    // size copies without allocating.
    if (count == 0)
    {
        m_HasCustomEnvironment = false;
        return true;
    }
    if (m_EnvironmentData == nullptr || m_EnvironmentDataCount != count)
    {
        FreeWithLabel(m_EnvironmentData, kMemGI);
        // Zeroed before allocating, so a failure leaves a null buffer with count 0 and the next
        // non-empty call tries again.
        m_EnvironmentDataCount = 0;
        m_EnvironmentData = static_cast<float*>(MallocWithLabel(count * sizeof(float), 16, kMemGI));
        if (m_EnvironmentData == nullptr)
            return false;
        m_EnvironmentDataCount = count;
    }
    std::memcpy(m_EnvironmentData, values, count * sizeof(float));
    m_HasCustomEnvironment = true;
    return true;
}
