#pragma once

#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/SerializedShaderProperties.h"
#include "Runtime/shaders/SerializedSubProgram.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <cstdio>
#include <map>

// The parsed description of a shader as stored: properties, subshaders with their
// passes, each pass with its render state, programs, name table and tags.

// Reads a property name string and interns it ("<noninit>" is no property); writes
// the id's name. A stored tree without the field keeps the old id.
template<class TransferFunction>
void TransferPropertyNameString(TransferFunction& transfer, FastPropertyName& name, const char* field)
{
    EngineString text(TransferFunction::IsReading() ? "" : name.GetName());
    transfer.Transfer(text, field);
    if constexpr (TransferFunction::IsReading())
    {
        if constexpr (requires { transfer.DidReadLastField(); })
        {
            if (!transfer.DidReadLastField())
                return;
        }
        name.Init(text.c_str());
    }
}

// One number of a render state: a constant, or the named material property's value.
struct SerializedShaderFloatValue
{
    static const char* GetTypeString() { return "SerializedShaderFloatValue"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(val, "val");
        TransferPropertyNameString(transfer, name, "name");
    }
    float val = 0.0f;
    FastPropertyName name;
};

struct SerializedShaderVectorValue
{
    static const char* GetTypeString() { return "SerializedShaderVectorValue"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
        TransferPropertyNameString(transfer, name, "name");
    }
    SerializedShaderFloatValue x, y, z, w;
    FastPropertyName name;
};

struct SerializedShaderRTBlendState
{
    SerializedShaderRTBlendState()
    {
        srcBlend.val = 1.0f;
        srcBlendAlpha.val = 1.0f;
        colMask.val = 15.0f;
    }
    static const char* GetTypeString() { return "SerializedShaderRTBlendState"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(srcBlend, "srcBlend");
        transfer.Transfer(destBlend, "destBlend");
        transfer.Transfer(srcBlendAlpha, "srcBlendAlpha");
        transfer.Transfer(destBlendAlpha, "destBlendAlpha");
        transfer.Transfer(blendOp, "blendOp");
        transfer.Transfer(blendOpAlpha, "blendOpAlpha");
        transfer.Transfer(colMask, "colMask");
    }
    SerializedShaderFloatValue srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, blendOp, blendOpAlpha, colMask;
};

struct SerializedStencilOp
{
    static const char* GetTypeString() { return "SerializedStencilOp"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(pass, "pass");
        transfer.Transfer(fail, "fail");
        transfer.Transfer(zFail, "zFail");
        transfer.Transfer(comp, "comp");
    }
    SerializedShaderFloatValue pass, fail, zFail, comp;
};

// An ordered map from tag id to tag id in one array (the records live in arrays that
// move their elements bytewise, which node-based maps do not survive).
struct ShaderTagIdMap
{
    struct Entry
    {
        int32_t key;
        int32_t value;
    };
    dynamic_array<Entry> entries{kMemShader};

    // The value of a key, added with value 0 when absent.
    int32_t& operator[](int32_t key)
    {
        size_t low = 0;
        size_t high = entries.size();
        while (low < high)
        {
            const size_t middle = (low + high) / 2;
            if (entries[middle].key < key)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == entries.size() || entries[low].key != key)
            entries.insert(entries.begin() + low, 1, Entry{key, 0});
        return entries[low].value;
    }
    // -1 when absent.
    int32_t Find(int32_t key) const
    {
        for (const Entry& entry : entries)
            if (entry.key == key)
                return entry.value;
        return -1;
    }
    size_t size() const { return entries.size(); }
    const Entry* begin() const { return entries.begin(); }
    const Entry* end() const { return entries.end(); }
};

// Tag name id to tag value id (the tag registry's ids); stored as name and value
// strings in name order. A read merges into the tags held: tags the stream does not
// name keep their values; of names given twice the first counts.
struct SerializedTagMap
{
    static const char* GetTypeString() { return "SerializedTagMap"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        std::map<EngineString, EngineString> names;
        if constexpr (TransferFunction::IsWriting())
        {
            for (const auto& [key, value] : tags)
            {
                EngineString keyName;
                EngineString valueName;
                GetShaderTagName(keyName, key);
                GetShaderTagName(valueName, value);
                names[keyName] = valueName;
            }
        }
        transfer.Transfer(names, "tags");
        if constexpr (TransferFunction::IsReading())
        {
            if constexpr (requires { transfer.DidReadLastField(); })
            {
                if (!transfer.DidReadLastField())
                    return;
            }
            for (const auto& [name, value] : names)
                tags[GetShaderTagID(name)] = GetShaderTagID(value);
        }
    }
    ShaderTagIdMap tags;
};

