/*
 * Keeps a heap-allocated record of the GL texture behind each engine texture id, and creates,
 * fills, aliases and deletes those textures. A full upload chooses a format the device can sample,
 * finds or makes the record, replaces immutable storage of another shape, binds on unit 0, and
 * then writes the levels slice by slice, converting pixels where the format changed. The record's
 * name, target, format and immutable flag decide which GL calls are legal, so they must be kept in
 * step with the GL object. Uploads and parameter changes leave their texture bound on unit 0.
 */
#include "Runtime/GfxDevice/opengles/GLTextures.h"

#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/internal/GLSharedConstants.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/threads/Log.h"

#include <cstring>

// Drops the levels smaller than a compression block. With 4x4 blocks blockMips is 3 (4, 2, 1), so
// the 10 levels of a 512 texture become 8, ending at 4x4. Uncompressed 1x1 blocks change nothing,
// and a short chain keeps at least one level.
uint32_t GetStorageMipCount(int32_t graphicsFormat, uint32_t requestedMips)
{
    if (requestedMips < 2)
        return requestedMips;
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(graphicsFormat);
    const uint32_t block = desc.blockWidth > desc.blockHeight ? desc.blockWidth : desc.blockHeight;
    uint32_t blockMips = 1;
    for (uint32_t size = block; size > 1; size >>= 1)
        ++blockMips;
    return requestedMips > blockMips - 1 ? requestedMips - (blockMips - 1) : 1;
}

// Returns null when there is no map yet or the id is unknown. The pointer belongs to the map and
// dies when the id is deleted, forgotten or aliased anew, so it should not be held across those
// calls.
GLTextureObject* FindGLTexture(TextureID texture)
{
    DeviceTextureMap* map = GetDeviceTextureMap();
    intptr_t record = 0;
    if (map == nullptr || !map->Find(texture, record))
        return nullptr;
    return reinterpret_cast<GLTextureObject*>(record);
}

// A new record does not come with a GL texture. The upload and parameter functions generate the
// name when they find 0 or kInvalidGLName in it.
GLTextureObject* FindOrCreateGLTexture(TextureID texture)
{
    if (GLTextureObject* found = FindGLTexture(texture))
        return found;
    // The map is made at device-interface start-up; a device created on its own
    // (tests, tools) makes it here.
    if (GetDeviceTextureMap() == nullptr)
        CreateDeviceTextureMap();
    DeviceTextureMap* map = GetDeviceTextureMap();
    if (map == nullptr)
        return nullptr;
    GLTextureObject* object = QUARN_NEW(GLTextureObject, kMemGfxDevice)();
    DeviceTextureMap::Lock lock(*map);
    map->Set(texture, reinterpret_cast<intptr_t>(object));
    return object;
}

// Takes the id out of the map before the record is destroyed, so a later lookup cannot return the
// freed pointer. The GL names go as well, including those an alias of this texture still refers
// to.
void DeleteGLTexture(GLCallLayer& layer, TextureID texture)
{
    DeviceTextureMap* map = GetDeviceTextureMap();
    GLTextureObject* object = FindGLTexture(texture);
    if (map == nullptr || object == nullptr)
        return;
    {
        DeviceTextureMap::Lock lock(*map);
        map->Erase(texture);
    }
    layer.DeleteTexture(object->name);
    if (object->viewName != 0)
        layer.DeleteTexture(object->viewName);
    QuarnDelete(object, kMemGfxDevice);
}

