#pragma once

#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

// What a reference remap does with each visited reference: answers the id to store
// (the same id leaves the reference unchanged). Made on the caller's stack with the
// context it needs.
class RemapFunctor
{
public:
    virtual int32_t Remap(int32_t instanceID, uint32_t metaFlags) = 0;
    virtual ~RemapFunctor() = default;
};

// Runs an object's transfer function to visit every object reference (PPtr fields
// and the direct pointers some classes keep instead) without moving any other data.
// Each reference goes to the functor with the meta flags in force at that field
// (accumulated along the nesting); with write back the functor's answer is stored.
// A direct pointer takes the object of the answered id when it exists and derives
// from the pointer's class, else null (ResolveRemappedPointer).
//
// Usage: construct, SetFunctor, then the object's VirtualTransfer once per object.
// One thread; may load objects when the functor dereferences ids.
class PPtrRemapTransfer
{
public:
    static constexpr bool kIsRemapTransfer = true;

    PPtrRemapTransfer(uint32_t flags, bool writeBack);
    ~PPtrRemapTransfer() = default;
    PPtrRemapTransfer(const PPtrRemapTransfer&) = delete;
    PPtrRemapTransfer& operator=(const PPtrRemapTransfer&) = delete;

    void SetFunctor(RemapFunctor* functor) { m_Functor = functor; }
    RemapFunctor* GetFunctor() const { return m_Functor; }
    uint32_t GetFlags() const { return m_Flags; }
    bool WritesBack() const { return m_WriteBack; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* data) { m_UserData = data; }
    bool NeedsInstanceIDRemapping() const { return false; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsGeneratingTypeTree() { return false; }
    static constexpr bool IsSafeReading() { return false; }

    void SetVersion(int) {}
    bool IsCurrentVersion() const { return true; }
    bool IsVersion(int) const { return false; }
    bool IsVersionAtMost(int) const { return false; }
    bool DidReadLastField() const { return true; }

    void PushMetaFlags(uint32_t flags)
    {
        m_MetaFlags |= flags;
        m_MetaFlagStack.push_back(m_MetaFlags);
    }
    void PopMetaFlags()
    {
        m_MetaFlagStack.pop_back();
        m_MetaFlags = m_MetaFlagStack.back();
    }
    void AddMetaFlags(uint32_t flags)
    {
        m_MetaFlagStack.back() |= flags;
        m_MetaFlags = m_MetaFlagStack.back();
    }
    uint32_t GetMetaFlags() const { return m_MetaFlags; }

    template<typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        (void)name;
        if constexpr (!SerializeTraits<T>::kIsBasicType)
        {
            if (metaFlags != 0)
            {
                PushMetaFlags(metaFlags);
                SerializeTraits<T>::Transfer(data, *this);
                PopMetaFlags();
            }
            else
                SerializeTraits<T>::Transfer(data, *this);
        }
    }

    // Values that are not references cost nothing.
    template<typename T>
    void TransferBasicData(const T&)
    {
    }
    void Align() {}
    void TransferTypeless(uint32_t*, const char*, uint32_t = 0) {}
    void TransferTypelessData(uint32_t, const void*, uint32_t = 0) {}
    void TransferStreamingInfo(StreamingInfo&, const char*, uint32_t = 0) {}

    template<typename Container>
    void TransferSTLStyleArray(Container& data, uint32_t metaFlags = 0)
    {
        typedef typename SerializeTraits<Container>::value_type Element;
        if constexpr (!SerializeTraits<Element>::kIsBasicType)
        {
            if (metaFlags != 0)
                PushMetaFlags(metaFlags);
            for (auto& element : data)
                SerializeTraits<Element>::Transfer(const_cast<Element&>(element), *this);
            if (metaFlags != 0)
                PopMetaFlags();
        }
    }

    // Keys are visited on copies and never stored back; a map's values are.
    template<typename Container>
    void TransferSTLStyleMap(Container& data, uint32_t metaFlags = 0)
    {
        typedef typename SerializeTraits<Container>::value_type Element;
        if (metaFlags != 0)
            PushMetaFlags(metaFlags);
        for (auto& stored : data)
        {
            Element element = stored;
            SerializeTraits<Element>::Transfer(element, *this);
            if constexpr (requires { stored.second = element.second; })
                if (m_WriteBack)
                    stored.second = element.second;
        }
        if (metaFlags != 0)
            PopMetaFlags();
    }

    // A reference's instance id (TransferPPtrData).
    void RemapInstanceID(int32_t& instanceID)
    {
        const int32_t remapped = m_Functor->Remap(instanceID, m_MetaFlags);
        if (m_WriteBack)
            instanceID = remapped;
    }

private:
    uint32_t m_Flags;
    void* m_UserData = nullptr;
    [[maybe_unused]] uint32_t m_Reserved = 0;
    RemapFunctor* m_Functor = nullptr;
    dynamic_array<uint32_t> m_MetaFlagStack;
    uint32_t m_MetaFlags = 0;
    bool m_WriteBack;
};

// The object a remapped direct pointer takes: the object of the id when it exists
// and derives from T, else null.
template<class T>
T* ResolveRemappedPointer(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// Dependency collection: every object reachable from the object through references
// whose meta flags carry kStrongPPtrMask, loading them when needed. The set ends up
// holding the object and each found object once; cycles end.
void CollectDependencies(Object& object, std::set<int32_t>& ids);
// The same, as objects in ascending instance-id order (the object itself included).
void CollectDependencyObjects(Object& object, std::vector<Object*>& out);