// The render state of a pass (type version 2; version 1 kept the blend fields of
// render target 0 directly in the state).
struct SerializedShaderState
{
    SerializedShaderState()
    {
        fogMode = -1;
        gpuProgramID = -1;
    }
    static const char* GetTypeString() { return "SerializedShaderState"; }
    static constexpr int32_t kVersion = 2;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(kVersion);
        transfer.Transfer(m_Name, "m_Name");
        for (int i = 0; i < 8; ++i)
        {
            char field[24];
            snprintf(field, sizeof(field), "rtBlend%d", i);
            transfer.Transfer(rtBlend[i], field);
        }
        transfer.Transfer(rtSeparateBlend, "rtSeparateBlend");
        transfer.Align();
        if constexpr (requires { transfer.IsVersion(1); })
        {
            if (transfer.IsVersion(1))
            {
                rtBlend[0].Transfer(transfer);
                rtSeparateBlend = false;
            }
        }
        transfer.Transfer(zClip, "zClip");
        transfer.Transfer(zTest, "zTest");
        transfer.Transfer(zWrite, "zWrite");
        transfer.Transfer(culling, "culling");
        transfer.Transfer(offsetFactor, "offsetFactor");
        transfer.Transfer(offsetUnits, "offsetUnits");
        transfer.Transfer(alphaToMask, "alphaToMask");
        transfer.Transfer(stencilOp, "stencilOp");
        transfer.Transfer(stencilOpFront, "stencilOpFront");
        transfer.Transfer(stencilOpBack, "stencilOpBack");
        transfer.Transfer(stencilReadMask, "stencilReadMask");
        transfer.Transfer(stencilWriteMask, "stencilWriteMask");
        transfer.Transfer(stencilRef, "stencilRef");
        transfer.Transfer(fogStart, "fogStart");
        transfer.Transfer(fogEnd, "fogEnd");
        transfer.Transfer(fogDensity, "fogDensity");
        transfer.Transfer(fogColor, "fogColor");
        transfer.Transfer(fogMode, "fogMode");
        transfer.Transfer(gpuProgramID, "gpuProgramID");
        transfer.Transfer(m_Tags, "m_Tags");
        transfer.Transfer(m_LOD, "m_LOD");
        transfer.Transfer(lighting, "lighting");
        transfer.Align();
    }

    EngineString m_Name;
    SerializedShaderFloatValue zClip, zTest, zWrite, culling, offsetFactor, offsetUnits, alphaToMask;
    SerializedShaderRTBlendState rtBlend[8];
    SerializedStencilOp stencilOp, stencilOpFront, stencilOpBack;
    SerializedShaderFloatValue stencilReadMask, stencilWriteMask, stencilRef;
    SerializedShaderFloatValue fogStart, fogEnd, fogDensity;
    SerializedShaderVectorValue fogColor;
    int32_t fogMode;
    int32_t gpuProgramID;
    SerializedTagMap m_Tags;
    int32_t m_LOD = 0;
    bool lighting = false;
    bool rtSeparateBlend = false;
};

// Pass kinds.
enum SerializedPassType : int32_t
{
    kSerializedPassNormal = 0,
    kSerializedPassUse = 1,
    kSerializedPassGrab = 2,
};

// Program slots; slot 0 is never stored.
enum PassProgramStage : int32_t
{
    kPassProgramNone = 0,
    kPassProgramVertex = 1,
    kPassProgramFragment = 2,
    kPassProgramGeometry = 3,
    kPassProgramHull = 4,
    kPassProgramDomain = 5,
    kPassProgramStageCount = 6,
};