// Gives the alias its own copy of the record, naming the same GL texture. Later changes to one
// record, such as a new size, do not reach the other. To drop an alias while the GL texture lives
// on, use ForgetGLTexture, since DeleteGLTexture would delete the shared name.
bool AliasGLTexture(TextureID alias, TextureID source)
{
    const GLTextureObject* original = FindGLTexture(source);
    if (original == nullptr || alias == 0)
        return false;
    // The copy is made before the alias's old record is deleted, so aliasing an id to itself also
    // works.
    GLTextureObject* copy = QUARN_NEW(GLTextureObject, kMemGfxDevice)(*original);
    DeviceTextureMap* map = GetDeviceTextureMap();
    GLTextureObject* previous = nullptr;
    {
        DeviceTextureMap::Lock lock(*map);
        intptr_t record = 0;
        if (map->Find(alias, record))
            previous = reinterpret_cast<GLTextureObject*>(record);
        map->Set(alias, reinterpret_cast<intptr_t>(copy));
    }
    // Just the replaced record is freed; the GL texture it named is left alone.
    QuarnDelete(previous, kMemGfxDevice);
    return true;
}

// Removes the record but makes no GL call, so the texture object itself survives. This suits
// textures that something else still refers to.
void ForgetGLTexture(TextureID texture)
{
    DeviceTextureMap* map = GetDeviceTextureMap();
    GLTextureObject* object = FindGLTexture(texture);
    if (map == nullptr || object == nullptr)
        return;
    {
        DeviceTextureMap::Lock lock(*map);
        map->Erase(texture);
    }
    QuarnDelete(object, kMemGfxDevice);
}

namespace
{
// Through the call layer, not the device's texture-unit cache: the cache compares with
// what the call layer holds, so it sees this binding; uploads and storage allocation
// leave the texture bound there (nothing is restored), the next draw binds its own.
void BindOnUnitZero(GLCallLayer& layer, const GLTextureObject& object)
{
    layer.SetActiveTextureUnit(0);
    layer.BindTexture(object.name, object.target);
}

// Indexed by a format's swizzle entry: 0 to 3 select a channel, 4 reads as zero and 5 as one.
constexpr uint32_t kSwizzleSources[6] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};

// Array textures take the 3D calls with the slice as z offset, and their depth does not shrink
// from mip to mip.
bool IsArrayTarget(uint32_t target)
{
    return target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY;
}

// ES 2.0 contexts take the unsized form in their image calls, except for sRGB
// formats on the Adreno GPUs that accept the sized ones.
uint32_t ImageInternalFormat(const GLFormatRecord& gl, int32_t graphicsFormat)
{
    const GLCaps& caps = GetGLCaps();
    // Compressed formats keep their internal format even there, because the compressed image calls
    // name the format by nothing else.
    if (caps.level == 1 && !gl.compressed && !(IsSRGBFormat(graphicsFormat) && caps.isAdreno4xxOrLaterES))
        return gl.format;
    return gl.internalFormat;
}

