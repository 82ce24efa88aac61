// The device's texture operations beyond 2D uploads: thin wrappers over the texture
// code of the back end.
#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/internal/GLSharedConstants.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace
{
// GL_ARB_sparse_texture's enums.
constexpr GLenum kVirtualPageSizeX = 0x9195;
constexpr GLenum kVirtualPageSizeY = 0x9196;
constexpr GLenum kTextureSparse = 0x91A6;
constexpr GLenum kNumSparseLevels = 0x91AA;
// The function table keeps its slots untyped, so CommitSparseRegion casts the slot to this
// signature before the call. APIENTRY has to stay, as it sets the calling convention GL uses on
// the platform.
typedef void(APIENTRY* TexPageCommitmentProc)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLboolean);

// What CreateSparseTexture learned about a texture and UploadSparseTextureTile needs later: the
// size of level 0 and of a tile in texels, and the format that tile data arrives in.
struct SparseTextureEntry
{
    int width;
    int height;
    int tileWidth;
    int tileHeight;
    // Mips below this number are committed tile by tile. Those from it upwards form the mip tail,
    // which CreateSparseTexture commits as a whole.
    int sparseLevels;
    int32_t graphicsFormat;
};

// Every sparse texture of the process, by TextureID.
std::map<TextureID, SparseTextureEntry>& SparseTextureTable()
{
    static std::map<TextureID, SparseTextureEntry> table;
    return table;
}

// Acts on the texture bound to GL_TEXTURE_2D, so callers bind theirs through SetTextures first.
// Where the driver lacks the entry point the slot is null and nothing is committed.
void CommitSparseRegion(const GLFunctionTable& t, int level, int x, int y, int width, int height, bool commit)
{
    const auto commitment = reinterpret_cast<TexPageCommitmentProc>(t.slots[kGLF_glTexPageCommitment]);
    if (commitment != nullptr)
        commitment(GL_TEXTURE_2D, level, x, y, 0, width, height, 1, commit ? GL_TRUE : GL_FALSE);
}
}

// Erasing an ID that is not in the table does nothing. Afterwards UploadSparseTextureTile ignores
// the ID; the GL texture itself is not touched here.
void ForgetSparseTexture(TextureID texture)
{
    SparseTextureTable().erase(texture);
}

// The data holds six equal parts, one per face, and size / 6 is the share of one. A 4x4 RGBA8 cube
// with one mip has 384 bytes, so 64 per face.
void GfxDeviceGLES::UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format, int mipCount,
    uint32_t, int colorSpace)
{
    BeforeTextureUpload(texture);
    UploadGLTextureLevels(m_CallLayer, texture, GL_TEXTURE_CUBE_MAP, data, size, size / 6, faceSize, faceSize, 1,
        GetGraphicsFormat(format, colorSpace), mipCount);
}

void GfxDeviceGLES::UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
    int format, int mipCount, uint32_t)
{
    BeforeTextureUpload(texture);
    // A volume is not split into layers, so 0 stands where the cube and array uploads pass the
    // bytes of one layer.
    UploadGLTextureLevels(m_CallLayer, texture, GL_TEXTURE_3D, data, size, 0, width, height, depth, GetGraphicsFormat(format, 0), mipCount);
}

void GfxDeviceGLES::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
    int format, int mipCount, uint32_t, int colorSpace)
{
    // Returning here also keeps the division by depth below from dividing by zero.
    if (depth < 1)
        return;
    BeforeTextureUpload(texture);
    UploadGLTextureLevels(m_CallLayer, texture, GL_TEXTURE_2D_ARRAY, data, size, size / size_t(depth), width, height, depth,
        GetGraphicsFormat(format, colorSpace), mipCount);
}

void GfxDeviceGLES::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t size, int faceSize, int count,
    int format, int mipCount, uint32_t, int colorSpace)
{
    if (count < 1)
        return;
    // GL counts the layers of a cube array in faces, so two cubes make 12 layers and the data is
    // divided by 12. The check above keeps this divisor from being zero.
    const int faces = 6 * count;
    BeforeTextureUpload(texture);
    UploadGLTextureLevels(m_CallLayer, texture, GL_TEXTURE_CUBE_MAP_ARRAY, data, size, size / size_t(faces), faceSize, faceSize, faces,
        GetGraphicsFormat(format, colorSpace), mipCount);
}

