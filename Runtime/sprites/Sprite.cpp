#include "Runtime/sprites/Sprite.h"

#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/textures/Texture2D.h"

TypeRecord Sprite::s_TypeRecord;

Texture2D* SpriteRenderData::GetTexture() const
{
    return PPtr<Texture2D>(texture).Get();
}

Sprite::Sprite(MemoryLabel label, CreationMode mode) : NamedObject(label, mode)
{
}

Sprite::~Sprite() = default;

template<class TransferFunction>
void Sprite::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    SpriteStoredRect rect;
    rect.rect = m_Rect;
    transfer.Transfer(rect, "m_Rect");
    m_Rect = rect.rect;
    transfer.Transfer(m_RD, "m_RD");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Sprite)

void RegisterSpriteType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Sprite::s_TypeRecord, &NamedObject::s_TypeRecord, "Sprite", "", 213, int32_t(sizeof(Sprite)), false, false);
    s_Info.factory = ProduceObjectOfClass<Sprite>;
    TypeRegistry::RegisterType(s_Info);
}
