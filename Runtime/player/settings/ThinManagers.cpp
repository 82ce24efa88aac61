/*
 * Supplies storage code, type registration and slot lookup for the graphics and quality settings.
 * One macro writes the identical parts for both classes, and ManagerInSlot backs both getters.
 * Registration ties a class to its type record, and the getters test against that record before
 * casting.
 */
#include "Runtime/player/settings/ThinManagers.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializeObjectImpl.h"

TypeRecord GraphicsSettings::s_TypeRecord;
TypeRecord QualitySettings::s_TypeRecord;

// Expands to a Transfer that handles the base class fields alone, the serialization entry points,
// and a RegisterXType function, so GraphicsSettings yields RegisterGraphicsSettingsType. The class
// name is also turned into the registered string. A class with fields of its own to store needs a
// hand-written Transfer instead.
#define QUARN_THIN_MANAGER(ClassName)                                                                                                   \
    template<class TransferFunction>                                                                                                   \
    void ClassName::Transfer(TransferFunction& transfer)                                                                               \
    {                                                                                                                                  \
        GlobalGameManager::Transfer(transfer);                                                                                         \
    }                                                                                                                                  \
    QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClassName)                                                                                        \
    void Register##ClassName##Type()                                                                                                   \
    {                                                                                                                                  \
        static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ClassName::s_TypeRecord, &GlobalGameManager::s_TypeRecord,      \
            #ClassName, "", ClassName::kClassID, int32_t(sizeof(ClassName)), false, false);                                           \
        s_Info.factory = ProduceObjectOfClass<ClassName>;                                                                              \
        TypeRegistry::RegisterType(s_Info);                                                                                            \
    }

QUARN_THIN_MANAGER(GraphicsSettings)
QUARN_THIN_MANAGER(QualitySettings)

namespace
{
// T must have a static s_TypeRecord and derive from Object.
template<class T>
T* ManagerInSlot(int32_t slot)
{
    Object* manager = GetManagerContext().GetManagerOrNull(slot);
    // Null covers both an empty slot and an object of another type; without the type test the cast
    // could yield a pointer to the wrong class.
    return manager != nullptr && manager->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(manager) : nullptr;
}
}

// The result can be null, so callers must test it.
QualitySettings* GetQualitySettingsPtr()
{
    return ManagerInSlot<QualitySettings>(kManagerQualitySettings);
}

GraphicsSettings* GetGraphicsSettingsPtr()
{
    return ManagerInSlot<GraphicsSettings>(kManagerGraphicsSettings);
}