void GfxDeviceGLES::SetTextureParams(TextureID texture, int dimension, const void* samplingSettings)
{
    if (samplingSettings == nullptr)
        return;
    const GfxTextureParams& params = *static_cast<const GfxTextureParams*>(samplingSettings);
    // The initialisation is positional, so these values must stay in the order in which
    // GLSamplerDescription declares its fields.
    const GLSamplerDescription sampler = {params.dimension, params.filterMode, params.wrapU, params.wrapV, params.wrapW,
        params.anisoLevel, params.mipBias, params.hasMipMap, params.depthCompareMode};
    SetGLTextureParams(m_CallLayer, texture, dimension, sampler);
}

// The texture map holds this back end's records, never raw GL names: a native
// texture gets a record that names it, bound with its dimension's target (a native
// cube map as GL_TEXTURE_CUBE_MAP); a dimension without a target binds as 2D.
void GfxDeviceGLES::UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture, int dimension)
{
    GLTextureObject* object = FindOrCreateGLTexture(texture);
    if (object == nullptr)
        return;
    // GL names are 32 bits wide; the pointer-sized handle just carries one.
    object->name = uint32_t(nativeTexture);
    const uint32_t target = m_CallLayer.GetTextureTarget(dimension);
    object->target = target != 0 ? target : GL_TEXTURE_2D;
    object->immutable = false;
}

// The GL texture belongs to its creator: it is only unbound, never deleted.
void GfxDeviceGLES::ReleaseExternalTexture(TextureID texture)
{
    const GLTextureObject* object = FindGLTexture(texture);
    if (object == nullptr)
        return;
    // Both unbinding steps read the name through the record, so ForgetGLTexture, which drops the
    // record, has to come last.
    m_TextureUnits.ForgetTexture(object->name);
    m_CallLayer.UnbindTextureEverywhere(object->name);
    ForgetGLTexture(texture);
}

// The first parameter is ignored, and a null list binds nothing. A shader write newer than the
// last fetch barrier only marks bit 3 as pending here: with lastWrittenAt 12 and
// m_BarrierIssuedAt[3] at 9 the bit is set, with 12 and 12 it is not.
void GfxDeviceGLES::SetTextures(int, int count, const GfxTextureParam* textures)
{
    for (int i = 0; i < count && textures != nullptr; ++i)
    {
        const GfxTextureParam& param = textures[i];
        const GLTextureObject* object = FindGLTexture(param.textureID);
        // A texture without a usable GL object binds name 0, so the unit does not go on sampling
        // whatever was bound there before.
        const uint32_t name = object != nullptr && object->name != kInvalidGLName ? object->name : 0u;
        const uint32_t target = object != nullptr ? object->target : uint32_t(GL_TEXTURE_2D);
        // Sampling what a shader wrote needs the texture-fetch barrier first.
        if (object != nullptr && object->lastWrittenAt > m_BarrierIssuedAt[3])
            m_PendingBarriers |= 0x8u;
        // The cast keeps the bits of a negative sampler index: -1 arrives as 0xFFFFFFFF.
        m_TextureUnits.BindTexture(m_CallLayer, name, target, param.unit, uint32_t(param.samplerIndex));
    }
}

// Every upload path in these methods that overwrites existing texels comes through here first,
// except sparse tiles. The barrier does not depend on the capability tested after it, which is why
// the record is checked for null twice.
void GfxDeviceGLES::BeforeTextureUpload(TextureID texture)
{
    const GLTextureObject* object = FindGLTexture(texture);
    // Image writes into the texture (a compute dispatch, say) land before the upload
    // overwrites it: the texture-update barrier, once per write.
    if (object != nullptr)
        EnsureMemoryBarrier(kTextureUpdateBarrierKind, object->lastWrittenAt);
    if (!GetGraphicsCaps().finishBeforeFirstTextureUpload)
        return;
    if (object == nullptr || object->name == 0 || object->name == kInvalidGLName)
        return;
    // Asked last, so an upload into a texture that has no GL name yet returns before it can claim
    // the finish.
    if (TakeGLFirstUploadFinish())
        m_CallLayer.Submit(1);
}

