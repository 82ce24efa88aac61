#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/EngineString.h"

// An asset that carries a block of text or any bytes (NUL bytes included: the length,
// not a terminator, gives the size). Also the base of the script asset. The contents
// are set when the asset is read and do not change afterwards. Main thread.
class TextAsset : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    TextAsset(MemoryLabel label, CreationMode mode);
    ~TextAsset() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t) override {}

    // The engine string's assignment: outside text is referred to, not copied.
    void SetScriptText(const EngineString& text) { m_Script = text; }
    const EngineString& GetScriptText() const { return m_Script; }

    // Stored as m_Name, then m_Script as a "string" (a count, the bytes, padding to 4).
    QUARN_DECLARE_OBJECT_SERIALIZE()

protected:
    EngineString m_Script;
};
