/*
 * Registers the attachment class with the type registry under Object's type record, with a factory
 * that makes its instances.
 */
#include "Runtime/cameras/RenderPassAttachment.h"

#include "Runtime/objects/TypeRegistry.h"

TypeRecord RenderPassAttachmentObject::s_TypeRecord;

void RegisterRenderPassAttachmentType()
{
    // An ID other than -1 means the record is already registered, so repeated calls do nothing.
    if (RenderPassAttachmentObject::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&RenderPassAttachmentObject::s_TypeRecord, &Object::s_TypeRecord,
        "RenderPassAttachment", "", RenderPassAttachmentObject::kClassID, int32_t(sizeof(RenderPassAttachmentObject)), false, false);
    s_Info.factory = ProduceObjectOfClass<RenderPassAttachmentObject>;
    TypeRegistry::RegisterType(s_Info);
}