void GfxDeviceGLES::CreateSparseTexture(TextureID texture, int width, int height, int graphicsFormat, int mipCount, int& outTileWidth,
    int& outTileHeight)
{
    // Every early return below leaves the caller with a tile size of 1x1; the real size is written
    // at the very end, once storage exists.
    outTileWidth = 1;
    outTileHeight = 1;
    // Dropped before any check, so a failed re-creation cannot leave the old entry behind for
    // UploadSparseTextureTile to find.
    ForgetSparseTexture(texture);
    if (GetGraphicsCaps().sparseTextures == 0 || width <= 0 || height <= 0 || mipCount < 1)
        return;
    GLTextureObject* object = FindOrCreateGLTexture(texture);
    if (object == nullptr)
        return;
    const GLFunctionTable& t = m_CallLayer.Table();
    if (object->name != 0 && object->name != kInvalidGLName)
    {
        // Sparse storage is immutable: a texture made before gets a new name.
        m_TextureUnits.ForgetTexture(object->name);
        m_CallLayer.DeleteTexture(object->name);
        if (object->viewName != 0)
            m_CallLayer.DeleteTexture(object->viewName);
        object->viewName = 0;
    }
    GLuint name = 0;
    GL_CALL(t, glGenTextures)(1, &name);
    // The record has to be filled in before SetTextures runs, because SetTextures finds the name
    // and target to bind by looking the ID up.
    object->name = name;
    object->target = GL_TEXTURE_2D;
    object->format = graphicsFormat;
    object->width = width;
    object->height = height;
    object->depth = 1;
    object->mipCount = uint32_t(mipCount);
    object->immutable = true;
    // Binds the new texture, since the GL_TEXTURE_2D calls below work on whatever is bound.
    const GfxTextureParam binding = {0, -1, 0, {}, texture};
    SetTextures(0, 1, &binding);
    const GLFormatRecord record = GetGLFormat(graphicsFormat);
    // Starting from zero makes a query that writes nothing fail the check below.
    GLint tileWidth = 0;
    GLint tileHeight = 0;
    GL_CALL(t, glGetInternalformativ)(GL_TEXTURE_2D, record.internalFormat, kVirtualPageSizeX, 1, &tileWidth);
    GL_CALL(t, glGetInternalformativ)(GL_TEXTURE_2D, record.internalFormat, kVirtualPageSizeY, 1, &tileHeight);
    // The zero tests must come before the remainders, which would otherwise divide by zero. With
    // 128x128 tiles a width of 1024 passes, while 1000 leaves a remainder of 104 and is refused.
    if (tileWidth <= 0 || tileHeight <= 0 || width % tileWidth != 0 || height % tileHeight != 0)
    {
        char message[192];
        snprintf(message, sizeof(message),
            "Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is %ix%i; trying to create texture of size %ix%i",
            tileWidth, tileHeight, width, height);
        LogMessage(message, 0, "", 0, 1);
        return;
    }
    // GL accepts the sparse flag only until storage is allocated, so it is set before
    // glTexStorage2D. From then on the texture has address space but no memory until regions are
    // committed.
    GL_CALL(t, glTexParameteri)(GL_TEXTURE_2D, kTextureSparse, 1);
    GL_CALL(t, glTexStorage2D)(GL_TEXTURE_2D, mipCount, record.internalFormat, width, height);
    GLint sparseLevels = 0;
    GL_CALL(t, glGetTexParameteriv)(GL_TEXTURE_2D, kNumSparseLevels, &sparseLevels);
    // The levels from sparseLevels on are too small for whole tiles and share one tail, and
    // committing its first level commits all of it. With width 1024 and four sparse levels that
    // region is 1024 >> 4 = 64 texels wide.
    if (sparseLevels < mipCount)
        CommitSparseRegion(t, sparseLevels, 0, 0, std::max(1, width >> sparseLevels), std::max(1, height >> sparseLevels), true);
    // Entered after storage exists, so an ID found in the table stands for a texture whose tiles
    // can be committed.
    SparseTextureTable()[texture] = SparseTextureEntry{width, height, tileWidth, tileHeight, sparseLevels, graphicsFormat};
    outTileWidth = tileWidth;
    outTileHeight = tileHeight;
}

