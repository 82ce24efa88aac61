#include "Modules/TextRendering/TextMeshGenerator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <new>

namespace
{
// The global holder: the list, the label and the alignment of the list object.
struct TextMeshGeneratorCacheHolder
{
    std::vector<TextMeshGenerator*>* generators;
    MemoryLabel label;
    size_t alignment;
};
TextMeshGeneratorCacheHolder s_Cache = {nullptr, kMemUtility, 16};

typedef std::vector<TextMeshGenerator*> GeneratorList;

void CreateGeneratorList(void* userData)
{
    TextMeshGeneratorCacheHolder& holder = *static_cast<TextMeshGeneratorCacheHolder*>(userData);
    if (holder.generators == nullptr)
        holder.generators = new (MallocWithLabel(sizeof(GeneratorList), holder.alignment, holder.label)) GeneratorList();
}

void DestroyGeneratorList(void* userData)
{
    TextMeshGeneratorCacheHolder& holder = *static_cast<TextMeshGeneratorCacheHolder*>(userData);
    if (holder.generators == nullptr)
        return;
    TextMeshGenerator::Flush();
    holder.generators->~GeneratorList();
    FreeWithLabel(holder.generators, holder.label);
    holder.generators = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterGeneratorList(CreateGeneratorList, DestroyGeneratorList, 0, &s_Cache);

void DestroyGenerator(TextMeshGenerator* generator)
{
    generator->~TextMeshGenerator();
    FreeWithLabel(generator, kMemFont);
}
} // namespace

std::vector<TextMeshGenerator*>* GetTextMeshGeneratorList()
{
    return s_Cache.generators;
}

void TextMeshGenerator::Flush()
{
    if (s_Cache.generators == nullptr)
        return;
    for (TextMeshGenerator* generator : *s_Cache.generators)
        DestroyGenerator(generator);
    s_Cache.generators->clear();
}

void TextMeshGenerator::GarbageCollect()
{
    if (s_Cache.generators == nullptr)
        return;
    const TimeManager* time = GetTimeManagerPtr();
    const int32_t frame = time != nullptr ? time->GetRenderedFrameCount() : 0;
    GeneratorList& list = *s_Cache.generators;
    size_t kept = 0;
    for (TextMeshGenerator* generator : list)
    {
        if (frame - generator->m_LastUsedFrame >= kMaxUnusedFrames)
            DestroyGenerator(generator);
        else
            list[kept++] = generator;
    }
    list.resize(kept);
}

size_t TextMeshGenerator::GetCacheSize()
{
    return s_Cache.generators != nullptr ? s_Cache.generators->size() : 0;
}
