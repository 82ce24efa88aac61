#pragma once

#include "Modules/procedural/SubstanceRequest.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"

#include <cstddef>
#include <cstdint>
#include <set>

// One output's file of the procedural output cache: a 20-byte header (magic 0xF0000D01,
// width and height as uint16, pixel format, channel order, mip count, a padding byte,
// the compressed and the image size as uint32) and the image as one LZ4 block. Called
// on the procedural worker thread; the files of one material are touched by one
// generation at a time.

constexpr uint32_t kProceduralCacheMagic = 0xF0000D01;
constexpr size_t kProceduralCacheHeaderSize = 20;

// One generated image: every mip level, largest first, in "Substance" memory.
struct ProceduralCacheImage
{
    uint8_t* pixels = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelFormat = 0;
    uint8_t channelOrder = 0;
    uint8_t mipCount = 0;
};

// Frees the image's pixels and clears the pointer.
void FreeProceduralCacheImage(ProceduralCacheImage& image);

// The folder of a material's cache: its hash's sixteen bytes as decimal numbers, joined.
EngineString GetProceduralCacheFolderName(const Hash128& hash);
// "%u.cache" of the output's identifier in its own package.
EngineString GetProceduralCacheFileName(uint32_t outputUID);

class Cache;

// Writes the image (imageSize bytes of pixels) as a cache file; false, after the error
// for a compression failure, when the file could not be written whole. With a space
// cache, the file's own length (compressed payload and header) is asked of it once
// compressed, and refused room gives false without a message.
bool WriteProceduralCacheFile(const char* path, const ProceduralCacheImage& image, size_t imageSize, Cache* space = nullptr);

// Whether the file begins with the magic and is exactly as long as its header says.
bool IsProceduralCacheFileValid(const char* path);

// Reads a valid file into the image. The stored image size must be the size the output's
// own record gives (expectedImageSize) and the block must decompress to exactly that
// many bytes; anything else fails with no pixels kept. The pixels come from the engine's
// allocation callback (SubstanceGenerationSystem::OnMalloc), which reports a failure.
bool ReadProceduralCacheFile(const char* path, size_t expectedImageSize, ProceduralCacheImage& image);

// Validates and reads one output's file; a file that fails either is deleted.
bool LoadProceduralCacheFile(const char* path, size_t expectedImageSize, ProceduralCacheImage& image);

class ProceduralMaterial;
struct ProceduralOutputRecord;

// The cache the folders live in: the caching manager's default cache, unless one was
// installed (a test's own). Null when there is none.
Cache* GetProceduralOutputCacheStore();
void SetProceduralOutputCacheStore(Cache* cache);
// Makes the default store on the calling (main) thread when none is installed: the
// worker only ever finds it.
void PrepareProceduralOutputCacheStore();

// The material's cache folder in the store, created when missing; empty when there is
// no store or the folder cannot be made.
EngineString GetProceduralCacheFolder(const Hash128& hash);

// The size of a cached image: every mip level of the header's size (0 mips the full
// chain) in the texture format the output's pixels are uploaded as.
size_t GetProceduralCacheImageSize(uint16_t width, uint16_t height, uint8_t pixelFormat, uint8_t mipCount);

// Before a generation under the cached behaviours: reads every output with a texture
// from its file into outputs (texture id -> image, "Substance" pixels) and its package
// UID into loaded; a file that fails is deleted. True when all were read: the
// generation then computes nothing.
bool LoadOutputsFromProceduralCache(const SubstanceRequest& request, std::set<uint32_t>& loaded, SubstanceOutputMap& outputs);
// After a computation under the cached behaviours: writes every computed output not
// loaded from the cache, lists the files in the folder's info file and sets the
// request's OutputsCached.
void WriteOutputsToProceduralCache(SubstanceRequest& request, const SubstanceOutputMap& outputs, const std::set<uint32_t>& loaded);
// Whether every output of the material has a valid file listed in its folder.
bool IsProceduralCacheAvailable(const ProceduralMaterial& material);