struct SerializedPass
{
    static const char* GetTypeString() { return "SerializedPass"; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The table streams as a map of name to index; a read replaces it only when
        // the field is stored, and of names given twice the first counts.
        std::map<EngineString, int32_t> names;
        if constexpr (TransferFunction::IsWriting())
        {
            BuildNameIndices();
            for (const PassNameTable::Entry& entry : m_NameIndices.entries)
                names.emplace(entry.name, entry.index);
        }
        transfer.Transfer(names, "m_NameIndices");
        if constexpr (TransferFunction::IsReading())
        {
            bool stored = true;
            if constexpr (requires { transfer.DidReadLastField(); })
                stored = transfer.DidReadLastField();
            if (stored)
            {
                m_NameIndices.entries.resize_uninitialized(0);
                for (const auto& [name, index] : names)
                    m_NameIndices.entries.push_back(PassNameTable::Entry{name, index});
            }
        }
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_State, "m_State");
        transfer.Transfer(m_ProgramMask, "m_ProgramMask");
        transfer.Transfer(m_Programs[kPassProgramVertex], "progVertex");
        transfer.Transfer(m_Programs[kPassProgramFragment], "progFragment");
        transfer.Transfer(m_Programs[kPassProgramGeometry], "progGeometry");
        transfer.Transfer(m_Programs[kPassProgramHull], "progHull");
        transfer.Transfer(m_Programs[kPassProgramDomain], "progDomain");
        transfer.Transfer(m_HasInstancingVariant, "m_HasInstancingVariant");
        transfer.Align();
        transfer.Transfer(m_UseName, "m_UseName");
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_TextureName, "m_TextureName");
        transfer.Transfer(m_Tags, "m_Tags");
        if constexpr (TransferFunction::IsReading())
            ResolveNamesFromIndices();
    }

    // Rebuilds m_NameIndices and every sub-program's name and keyword indices from
    // the names and keyword sets of the stages in m_ProgramMask (indices dense, in
    // order of first appearance); sub-programs of the other stages keep no keyword
    // indices.
    void BuildNameIndices();
    // Names the parameters and fills the keyword sets of the stages in m_ProgramMask
    // from m_NameIndices; unknown indices change nothing.
    void ResolveNamesFromIndices();

    int32_t m_Type = kSerializedPassNormal;
    SerializedShaderState m_State;
    uint32_t m_ProgramMask = 0;
    SerializedProgram m_Programs[kPassProgramStageCount];
    bool m_HasInstancingVariant = false;
    EngineString m_UseName;
    EngineString m_Name;
    EngineString m_TextureName;
    SerializedTagMap m_Tags;
    // Name to index, sorted by name.
    PassNameTable m_NameIndices;
};

struct SerializedSubShader
{
    static const char* GetTypeString() { return "SerializedSubShader"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Passes, "m_Passes");
        transfer.Align();
        transfer.Transfer(m_Tags, "m_Tags");
        transfer.Transfer(m_LOD, "m_LOD");
    }
    dynamic_array<SerializedPass> m_Passes{kMemShader};
    SerializedTagMap m_Tags;
    int32_t m_LOD = 0;
};

struct SerializedShaderDependency
{
    static const char* GetTypeString() { return "SerializedShaderDependency"; }
    static constexpr size_t kMinimumSerializedSize = 8;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(from, "from");
        transfer.Transfer(to, "to");
    }
    EngineString from;
    EngineString to;
};

struct SerializedShader
{
    static const char* GetTypeString() { return "SerializedShader"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_PropInfo, "m_PropInfo");
        transfer.Transfer(m_SubShaders, "m_SubShaders");
        transfer.Align();
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_CustomEditorName, "m_CustomEditorName");
        transfer.Transfer(m_FallbackName, "m_FallbackName");
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        transfer.Align();
        transfer.Transfer(m_DisableNoSubshadersMessage, "m_DisableNoSubshadersMessage");
        transfer.Align();
    }
    SerializedProperties m_PropInfo;
    dynamic_array<SerializedSubShader> m_SubShaders{kMemShader};
    EngineString m_Name;
    EngineString m_CustomEditorName;
    EngineString m_FallbackName;
    dynamic_array<SerializedShaderDependency> m_Dependencies{kMemShader};
    bool m_DisableNoSubshadersMessage = false;
};
