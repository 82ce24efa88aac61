#include "Runtime/shaders/ShaderAsset.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderProgramData.h"

TypeRecord Shader::s_TypeRecord;

Shader::Shader(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_ProgramData(kMemDynamicArray)
    , m_Dependencies(kMemShader)
{
}

Shader::~Shader()
{
    if (m_ParsedForm != nullptr)
        QuarnDelete(m_ParsedForm, kMemShader);
}

SerializedShader& Shader::GetOrCreateParsedForm()
{
    if (m_ParsedForm == nullptr)
        m_ParsedForm = QUARN_NEW(SerializedShader, kMemShader)();
    return *m_ParsedForm;
}

bool Shader::GetProgramBinary(uint32_t index, const uint8_t*& outData, uint32_t& outLength) const
{
    return GetShaderProgramBinary(m_ProgramData, index, outData, outLength);
}

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        // Only the dependency list holds references.
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        return;
    }
    else
    {
        // Writing a shader without a parsed form (released after building) writes
        // an empty description.
        if constexpr (TransferFunction::IsReading())
            transfer.Transfer(GetOrCreateParsedForm(), "m_ParsedForm");
        else if (m_ParsedForm != nullptr)
            transfer.Transfer(*m_ParsedForm, "m_ParsedForm");
        else
        {
            SerializedShader empty;
            transfer.Transfer(empty, "m_ParsedForm");
        }

        // The packed slices live only during the transfer; writes store them empty.
        ShaderPackedPrograms packed;
        transfer.Transfer(packed.platforms, "platforms");
        transfer.Align();
        transfer.Transfer(packed.offsets, "offsets");
        transfer.Align();
        transfer.Transfer(packed.compressedLengths, "compressedLengths");
        transfer.Align();
        transfer.Transfer(packed.decompressedLengths, "decompressedLengths");
        transfer.Align();
        transfer.Transfer(packed.compressedBlob, "compressedBlob");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            if (!packed.platforms.empty())
                DecodeShaderProgramData(packed, FindDesiredPlatformIndex(packed.platforms), m_ProgramData);
        }

        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Align();
        transfer.Transfer(m_ShaderIsBaked, "m_ShaderIsBaked");
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Shader)

template void Shader::Transfer(DirectWriteTransfer& transfer);
template void Shader::Transfer(DirectReadTransfer& transfer);
template void Shader::Transfer(TypeTreeGenerateTransfer& transfer);
template void Shader::Transfer(TypeTreeReadTransfer& transfer);
template void Shader::Transfer(PPtrRemapTransfer& transfer);

void RegisterShaderType()
{
    if (Shader::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Shader::s_TypeRecord, &NamedObject::s_TypeRecord, "Shader", "", 48, int32_t(sizeof(Shader)), false, false);
    s_Info.factory = ProduceObjectOfClass<Shader>;
    TypeRegistry::RegisterType(s_Info);
}
