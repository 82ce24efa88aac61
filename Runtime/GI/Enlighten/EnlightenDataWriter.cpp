/*
 * Produces the blob files of one system or probe set, under names built by the same
 * BuildGIFilePath the loaders use. WriteBlob creates the folder, opens the file and lends a stream
 * to a lambda that writes the record. The files are written one after another and the first
 * failure skips the rest, while files already written stay on disk. Hash, sizes, colour and
 * positions come from the caller; block lengths are mostly fixed here.
 */
#include "Runtime/GI/Enlighten/EnlightenDataWriter.h"

#include "Runtime/GI/Enlighten/EnlightenDataFiles.h"
#include "Runtime/GI/Enlighten/EnlightenFileStream.h"
#include "Runtime/GI/Enlighten/ProbeSetPositions.h"
#include "Runtime/GI/Enlighten/TexelMap.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
template <class WriteFunction>
bool WriteBlob(const EngineString& folder, const Hash128& hash, const char* extension, WriteFunction write)
{
    // The extension must already hold the solver word where the loader adds one: "iws.sse" is what
    // LoadInputWorkspace asks for on platform 1 or -1.
    const EngineString relative = BuildGIFilePath(hash, EngineString(extension));
    const EngineString path = AppendPathName(folder, relative);
    if (!CreateDirectoryRecursive(GetParentFolder(path)))
        return false;
    FileAccessor file;
    if (!file.Open(path.c_str(), kFileWrite, 0))
        return false;
    bool ok;
    {
        EnlightenFileStream stream(file);
        // The order matters: small writes wait in the stream's page and its destructor writes
        // nothing, so without Flush the tail of the file would be lost. IsOk comes last to catch a
        // failure in either step.
        ok = write(stream) && stream.Flush() && stream.IsOk();
    }
    // Close stands first so that it runs even when the write failed; the other way round, the
    // short circuit would skip it.
    return file.Close() && ok;
}

// The header must have room for at least 16 bytes.
void WriteGuid(uint8_t* header, const Hash128& hash)
{
    memcpy(header, hash.bytes, 16);
}
} // namespace