// Non-null data commits the tile and fills it; null data gives its memory back. An ID without an
// entry, or a negative mip, is ignored.
void GfxDeviceGLES::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, size_t, int)
{
    const auto found = SparseTextureTable().find(texture);
    if (found == SparseTextureTable().end() || mip < 0)
        return;
    const SparseTextureEntry entry = found->second;
    const GfxTextureParam binding = {0, -1, 0, {}, texture};
    SetTextures(0, 1, &binding);
    const GLFunctionTable& t = m_CallLayer.Table();
    // Tile coordinates count tiles, not texels: tile (2, 1) with 128x64 tiles starts at texel
    // (256, 64).
    const int x = tileX * entry.tileWidth;
    const int y = tileY * entry.tileHeight;
    // The commit has to precede the upload, because writes to uncommitted pages are lost. Tail
    // levels were committed at creation and are left alone, so null data changes nothing there.
    if (mip < entry.sparseLevels)
        CommitSparseRegion(t, mip, x, y, entry.tileWidth, entry.tileHeight, data != nullptr);
    if (data == nullptr)
        return;
    // A level can be smaller than a tile: width 1024 at mip 4 is 64, so 64 texels are uploaded
    // rather than a tile's 128.
    const int width = std::min(std::max(1, entry.width >> mip), entry.tileWidth);
    const int height = std::min(std::max(1, entry.height >> mip), entry.tileHeight);
    UploadGLTextureSubImage2D(m_CallLayer, texture, data, mip, x, y, width, height, entry.graphicsFormat);
}

// The callback sees a begin event, in which it may set data, and then an end event. An unknown
// texture gets neither.
void GfxDeviceGLES::IssueTextureUpdateCallback(void* callback, TextureUploadUpdate* update)
{
    if (callback == nullptr || update == nullptr)
        return;
    const GLTextureObject* object = FindGLTexture(update->textureID);
    if (object == nullptr)
        return;
    const TextureUpdateCallback call = reinterpret_cast<TextureUpdateCallback>(callback);
    // Cleared so that a pointer seen after the begin event is one the callback has just set, not a
    // leftover from the caller.
    update->data = nullptr;
    update->format = object->format;
    update->width = uint32_t(object->width);
    update->height = uint32_t(object->height);
    // The row size of an image one pixel wide is the size of a pixel, 4 for RGBA8.
    update->bytesPerPixel = GetRowBytesFromWidthAndFormat(1, GetTextureFormat(object->format));
    call(kTextureUpdateEventBegin, update);
    if (update->data != nullptr)
    {
        BeforeTextureUpload(update->textureID);
        UploadGLTextureSubImage2D(m_CallLayer, update->textureID, static_cast<const uint8_t*>(update->data), 0, 0, 0, object->width,
            object->height, object->format);
    }
    // Sent even when no data was supplied, so each begin has its end; the data has been handed to
    // the upload by now.
    call(kTextureUpdateEventEnd, update);
}