// Allocates the storage of the bound texture; returns the mip count in use.
uint32_t AllocateStorage(GLCallLayer& layer, GLTextureObject& object, const GLFormatRecord& gl, int32_t graphicsFormat,
    uint32_t requestedMips, int width, int height, int depth)
{
    GLFunctionTable& t = layer.Table();
    const GLCaps& caps = GetGLCaps();
    const uint32_t target = object.target;
    // Computed before the early returns, since the caller needs the usable level count even when
    // the storage already exists.
    const uint32_t levels = GetStorageMipCount(graphicsFormat, requestedMips);
    // Storage once made immutable stays as it is; later uploads only write levels. GL
    // is asked too: a texture taken over from a native name may have such storage.
    if (object.immutable)
        return levels;
    if (caps.hasTextureStorage)
    {
        GLint immutable = 0;
        GL_CALL(t, glGetTexParameteriv)(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        if (immutable != 0)
        {
            // Remembered in the record, so that later uploads choose sub-image calls and the query
            // is not repeated.
            object.immutable = true;
            return levels;
        }
    }
    // A mipmapped minification filter on a texture with one level would make it incomplete, so the
    // choice follows the requested count.
    GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_MIN_FILTER, requestedMips < 2 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (caps.level != 1)
        GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_BASE_LEVEL, 0);
    // With 8 levels in use the maximum level is 7. This keeps the texture complete although its
    // chain stops before 1x1.
    if (caps.hasMipLevelClamp)
        GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
    const bool volume = target == GL_TEXTURE_3D || IsArrayTarget(target);
    // gl.immutable says that the format is to be stored through glTexStorage, while
    // object.immutable says that this texture already has such storage.
    if (gl.immutable)
    {
        // A driver that allows levels smaller than a block gets the whole chain; the
        // levels in use (returned) stop at the block size all the same.
        const uint32_t storageLevels = GetGraphicsCaps().allowsMipLevelsBelowBlockSize && requestedMips > levels ? requestedMips : levels;
        if (volume)
            GL_CALL(t, glTexStorage3D)(target, GLsizei(storageLevels), gl.internalFormat, width, height, depth);
        else
            GL_CALL(t, glTexStorage2D)(target, GLsizei(storageLevels), gl.internalFormat, width, height);
        object.immutable = true;
        return levels;
    }
    // Mutable storage is defined level by level: the image call below makes level 0, and
    // glGenerateMipmap makes the smaller ones that later sub-image calls write into.
    const uint32_t internalFormat = ImageInternalFormat(gl, graphicsFormat);
    if (volume)
    {
        if (gl.compressed)
            GL_CALL(t, glCompressedTexImage3D)(target, 0, internalFormat, width, height, depth, 0,
                GLsizei(ComputeImageSize3D(width, height, depth, graphicsFormat)), nullptr);
        else
            GL_CALL(t, glTexImage3D)(target, 0, GLint(internalFormat), width, height, depth, 0, gl.format, gl.type, nullptr);
    }
    else
    {
        const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
        for (int face = 0; face < faces; ++face)
        {
            const uint32_t faceTarget = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(face) : target;
            if (gl.compressed)
                GL_CALL(t, glCompressedTexImage2D)(faceTarget, 0, internalFormat, width, height, 0,
                    GLsizei(ComputeImageSize2D(width, height, graphicsFormat)), nullptr);
            else
                GL_CALL(t, glTexImage2D)(faceTarget, 0, GLint(internalFormat), width, height, 0, gl.format, gl.type, nullptr);
        }
    }
    if (requestedMips > 1 && target != GL_TEXTURE_EXTERNAL_OES)
        GL_CALL(t, glGenerateMipmap)(target);
    // The levels past the block-sized one are beyond the maximum level set above.
    return levels;
}

