#include "Runtime/objects/tests/ComponentSupportClasses.h"

#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

bool g_FailRigidbodyFactory = false;

// Defines the static member that the header's class macro declares. A class added there needs a
// line here too, or uses of its record won't link.
#define QUARN_TEST_COMPONENT_RECORD(ClassName) TypeRecord ClassName::s_TypeRecord;
QUARN_TEST_COMPONENT_RECORD(StandInFlareLayer)
QUARN_TEST_COMPONENT_RECORD(Collider)
QUARN_TEST_COMPONENT_RECORD(BoxCollider)
QUARN_TEST_COMPONENT_RECORD(Rigidbody)
QUARN_TEST_COMPONENT_RECORD(Joint)
QUARN_TEST_COMPONENT_RECORD(HingeJoint)
QUARN_TEST_COMPONENT_RECORD(StandInAudioBehaviour)
QUARN_TEST_COMPONENT_RECORD(StandInAudioSource)
QUARN_TEST_COMPONENT_RECORD(StandInAudioListener)
QUARN_TEST_COMPONENT_RECORD(StandInAudioEchoFilter)

namespace
{
// The flag is read at each creation, not at registration, so a test can switch it at any time.
// Null reports the failure to the caller.
Object* ProduceRigidbody(MemoryLabel label, CreationMode mode)
{
    if (g_FailRigidbodyFactory)
        return nullptr;
    return ProduceObjectOfClass<Rigidbody>(label, mode);
}

// Each T instantiates its own function and so its own s_Info. An abstract class gets no factory,
// even if one is passed; otherwise a given factory wins over the default. Collider thus ends with
// null, Rigidbody with ProduceRigidbody and BoxCollider with ProduceObjectOfClass.
template<typename T>
void Register(const TypeRecord* base, const char* name, int32_t id, bool isAbstract = false, ObjectFactory factory = nullptr)
{
    // One info per class, kept for the registry's life.
    static TypeRegistrationInfo s_Info;
    s_Info = MakeTypeRegistrationInfo(&T::s_TypeRecord, base, name, "", id, int32_t(sizeof(T)), isAbstract, false);
    s_Info.factory = isAbstract ? nullptr : (factory != nullptr ? factory : ProduceObjectOfClass<T>);
    TypeRegistry::RegisterType(s_Info);
}

// Bases stand before the classes derived from them, such as Collider before BoxCollider.
void RegisterComponentSupportClasses()
{
    Register<StandInFlareLayer>(&Component::s_TypeRecord, "FlareLayer", 124);
    Register<Collider>(&Component::s_TypeRecord, "Collider", 56, true);
    Register<BoxCollider>(&Collider::s_TypeRecord, "BoxCollider", 65);
    Register<Rigidbody>(&Component::s_TypeRecord, "Rigidbody", 54, false, ProduceRigidbody);
    Register<Joint>(&Component::s_TypeRecord, "Joint", 57, true);
    Register<HingeJoint>(&Joint::s_TypeRecord, "HingeJoint", 59);
    Register<StandInAudioBehaviour>(&Component::s_TypeRecord, "AudioBehaviour", 180, true);
    Register<StandInAudioSource>(&StandInAudioBehaviour::s_TypeRecord, "AudioSource", 82);
    Register<StandInAudioListener>(&StandInAudioBehaviour::s_TypeRecord, "AudioListener", 81);
    Register<StandInAudioEchoFilter>(&Component::s_TypeRecord, "AudioEchoFilter", 168);
}

// Stands below the type records because objects in one source file are initialised from top to
// bottom.
TestTypeRegistrar s_ComponentSupportRegistrar(RegisterComponentSupportClasses);
}
