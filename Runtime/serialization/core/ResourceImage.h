#pragma once

#include <cstdint>

class EngineString;
class ResourceImage;

// Kinds of resource images, the companion files of a serialized file that hold bulk
// data of its objects (path + "." + suffix).
enum ResourceImageKind : int32_t
{
    kResourceImageGPU = 0, // "resG"
    kResourceImageResource = 1, // "res"
    kResourceImageStreamed = 2, // "resS": found but never loaded into memory
    kResourceImageKindCount = 3,
};

// One companion file loaded whole into memory (label Resource, alignment 16). Owned
// by the serialized file it belongs to; read-only once loaded.
class ResourceImage
{
public:
    // Loads the whole file; a file that cannot be read completely logs "Resource image
    // couldn't be loaded completely" and keeps a zeroed buffer of the full size.
    explicit ResourceImage(const char* path);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    const uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }

private:
    uint8_t* m_Data;
    uint32_t m_Size;
};

// Three images indexed by kind, each null when absent.
struct ResourceImageGroup
{
    ResourceImage* images[kResourceImageKindCount] = {nullptr, nullptr, nullptr};
};

// For kinds 0, 1 and 2 in that order: when path + "." + suffix exists and is not a
// directory, kind 2 ends the search and kinds 0 and 1 get a new image (label File).
void LoadResourceImageGroup(const EngineString& path, ResourceImageGroup& group);
// Destroys the images of the group and empties it.
void DestroyResourceImageGroup(ResourceImageGroup& group);