// One level of one slice: sub-image calls into immutable storage and into arrays,
// image calls otherwise.
void UploadLevel(GLCallLayer& layer, const GLTextureObject& object, const GLFormatRecord& gl, uint32_t slice, uint32_t mip,
    int w, int h, int d, size_t bytes, const uint8_t* pixels)
{
    // The texture must already be bound on the active unit. For a cube the slice is the face, for
    // an array the layer; a 3D texture is sent whole, with d as the depth of this level.
    GLFunctionTable& t = layer.Table();
    const uint32_t target = object.target;
    const GLint level = GLint(mip);
    if (IsArrayTarget(target))
    {
        // The storage already exists, so a level without pixels has nothing to write and keeps its
        // contents.
        if (pixels == nullptr)
            return;
        if (gl.compressed)
            GL_CALL(t, glCompressedTexSubImage3D)(target, level, 0, 0, GLint(slice), w, h, 1, gl.internalFormat, GLsizei(bytes), pixels);
        else
            GL_CALL(t, glTexSubImage3D)(target, level, 0, 0, GLint(slice), w, h, 1, gl.format, gl.type, pixels);
        return;
    }
    const uint32_t internalFormat = ImageInternalFormat(gl, object.format);
    if (target == GL_TEXTURE_3D)
    {
        // Null pixels matter in only one of the two cases: immutable storage needs no call,
        // whereas a mutable level still has to be defined by an image call, which leaves its
        // contents undefined.
        if (object.immutable)
        {
            if (pixels == nullptr)
                return;
            if (gl.compressed)
                GL_CALL(t, glCompressedTexSubImage3D)(target, level, 0, 0, 0, w, h, d, gl.internalFormat, GLsizei(bytes), pixels);
            else
                GL_CALL(t, glTexSubImage3D)(target, level, 0, 0, 0, w, h, d, gl.format, gl.type, pixels);
        }
        else if (gl.compressed)
            GL_CALL(t, glCompressedTexImage3D)(target, level, internalFormat, w, h, d, 0, GLsizei(bytes), pixels);
        else
            GL_CALL(t, glTexImage3D)(target, level, GLint(internalFormat), w, h, d, 0, gl.format, gl.type, pixels);
        return;
    }
    // The six face targets are consecutive, so slice 0 is +X, slice 1 is -X, and so on to slice 5
    // for -Z.
    const uint32_t imageTarget = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice : target;
    if (object.immutable)
    {
        if (pixels == nullptr)
            return;
        if (gl.compressed)
            GL_CALL(t, glCompressedTexSubImage2D)(imageTarget, level, 0, 0, w, h, gl.internalFormat, GLsizei(bytes), pixels);
        else
            GL_CALL(t, glTexSubImage2D)(imageTarget, level, 0, 0, w, h, gl.format, gl.type, pixels);
    }
    else if (gl.compressed)
        GL_CALL(t, glCompressedTexImage2D)(imageTarget, level, internalFormat, w, h, 0, GLsizei(bytes), pixels);
    else
        GL_CALL(t, glTexImage2D)(imageTarget, level, GLint(internalFormat), w, h, 0, gl.format, gl.type, pixels);
}
}

// Dimension 2 maps to a 2D texture and 7 to a buffer texture; a value outside 2 to 7 gives 0,
// which is no GL target.
uint32_t GetGLTextureTarget(int dimension)
{
    static const uint32_t kTargets[6] = {GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_ARRAY,
        GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER};
    return dimension >= 2 && dimension <= 7 ? kTargets[dimension - 2] : 0u;
}

// Returns the format unchanged if it is out of range, already has capability bit 0x2, or has no
// fallback. The result may therefore still be unusable, which is why the upload functions check
// internalFormat afterwards.
int32_t FindSampleableFormat(int32_t graphicsFormat)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (graphicsFormat <= 0 || graphicsFormat >= kGraphicsFormatCount || (caps.formatCaps[graphicsFormat] & 0x2u) != 0)
        return graphicsFormat;
    const int32_t fallback = caps.FindFormatWithBit1(graphicsFormat);
    return fallback != 0 ? fallback : graphicsFormat;
}

