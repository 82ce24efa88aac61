#include "Modules/animation/clips/Motion.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord Motion::s_TypeRecord;

MessageDescriptor kDidModifyMotion("OnDidModifyMotion", 0);
MessageDescriptor kDidDeleteMotion("OnDidDeleteMotion", 0);
MessageDescriptor kDidChangeMotionEvents("OnDidChangeMotionEvents", 0, &AnimationClip::s_TypeRecord);

Motion::Motion(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_UserList(this)
{
}

Motion::~Motion() = default;

void Motion::CleanupOnMainThread()
{
    m_UserList.Clear();
    NamedObject::CleanupOnMainThread();
}

void RegisterMotionType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Motion::s_TypeRecord, &NamedObject::s_TypeRecord, "Motion", "", 207, int32_t(sizeof(Motion)), true, false);
    // The module names the assembly the class's managed side is looked up in
    // ("QuarnEngine.%sModule.dll"): this player ships the animation classes in
    // QuarnEngine.AnimationModule.dll, so "Core" would find no managed class for them
    // and hand scripts their wrappers as plain Objects.
    s_Info.module = "Animation";
    TypeRegistry::RegisterType(s_Info);
}
