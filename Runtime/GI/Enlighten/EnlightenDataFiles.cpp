/*
 * Turns a hash and a file kind into a path, opens that file and has the kit or an engine type read
 * an object out of it. Each loader passes its kind, an optional solver word and a lambda to
 * LoadBlob, which builds the name, opens the file through OpenGIFile, runs the lambda over a
 * stream and closes the file. No state is kept between calls, so an object handed out is the
 * caller's to release.
 */
#include "Runtime/GI/Enlighten/EnlightenDataFiles.h"

#include "Runtime/GI/Enlighten/EnlightenFileStream.h"
#include "Runtime/GI/Enlighten/ProbeSetPositions.h"
#include "Runtime/GI/Enlighten/TexelMap.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/TextConversion.h"

namespace
{
constexpr int32_t kLogError = 1;

EngineString MakeAbsolute(const EngineString& path)
{
    return IsAbsoluteFilePath(path) ? path : GetAbsolutePath(path);
}

bool OpenForReading(FileAccessor& file, const EngineString& path)
{
    FileEntry entry;
    entry.Set(path.c_str());
    return file.Open(entry, 0, 3);
}

// A kind whose blocks carry a solver word (the word of an unloaded record is never
// empty) is named with the solver word of the platform asked for.
EngineString BuildExtension(const char* kind, const char* blockSolverWord, int32_t platform)
{
    EngineString extension(kind);
    // Only whether the word is empty counts here; its text never reaches the name. Kind "iws" with
    // the word "ref" and platform 1 gives "iws.sse", while a null word leaves plain "iws".
    if (blockSolverWord != nullptr && *blockSolverWord != '\0')
    {
        extension.append(".");
        extension.append(GetSolverTypeName(platform));
    }
    return extension;
}

// The shared steps of every loader: open the blob's file, run `read` on a stream over
// it (which returns whether it produced the blob) and report a failed read.
template <class ReadFunction>
bool LoadBlob(const char* kind, const char* blockSolverWord, const EngineString& folder, const Hash128& owner, int32_t platform,
    bool quiet, ReadFunction read)
{
    // For a hash whose digits start with 3f, kind "vis" and no solver word, this is the folder
    // "3f", then the 32 digits with ".vis" appended.
    const EngineString relativePath = BuildGIFilePath(owner, BuildExtension(kind, blockSolverWord, platform));
    FileAccessor file;
    if (!OpenGIFile(folder, relativePath, quiet, file))
        return false;
    bool loaded;
    {
        // The stream only points at the file, so its scope ends before the Close below.
        EnlightenFileStream stream(file);
        loaded = read(stream);
    }
    file.Close();
    if (!loaded && !quiet)
        LogMessage(FormatString("Failed reading from: '%s'.\n", relativePath.c_str()).c_str(), 0, "", 0, kLogError);
    return loaded;
}
} // namespace

const char* GetSolverTypeName(int32_t platform)
{
    switch (platform)
    {
        case 1:
        case -1: return "sse";
        case 5: return "neo";
        case 0: return "ref";
        default: return "nil";
    }
}

const char* GetBlockSolverTypeName(const Enlighten::InputWorkspace* workspace)
{
    // Only the first block is asked, so the answer speaks for the whole record as long as its
    // blocks share one solver type.
    return workspace == nullptr ? "ref" : GetSolverTypeName(workspace->m_Blocks[0].m_SolverType);
}

const char* GetBlockSolverTypeName(const Enlighten::RadSystemCore* core)
{
    return core == nullptr ? "ref" : GetSolverTypeName(core->m_Blocks[0].m_SolverType);
}

const char* GetBlockSolverTypeName(const Enlighten::RadProbeSetCore* core)
{
    return core == nullptr ? "ref" : GetSolverTypeName(core->m_Blocks[0].m_SolverType);
}

EngineString BuildGIFilePath(const Hash128& owner, const EngineString& extension)
{
    const EngineString digits = Hash128ToString(owner);
    // Two hex digits spread the files over at most 16 * 16 = 256 folders.
    const EngineString folder(digits.c_str(), 2);
    return AppendPathName(folder, AppendPathNameExtension(digits, extension));
}

bool OpenGIFile(const EngineString& folder, const EngineString& relativePath, bool quiet, FileAccessor& file)
{
    EngineString fullPath = MakeAbsolute(AppendPathName(folder, relativePath));
    if (OpenForReading(file, fullPath))
        return true;
    // Outside an archive the first failed open is final; only an archive folder gets a second
    // place to look.
    if (BeginsWith(folder.c_str(), "archive:/"))
    {
        // For the folder "archive:/a/b/c" the two parent steps lead to "archive:/a", so the second
        // try looks below "archive:/a/Lightmaps" with the same relative path.
        const EngineString lightmaps = AppendPathName(GetParentFolder(GetParentFolder(folder)), EngineString("Lightmaps"));
        // Overwrites the first path, so the message below names the last place tried.
        fullPath = MakeAbsolute(AppendPathName(lightmaps, relativePath));
        if (OpenForReading(file, fullPath))
            return true;
    }
    if (!quiet)
    {
        LogMessage(FormatString("Failed opening GI file at relative path: '%s'. Absolute path: '%s'.\n", relativePath.c_str(),
                       fullPath.c_str())
                       .c_str(),
            0, "", 176, kLogError);
    }
    return false;
}