// Returns the number of bytes handed to GL, counted in the stored format rather than the source
// format. It is 0 when the format is unsupported, and levels without data add nothing.
size_t UploadGLTextureLevels(GLCallLayer& layer, TextureID texture, uint32_t target, const uint8_t* data, size_t size,
    size_t sliceStride, int width, int height, int depth, int32_t graphicsFormat, int mipCount)
{
    // A format the device cannot sample is stored in the first format of its
    // fallback chain that it can, converted level by level on the way.
    const int32_t source = graphicsFormat;
    const int32_t destination = FindSampleableFormat(source);
    const bool convert = destination != source;
    const GLFormatRecord gl = GetGLFormat(destination);
    if (gl.internalFormat == 0)
    {
        LogMessage("OpenGL: texture format not supported by this device; texture not uploaded", 0, "", 0, 1);
        return 0;
    }
    GLTextureObject* object = FindOrCreateGLTexture(texture);
    if (object == nullptr)
        return 0;
    const bool cube = target == GL_TEXTURE_CUBE_MAP;
    const bool array = IsArrayTarget(target);
    // Cubes count their six faces as depth, so the shape comparison and the slice loop can treat
    // them like arrays.
    const int storedDepth = cube ? 6 : (target == GL_TEXTURE_3D || array ? depth : 1);
    // A mip count below 1 is taken as a single level.
    const uint32_t requested = uint32_t(mipCount < 1 ? 1 : mipCount);
    GLFunctionTable& t = layer.Table();
    // Immutable storage of another shape cannot take the new image: the texture
    // gets a new GL name with storage of its own.
    if (object->name != 0 && object->name != kInvalidGLName && object->immutable
        && (object->target != target || object->width != width || object->height != height || object->depth != storedDepth
            || object->format != destination || object->mipCount != GetStorageMipCount(destination, requested)))
    {
        layer.DeleteTexture(object->name);
        if (object->viewName != 0)
            layer.DeleteTexture(object->viewName);
        object->viewName = 0;
    }
    if (object->name == 0 || object->name == kInvalidGLName)
    {
        GLuint name = 0;
        GL_CALL(t, glGenTextures)(1, &name);
        object->name = name;
        object->immutable = false;
    }
    // Set before the bind, which uses the record's target. GL also fixes a new texture's type at
    // its first bind.
    object->target = target;
    BindOnUnitZero(layer, *object);

    // The source's swizzle applies only when its pixels are stored as they are. An entry above 5
    // leaves the channel mapped to itself; entries 0, 0, 0, 5 would show red as grey with an alpha
    // of one.
    if (GetGLCaps().hasTextureSwizzle && !convert)
    {
        const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(source);
        static const GLenum kSwizzleNames[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
        for (int channel = 0; channel < 4; ++channel)
            GL_CALL(t, glTexParameteri)(target, kSwizzleNames[channel], GLint(kSwizzleSources[desc.swizzle[channel] < 6 ? desc.swizzle[channel] : channel]));
    }
    if (convert && IsCompressedFormat(source))
        WarnFormatDecompressed(source);
    // The format goes in before the levels are written, since UploadLevel reads it from the record
    // to pick the internal format.
    object->format = destination;
    object->width = width;
    object->height = height;
    object->depth = storedDepth;
    // Immutable formats and arrays need storage up front because they are filled by sub-image
    // calls, and their level count may come back shorter. In the other cases the image calls
    // define each requested level as it is uploaded.
    object->mipCount = (gl.immutable || array) ? AllocateStorage(layer, *object, gl, destination, requested, width, height, storedDepth) : requested;

    // One buffer, sized for the destination's mip 0, takes every converted level.
    // It starts zeroed so that a pair of formats without a software conversion
    // uploads black rather than whatever the memory held.
    uint8_t* converted = nullptr;
    if (convert && data != nullptr)
    {
        // Mip 0 is the largest level, so the later ones fit too. Faces and array layers are
        // converted one at a time, hence depth 1 for them.
        const size_t bufferSize = size_t(ComputeImageSize3D(width, height, target == GL_TEXTURE_3D ? depth : 1, destination));
        converted = static_cast<uint8_t*>(MallocWithLabel(bufferSize, 1, kMemTempAlloc));
        memset(converted, 0, bufferSize);
    }
    const uint32_t slices = cube || array ? uint32_t(storedDepth) : 1u;
    size_t uploaded = 0;
    for (uint32_t slice = 0; slice < slices; ++slice)
    {
        // The source holds one full mip chain per slice, largest level first, with the chains
        // sliceStride bytes apart.
        size_t offset = size_t(slice) * sliceStride;
        for (uint32_t mip = 0; mip < object->mipCount; ++mip)
        {
            // Sizes halve and stop at 1: a width of 5 gives 5, 2, 1 and stays 1 from there on.
            const int w = width >> mip > 0 ? width >> mip : 1;
            const int h = height >> mip > 0 ? height >> mip : 1;
            const int d = target == GL_TEXTURE_3D ? (depth >> mip > 0 ? depth >> mip : 1) : 1;
            // Two sizes are needed when converting: the source size moves the read offset, the
            // destination size is what GL is told.
            const size_t sourceBytes = size_t(ComputeImageSize3D(w, h, d, source));
            const size_t bytes = size_t(ComputeImageSize3D(w, h, d, destination));
            // A level that would run past the end of the data is sent without pixels, and so are
            // the smaller ones after it in that slice.
            const uint8_t* pixels = data != nullptr && offset + sourceBytes <= size ? data + offset : nullptr;
            if (pixels != nullptr && converted != nullptr)
            {
                // Depth slice by depth slice: a compressed source is decoded one
                // image at a time.
                for (int z = 0; z < d; ++z)
                    GfxConvertGraphicsFormatWithPackedRows(source, pixels + size_t(z) * ComputeImageSize2D(w, h, source), destination,
                        converted + size_t(z) * ComputeImageSize2D(w, h, destination), w, h, 1);
                // The buffer can be reused for the next level because GL has read client memory by
                // the time the upload call returns.
                pixels = converted;
            }
            UploadLevel(layer, *object, gl, slice, mip, w, h, d, bytes, pixels);
            if (pixels != nullptr)
                uploaded += bytes;
            offset += sourceBytes;
        }
    }
    if (converted != nullptr)
        FreeWithLabel(converted, kMemTempAlloc);
    return uploaded;
}

// A single slice needs no stride, hence the 0. The uploaded byte count is dropped, so the caller
// does not learn of a failure.
void UploadGLTexture2D(GLCallLayer& layer, TextureID texture, const uint8_t* data, size_t size, int width, int height,
    int32_t graphicsFormat, int mipCount)
{
    UploadGLTextureLevels(layer, texture, GL_TEXTURE_2D, data, size, 0, width, height, 1, graphicsFormat, mipCount);
}

// Changes the texture bound to target on the active unit, so the caller binds first, as
// SetGLTextureParams does. Multisample textures are left out because GL accepts no sampling
// parameters for them.
void ApplyGLTextureSampling(GLCallLayer& layer, uint32_t target, const GLSamplerDescription& sampler, bool sRGBDecode)
{
    if (target == GL_TEXTURE_2D_MULTISAMPLE)
        return;
    GLFunctionTable& t = layer.Table();
    const GLCaps& caps = GetGLCaps();
    static const GLint kWraps[4] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_TO_EDGE};
    auto wrap = [&](int32_t mode) -> GLint {
        // External textures allow no other wrap mode than clamping to the edge.
        if (target == GL_TEXTURE_EXTERNAL_OES)
            return GL_CLAMP_TO_EDGE;
        if (mode == 3 && !caps.hasMirrorOnceWrap)
            mode = 2;
        return mode >= 0 && mode <= 3 ? kWraps[mode] : GL_REPEAT;
    };
    GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_WRAP_S, wrap(sampler.wrapU));
    GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_WRAP_T, wrap(sampler.wrapV));
    if (caps.has3DTextures)
        GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_WRAP_R, wrap(sampler.wrapW));
    const int filter = sampler.filterMode >= 0 && sampler.filterMode <= 2 ? sampler.filterMode : 1;
    GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_MAG_FILTER, filter == 0 ? GL_NEAREST : GL_LINEAR);
    static const GLint kMinPlain[3] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
    static const GLint kMinMipped[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    // A mipmapped filter on a texture without mips would make it incomplete. External textures
    // have no mips, whatever the description says.
    const bool mipped = sampler.hasMips && target != GL_TEXTURE_EXTERNAL_OES;
    GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_MIN_FILTER, mipped ? kMinMipped[filter] : kMinPlain[filter]);
    const int32_t maxAniso = GetGraphicsCaps().maxAnisoLevel;
    // The level is capped at what the device offers: 16 asked for with a maximum of 8 sets 8. A
    // level of 0 leaves the current setting in place.
    if (maxAniso > 1 && sampler.anisoLevel > 0)
        GL_CALL(t, glTexParameterf)(target, kTextureMaxAnisotropy, float(sampler.anisoLevel < maxAniso ? sampler.anisoLevel : maxAniso));
    if (caps.level >= 5 && caps.level <= 12)
        GL_CALL(t, glTexParameterf)(target, GL_TEXTURE_LOD_BIAS, sampler.mipBias);
    if (caps.level != 1)
    {
        // Mode 1 turns comparison off and mode 0 turns it on with less-or-equal, as shadow
        // samplers need; another value leaves the state as it was.
        if (sampler.depthCompareMode == 1)
            GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        else if (sampler.depthCompareMode == 0)
        {
            GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
    }
    if (caps.hasSRGBDecode)
        GL_CALL(t, glTexParameteri)(target, GL_TEXTURE_SRGB_DECODE_EXT, sRGBDecode ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
}

// May run before the first upload, in which case it generates the GL name and takes the target
// from dimension. A texture that already has a name keeps its target and dimension is only
// range-checked. Buffer textures (7) are refused, having no sampling state.
void SetGLTextureParams(GLCallLayer& layer, TextureID texture, int dimension, const GLSamplerDescription& sampler)
{
    if (dimension < 2 || dimension > 6)
        return;
    GLTextureObject* object = FindOrCreateGLTexture(texture);
    if (object == nullptr)
        return;
    if (object->name == 0 || object->name == kInvalidGLName)
    {
        GLuint name = 0;
        GL_CALL(layer.Table(), glGenTextures)(1, &name);
        object->name = name;
        object->target = GetGLTextureTarget(dimension);
        object->immutable = false;
    }
    BindOnUnitZero(layer, *object);
    ApplyGLTextureSampling(layer, object->target, sampler, true);
}

// Writes a rectangle into a level that must already exist, and returns silently on missing data,
// an empty rectangle or a texture without a GL name. For compressed formats GL requires x and y to
// lie on block boundaries.
void UploadGLTextureSubImage2D(GLCallLayer& layer, TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
    int width, int height, int32_t graphicsFormat)
{
    GLTextureObject* object = FindGLTexture(texture);
    if (object == nullptr || object->name == 0 || object->name == kInvalidGLName || data == nullptr || width <= 0 || height <= 0)
        return;
    // The same lookup as in the full upload, so passing the format used there yields the format
    // the texture is stored in.
    const int32_t destination = FindSampleableFormat(graphicsFormat);
    const GLFormatRecord gl = GetGLFormat(destination);
    if (gl.internalFormat == 0)
        return;
    BindOnUnitZero(layer, *object);
    GLFunctionTable& t = layer.Table();
    const size_t bytes = size_t(ComputeImageSize2D(width, height, destination));
    uint8_t* converted = nullptr;
    if (destination != graphicsFormat)
    {
        converted = static_cast<uint8_t*>(MallocWithLabel(bytes, 1, kMemTempAlloc));
        memset(converted, 0, bytes);
        GfxConvertGraphicsFormatWithPackedRows(graphicsFormat, data, destination, converted, width, height, 1);
        data = converted;
    }
    if (gl.compressed)
        GL_CALL(t, glCompressedTexSubImage2D)(GL_TEXTURE_2D, mipLevel, x, y, width, height, gl.internalFormat, GLsizei(bytes), data);
    else
        GL_CALL(t, glTexSubImage2D)(GL_TEXTURE_2D, mipLevel, x, y, width, height, gl.format, gl.type, data);
    if (converted != nullptr)
        FreeWithLabel(converted, kMemTempAlloc);
}

namespace
{
// Lets one caller claim the finish that goes with the first upload; no GL call is made here.
bool s_FirstUploadFinishDone = false;
}

void ResetGLFirstUploadFinish()
{
    s_FirstUploadFinishDone = false;
}

// Returns true once, then false until ResetGLFirstUploadFinish is called. Asking uses up the turn,
// so call it only when the finish will really be carried out.
bool TakeGLFirstUploadFinish()
{
    if (s_FirstUploadFinishDone)
        return false;
    s_FirstUploadFinishDone = true;
    return true;
}
