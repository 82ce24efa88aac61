#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>
#include <cstring>

// Where a clip's bytes lie in a separate resource file. Nothing here reads or
// checks the file: a wrong record shows up only when the bytes are read.
struct StreamedResource
{
    EngineString m_Source;
    uint64_t m_Offset = 0;
    uint64_t m_Size = 0;

    // Serialized as one field of type "StreamedResource" holding "m_Source" (string),
    // "m_Offset" and "m_Size" (UInt64), each with meta flag 0x1, through any transfer
    // back end.
    static const char* GetTypeString() { return "StreamedResource"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Source, "m_Source", 0x1);
        transfer.Transfer(m_Offset, "m_Offset", 0x1);
        transfer.Transfer(m_Size, "m_Size", 0x1);
    }

    bool operator==(const StreamedResource& other) const
    {
        return m_Source.size() == other.m_Source.size() && memcmp(m_Source.c_str(), other.m_Source.c_str(), m_Source.size()) == 0 &&
            m_Offset == other.m_Offset && m_Size == other.m_Size;
    }
    bool operator!=(const StreamedResource& other) const { return !(*this == other); }
};