bool LoadInputWorkspace(Enlighten::InputWorkspace*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet)
{
    // Cleared before any file is touched, because LoadBlob returns without running the lambda when
    // the open fails.
    out = nullptr;
    // The cast picks one of the three overloads, which a bare nullptr could not. A null record
    // answers "ref", and as that is not empty BuildExtension adds the word of the requested
    // platform.
    const char* solverWord = GetBlockSolverTypeName(static_cast<const Enlighten::InputWorkspace*>(nullptr));
    return LoadBlob("iws", solverWord, folder, owner, platform, quiet, [&](Geo::IGeoInputStream& stream) {
        out = Enlighten::ReadInputWorkspace(stream);
        return out != nullptr;
    });
}

bool LoadVisibilityData(void*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet)
{
    out = nullptr;
    // With no solver word the platform does not enter the name: every platform reads the same
    // ".vis" file.
    return LoadBlob("vis", nullptr, folder, owner, platform, quiet, [&](Geo::IGeoInputStream& stream) {
        out = Enlighten::ReadGIVisibilityData(stream);
        return out != nullptr;
    });
}

bool LoadMaterialData(Enlighten::ClusterAlbedoWorkspaceMaterialData*& out, const EngineString& folder, const Hash128& owner,
    int32_t platform, bool quiet)
{
    out = nullptr;
    return LoadBlob("caw", nullptr, folder, owner, platform, quiet, [&](Geo::IGeoInputStream& stream) {
        out = Enlighten::ReadClusterAlbedoWorkspaceMaterialData(stream);
        return out != nullptr;
    });
}

bool LoadSystemCore(Enlighten::RadSystemCore*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet)
{
    out = nullptr;
    // As for the input workspace, the null record serves only to get a non-empty word, so platform
    // 5 asks for "rsc.neo".
    const char* solverWord = GetBlockSolverTypeName(static_cast<const Enlighten::RadSystemCore*>(nullptr));
    return LoadBlob("rsc", solverWord, folder, owner, platform, quiet, [&](Geo::IGeoInputStream& stream) {
        out = Enlighten::ReadRadSystemCore(stream);
        return out != nullptr;
    });
}

bool LoadRGBXTexture(Geo::GeoRGBXTexture*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet)
{
    out = nullptr;
    return LoadBlob("rgb", nullptr, folder, owner, platform, quiet, [&](Geo::IGeoInputStream& stream) {
        // The object has to exist before it can load itself, so unlike the kit's Read functions
        // this lambda must release it when the load fails.
        Geo::GeoRGBXTexture* texture = Geo::GeoRGBXTexture::Create();
        if (texture == nullptr)
            return false;
        if (!texture->Load(stream, -1))
        {
            texture->Release();
            return false;
        }
        // Handed out only after a complete load, so the caller never sees a half-read texture.
        out = texture;
        return true;
    });
}

bool LoadTexelMap(TexelMap*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet)
{
    out = nullptr;
    return LoadBlob("ecm", nullptr, folder, owner, platform, quiet, [&](Geo::IGeoInputStream& stream) {
        // Starts as a 0 by 0 map, which ReadTexelMap then fills from the stream.
        TexelMap* map = CreateTexelMap(0, 0);
        if (map == nullptr)
            return false;
        if (!ReadTexelMap(*map, stream))
        {
            ReleaseTexelMap(map);
            return false;
        }
        out = map;
        return true;
    });
}

bool LoadProbeSetCore(Enlighten::RadProbeSetCore*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet)
{
    out = nullptr;
    // The probe set core follows the solver naming too: platform 0 asks for "rpc.ref", an unlisted
    // platform for "rpc.nil".
    const char* solverWord = GetBlockSolverTypeName(static_cast<const Enlighten::RadProbeSetCore*>(nullptr));
    return LoadBlob("rpc", solverWord, folder, owner, platform, quiet, [&](Geo::IGeoInputStream& stream) {
        out = Enlighten::ReadRadProbeSetCore(stream);
        return out != nullptr;
    });
}

bool LoadProbeSetPositions(ProbeSetPositions*& out, const EngineString& folder, const Hash128& owner, int32_t platform, bool quiet)
{
    out = nullptr;
    return LoadBlob("pos", nullptr, folder, owner, platform, quiet, [&](Geo::IGeoInputStream& stream) {
        // Same pattern as the texture and the texel map: create, read, and destroy through the
        // type's own function if the read fails, leaving the caller's pointer null.
        ProbeSetPositions* positions = ProbeSetPositions::Create();
        if (positions == nullptr)
            return false;
        if (!positions->Read(stream))
        {
            ProbeSetPositions::Destroy(positions);
            return false;
        }
        out = positions;
        return true;
    });
}
