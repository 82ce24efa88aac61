/*
 * Walks the object graph depth first by running each object's transfer function with a functor
 * that recurses into strong references. The shared id set doubles as result and visited mark.
 * Nothing is written back.
 */
#include "Runtime/objects/PPtrRemapTransfer.h"

PPtrRemapTransfer::PPtrRemapTransfer(uint32_t flags, bool writeBack) : m_Flags(flags), m_MetaFlagStack(kMemTempAlloc), m_WriteBack(writeBack)
{
    m_MetaFlagStack.reserve(4);
    // The base entry stays, so the last PopMetaFlags still finds a value to restore.
    m_MetaFlagStack.push_back(0);
}

namespace
{
Object* FindOrLoadReferenced(int32_t instanceID)
{
    return InstanceIDToObject(instanceID);
}

class DependencyCollector : public RemapFunctor
{
public:
    explicit DependencyCollector(std::set<int32_t>& ids) : m_IDs(ids) {}

    int32_t Remap(int32_t instanceID, uint32_t metaFlags) override
    {
        if ((metaFlags & kStrongPPtrMask) == 0 || instanceID == 0)
            return instanceID;
        Object* object = FindOrLoadReferenced(instanceID);
        if (object == nullptr)
            return instanceID;
        Visit(*object, instanceID);
        return instanceID;
    }

    void Visit(Object& object, int32_t instanceID)
    {
        // Inserting before the transfer ends cycles: in A to B to A, the second A returns here.
        // Ids the caller already put in the set are not followed either.
        if (!m_IDs.insert(instanceID).second)
            return;
        // A fresh transfer per object starts at flags 0, so the referencing field's strong flag
        // doesn't leak into this object's fields.
        PPtrRemapTransfer transfer(0, false);
        transfer.SetFunctor(this);
        object.VirtualTransfer(transfer);
    }

private:
    std::set<int32_t>& m_IDs;
};
}

void CollectDependencies(Object& object, std::set<int32_t>& ids)
{
    const int32_t instanceID = object.GetInstanceID();
    if (instanceID == 0)
        return;
    Object* found = FindOrLoadReferenced(instanceID);
    if (found == nullptr)
        return;
    DependencyCollector collector(ids);
    collector.Visit(*found, instanceID);
}

void CollectDependencyObjects(Object& object, std::vector<Object*>& out)
{
    std::set<int32_t> ids;
    CollectDependencies(object, ids);
    // Set order puts run-time ids first, such as -14, -12, 7.
    for (int32_t id : ids)
        if (Object* found = FindOrLoadReferenced(id))
            out.push_back(found);
}
