#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"

#include <cstdint>

class FileAccessor;
class ProbeSetPositions;
struct TexelMap;
namespace Enlighten
{
struct InputWorkspace;
struct RadSystemCore;
struct ClusterAlbedoWorkspaceMaterialData;
struct RadProbeSetCore;
} // namespace Enlighten
namespace Geo
{
class GeoRGBXTexture;
}

// The scene's realtime-GI data files: one read-only file per blob, named by its
// owner's hash below the scene's GI data folder ("3f/3fa2....iws.sse").

// 1 and -1 "sse", 5 "neo", 0 "ref", anything else "nil".
const char* GetSolverTypeName(int32_t platform);
// The solver word of a loaded record's first block by the same table; "ref" for no
// record.
const char* GetBlockSolverTypeName(const Enlighten::InputWorkspace* workspace);
const char* GetBlockSolverTypeName(const Enlighten::RadSystemCore* core);
const char* GetBlockSolverTypeName(const Enlighten::RadProbeSetCore* core);
// The first two of the hash's 32 lower-case hex digits, "/", the 32 digits, ".", the
// extension (nothing appended for an empty extension).
EngineString BuildGIFilePath(const Hash128& owner, const EngineString& extension);
// Opens the file below the folder, falling back, for a folder inside an archive
// ("archive:/..."), to the "Lightmaps" folder two levels up. Unless quiet, a failure
// logs "Failed opening GI file at relative path: '%s'. Absolute path: '%s'.\n".
bool OpenGIFile(const EngineString& folder, const EngineString& relativePath, bool quiet, FileAccessor& file);

// The eight loaders: open the blob's file, read it through the kit, hand it out. On
// failure `out` is null, nothing stays allocated and, unless quiet, a blob that
// opened but did not read logs "Failed reading from: '%s'.\n". The three kinds whose
// contents depend on the solver build carry the platform's name as a second
// extension.
bool LoadInputWorkspace(Enlighten::InputWorkspace*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet);
bool LoadVisibilityData(void*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet);
bool LoadMaterialData(Enlighten::ClusterAlbedoWorkspaceMaterialData*& out, const EngineString& folder, const Hash128& owner,
    int32_t platform, bool quiet);
bool LoadSystemCore(Enlighten::RadSystemCore*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet);
bool LoadRGBXTexture(Geo::GeoRGBXTexture*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet);
bool LoadTexelMap(TexelMap*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet);
bool LoadProbeSetCore(Enlighten::RadProbeSetCore*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet);
bool LoadProbeSetPositions(ProbeSetPositions*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet);
