/*
 * Loads the companion files of a serialized file into memory and releases them again.
 * LoadResourceImageGroup probes one path per kind and creates a ResourceImage for each loadable
 * file it finds; DestroyResourceImageGroup deletes them with the same label.
 */
#include "Runtime/serialization/core/ResourceImage.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstring>

ResourceImage::ResourceImage(const char* path)
{
    const EngineString pathName(path);
    m_Size = uint32_t(GetFileLengthAtPath(pathName));
    m_Data = static_cast<uint8_t*>(MallocWithLabel(m_Size, 16, kMemResource, 0, __FILE__, __LINE__));
    if (!ReadFromFile(pathName, m_Data, 0, m_Size))
    {
        // Never hand out what an allocation happened to contain.
        memset(m_Data, 0, m_Size);
        LogMessage("Resource image couldn't be loaded completely", 0, "", __LINE__, 0x1);
    }
}

ResourceImage::~ResourceImage()
{
    FreeWithLabel(m_Data, kMemResource);
}

// Expects an empty group, since slots are overwritten without freeing what they held.
void LoadResourceImageGroup(const EngineString& path, ResourceImageGroup& group)
{
    // Indexed by ResourceImageKind, so the order must match the enum.
    static const char* const kSuffixes[kResourceImageKindCount] = {"resG", "res", "resS"};
    for (int kind = 0; kind < kResourceImageKindCount; ++kind)
    {
        const EngineString imagePath = AppendPathNameExtension(path, kSuffixes[kind]);
        if (!IsFileCreated(imagePath))
            continue;
        // The streamed file's slot stays untouched, even though the file exists.
        if (kind == kResourceImageStreamed)
            break;
        group.images[kind] = QUARN_NEW(ResourceImage, kMemFile)(imagePath.c_str());
    }
}

void DestroyResourceImageGroup(ResourceImageGroup& group)
{
    for (ResourceImage*& image : group.images)
    {
        QuarnDelete(image, kMemFile);
        // Clearing the slot keeps a repeated call from deleting the same image twice.
        image = nullptr;
    }
}