namespace
{
// The layers of a level as glCopyImageSubData counts them: the faces of a cube, the
// slices of an array, the depth of a 3D level.
int CopyLayerCount(const GLTextureObject& object, int mip)
{
    // Depth halves with each mip: a volume 8 deep has 2 layers at mip 2.
    if (object.target == GL_TEXTURE_3D)
        return std::max(1, object.depth >> mip);
    // Faces and slices do not shrink with the mip, so 12 slices stay 12 at every level. A depth of
    // 0 counts as one layer.
    return std::max(1, object.depth);
}

// Accepts null, so the result of a lookup can be passed in unchecked.
bool IsCopyable(const GLTextureObject* object)
{
    return object != nullptr && object->name != 0 && object->name != kInvalidGLName;
}

// Whether GL may copy between the two textures; false after the reason: a texture
// that has no GL object (a render texture not created yet, say), or formats whose
// blocks differ in size, which GL refuses to copy between.
bool CheckCopyTextures(const GLTextureObject* from, const GLTextureObject* to)
{
    if (!IsCopyable(from))
    {
        LogMessage("Graphics.CopyTexture could not find source GL texture object. Maybe it is a RenderTexture that is not created yet?", 0,
            "", 0, 1);
        return false;
    }
    if (!IsCopyable(to))
    {
        LogMessage("Graphics.CopyTexture could not find destination GL texture object. Maybe it is a RenderTexture that is not created yet?",
            0, "", 0, 1);
        return false;
    }
    // Equal block size is the whole test, so the formats may differ: two formats of 4 bytes pass,
    // while 4 against 8 is refused.
    const uint32_t fromBlock = GetBlockSize(from->format);
    const uint32_t toBlock = GetBlockSize(to->format);
    if (fromBlock != toBlock)
    {
        char message[256];
        snprintf(message, sizeof(message),
            "Graphics.CopyTexture can only copy between same texture format groups (OpenGL internal formats: src=%i, blockSize=%i ; dst=%i, "
            "blockSize=%i)",
            int(GetGLFormat(from->format).internalFormat), int(fromBlock), int(GetGLFormat(to->format).internalFormat), int(toBlock));
        LogMessage(message, 0, "", 0, 1);
        return false;
    }
    return true;
}
}

// Copies the mips both textures have, all layers at once. The textures are checked before the
// capability, so a bad pair is logged even where copying is unsupported.
void GfxDeviceGLES::CopyTexture(TextureID source, TextureID destination)
{
    const GLTextureObject* from = FindGLTexture(source);
    const GLTextureObject* to = FindGLTexture(destination);
    if (!CheckCopyTextures(from, to) || GetGraphicsCaps().copyTextureSupport == 0)
        return;
    ApplyPendingTargets();
    const GLFunctionTable& t = m_CallLayer.Table();
    const int mips = int(std::min(from->mipCount, to->mipCount));
    for (int mip = 0; mip < mips; ++mip)
    {
        // Extents come from the source level and stop at 1: a 256x1 texture is 32x1 at mip 3.
        const int width = std::max(1, from->width >> mip);
        const int height = std::max(1, from->height >> mip);
        const int layers = std::min(CopyLayerCount(*from, mip), CopyLayerCount(*to, mip));
        GL_CALL(t, glCopyImageSubData)(from->name, from->target, mip, 0, 0, 0, to->name, to->target, mip, 0, 0, 0, width, height, layers);
    }
}

void GfxDeviceGLES::CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int, TextureID destination,
    int destinationElement, int destinationMip, int)
{
    const GLTextureObject* from = FindGLTexture(source);
    if (!CheckCopyTextures(from, FindGLTexture(destination)))
        return;
    // Reading through the source record relies on the check above having refused null. A 512x256
    // source at mip 2 becomes a region of 128x64, and CopyTextureRegion repeats the checks for
    // itself.
    CopyTextureRegion(source, sourceElement, sourceMip, 0, 0, 0, std::max(1, from->width >> sourceMip),
        std::max(1, from->height >> sourceMip), destination, destinationElement, destinationMip, 0, 0, 0);
}

void GfxDeviceGLES::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int, int sourceX, int sourceY, int width,
    int height, TextureID destination, int destinationElement, int destinationMip, int, int destinationX, int destinationY)
{
    const GLTextureObject* from = FindGLTexture(source);
    const GLTextureObject* to = FindGLTexture(destination);
    if (!CheckCopyTextures(from, to) || GetGraphicsCaps().copyTextureSupport == 0 || width <= 0 || height <= 0)
        return;
    ApplyPendingTargets();
    const GLFunctionTable& t = m_CallLayer.Table();
    // The element is passed as the z offset, which selects a cube face, an array slice or a depth
    // slice according to the target; the final 1 limits the copy to that layer.
    GL_CALL(t, glCopyImageSubData)(from->name, from->target, sourceMip, sourceX, sourceY, sourceElement, to->name, to->target,
        destinationMip, destinationX, destinationY, destinationElement, width, height, 1);
}
