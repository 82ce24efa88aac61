/*
 * Serializes the text asset as its base's fields followed by the contents string, and registers
 * the type with a factory so that it can be produced by type.
 */
#include "Runtime/Mono/TextAsset.h"

#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord TextAsset::s_TypeRecord;

TextAsset::TextAsset(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_Script(kMemString)
{
}

TextAsset::~TextAsset() = default;

template<class TransferFunction>
void TextAsset::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    // SetScriptText may have left the string referring to outside text, so it takes ownership
    // before any transfer that is not a read.
    if constexpr (!TransferFunction::IsReading())
        m_Script.MakeOwned();
    // The count is bounded by the bytes left: a hostile count reads as empty.
    transfer.Transfer(m_Script, "m_Script", kHideInEditorMask | kDebugPropertyMask);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TextAsset)

template void TextAsset::Transfer(DirectWriteTransfer& transfer);
// The template's body is visible in this file alone, so a transfer type used elsewhere needs its
// instantiation here.
template void TextAsset::Transfer(DirectReadTransfer& transfer);
template void TextAsset::Transfer(TypeTreeGenerateTransfer& transfer);
template void TextAsset::Transfer(TypeTreeReadTransfer& transfer);

void RegisterTextAssetType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &TextAsset::s_TypeRecord, &NamedObject::s_TypeRecord, "TextAsset", "", 49, int32_t(sizeof(TextAsset)), false, false);
    s_Info.factory = ProduceObjectOfClass<TextAsset>;
    TypeRegistry::RegisterType(s_Info);
}