bool WriteGISystemFiles(const EngineString& folder, const GISystemFileDescription& system)
{
    Enlighten::DataBlock blocks[5];
    for (int i = 0; i < 5; ++i)
    {
        // Types run from 1 to 5 for indices 0 to 4. Solver type 1 is the one GetSolverTypeName
        // calls "sse", in line with the file names below.
        blocks[i].m_BlockType = uint16_t(i + 1);
        blocks[i].m_SolverType = 1;
        blocks[i].m_Length = 16;
    }
    uint8_t header16[16];
    WriteGuid(header16, system.hash);
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    std::vector<Enlighten::InputWorkspacePoint> points(size_t(std::max(0, system.inputPoints)));
    // Point i lies 0.1 * i from the centre along the first axis: with a centre at 2.0, point 3 is
    // at 2.3.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {{system.boundsCentre[0] + 0.1f * float(i), system.boundsCentre[1], system.boundsCentre[2]}, {0.0f, 1.0f, 0.0f}};
    bool ok = WriteBlob(folder, system.hash, "iws.sse", [&](Geo::IGeoInputStream& stream) {
        // A copy, so that pointing the first block at the sample points leaves the shared
        // descriptors as they are for the files that follow. Without points the first block keeps
        // its length of 16.
        Enlighten::DataBlock workspaceBlocks[4] = {blocks[0], blocks[1], blocks[2], blocks[3]};
        if (!points.empty())
        {
            workspaceBlocks[0].m_DataStart = points.data();
            workspaceBlocks[0].m_Length = int32_t(points.size() * sizeof(Enlighten::InputWorkspacePoint));
        }
        return Enlighten::WriteVersionedRecord(stream, Enlighten::InputWorkspace::kVersion, header16, 16, workspaceBlocks, 4);
    });
    ok = ok && WriteBlob(folder, system.hash, "caw", [&](Geo::IGeoInputStream& stream) {
        return Enlighten::WriteVersionedRecord(stream, Enlighten::ClusterAlbedoWorkspaceMaterialData::kVersion, header16, 16,
            blocks, 2);
    });
    ok = ok && WriteBlob(folder, system.hash, "vis", [&](Geo::IGeoInputStream& stream) {
        const uint8_t bytes[8] = {};
        return Enlighten::WriteGIVisibilityData(stream, bytes, sizeof(bytes));
    });
    ok = ok && WriteBlob(folder, system.hash, "rsc.sse", [&](Geo::IGeoInputStream& stream) {
        // Zeroed first, so header fields not set below are written as zeros and not as stack
        // contents.
        Enlighten::RadSystemCoreHeader header = {};
        memcpy(header.guid, system.hash.bytes, 16);
        header.outputWidth = system.outputWidth;
        header.outputHeight = system.outputHeight;
        memcpy(header.boundsCentre, system.boundsCentre, sizeof(header.boundsCentre));
        return Enlighten::WriteVersionedRecord(stream, Enlighten::RadSystemCore::kVersion, &header, sizeof(header), blocks, 4);
    });
    // Halves rounding down but never below 1: 8 gives 4, 5 gives 2, and 1 or less gives 1.
    const int32_t halfWidth = system.outputWidth > 1 ? system.outputWidth >> 1 : 1;
    const int32_t halfHeight = system.outputHeight > 1 ? system.outputHeight >> 1 : 1;
    ok = ok && WriteBlob(folder, system.hash, "rgb", [&](Geo::IGeoInputStream& stream) {
        // The override works per axis: an output of 8 by 8 with rgbxWidth 16 and rgbxHeight 0
        // gives 16 by 4.
        const int32_t width = system.rgbxWidth > 0 ? system.rgbxWidth : halfWidth;
        const int32_t height = system.rgbxHeight > 0 ? system.rgbxHeight : halfHeight;
        Geo::GeoRGBXTexture* texture = Geo::GeoRGBXTexture::Create();
        bool written = texture != nullptr && texture->Resize(width, height);
        // Testing the flag in the condition keeps the fill away from a texture that was not
        // created or not resized. Each texel takes 4 bytes.
        for (int32_t i = 0; written && i < width * height; ++i)
            memcpy(texture->GetData() + 4 * i, system.albedo, 4);
        written = written && texture->Save(stream);
        if (texture != nullptr)
            texture->Release();
        return written;
    });
    ok = ok && WriteBlob(folder, system.hash, "ecm", [&](Geo::IGeoInputStream& stream) {
        // The map follows the halved output size even when the RGBX texture has a size of its own.
        TexelMap* map = CreateTexelMap(halfWidth, halfHeight);
        bool written = map != nullptr;
        // Entry i holds i, so each texel maps to its own index.
        for (int32_t i = 0; written && i < halfWidth * halfHeight; ++i)
            map->entries[i] = uint32_t(i);
        written = written && WriteTexelMap(*map, stream);
        ReleaseTexelMap(map);
        return written;
    });
    return ok;
}

bool WriteGIProbeSetFiles(const EngineString& folder, const Hash128& hash, const Vector3f* positions, int32_t count)
{
    bool ok = WriteBlob(folder, hash, "rpc.sse", [&](Geo::IGeoInputStream& stream) {
        // Bytes 0 to 15 hold the hash and 16 to 19 the count in the machine's byte order; the
        // other 172 stay zero.
        uint8_t header[192] = {};
        WriteGuid(header, hash);
        memcpy(header + 16, &count, 4);
        Enlighten::DataBlock blocks[5];
        for (int i = 0; i < 5; ++i)
            blocks[i].m_Length = 8;
        return Enlighten::WriteVersionedRecord(stream, Enlighten::RadProbeSetCore::kVersion, header, sizeof(header), blocks, 5);
    });
    return ok && WriteBlob(folder, hash, "pos", [&](Geo::IGeoInputStream& stream) {
        // The array exists only for this write and is destroyed whether or not it succeeded. A
        // count of 0 or less gives an empty array.
        ProbeSetPositions* array = ProbeSetPositions::Create(positions, size_t(count > 0 ? count : 0));
        const bool written = array != nullptr && array->Write(stream);
        ProbeSetPositions::Destroy(array);
        return written;
    });
}
