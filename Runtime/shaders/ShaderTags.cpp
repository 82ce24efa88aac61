/*
 * Maps strings to small integer ids and back through one process-wide registry. A single array
 * ordered by name serves binary searches, while the ids follow registration order, so turning an
 * id back into its name takes a linear scan. InitShaderTagRegistry has to run first, because it
 * registers the fixed strings in the order their ids assume; without a registry, interning yields
 * 0. Interning tries the read lock first and takes the write lock only for a name it did not find.
 */
#include "Runtime/shaders/ShaderTags.h"

#include "Runtime/shaders/ReadWriteSpinLock.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

int32_t PassTypeTagIDs[kShaderPassTypeCount] = {};

namespace
{
// Entry i must get id i + 1, since "<invalid>" takes 0: "RenderPipeline", at index 16, becomes 17
// as in ShaderTagWellKnownID. Reordering this list without the enum breaks the match.
const char* const kWellKnownShaderTags[] = {"LIGHTMODE", "SHADOWCASTER", "SHADOWCOLLECTOR", "Vertex", "VertexLM", "VertexLMRGBM",
    "true", "QUEUE", "REQUIREOPTIONS", "FORCENOSHADOWCASTING", "IGNOREPROJECTOR", "SHADOWSUPPORT", "PASSFLAGS", "RenderType",
    "DisableBatching", "LodFading", "RenderPipeline"};

// Indexed by ShaderPassType. A name that matches a well-known tag shares its id: "VERTEX" finds
// "Vertex" and gets 4, while "ALWAYS" is new and gets 18.
const char* const kPassTypeNames[kShaderPassTypeCount] = {"ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD", "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED", "META", "MOTIONVECTORS",
    "NEVEREXECUTED", "SRPDEFAULTUNLIT"};

struct RegisteredShaderTag
{
    char* name; // allocated under "Shader"
    // Fixed at registration and unrelated to the array position, which shifts as other names are
    // inserted.
    int32_t id;
};

struct ShaderTagRegistry
{
    // Ordered by the names without regard to ASCII case.
    dynamic_array<RegisteredShaderTag> tags{kMemShader};
    ReadWriteSpinLock lock;
};

ShaderTagRegistry* s_ShaderTags = nullptr;

// The caller holds the lock. When the name is absent, the result is the position where inserting
// it keeps the order.
size_t ShaderTagLowerBound(const char* name, bool& found)
{
    const dynamic_array<RegisteredShaderTag>& tags = s_ShaderTags->tags;
    size_t low = 0;
    size_t high = tags.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (StrICmp(tags[middle].name, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    found = low < tags.size() && StrICmp(tags[low].name, name) == 0;
    return low;
}

int32_t InternShaderTagChars(const char* name)
{
    bool found = false;
    {
        ReadSpinLockScope read(s_ShaderTags->lock);
        const size_t position = ShaderTagLowerBound(name, found);
        if (found)
            return s_ShaderTags->tags[position].id;
    }
    // The copy is made before the write lock is taken, so other threads do not spin during the
    // allocation.
    const size_t length = strlen(name);
    char* copy = static_cast<char*>(MallocWithLabel(length + 1, 1, kMemShader));
    memcpy(copy, name, length + 1);
    WriteSpinLockScope write(s_ShaderTags->lock);
    // The search is repeated because no lock was held in between: another thread may have
    // registered this name or moved the positions.
    const size_t position = ShaderTagLowerBound(name, found);
    if (found)
    {
        FreeWithLabel(copy, kMemShader);
        return s_ShaderTags->tags[position].id;
    }
    // Entries are not removed one by one, so the size is the next unused id.
    const int32_t id = int32_t(s_ShaderTags->tags.size());
    const RegisteredShaderTag entry = {copy, id};
    s_ShaderTags->tags.insert(s_ShaderTags->tags.begin() + position, entry);
    return id;
}
} // namespace

int32_t InternShaderTag(const EngineString& tag)
{
    if (s_ShaderTags == nullptr)
        return 0;
    return InternShaderTagChars(tag.c_str());
}

int32_t GetShaderTagID(const EngineString& tag)
{
    return tag.empty() ? 0 : InternShaderTag(tag);
}

void GetShaderTagName(EngineString& out, int32_t id)
{
    out = "";
    if (id == 0)
        return;
    if (s_ShaderTags != nullptr)
    {
        ReadSpinLockScope read(s_ShaderTags->lock);
        for (const RegisteredShaderTag& tag : s_ShaderTags->tags)
        {
            if (tag.id == id)
            {
                out = tag.name;
                return;
            }
        }
    }
    out = "<unknown tag>";
}

void InitShaderTagRegistry()
{
    if (s_ShaderTags != nullptr)
        return;
    s_ShaderTags = QUARN_NEW(ShaderTagRegistry, kMemShader)();
    // Must come first, to take id 0.
    InternShaderTagChars("<invalid>");
    for (const char* name : kWellKnownShaderTags)
        InternShaderTagChars(name);
    for (int type = 0; type < kShaderPassTypeCount; ++type)
        PassTypeTagIDs[type] = InternShaderTagChars(kPassTypeNames[type]);
}

void CleanupShaderTagRegistry()
{
    if (s_ShaderTags == nullptr)
        return;
    // The array holds plain pointers, so the names are freed before the registry that lists them.
    for (RegisteredShaderTag& tag : s_ShaderTags->tags)
        FreeWithLabel(tag.name, kMemShader);
    QuarnDelete(s_ShaderTags, kMemShader);
    s_ShaderTags = nullptr;
}
