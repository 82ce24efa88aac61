#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/serialization/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct SerializedShader;

inline constexpr char kShaderReferenceTypeString[] = "PPtr<Shader>";
// A shader reference held as its instance id, stored as "PPtr<Shader>".
using ShaderReferenceByID = ReferenceByID<kShaderReferenceTypeString>;

// The shader asset (class 48) as loaded: the parsed description and the decoded
// compiled programs of the running device's platform, the shaders it depends on and
// the baked flag. The stored form packs one LZ4 slice per platform; a read keeps only
// the running platform's slice, and a write stores no slices (a shader written by
// this system and read again has no program data). Loading thread, then main thread.
class Shader : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    Shader(MemoryLabel label, CreationMode mode);
    ~Shader() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t) override {}

    // The parsed form from the read (null after it is released).
    SerializedShader* GetParsedForm() const { return m_ParsedForm; }
    // Creates the parsed form when there is none.
    SerializedShader& GetOrCreateParsedForm();
    const dynamic_array<uint8_t>& GetProgramData() const { return m_ProgramData; }
    const dynamic_array<ShaderReferenceByID>& GetDependencies() const { return m_Dependencies; }
    dynamic_array<ShaderReferenceByID>& GetDependencies() { return m_Dependencies; }
    bool IsBaked() const { return m_ShaderIsBaked; }
    void SetBaked(bool baked) { m_ShaderIsBaked = baked; }

    // Compiled program `index` of the program data; false (null, 0) when the data is
    // empty, the index is not below the entry count or the entry leaves the data.
    bool GetProgramBinary(uint32_t index, const uint8_t*& outData, uint32_t& outLength) const;

    QUARN_DECLARE_OBJECT_SERIALIZE()

private:
    SerializedShader* m_ParsedForm = nullptr;
    dynamic_array<uint8_t> m_ProgramData;
    dynamic_array<ShaderReferenceByID> m_Dependencies;
    bool m_ShaderIsBaked = false;
};

// Registers class 48 "Shader" under the named-object base (once).
void RegisterShaderType();
