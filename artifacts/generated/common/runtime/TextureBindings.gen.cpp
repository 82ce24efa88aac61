// The native side of the texture classes scripts use: QuarnEngine.Texture (sampler
// settings and the global limits), Texture2D (creation, pixels, raw data, resizing,
// reading the render target back, atlases), Cubemap, Texture3D, Texture2DArray and
// CubemapArray (their pixels by face, slice and mip level), SparseTexture (tiles),
// RenderTexture (creation, sizes, flags, the descriptor, the temporary pool, the
// active target, its surfaces) and CustomRenderTexture (materials, initialisation,
// update zones). No call checks the thread.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/CubemapArray.h"
#include "Runtime/textures/CustomRenderTexture.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/SparseTexture.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/textures/TextureAtlas.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

using namespace binding;

namespace
{
// Goes to LogMessage with every failure reported here by a log line. A logged call goes on running
// or hands back null, an empty array or nothing, while scripting::RaiseQuarnException ends the
// call with an exception in the script.
constexpr int32_t kTextureBindingLogError = 1;
// Given to Awake by the creation calls that build their object with Object::Produce.
// CustomRenderTexture does not use it, because CreateForScript makes that object.
constexpr int32_t kTextureBindingAwakeCreated = 4;
// Core class table rows of the colour structs the pixel arrays hold.
constexpr int32_t kTextureBindingCoreClassColor = 39;
// Pairs with sizeof(ColorRGBA32) as row 39 pairs with sizeof(ColorRGBA). The row and the element
// size must change together, since native code writes the elements through a raw address.
constexpr int32_t kTextureBindingCoreClassColor32 = 40;
// Element class of the list that CustomRenderTexture_GetUpdateZonesInternal fills. Its elements
// are copied byte for byte from UpdateZoneInfo, so both layouts have to agree.
constexpr int32_t kTextureBindingCoreClassUpdateZone = 48;
// Element class of the rectangles both atlas calls hand back, written from native code as Rectf.
constexpr int32_t kTextureBindingCoreClassRect = 121;

// ---- Texture ----
int32_t Texture_get_masterTextureLimit() { return Texture::GetMasterTextureLimit(); }
// Scripts choose only the limit; the second argument is fixed to true for each change that comes
// from them.
void Texture_set_masterTextureLimit(int32_t limit) { Texture::SetMasterTextureLimit(limit, true); }
int32_t Texture_get_anisotropicFiltering() { return int32_t(Texture::GetAnisoFilteringMode()); }
void Texture_set_anisotropicFiltering(int32_t mode) { Texture::SetAnisotropicFiltering(AnisotropicFilteringMode(mode)); }
// For either argument -1 means "use the default": 9 for the forced minimum and 16 for the global
// maximum. So (-1, -1) sets 9 and 16, and (4, -1) sets 4 and 16. Other values, negative ones
// included, are passed on as they are.
void Texture_SetGlobalAnisotropicFilteringLimits(int32_t forcedMinimum, int32_t globalMaximum)
{
    Texture::SetGlobalAnisoLimits(forcedMinimum == -1 ? 9 : forcedMinimum, globalMaximum == -1 ? 16 : globalMaximum);
}

// Resolves the script wrapper as the base class, which lets the Texture calls below serve each
// derived kind of texture without knowing which one it is.
Texture& Tex(ManagedObjectPtr self) { return Self<Texture>(self); }

// Sizes come from the data size, the same source the pixel calls use to work out their mip levels.
// RenderTexture registers size calls of its own, which read GetWidth and GetHeight instead.
int32_t Texture_GetWidth(ManagedObjectPtr texture) { return Tex(texture).GetDataWidth(); }
int32_t Texture_GetHeight(ManagedObjectPtr texture) { return Tex(texture).GetDataHeight(); }
int32_t Texture_GetDimension(ManagedObjectPtr texture) { return Tex(texture).GetDimension(); }
// A struct result is written through a pointer the script side supplies instead of being returned;
// the colour, descriptor and native pointer getters do the same.
void Texture_get_texelSize(ManagedObjectPtr self, Vector2f* out) { *out = Tex(self).GetTexelSize(); }
// The sampler getters read a field of the settings directly. Writes go through the texture's own
// setter and not into that struct, so keep new settings on the same path.
int32_t Texture_get_filterMode(ManagedObjectPtr self) { return Tex(self).GetSettings().m_FilterMode; }
void Texture_set_filterMode(ManagedObjectPtr self, int32_t mode) { Tex(self).SetFilterMode(mode); }
int32_t Texture_get_anisoLevel(ManagedObjectPtr self) { return Tex(self).GetSettings().m_Aniso; }
void Texture_set_anisoLevel(ManagedObjectPtr self, int32_t level) { Tex(self).SetAnisoLevel(level); }
float Texture_get_mipMapBias(ManagedObjectPtr self) { return Tex(self).GetSettings().m_MipBias; }
void Texture_set_mipMapBias(ManagedObjectPtr self, float bias) { Tex(self).SetMipMapBias(bias); }
// One value has to stand for three axes, and the U axis is the one reported. With U at 1 and V at
// 0 this reads 1, so it does not tell whether the axes agree.
int32_t Texture_get_wrapMode(ManagedObjectPtr self) { return Tex(self).GetSettings().m_WrapU; }
// Hands a single mode to SetWrapMode; the per-axis setters below are for scripts that want U, V
// and W to differ.
void Texture_set_wrapMode(ManagedObjectPtr self, int32_t mode) { Tex(self).SetWrapMode(mode); }
int32_t Texture_get_wrapModeU(ManagedObjectPtr self) { return Tex(self).GetSettings().m_WrapU; }
int32_t Texture_get_wrapModeV(ManagedObjectPtr self) { return Tex(self).GetSettings().m_WrapV; }
int32_t Texture_get_wrapModeW(ManagedObjectPtr self) { return Tex(self).GetSettings().m_WrapW; }
void Texture_set_wrapModeU(ManagedObjectPtr self, int32_t mode) { Tex(self).SetWrapModeU(mode); }
void Texture_set_wrapModeV(ManagedObjectPtr self, int32_t mode) { Tex(self).SetWrapModeV(mode); }
void Texture_set_wrapModeW(ManagedObjectPtr self, int32_t mode) { Tex(self).SetWrapModeW(mode); }
// Reads the same native pointer as Texture_GetNativeTexturePtr. Only the way back differs:
// returned as a value here, written through an out pointer there.
intptr_t Texture_GetNativeTextureID(ManagedObjectPtr self) { return Tex(self).GetNativeTexturePtr(); }
void Texture_GetNativeTexturePtr(ManagedObjectPtr self, intptr_t* out) { *out = Tex(self).GetNativeTexturePtr(); }

// ---- Texture2D ----
// The readability gate of every call that touches CPU pixels.
template<class T>
T& ReadableTexture(ManagedObjectPtr self)
{
    // The wrapper is resolved first because both the test and the message need the native object.
    // T is the concrete class, so callers get its own pixel methods without a cast.
    T& texture = Self<T>(self);
    // Callers use the returned reference at once with no further test, so the exception has to
    // leave the call here. Returning a failure instead would mean adding a check to each pixel
    // call.
    if (!texture.GetIsReadable())
        scripting::RaiseQuarnException("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the "
                                       "texture readable in the Texture Import Settings.",
            texture.GetName());
    return texture;
}

// Short form of the gate for the many Texture2D calls; the other kinds name their class in the
// template argument.
Texture2D& ReadableTexture2D(ManagedObjectPtr self)
{
    return ReadableTexture<Texture2D>(self);
}

// New colour arrays of the pixel calls, and the first element of one (null when empty).
ManagedArrayPtr TextureBindingColorArray(int32_t count)
{
    // The element size has to be that of the class in the row, because pixel readers fill the
    // array as one contiguous run of ColorRGBA. A count of 0 gives an empty array.
    return scripting::CreateArray(GetCoreScriptingClasses().Class(kTextureBindingCoreClassColor), sizeof(ColorRGBA), count);
}

// The ColorRGBA32 counterpart, for the GetPixels32 calls of the volume, 2D array and cube array
// textures. Texture2D_GetPixels32 creates its array itself.
ManagedArrayPtr TextureBindingColor32Array(int32_t count)
{
    return scripting::CreateArray(GetCoreScriptingClasses().Class(kTextureBindingCoreClassColor32), sizeof(ColorRGBA32), count);
}

// An empty array has no element 0 whose address could be taken, hence the length test first. The
// pointer leads straight into the array's storage, so a native read or write through it acts on
// the script's own array with no copy between.
ColorRGBA* TextureBindingColorsOf(ManagedArrayPtr colors)
{
    return scripting::GetArrayLength(colors) > 0 ? static_cast<ColorRGBA*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA)))
                                                 : nullptr;
}

// Same rule as TextureBindingColorsOf for ColorRGBA32 elements. The pointer is not const because
// the readers fill a new array through it, while the setters only pass it on.
ColorRGBA32* TextureBindingColors32Of(ManagedArrayPtr colors)
{
    return scripting::GetArrayLength(colors) > 0
        ? static_cast<ColorRGBA32*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA32)))
        : nullptr;
}

// The data's format, else the stored one (-1 reads as 5).
int32_t TextureBindingFormat(const Texture2D& texture)
{
    // Existing pixel data takes precedence over the stored format, so the answer describes the
    // bytes really held. Without data and with a stored format of -1 the result is 5; with data in
    // format 4 it is 4 whatever is stored. Cubemaps use this too, being Texture2D objects.
    const int32_t format = texture.HasPixelData() ? texture.GetCurrentFormat() : texture.GetTextureFormat();
    return format == -1 ? 5 : format;
}

// Builds the native texture for a wrapper the script has already made. The order matters: reset,
// initialise, set the colour space, bind, awake. Binding comes only after a successful
// initialisation, so a refused texture never gets attached to the script object.
void Texture2D_Internal_Create(ManagedObjectPtr self, int32_t width, int32_t height, int32_t format, bool mipmap, bool linear, intptr_t nativeTexture)
{
    Texture2D* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Puts the new object into its default state before InitTexture fills it; every creation here
    // that uses Object::Produce does this first.
    texture->Reset();
    // Two independent choices merged into one mask. With mipmaps and a native texture both bits
    // are set; with neither the mask is kTexInitNone. Any nonzero native pointer marks the texture
    // as external.
    const uint32_t flags = (mipmap ? kTexInitMipChain : kTexInitNone) | (nativeTexture != 0 ? kTexInitExternal : kTexInitNone);
    // The 1 is the image count: a plain texture has one image, where Cubemap_Internal_Create
    // passes 6 in the same place.
    if (!texture->InitTexture(width, height, format, flags, 1, -1, nativeTexture))
    {
        // The delete has to come before the raise, because nothing after the raise runs and the
        // half-made object has no wrapper through which it could be reached later.
        DeleteObject(texture);
        scripting::RaiseQuarnException("Failed to create texture because of invalid parameters.");
    }
    // Linear is stored as 0 and the alternative as 1. It is set after InitTexture and before
    // Awake, so Awake already sees the colour space the script asked for.
    texture->SetStoredColorSpace(linear ? 0 : 1);
    // From here on the script object and the native one belong together. Awake follows, so it runs
    // on a texture that already has its wrapper.
    scripting::BindManagedWrapper(self, texture);
    texture->Awake(kTextureBindingAwakeCreated);
}

// Wrap is called only for an existing native object; a builtin that is not there reaches the
// script as null.
ManagedObjectPtr Texture2D_get_whiteTexture()
{
    Texture2D* texture = GetBuiltinWhiteTexture();
    return texture != nullptr ? Wrap(texture) : nullptr;
}

ManagedObjectPtr Texture2D_get_blackTexture()
{
    Texture2D* texture = GetBuiltinBlackTexture();
    return texture != nullptr ? Wrap(texture) : nullptr;
}

// Needs no readable texture, since only the format is looked up and no pixel is touched.
int32_t Texture2D_get_format(ManagedObjectPtr self) { return TextureBindingFormat(Self<Texture2D>(self)); }
int32_t Texture2D_get_mipmapCount(ManagedObjectPtr self) { return Self<Texture2D>(self).CountMipmaps(); }

// The leading 0 is the image index: a Texture2D has a single image, and the cubemap version passes
// its face there. The colour arrives by pointer because it is a struct.
void Texture2D_SetPixel(ManagedObjectPtr self, int32_t x, int32_t y, const ColorRGBA* color)
{
    ReadableTexture2D(self).SetPixel(0, x, y, *color);
}

// Reads image 0 at the top mip level; the call has no mip argument, unlike GetPixels.
void Texture2D_GetPixel(ManagedObjectPtr self, int32_t x, int32_t y, ColorRGBA* out) { *out = ReadableTexture2D(self).GetPixel(0, x, y); }

// Same gate and same image as GetPixel, but the position is given as two floats and the result is
// filtered between pixels.
void Texture2D_GetPixelBilinear(ManagedObjectPtr self, float u, float v, ColorRGBA* out)
{
    *out = ReadableTexture2D(self).GetPixelBilinear(0, u, v);
}

// The array length goes along with the block, and neither the length nor the mip is compared here:
// Texture2D::SetPixels receives both. This differs from SetBlockOfPixels32, which tests them
// before its native call.
void Texture2D_SetPixels(ManagedObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height, ManagedArrayPtr colors, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    // Read once and used twice: as the size handed to the texture, and to decide whether there is
    // an element 0 to point at.
    const int32_t count = scripting::GetArrayLength(colors);
    texture.SetPixels(x, y, width, height, count,
        count > 0 ? static_cast<const ColorRGBA*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA))) : nullptr, mip, 0);
}

// Null for a block whose element count is negative or does not fit 32 bits.
ManagedArrayPtr Texture2D_GetPixels(ManagedObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip)
{
    // The gate comes before the size test, so an unreadable texture raises its exception even when
    // the block is invalid too.
    Texture2D& texture = ReadableTexture2D(self);
    // Multiplied in 64 bits so that the test below sees the true product. 65536 x 65536 is
    // 4294967296, which is rejected; in 32 bits it would not be representable.
    const int64_t count = int64_t(width) * int64_t(height);
    // The signs are tested apart from the product because two negative sides multiply to a
    // positive count: -2 x -3 gives 6 and would pass the upper limit.
    if (width < 0 || height < 0 || count > INT32_MAX)
        return nullptr;
    // The narrowing to 32 bits is exact here, as the count has just been limited to INT32_MAX. A
    // block with a zero side ends up as an empty array and not as null.
    ManagedArrayPtr array =
        scripting::CreateArray(GetCoreScriptingClasses().Class(kTextureBindingCoreClassColor), sizeof(ColorRGBA), int32_t(count));
    // An empty array has no first element to address, so the read is left out and the empty array
    // is returned as it is.
    if (count > 0)
        texture.GetPixels(x, y, width, height, mip, static_cast<ColorRGBA*>(scripting::GetArrayElementAddress(array, 0, sizeof(ColorRGBA))), 0);
    return array;
}

// Shared test of the Texture2D calls that work on ColorRGBA32. It reports the problem itself, with
// the script call's name in front, so callers only have to stop. With 3 levels, mips 0, 1 and 2
// pass while 3 and -1 are logged and refused.
bool TextureBindingMipInRange(const Texture2D& texture, int32_t mip, const char* call)
{
    const int32_t count = texture.CountMipmaps();
    if (mip >= 0 && mip < count)
        return true;
    // The instance id ties the message to the texture it is about.
    LogMessage(FormatString("%s failed: invalid miplevel, must be between 0 and %d", call, count).c_str(), 0, "", __LINE__,
        kTextureBindingLogError, texture.GetInstanceID());
    return false;
}

// Read-only variant of TextureBindingColors32Of, used by the two Texture2D setters so that the
// script's array cannot be written by mistake. It gives null for an empty array too.
const ColorRGBA32* TextureBindingColors32(ManagedArrayPtr colors)
{
    return scripting::GetArrayLength(colors) > 0
        ? static_cast<const ColorRGBA32*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA32)))
        : nullptr;
}

// Replaces a whole mip level, so no position or size is needed. The length is passed next to the
// pointer and the texture gets to compare it with the size of the level.
void Texture2D_SetAllPixels32(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    if (TextureBindingMipInRange(texture, mip, "SetPixels32"))
        texture.SetAllPixels32(mip, TextureBindingColors32(colors), scripting::GetArrayLength(colors));
}

// Replaces a rectangle of one mip level. The native call at the end takes no array length, so
// whether the array is long enough has to be settled here.
void Texture2D_SetBlockOfPixels32(ManagedObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height, ManagedArrayPtr colors, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    if (!TextureBindingMipInRange(texture, mip, "SetPixels32"))
        return;
    // Multiplied as signed 64-bit and then reinterpreted as unsigned, so a negative product
    // becomes huge and fails the comparison below. -1 x 4 is -4, which turns into
    // 18446744073709551612.
    const uint64_t count = uint64_t(int64_t(width) * int64_t(height));
    const int32_t length = scripting::GetArrayLength(colors);
    // Only an array that is too short is refused. For a 4 x 4 block, 16 or 20 elements are
    // accepted and 15 are not; surplus elements are simply never handed over as part of the block.
    if (count > uint64_t(length) || count > uint64_t(INT32_MAX))
    {
        // Prints the length and both sides as the script gave them, so a negative side stays
        // visible in the message.
        LogMessage(FormatString("SetPixels32 failed: array of size %d cannot contain %dx%d area", length, width, height).c_str(), 0, "",
            __LINE__, kTextureBindingLogError, texture.GetInstanceID());
        return;
    }
    // Just the pointer and the block's shape are passed, which is why the element count had to be
    // compared with the array length first.
    texture.SetBlockOfPixels32(x, y, width, height, mip, TextureBindingColors32(colors));
}

// Returns one whole mip level as a new array, or null after logging when the mip is out of range.
// An unreadable texture raises before either.
ManagedArrayPtr Texture2D_GetPixels32(ManagedObjectPtr self, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    if (!TextureBindingMipInRange(texture, mip, "GetPixels32"))
        return nullptr;
    // Some formats cannot store a level below a certain side length, and their small levels are
    // padded to it. The count has to follow the stored size, or the array would be too short for
    // the level.
    const int32_t minimum = GetMinimumMipSizeForFormat(TextureFormat(TextureBindingFormat(texture)));
    // Each side is clamped on its own. A 64 x 16 texture at mip 3 shrinks to 8 x 2; with a minimum
    // of 4 that becomes 8 x 4 and 32 elements, with a minimum of 1 it stays at 16. The shift is
    // valid because the mip was tested above.
    const int32_t count = std::max(texture.GetDataWidth() >> mip, minimum) * std::max(texture.GetDataHeight() >> mip, minimum);
    ManagedArrayPtr array =
        scripting::CreateArray(GetCoreScriptingClasses().Class(kTextureBindingCoreClassColor32), sizeof(ColorRGBA32), count);
    // The count is given along with the pointer, so the texture knows how much room the array has.
    texture.GetPixels32(mip, static_cast<ColorRGBA32*>(scripting::GetArrayElementAddress(array, 0, sizeof(ColorRGBA32))), count);
    return array;
}

// The gate runs on each Apply, so a texture that has stopped being readable raises here instead of
// being applied again.
void Texture2D_Apply(ManagedObjectPtr self, bool updateMipmaps, bool makeNoLongerReadable)
{
    ReadableTexture2D(self).Apply(updateMipmaps, makeNoLongerReadable);
}

// Takes the new format and mip choice from the script and asks for no readability, in contrast to
// the variant below, which keeps both from the present texture and does go through the gate.
bool Texture2D_Resize(ManagedObjectPtr self, int32_t width, int32_t height, int32_t format, bool mipmap)
{
    return Self<Texture2D>(self).ResizeWithFormat(width, height, format, mipmap);
}

// Resize with just a width and a height: format and mip chain are taken from the texture as it is
// now. Both are worked out before ResizeWithFormat runs, since the resize is what replaces them.
bool Texture2D_Internal_ResizeWH(ManagedObjectPtr self, int32_t width, int32_t height)
{
    Texture2D& texture = ReadableTexture2D(self);
    // The chain the texture was made with, or the one it was loaded with.
    const bool mipChain = (texture.GetInitFlags() & kTexInitMipChain) != 0 || texture.HasMipMap();
    // Goes through TextureBindingFormat so that a texture without pixel data still resizes with a
    // usable format instead of -1.
    return texture.ResizeWithFormat(width, height, TextureBindingFormat(texture), mipChain);
}

// Copies a rectangle of the render target into image 0 of the texture. The rectangle arrives as
// floats and each part is cut towards zero, not rounded: an x of 10.9 reads from column 10, and a
// width of 63.9 reads 63 columns.
void Texture2D_ReadPixels(ManagedObjectPtr self, const Rectf* source, int32_t destinationX, int32_t destinationY, bool recalculateMipMaps)
{
    Texture2D& texture = ReadableTexture2D(self);
    // No flip: every device's read-back hands its rows over bottom first, as the texture
    // holds them, whether the target was drawn with an inverted projection (the Vulkan
    // device turns a top-down back buffer itself) and whether a frame is being drawn.
    texture.ReadPixels(0, int32_t(source->x), int32_t(source->y), int32_t(source->width), int32_t(source->height), destinationX, destinationY,
        false, recalculateMipMaps);
}

// Unlike the pixel getters this does not raise for an unreadable texture. It logs an error and
// returns an empty array, so a script never gets null from here. A readable texture that holds no
// data gives an empty array without a message.
ManagedArrayPtr Texture2D_GetRawTextureData(ManagedObjectPtr self)
{
    Texture2D& texture = Self<Texture2D>(self);
    // The presence of this data, not the readable flag, decides whether there is something to
    // copy; the flag is looked at only to explain why it is missing.
    const SharedTextureData* data = texture.GetSharedTextureData();
    const size_t size = data != nullptr ? data->GetDataSize() : 0;
    // One byte per element, so the array length is the data size in bytes. The array is created in
    // both cases, with 0 elements when there is no data.
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kByte), 1, int32_t(size));
    // The bytes are copied, so later changes a script makes to the array do not reach the texture
    // until it loads them back.
    if (data != nullptr)
        std::memcpy(scripting::GetArrayElementAddress(array, 0, 1), data->GetData(), size);
    else if (!texture.GetIsReadable())
        LogMessage("Texture needs to be marked as Read/Write to be able to GetRawTextureData in player", 0, "", __LINE__,
            kTextureBindingLogError, texture.GetInstanceID());
    return array;
}

// Common end of the array and pointer variants. Missing input is logged, and input shorter than
// the texture's data raises an exception. Both callers have already passed the readability gate.
void TextureBindingLoadRaw(Texture2D& texture, const uint8_t* bytes, size_t size)
{
    // A null pointer and a size of 0 count as the same thing, which lets the callers turn an empty
    // array or a negative size into "nothing provided".
    if (bytes == nullptr || size == 0)
    {
        LogMessage("No texture data provided to LoadRawTextureData", 0, "", __LINE__, kTextureBindingLogError, texture.GetInstanceID());
        return;
    }
    // The size is compared only after a refusal, to find out whether shortness was the cause. Data
    // of 1024 bytes with 1000 supplied raises the exception; a refusal with enough bytes ends
    // without one.
    if (!texture.LoadRawTextureData(bytes, size))
    {
        const SharedTextureData* data = texture.GetSharedTextureData();
        if (data != nullptr && data->GetDataSize() > size)
            scripting::RaiseQuarnException("LoadRawTextureData: not enough data provided (will result in overread).");
    }
}

// An empty array becomes a null pointer and a size of 0, which TextureBindingLoadRaw reports as no
// data.
void Texture2D_LoadRawTextureData_ImplArray(ManagedObjectPtr self, ManagedArrayPtr bytes)
{
    Texture2D& texture = ReadableTexture2D(self);
    const int32_t size = scripting::GetArrayLength(bytes);
    TextureBindingLoadRaw(texture, size > 0 ? static_cast<const uint8_t*>(scripting::GetArrayElementAddress(bytes, 0, 1)) : nullptr, size_t(size));
}

// The size comes from the script as a signed number next to a bare pointer, and nothing here can
// compare it with the memory behind that pointer: the caller has to vouch for it.
void Texture2D_LoadRawTextureData_ImplPointer(ManagedObjectPtr self, const uint8_t* bytes, int32_t size)
{
    Texture2D& texture = ReadableTexture2D(self);
    // Negative sizes become 0 before the conversion. Cast directly to size_t, -1 would turn into
    // the largest possible size.
    TextureBindingLoadRaw(texture, bytes, size > 0 ? size_t(size) : 0);
}

// ---- RenderTexture ----
RenderTexture& RT(ManagedObjectPtr self) { return Self<RenderTexture>(self); }

// Makes the object with default settings only; size, format and the rest follow through the
// setters or the descriptor. There is no initialiser that could refuse, so unlike the other
// creations it has no failure path.
void RenderTexture_Internal_CreateRenderTexture(ManagedObjectPtr self)
{
    RenderTexture* texture = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    // Marked before Awake runs, so the object is already known as one made by a script when it
    // wakes.
    texture->MarkCreatedFromScript();
    scripting::BindManagedWrapper(self, texture);
    texture->Awake(kTextureBindingAwakeCreated);
}

// Asks for the target in slot 0. When no render texture is active the script gets null.
ManagedObjectPtr RenderTexture_get_active()
{
    RenderTexture* texture = RenderTexture::GetActive(0);
    return texture != nullptr ? Wrap(texture) : nullptr;
}

// NativeOrNull is used instead of Self because null is a valid argument: SetActive then receives a
// null texture. The remaining arguments are fixed, so scripts cannot choose them through this
// call.
void RenderTexture_set_active(ManagedObjectPtr texture) { RenderTexture::SetActive(NativeOrNull<RenderTexture>(texture), 0, -1, 0, 0); }

int32_t RenderTexture_GetWidth(ManagedObjectPtr self) { return RT(self).GetWidth(); }
void RenderTexture_SetWidth(ManagedObjectPtr self, int32_t width) { RT(self).SetWidth(width); }
int32_t RenderTexture_GetHeight(ManagedObjectPtr self) { return RT(self).GetHeight(); }
void RenderTexture_SetHeight(ManagedObjectPtr self, int32_t height) { RT(self).SetHeight(height); }
int32_t RenderTexture_GetDimension(ManagedObjectPtr self) { return RT(self).GetDimension(); }
// The dimension is also what isVolume and isCubemap read and write further down, so the three
// properties are views of one value.
void RenderTexture_SetDimension(ManagedObjectPtr self, int32_t dimension) { RT(self).SetDimension(dimension); }
int32_t RenderTexture_get_format(ManagedObjectPtr self) { return RT(self).GetColorFormat(); }
void RenderTexture_set_format(ManagedObjectPtr self, int32_t format) { RT(self).SetColorFormat(format); }
int32_t RenderTexture_get_antiAliasing(ManagedObjectPtr self) { return RT(self).GetAntiAliasing(); }
void RenderTexture_set_antiAliasing(ManagedObjectPtr self, int32_t samples) { RT(self).SetAntiAliasing(samples); }

// Depth bits to the depth format: none, 16-bit, or 24-bit with stencil.
int32_t RenderTexture_get_depth(ManagedObjectPtr self)
{
    // Indexed by the depth format: 0, 1 and 2 stand for 0, 16 and 24 bits. RenderTexture_set_depth
    // does the reverse mapping, and the two have to be changed together.
    static const int32_t kBits[] = {0, 16, 24};
    const int32_t format = RT(self).GetDepthFormat();
    // A format outside the table reads as 0 bits instead of indexing past its end.
    return format >= 0 && format <= 2 ? kBits[format] : 0;
}

// Requests are rounded up to the next available format, and larger ones stop at the last. 8 bits
// select format 1 and read back as 16; 32 bits select format 2 and read back as 24; 0 and negative
// values select no depth.
void RenderTexture_set_depth(ManagedObjectPtr self, int32_t bits) { RT(self).SetDepthFormat(bits <= 0 ? 0 : (bits <= 16 ? 1 : 2)); }

// An existing target counts as success and is left untouched, because the second half of the
// condition runs only when nothing has been created yet. Scripts may therefore call it repeatedly.
bool RenderTexture_Create(ManagedObjectPtr self)
{
    RenderTexture& texture = RT(self);
    return texture.IsCreated() || texture.Create();
}

bool RenderTexture_IsCreated(ManagedObjectPtr self) { return RT(self).IsCreated(); }
void RenderTexture_Release(ManagedObjectPtr self) { RT(self).Release(); }
void RenderTexture_DiscardContents(ManagedObjectPtr self) { RT(self).DiscardContents(); }
// Registered under the plain script name DiscardContents, with a flag each for colour and depth.
// The version without arguments is registered as INTERNAL_CALL_DiscardContents.
void RenderTexture_DiscardContentsSelective(ManagedObjectPtr self, bool color, bool depth) { RT(self).DiscardContentsSelective(color, depth); }
void RenderTexture_MarkRestoreExpected(ManagedObjectPtr self) { RT(self).MarkRestoreExpected(); }
void RenderTexture_GenerateMips(ManagedObjectPtr self) { RT(self).GenerateMips(); }

// A null or dead render texture gives an all-zero buffer.
struct TextureBindingRenderBuffer
{
    // Lets the script side tell which render texture the surface belongs to; 0 goes with a null
    // surface.
    int32_t renderTextureInstanceID;
    // Borrowed from the render texture, which keeps owning it; nothing here takes a reference.
    RenderSurfaceBase* surface;
};

// Serves both buffer getters. The result is cleared before the texture is looked up, so the early
// return for a null or dead texture leaves defined contents behind.
void TextureBindingBuffer(ManagedObjectPtr self, TextureBindingRenderBuffer* out, bool depth)
{
    *out = TextureBindingRenderBuffer{0, nullptr};
    RenderTexture* texture = NativeOrNull<RenderTexture>(self);
    if (texture == nullptr)
        return;
    // The id is written before the surfaces are made, since it depends only on the object
    // existing.
    out->renderTextureInstanceID = texture->GetInstanceID();
    // The surfaces are asked for after Create, so a script may fetch the buffer of a render
    // texture it has configured but not yet used.
    texture->Create();
    out->surface = depth ? texture->GetDepthSurface() : texture->GetColorSurface();
}

// The flag picks the surface: false for colour, true for depth.
void RenderTexture_GetColorBuffer(ManagedObjectPtr self, TextureBindingRenderBuffer* out) { TextureBindingBuffer(self, out, false); }
void RenderTexture_GetDepthBuffer(ManagedObjectPtr self, TextureBindingRenderBuffer* out) { TextureBindingBuffer(self, out, true); }

// ---- Texture2D: atlases, compression and external textures ----
// The readable textures of the array packed into this one; unreadable ones are logged
// and left out (null), as null elements are. Null when packing fails.
ManagedArrayPtr Texture2D_PackTextures(ManagedObjectPtr self, ManagedArrayPtr textures, int32_t padding, int32_t maximumSize, bool makeNoLongerReadable)
{
    // The atlas itself is not tested for readability here; only the inputs are, in the loop below.
    Texture2D& atlas = Self<Texture2D>(self);
    const int32_t count = scripting::GetArrayLength(textures);
    // One slot per element of the script's array, all null at first. Slots are never closed up, so
    // the rectangle at index i belongs to the texture at index i even when some are left out.
    dynamic_array<Texture2D*> inputs(size_t(count), nullptr, kMemTempAlloc);
    for (int32_t i = 0; i < count; ++i)
    {
        // NativeOrNull lets null and destroyed elements through as null, which PackTextures then
        // sees as an empty slot.
        Texture2D* texture = NativeOrNull<Texture2D>(scripting::GetArrayObjectElement(textures, i));
        if (texture != nullptr && !texture->GetIsReadable())
        {
            LogMessage("Texture atlas needs textures to have Readable flag set!", 0, "", __LINE__, kTextureBindingLogError, texture->GetInstanceID());
            // Clearing the entry lets the loop go on, so each unreadable texture gets its own
            // message and the readable ones are still packed.
            texture = nullptr;
        }
        inputs[size_t(i)] = texture;
    }
    // Has as many elements as the input, and is created before packing because the native call
    // writes the rectangles straight into it.
    ManagedArrayPtr rects = scripting::CreateArray(GetCoreScriptingClasses().Class(kTextureBindingCoreClassRect), sizeof(Rectf), count);
    // Null for an empty input, for which there is no first rectangle to point at.
    Rectf* out = count > 0 ? static_cast<Rectf*>(scripting::GetArrayElementAddress(rects, 0, sizeof(Rectf))) : nullptr;
    // On failure the array of rectangles is dropped and the script sees null, so partly written
    // results never reach it.
    if (!atlas.PackTextures(maximumSize, count, inputs.data(), out, padding, true, makeNoLongerReadable))
        return nullptr;
    return rects;
}

// The sizes packed into one square atlas of the maximum size; the list gets their
// rectangles, or stays as it was when they do not all fit.
void Texture2D_GenerateAtlasInternal(ManagedArrayPtr sizes, int32_t padding, int32_t maximumSize, ManagedObjectPtr results)
{
    // The sizes are first copied into a native array, so packing works on its own data and the
    // sizes are still at hand when the rectangles are put together.
    const int32_t count = scripting::GetArrayLength(sizes);
    dynamic_array<Vector2f> input(kMemTempAlloc);
    if (count > 0)
    {
        const Vector2f* first = static_cast<const Vector2f*>(scripting::GetArrayElementAddress(sizes, 0, sizeof(Vector2f)));
        input.assign(first, first + count);
    }
    dynamic_array<Vector2f> positions(kMemTempAlloc);
    dynamic_array<int32_t> atlasIndices(kMemTempAlloc);
    // One size larger than the atlas makes the whole call pointless, so it ends before any
    // packing. With a maximum of 512 a size of 513 x 10 stops here, while 512 x 512 goes on; the
    // padding is not part of this test.
    for (const Vector2f& size : input)
        if (size.x > float(maximumSize) || size.y > float(maximumSize))
            return;
    int32_t atlasCount = 0;
    // The packer may spread rectangles over several atlases, which is no use to a caller wanting
    // one. So success also requires at most one atlas and a position for each input size. These
    // tests stand before the list is touched, which keeps it unchanged on failure.
    if (!PackRectsIntoAtlases(input, maximumSize, maximumSize, positions, atlasIndices, atlasCount, padding, nullptr) || atlasCount > 1 ||
        int32_t(positions.size()) != count)
        return;
    // Writes results in input order, one rectangle for each size, so the script can match them by
    // index.
    FillManagedList(results, GetCoreScriptingClasses().Class(kTextureBindingCoreClassRect), sizeof(Rectf), count,
        [&](ManagedArrayPtr array, int32_t i) {
            // Joins the packed position with the size the script asked for. A 100 x 50 entry
            // placed at (102, 0) gives the rectangle (102, 0, 100, 50); padding shows only in the
            // positions.
            Rectf* rect = static_cast<Rectf*>(scripting::GetArrayElementAddress(array, i, sizeof(Rectf)));
            *rect = Rectf{positions[size_t(i)].x, positions[size_t(i)].y, input[size_t(i)].x, input[size_t(i)].y};
        });
}

// No readability gate at this level; the request goes to Texture2D::Compress as it is.
void Texture2D_Compress(ManagedObjectPtr self, bool highQuality) { Self<Texture2D>(self).Compress(highQuality); }

// Points the device's texture id at another native texture. Only the device is told: no size,
// format or pixel data of the Texture2D changes here, and without a device nothing happens.
void Texture2D_UpdateExternalTexture(ManagedObjectPtr self, intptr_t nativeTexture)
{
    Texture2D& texture = Self<Texture2D>(self);
    if (GfxDevice* device = GetGfxDevice())
        device->UpdateExternalTextureFromNative(TextureID(texture.GetTextureID()), nativeTexture, kTexDim2D);
}

// The side of a mip level: max(1, size >> mip).
int32_t TextureBindingMipSize(int32_t size, int32_t mip)
{
    // The mip is clamped first because shifting a 32-bit value by a negative amount or by 32 and
    // more is undefined. A side of 100 at mip 3 is 12; a side of 4 at mip 5 shifts to 0 and is
    // raised to 1; mip -1 counts as mip 0.
    return std::max(1, size >> std::clamp(mip, 0, 31));
}

// A creation of the cubemap and the three volume-like kinds: the object goes again
// when its initialiser refuses, before the exception; a colour space of -1 is left as
// the initialiser set it.
template<class T, class Init>
void TextureBindingCreate(ManagedObjectPtr self, Init init, int32_t colorSpace, const char* failure)
{
    // Uses the type record of T, so one body produces any of the kinds. The initialiser is passed
    // in by the caller because each kind takes different arguments.
    T* texture = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    // Gets the object after Reset and before it has a wrapper, so a refusal can still be undone by
    // deleting it alone.
    if (!init(*texture))
    {
        DeleteObject(texture);
        // The text is passed as an argument to "%s" and not as the format itself, so a percent
        // sign in it would be printed and not interpreted.
        scripting::RaiseQuarnException("%s", failure);
    }
    // The caller passes 0 for linear and 1 otherwise. The cubemap and the 3D texture pass -1, as
    // their script calls have no linear argument.
    if (colorSpace >= 0)
        texture->SetStoredColorSpace(colorSpace);
    // Same closing order as for a plain Texture2D: the wrapper is bound once initialisation has
    // succeeded, and Awake comes last.
    scripting::BindManagedWrapper(self, texture);
    texture->Awake(kTextureBindingAwakeCreated);
}

// ---- Cubemap: a Texture2D of six images, one a face ----
void Cubemap_Internal_Create(ManagedObjectPtr self, int32_t size, int32_t format, bool mipmap, intptr_t nativeTexture)
{
    // Same two bits as for a Texture2D: a mip chain on request, and external when a native texture
    // is supplied.
    const uint32_t flags = (mipmap ? kTexInitMipChain : kTexInitNone) | (nativeTexture != 0 ? kTexInitExternal : kTexInitNone);
    // One size serves as width and height because faces are square, and the 6 asks for one image
    // per face. Going by this image order, a face number can be used directly as the image index
    // in the pixel calls.
    TextureBindingCreate<Cubemap>(
        self, [&](Cubemap& cubemap) { return cubemap.InitTexture(size, size, format, flags, 6, -1, nativeTexture, kTexDimCube); }, -1,
        "Failed to create texture because of invalid parameters.");
}

// A cubemap can be passed where a Texture2D is expected, so format lookup and its fallback are
// shared.
int32_t Cubemap_get_format(ManagedObjectPtr self) { return TextureBindingFormat(Self<Cubemap>(self)); }
int32_t Cubemap_get_mipmapCount(ManagedObjectPtr self) { return Self<Cubemap>(self).CountMipmaps(); }
// Passes the width straight on without the readability gate used by the pixel calls around it.
void Cubemap_SmoothEdges(ManagedObjectPtr self, int32_t width) { Self<Cubemap>(self).SmoothEdges(width); }
// The face takes the place of the image index, which is the constant 0 for a plain texture.
void Cubemap_SetPixel(ManagedObjectPtr self, int32_t face, int32_t x, int32_t y, const ColorRGBA* color)
{
    ReadableTexture<Cubemap>(self).SetPixel(face, x, y, *color);
}
void Cubemap_GetPixel(ManagedObjectPtr self, int32_t face, int32_t x, int32_t y, ColorRGBA* out)
{
    *out = ReadableTexture<Cubemap>(self).GetPixel(face, x, y);
}

// Returns a whole face of one level. At a side of 128, mip 2 gives 32 x 32 and so 1024 colours.
ManagedArrayPtr Cubemap_GetPixels(ManagedObjectPtr self, int32_t face, int32_t mip)
{
    Cubemap& cubemap = ReadableTexture<Cubemap>(self);
    // The width alone is enough, as a face is square. The clamped mip is used just for the size of
    // the array; the mip itself goes on to the texture unchanged.
    const int32_t side = TextureBindingMipSize(cubemap.GetDataWidth(), mip);
    ManagedArrayPtr array = TextureBindingColorArray(side * side);
    // The block starts at 0, 0 and covers the level. Mind the argument order: the face comes last
    // here but first in SetPixel.
    cubemap.GetPixels(0, 0, side, side, mip, TextureBindingColorsOf(array), face);
    return array;
}

// Writes a whole face of one level. The array length is handed over beside the block, leaving the
// comparison to the texture.
void Cubemap_SetPixels(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t face, int32_t mip)
{
    Cubemap& cubemap = ReadableTexture<Cubemap>(self);
    const int32_t side = TextureBindingMipSize(cubemap.GetDataWidth(), mip);
    cubemap.SetPixels(0, 0, side, side, scripting::GetArrayLength(colors), TextureBindingColorsOf(colors), mip, face);
}

// Applies to the cubemap as a whole; there is no argument for a single face.
void Cubemap_Apply(ManagedObjectPtr self, bool updateMipmaps, bool makeNoLongerReadable)
{
    ReadableTexture<Cubemap>(self).Apply(updateMipmaps, makeNoLongerReadable);
}

// ---- Texture3D, Texture2DArray, CubemapArray: sizes of mip level m are W, H, D =
// max(1, size >> m) ----
void Texture3D_Internal_Create(ManagedObjectPtr self, int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap)
{
    // Depth is a third size here, and it shrinks with the mip level like the other two. Compare
    // the array textures, whose element count stays the same on each level.
    TextureBindingCreate<Texture3D>(
        self, [&](Texture3D& texture) { return texture.InitTexture(width, height, depth, format, mipmap); }, -1,
        "Failed to create texture because of invalid parameters.");
}

void Texture2DArray_Internal_Create(ManagedObjectPtr self, int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap, bool linear)
{
    // Passes a colour space of 0 for linear and 1 otherwise, which TextureBindingCreate stores
    // after initialisation.
    TextureBindingCreate<Texture2DArray>(
        self, [&](Texture2DArray& texture) { return texture.InitTexture(width, height, depth, format, mipmap); }, linear ? 0 : 1,
        "Failed to create 2D array texture because of invalid parameters.");
}

// The last size counts whole cubes, not faces. The pixel calls follow the same scheme and name a
// cube by its element and a side of it by its face.
void CubemapArray_Internal_Create(ManagedObjectPtr self, int32_t faceSize, int32_t cubemapCount, int32_t format, bool mipmap, bool linear)
{
    TextureBindingCreate<CubemapArray>(
        self, [&](CubemapArray& texture) { return texture.InitTexture(faceSize, faceSize, cubemapCount, format, mipmap); }, linear ? 0 : 1,
        "Failed to create cubemap array texture because of invalid parameters.");
}

// Three names for the extent beyond width and height: slices of a volume, elements of an array,
// and cubes of a cube array.
int32_t Texture3D_get_depth(ManagedObjectPtr self) { return Self<Texture3D>(self).GetDepth(); }
int32_t Texture2DArray_get_depth(ManagedObjectPtr self) { return Self<Texture2DArray>(self).GetDepth(); }
int32_t CubemapArray_get_cubemapCount(ManagedObjectPtr self) { return Self<CubemapArray>(self).GetCubemapCount(); }
// These kinds report GetFormat directly; the fallback in TextureBindingFormat is for Texture2D and
// Cubemap.
int32_t Texture3D_get_format(ManagedObjectPtr self) { return Self<Texture3D>(self).GetFormat(); }
int32_t Texture2DArray_get_format(ManagedObjectPtr self) { return Self<Texture2DArray>(self).GetFormat(); }
int32_t CubemapArray_get_format(ManagedObjectPtr self) { return Self<CubemapArray>(self).GetFormat(); }

// Number of colours in one level of a volume, needed to size the array before the texture fills
// it.
int32_t Texture3DElementCount(const Texture3D& texture, int32_t mip)
{
    // All three sides shrink, each no lower than 1. A 64 x 64 x 16 volume has 8 x 8 x 2 = 128
    // elements at mip 3 and 2 x 2 x 1 = 4 at mip 5.
    return TextureBindingMipSize(texture.GetDataWidth(), mip) * TextureBindingMipSize(texture.GetDataHeight(), mip) *
        TextureBindingMipSize(texture.GetDepth(), mip);
}

// The native call gets no element count, only the pointer and the mip, so the array must be sized
// for that same level first.
ManagedArrayPtr Texture3D_GetPixels(ManagedObjectPtr self, int32_t mip)
{
    Texture3D& texture = ReadableTexture<Texture3D>(self);
    ManagedArrayPtr array = TextureBindingColorArray(Texture3DElementCount(texture, mip));
    texture.GetPixels(TextureBindingColorsOf(array), mip);
    return array;
}

// Same steps as Texture3D_GetPixels with the smaller colour type; class, element size and native
// call have to change together.
ManagedArrayPtr Texture3D_GetPixels32(ManagedObjectPtr self, int32_t mip)
{
    Texture3D& texture = ReadableTexture<Texture3D>(self);
    ManagedArrayPtr array = TextureBindingColor32Array(Texture3DElementCount(texture, mip));
    texture.GetPixels32(TextureBindingColors32Of(array), mip);
    return array;
}

// Replaces all slices of one level at once. The length goes first and the pointer is null for an
// empty array.
void Texture3D_SetPixels(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t mip)
{
    ReadableTexture<Texture3D>(self).SetPixels(scripting::GetArrayLength(colors), TextureBindingColorsOf(colors), mip);
}

// Differs from Texture3D_SetPixels in the element type only, so the array has to hold ColorRGBA32.
void Texture3D_SetPixels32(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t mip)
{
    ReadableTexture<Texture3D>(self).SetPixels32(scripting::GetArrayLength(colors), TextureBindingColors32Of(colors), mip);
}

// Number of colours in one slice of an array texture. Depth is left out on purpose, as a call
// reads a single element: 64 x 32 at mip 2 is 16 x 8 = 128 elements, however many slices there
// are.
int32_t TextureBindingSliceCount(const Texture& texture, int32_t mip)
{
    return TextureBindingMipSize(texture.GetDataWidth(), mip) * TextureBindingMipSize(texture.GetDataHeight(), mip);
}

// Reads one element at one level. The count is worked out once and used for both the array and the
// native call, so the two cannot disagree.
ManagedArrayPtr Texture2DArray_GetPixels(ManagedObjectPtr self, int32_t element, int32_t mip)
{
    Texture2DArray& texture = ReadableTexture<Texture2DArray>(self);
    const int32_t count = TextureBindingSliceCount(texture, mip);
    ManagedArrayPtr array = TextureBindingColorArray(count);
    texture.GetPixels(count, TextureBindingColorsOf(array), element, mip);
    return array;
}

// The ColorRGBA32 form of the call above, with the same element and mip arguments.
ManagedArrayPtr Texture2DArray_GetPixels32(ManagedObjectPtr self, int32_t element, int32_t mip)
{
    Texture2DArray& texture = ReadableTexture<Texture2DArray>(self);
    const int32_t count = TextureBindingSliceCount(texture, mip);
    ManagedArrayPtr array = TextureBindingColor32Array(count);
    texture.GetPixels32(count, TextureBindingColors32Of(array), element, mip);
    return array;
}

// Unlike the getter no count is computed: the length of the script's array is passed, and the
// texture can compare it with the slice.
void Texture2DArray_SetPixels(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t element, int32_t mip)
{
    ReadableTexture<Texture2DArray>(self).SetPixels(scripting::GetArrayLength(colors), TextureBindingColorsOf(colors), element, mip);
}

// Takes ColorRGBA32 elements; otherwise the same path as Texture2DArray_SetPixels.
void Texture2DArray_SetPixels32(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t element, int32_t mip)
{
    ReadableTexture<Texture2DArray>(self).SetPixels32(scripting::GetArrayLength(colors), TextureBindingColors32Of(colors), element, mip);
}

// A face of a cube array is square: W x W elements.
ManagedArrayPtr CubemapArray_GetPixels(ManagedObjectPtr self, int32_t face, int32_t element, int32_t mip)
{
    CubemapArray& texture = ReadableTexture<CubemapArray>(self);
    // Only the width is needed. A cube array with a side of 256 has 32 x 32 = 1024 elements per
    // face at mip 3.
    const int32_t side = TextureBindingMipSize(texture.GetDataWidth(), mip);
    ManagedArrayPtr array = TextureBindingColorArray(side * side);
    // Face and element are passed separately and are not merged into one slice number here; keep
    // their order, since both are plain integers and a swap would compile.
    texture.GetPixels(side * side, TextureBindingColorsOf(array), face, element, mip);
    return array;
}

// Same sizing as CubemapArray_GetPixels with ColorRGBA32 elements.
ManagedArrayPtr CubemapArray_GetPixels32(ManagedObjectPtr self, int32_t face, int32_t element, int32_t mip)
{
    CubemapArray& texture = ReadableTexture<CubemapArray>(self);
    const int32_t side = TextureBindingMipSize(texture.GetDataWidth(), mip);
    ManagedArrayPtr array = TextureBindingColor32Array(side * side);
    texture.GetPixels32(side * side, TextureBindingColors32Of(array), face, element, mip);
    return array;
}

// Writes one face of one cube at one level. The array length is what the texture has to go by, as
// no side length is computed here.
void CubemapArray_SetPixels(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t face, int32_t element, int32_t mip)
{
    ReadableTexture<CubemapArray>(self).SetPixels(scripting::GetArrayLength(colors), TextureBindingColorsOf(colors), face, element, mip);
}

// ColorRGBA32 form of the setter above; face, element and mip keep the same order.
void CubemapArray_SetPixels32(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t face, int32_t element, int32_t mip)
{
    ReadableTexture<CubemapArray>(self).SetPixels32(scripting::GetArrayLength(colors), TextureBindingColors32Of(colors), face, element, mip);
}

// Each kind has its own Apply entry because the gate must return the concrete class, whose Apply
// is then called.
void Texture3D_Apply(ManagedObjectPtr self, bool updateMipmaps, bool makeNoLongerReadable)
{
    ReadableTexture<Texture3D>(self).Apply(updateMipmaps, makeNoLongerReadable);
}

void Texture2DArray_Apply(ManagedObjectPtr self, bool updateMipmaps, bool makeNoLongerReadable)
{
    ReadableTexture<Texture2DArray>(self).Apply(updateMipmaps, makeNoLongerReadable);
}

void CubemapArray_Apply(ManagedObjectPtr self, bool updateMipmaps, bool makeNoLongerReadable)
{
    ReadableTexture<CubemapArray>(self).Apply(updateMipmaps, makeNoLongerReadable);
}

// ---- SparseTexture ----
void SparseTexture_Internal_Create(ManagedObjectPtr self, int32_t width, int32_t height, int32_t format, int32_t mipCount, bool linear)
{
    // Does not go through TextureBindingCreate: the colour space is an argument of
    // SparseTexture::Create, and the failure path has an extra step.
    SparseTexture* texture = static_cast<SparseTexture*>(
        Object::Produce(&SparseTexture::s_TypeRecord, &SparseTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    // The colour space is encoded as elsewhere, 0 for linear and 1 otherwise, but is given at
    // creation instead of being stored afterwards.
    if (!texture->Create(width, height, format, mipCount, linear ? 0 : 1))
    {
        // Here a refused object is awoken before it is deleted, unlike in the other creations. It
        // still has no wrapper at this point.
        texture->Awake(kTextureBindingAwakeCreated);
        DeleteObject(texture);
        scripting::RaiseQuarnException("Failed to create sparse texture because of invalid parameters.");
    }
    // Reached only after a successful Create, so a wrapper is never bound to a refused texture.
    scripting::BindManagedWrapper(self, texture);
    texture->Awake(kTextureBindingAwakeCreated);
}

// Tile sizes are read from the texture, and tile positions in the calls below count tiles, not
// pixels.
int32_t SparseTexture_get_tileWidth(ManagedObjectPtr self) { return Self<SparseTexture>(self).GetTileWidth(); }
int32_t SparseTexture_get_tileHeight(ManagedObjectPtr self) { return Self<SparseTexture>(self).GetTileHeight(); }
// Separate from the wrapper being valid: it asks whether the texture behind the object exists.
bool SparseTexture_get_isCreated(ManagedObjectPtr self) { return Self<SparseTexture>(self).IsCreated(); }

// Only a missing array unloads the tile: an empty one is data too short for it, and its
// (unread) element address says so.
void SparseTexture_UpdateTile(ManagedObjectPtr self, int32_t tileX, int32_t tileY, int32_t mip, ManagedArrayPtr colors)
{
    // The test is for a null array and not for length 0, so the usual helper is not used: it would
    // turn an empty array into null, which means unloading.
    const ColorRGBA32* data =
        colors != nullptr ? static_cast<const ColorRGBA32*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA32))) : nullptr;
    Self<SparseTexture>(self).UpdateTile(tileX, tileY, mip, data, scripting::GetArrayLength(colors));
}

// Same null rule as UpdateTile, with bytes in place of colours: the element size is 1 and the
// length is a size in bytes.
void SparseTexture_UpdateTileRaw(ManagedObjectPtr self, int32_t tileX, int32_t tileY, int32_t mip, ManagedArrayPtr bytes)
{
    const uint8_t* data = bytes != nullptr ? static_cast<const uint8_t*>(scripting::GetArrayElementAddress(bytes, 0, 1)) : nullptr;
    Self<SparseTexture>(self).UpdateTileRaw(tileX, tileY, mip, data, size_t(scripting::GetArrayLength(bytes)));
}

// Unloading is an update without data, so a null pointer and size 0 take the same path as
// UpdateTileRaw with a null array.
void SparseTexture_UnloadTile(ManagedObjectPtr self, int32_t tileX, int32_t tileY, int32_t mip)
{
    Self<SparseTexture>(self).UpdateTileRaw(tileX, tileY, mip, nullptr, 0);
}

// ---- RenderTexture: the temporary pool, flags, the descriptor, resolves ----
static_assert(sizeof(RenderTextureDesc) == 48, "the descriptor is shared with scripts as twelve words");

// Borrows a target matching the descriptor from the pool. Scripts are expected to hand it back
// through RenderTexture_ReleaseTemporary. Null comes back when there is no pool or the pool gives
// no buffer.
ManagedObjectPtr RenderTexture_GetTemporary_Internal(const RenderTextureDesc* desc)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    RenderTexture* texture = pool != nullptr ? pool->GetTempBuffer(*desc) : nullptr;
    return texture != nullptr ? Wrap(texture) : nullptr;
}

// Does nothing when there is no pool. A null or dead texture is passed to the pool as null.
void RenderTexture_ReleaseTemporary(ManagedObjectPtr texture)
{
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->ReleaseTempBuffer(NativeOrNull<RenderTexture>(texture));
}

// The answer is kept by the pool, so without one it is 0.
int32_t RenderTexture_GetActiveVRUsage()
{
    const RenderBufferManager* pool = GetRenderBufferManagerPtr();
    return pool != nullptr ? pool->GetActiveVRUsage() : 0;
}

// A static question on the native side that takes a pointer, so null and dead textures are passed
// on as null instead of being resolved through RT.
bool RenderTexture_SupportsStencil(ManagedObjectPtr texture) { return RenderTexture::SupportsStencil(NativeOrNull<RenderTexture>(texture)); }

// Dimension 3 is a volume, 4 a cubemap and 2 a plain target; the four accessors here use just
// these three numbers.
bool RenderTexture_get_isVolume(ManagedObjectPtr self) { return RT(self).GetDimension() == 3; }
// Clearing the property sets dimension 2 whatever was there before. On a cubemap, assigning false
// to isVolume changes 4 to 2, and isCubemap then reads false as well.
void RenderTexture_set_isVolume(ManagedObjectPtr self, bool volume) { RT(self).SetDimension(volume ? 3 : 2); }
bool RenderTexture_get_isCubemap(ManagedObjectPtr self) { return RT(self).GetDimension() == 4; }
void RenderTexture_set_isCubemap(ManagedObjectPtr self, bool cube) { RT(self).SetDimension(cube ? 4 : 2); }
int32_t RenderTexture_get_volumeDepth(ManagedObjectPtr self) { return RT(self).GetVolumeDepth(); }
void RenderTexture_set_volumeDepth(ManagedObjectPtr self, int32_t depth) { RT(self).SetVolumeDepth(depth); }
bool RenderTexture_get_bindTextureMS(ManagedObjectPtr self) { return RT(self).IsBindMultisampled(); }
void RenderTexture_set_bindTextureMS(ManagedObjectPtr self, bool bind) { RT(self).SetBindTextureMS(bind); }
// Kept as an unsigned value natively and exposed as int32_t, so the casts here and in the setter
// mirror each other.
int32_t RenderTexture_get_memorylessMode(ManagedObjectPtr self) { return int32_t(RT(self).GetMemorylessMode()); }
void RenderTexture_set_memorylessMode(ManagedObjectPtr self, int32_t mode) { RT(self).SetMemorylessMode(uint32_t(mode)); }
// The boolean getters of this group test a bit of the flags, while changes go through a named
// setter and never write the flags from here.
bool RenderTexture_get_enableRandomWrite(ManagedObjectPtr self) { return (RT(self).GetFlags() & kRTFlagEnableRandomWrite) != 0; }
void RenderTexture_set_enableRandomWrite(ManagedObjectPtr self, bool enable) { RT(self).SetEnableRandomWrite(enable); }
bool RenderTexture_get_sRGB(ManagedObjectPtr self) { return (RT(self).GetFlags() & kRTFlagSRGB) != 0; }
void RenderTexture_Internal_SetSRGBReadWrite(ManagedObjectPtr self, bool sRGB) { RT(self).SetSRGBReadWrite(sRGB); }
bool RenderTexture_get_useMipMap(ManagedObjectPtr self) { return (RT(self).GetFlags() & kRTFlagUseMipMap) != 0; }
void RenderTexture_set_useMipMap(ManagedObjectPtr self, bool mipMap) { RT(self).SetMipMap(mipMap); }
bool RenderTexture_get_autoGenerateMips(ManagedObjectPtr self) { return (RT(self).GetFlags() & kRTFlagAutoGenerateMips) != 0; }
void RenderTexture_set_autoGenerateMips(ManagedObjectPtr self, bool generate) { RT(self).SetAutoGenerateMips(generate); }
// Only where the device can scale its targets.
bool RenderTexture_get_useDynamicScale(ManagedObjectPtr self)
{
    // Both conditions are needed: the flag records the request and the capability tells whether it
    // can have an effect. On a device without support this reads false even when the flag is set.
    return (RT(self).GetFlags() & kRTFlagDynamicScale) != 0 && GetGraphicsCaps().supportsDynamicResolution;
}
// Passes the request on without looking at the device, so what a script sets here need not be what
// the getter reports.
void RenderTexture_set_useDynamicScale(ManagedObjectPtr self, bool enable) { RT(self).SetUseDynamicScale(enable); }
int32_t RenderTexture_Internal_GetVRUsage(ManagedObjectPtr self) { return RT(self).GetVRUsage(); }
void RenderTexture_Internal_SetVRUsage(ManagedObjectPtr self, int32_t usage) { RT(self).SetVRUsage(usage); }
// 0 counts as a power of two.
bool RenderTexture_get_isPowerOfTwo(ManagedObjectPtr self)
{
    const RenderTexture& texture = RT(self);
    // Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is 0 when there is
    // at most one set bit. 256 & 255 is 0; 96 & 95 is 64, so 96 fails; 0 also gives 0.
    const auto power = [](int32_t value) { return (value & (value - 1)) == 0; };
    return power(texture.GetWidth()) && power(texture.GetHeight());
}
// Accepts a value and stores nothing. It stands behind both isPowerOfTwo, which is computed from
// the size, and enabled, which reads true at all times.
void RenderTexture_set_ignored(ManagedObjectPtr, bool) {}
bool RenderTexture_get_enabled(ManagedObjectPtr) { return true; }
// Copies the whole descriptor out, so a script edits its own copy. Changes take effect when it is
// handed back through the setter below.
void RenderTexture_GetDescriptor(ManagedObjectPtr self, RenderTextureDesc* out) { *out = RT(self).GetRenderTextureDesc(); }
void RenderTexture_SetRenderTextureDescriptor(ManagedObjectPtr self, const RenderTextureDesc* desc)
{
    RT(self).SetRenderTextureDescFromScript(*desc);
}

// Into a live target, else into the texture's own single-sample surface.
void RenderTexture_Internal_ResolveAntiAliasedSurface(ManagedObjectPtr self, ManagedObjectPtr target)
{
    // A null target is allowed and selects the other kind of resolve, hence NativeOrNull here and
    // RT for the source, which must exist.
    RenderTexture* destination = NativeOrNull<RenderTexture>(target);
    RenderTexture& texture = RT(self);
    if (destination != nullptr)
        texture.ResolveAntiAliasedSurface(destination);
    else
        texture.ResolveToOwnSurface();
}

void RenderTexture_GetNativeDepthBufferPtr(ManagedObjectPtr self, intptr_t* out) { *out = RT(self).GetNativeDepthBufferPtr(); }

void RenderTexture_SetGlobalShaderProperty(ManagedObjectPtr self, ManagedStringPtr name)
{
    RenderTexture& texture = RT(self);
    // The name is turned into a property id first, since shader properties are set by id. The
    // native call is static and takes the texture as its value.
    RenderTexture::SetGlobalShaderProperty(&texture, ScriptStringToPropertyID(name), nullptr);
}

// ---- CustomRenderTexture: its references are instance ids ----
CustomRenderTexture& CRT(ManagedObjectPtr self) { return Self<CustomRenderTexture>(self); }

// The native class builds the object itself, so there is no Reset or Awake here. When it returns
// null the wrapper is left unbound and no exception is raised.
void CustomRenderTexture_Internal_Create(ManagedObjectPtr self, int32_t readWriteMode)
{
    CustomRenderTexture* texture = CustomRenderTexture::CreateForScript(readWriteMode);
    if (texture != nullptr)
        scripting::BindManagedWrapper(self, texture);
}

// The texture stores an instance id and not a pointer, so each read turns the id back into a
// wrapper.
ManagedObjectPtr CustomRenderTexture_get_material(ManagedObjectPtr self) { return WrapInstanceID(CRT(self).GetMaterialID()); }
void CustomRenderTexture_set_material(ManagedObjectPtr self, ManagedObjectPtr material)
{
    // The reverse step: only the id of the wrapper's object is handed over. The initialisation
    // material and texture follow the same pair of conversions.
    CRT(self).SetMaterial(WrapperInstanceID(material));
}
ManagedObjectPtr CustomRenderTexture_get_initializationMaterial(ManagedObjectPtr self)
{
    return WrapInstanceID(CRT(self).GetInitializationMaterialID());
}
void CustomRenderTexture_set_initializationMaterial(ManagedObjectPtr self, ManagedObjectPtr material)
{
    CRT(self).SetInitializationMaterial(WrapperInstanceID(material));
}
ManagedObjectPtr CustomRenderTexture_get_initializationTexture(ManagedObjectPtr self)
{
    return WrapInstanceID(CRT(self).GetInitializationTextureID());
}
void CustomRenderTexture_set_initializationTexture(ManagedObjectPtr self, ManagedObjectPtr texture)
{
    CRT(self).SetInitializationTexture(WrapperInstanceID(texture));
}
int32_t CustomRenderTexture_get_initializationSource(ManagedObjectPtr self) { return CRT(self).GetInitializationSource(); }
void CustomRenderTexture_set_initializationSource(ManagedObjectPtr self, int32_t source) { CRT(self).SetInitializationSource(source); }
int32_t CustomRenderTexture_get_initializationMode(ManagedObjectPtr self) { return CRT(self).GetInitializationMode(); }
void CustomRenderTexture_set_initializationMode(ManagedObjectPtr self, int32_t mode) { CRT(self).SetInitializationMode(mode); }
int32_t CustomRenderTexture_get_updateMode(ManagedObjectPtr self) { return CRT(self).GetUpdateMode(); }
void CustomRenderTexture_set_updateMode(ManagedObjectPtr self, int32_t mode) { CRT(self).SetUpdateMode(mode); }
int32_t CustomRenderTexture_get_updateZoneSpace(ManagedObjectPtr self) { return CRT(self).GetUpdateZoneSpace(); }
void CustomRenderTexture_set_updateZoneSpace(ManagedObjectPtr self, int32_t space) { CRT(self).SetUpdateZoneSpace(space); }
// Unsigned on the native side, signed for scripts. The casts keep the bits, so -1 is stored as
// 4294967295 and reads back as -1.
int32_t CustomRenderTexture_get_shaderPass(ManagedObjectPtr self) { return int32_t(CRT(self).GetShaderPass()); }
void CustomRenderTexture_set_shaderPass(ManagedObjectPtr self, int32_t pass) { CRT(self).SetShaderPass(uint32_t(pass)); }
// A bit mask passed through as an int32_t; the casts leave each bit as it was, the top one
// included.
int32_t CustomRenderTexture_get_cubemapFaceMask(ManagedObjectPtr self) { return int32_t(CRT(self).GetCubemapFaceMask()); }
void CustomRenderTexture_set_cubemapFaceMask(ManagedObjectPtr self, int32_t mask) { CRT(self).SetCubemapFaceMask(uint32_t(mask)); }
bool CustomRenderTexture_get_doubleBuffered(ManagedObjectPtr self) { return CRT(self).GetDoubleBuffered(); }
void CustomRenderTexture_set_doubleBuffered(ManagedObjectPtr self, bool doubleBuffered) { CRT(self).SetDoubleBuffered(doubleBuffered); }
bool CustomRenderTexture_get_wrapUpdateZones(ManagedObjectPtr self) { return CRT(self).GetWrapUpdateZones(); }
void CustomRenderTexture_set_wrapUpdateZones(ManagedObjectPtr self, bool wrap) { CRT(self).SetWrapUpdateZones(wrap); }
void CustomRenderTexture_get_initializationColor(ManagedObjectPtr self, ColorRGBA* out) { *out = CRT(self).GetInitializationColor(); }
void CustomRenderTexture_set_initializationColor(ManagedObjectPtr self, const ColorRGBA* color) { CRT(self).SetInitializationColor(*color); }
void CustomRenderTexture_Initialize(ManagedObjectPtr self) { CRT(self).RequestInitialization(); }
// The count comes from the script and is passed to RequestUpdate unchanged.
void CustomRenderTexture_Update(ManagedObjectPtr self, int32_t count) { CRT(self).RequestUpdate(count); }
void CustomRenderTexture_ClearUpdateZones(ManagedObjectPtr self) { CRT(self).ClearUpdateZones(); }

// Fills a list the script already has instead of returning a new array.
void CustomRenderTexture_GetUpdateZonesInternal(ManagedObjectPtr self, ManagedObjectPtr zones)
{
    // Tested before the texture is resolved, so a null list is reported as such whatever the state
    // of the texture.
    if (zones == nullptr)
        scripting::RaiseNullReferenceException("updateZones is null");
    // A reference to the texture's own array, not a copy, so the zones must not be changed while
    // the list is being filled.
    const dynamic_array<UpdateZoneInfo>& stored = CRT(self).GetUpdateZones();
    FillManagedList(zones, GetCoreScriptingClasses().Class(kTextureBindingCoreClassUpdateZone), sizeof(UpdateZoneInfo), int32_t(stored.size()),
        [&](ManagedArrayPtr array, int32_t i) {
            // Copies each zone as raw bytes. That works only while UpdateZoneInfo and the script
            // struct have the same fields in the same order and size.
            std::memcpy(scripting::GetArrayElementAddress(array, i, sizeof(UpdateZoneInfo)), &stored[size_t(i)], sizeof(UpdateZoneInfo));
        });
}

// Replaces the zones with the script's array, read in place as UpdateZoneInfo under the same
// layout rule as the getter. An empty array arrives as a null pointer with count 0.
void CustomRenderTexture_SetUpdateZonesInternal(ManagedObjectPtr self, ManagedArrayPtr zones)
{
    CustomRenderTexture& texture = CRT(self);
    const int32_t count = scripting::GetArrayLength(zones);
    texture.SetUpdateZones(
        count > 0 ? static_cast<const UpdateZoneInfo*>(scripting::GetArrayElementAddress(zones, 0, sizeof(UpdateZoneInfo))) : nullptr, size_t(count));
}

// Pairs each script method with its native function. A script name must match exactly and the
// parameters must agree in order and width with the managed declaration, as the table holds names
// and functions but no signatures. Names can differ between the sides: DiscardContents leads to
// RenderTexture_DiscardContentsSelective, and two setters share RenderTexture_set_ignored.
const InternalCallEntry kTextureCalls[] = {
    {"QuarnEngine.Texture::get_masterTextureLimit", Fn(Texture_get_masterTextureLimit)},
    {"QuarnEngine.Texture::set_masterTextureLimit", Fn(Texture_set_masterTextureLimit)},
    {"QuarnEngine.Texture::get_anisotropicFiltering", Fn(Texture_get_anisotropicFiltering)},
    {"QuarnEngine.Texture::set_anisotropicFiltering", Fn(Texture_set_anisotropicFiltering)},
    {"QuarnEngine.Texture::SetGlobalAnisotropicFilteringLimits", Fn(Texture_SetGlobalAnisotropicFilteringLimits)},
    {"QuarnEngine.Texture::Internal_GetWidth", Fn(Texture_GetWidth)},
    {"QuarnEngine.Texture::Internal_GetHeight", Fn(Texture_GetHeight)},
    {"QuarnEngine.Texture::Internal_GetDimension", Fn(Texture_GetDimension)},
    {"QuarnEngine.Texture::INTERNAL_get_texelSize", Fn(Texture_get_texelSize)},
    {"QuarnEngine.Texture::get_filterMode", Fn(Texture_get_filterMode)},
    {"QuarnEngine.Texture::set_filterMode", Fn(Texture_set_filterMode)},
    {"QuarnEngine.Texture::get_anisoLevel", Fn(Texture_get_anisoLevel)},
    {"QuarnEngine.Texture::set_anisoLevel", Fn(Texture_set_anisoLevel)},
    {"QuarnEngine.Texture::get_mipMapBias", Fn(Texture_get_mipMapBias)},
    {"QuarnEngine.Texture::set_mipMapBias", Fn(Texture_set_mipMapBias)},
    {"QuarnEngine.Texture::get_wrapMode", Fn(Texture_get_wrapMode)},
    {"QuarnEngine.Texture::set_wrapMode", Fn(Texture_set_wrapMode)},
    {"QuarnEngine.Texture::get_wrapModeU", Fn(Texture_get_wrapModeU)},
    {"QuarnEngine.Texture::set_wrapModeU", Fn(Texture_set_wrapModeU)},
    {"QuarnEngine.Texture::get_wrapModeV", Fn(Texture_get_wrapModeV)},
    {"QuarnEngine.Texture::set_wrapModeV", Fn(Texture_set_wrapModeV)},
    {"QuarnEngine.Texture::get_wrapModeW", Fn(Texture_get_wrapModeW)},
    {"QuarnEngine.Texture::set_wrapModeW", Fn(Texture_set_wrapModeW)},
    {"QuarnEngine.Texture::GetNativeTextureID", Fn(Texture_GetNativeTextureID)},
    {"QuarnEngine.Texture::INTERNAL_CALL_GetNativeTexturePtr", Fn(Texture_GetNativeTexturePtr)},
    {"QuarnEngine.Texture2D::Internal_Create", Fn(Texture2D_Internal_Create)},
    {"QuarnEngine.Texture2D::get_whiteTexture", Fn(Texture2D_get_whiteTexture)},
    {"QuarnEngine.Texture2D::get_blackTexture", Fn(Texture2D_get_blackTexture)},
    {"QuarnEngine.Texture2D::get_format", Fn(Texture2D_get_format)},
    {"QuarnEngine.Texture2D::get_mipmapCount", Fn(Texture2D_get_mipmapCount)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_SetPixel", Fn(Texture2D_SetPixel)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_GetPixel", Fn(Texture2D_GetPixel)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear", Fn(Texture2D_GetPixelBilinear)},
    {"QuarnEngine.Texture2D::SetPixels", Fn(Texture2D_SetPixels)},
    {"QuarnEngine.Texture2D::GetPixels", Fn(Texture2D_GetPixels)},
    {"QuarnEngine.Texture2D::SetAllPixels32", Fn(Texture2D_SetAllPixels32)},
    {"QuarnEngine.Texture2D::SetBlockOfPixels32", Fn(Texture2D_SetBlockOfPixels32)},
    {"QuarnEngine.Texture2D::GetPixels32", Fn(Texture2D_GetPixels32)},
    {"QuarnEngine.Texture2D::Apply", Fn(Texture2D_Apply)},
    {"QuarnEngine.Texture2D::Resize", Fn(Texture2D_Resize)},
    {"QuarnEngine.Texture2D::Internal_ResizeWH", Fn(Texture2D_Internal_ResizeWH)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_ReadPixels", Fn(Texture2D_ReadPixels)},
    {"QuarnEngine.Texture2D::GetRawTextureData", Fn(Texture2D_GetRawTextureData)},
    {"QuarnEngine.Texture2D::LoadRawTextureData_ImplArray", Fn(Texture2D_LoadRawTextureData_ImplArray)},
    {"QuarnEngine.Texture2D::LoadRawTextureData_ImplPointer", Fn(Texture2D_LoadRawTextureData_ImplPointer)},
    {"QuarnEngine.RenderTexture::Internal_CreateRenderTexture", Fn(RenderTexture_Internal_CreateRenderTexture)},
    {"QuarnEngine.RenderTexture::get_active", Fn(RenderTexture_get_active)},
    {"QuarnEngine.RenderTexture::set_active", Fn(RenderTexture_set_active)},
    {"QuarnEngine.RenderTexture::Internal_GetWidth", Fn(RenderTexture_GetWidth)},
    {"QuarnEngine.RenderTexture::Internal_SetWidth", Fn(RenderTexture_SetWidth)},
    {"QuarnEngine.RenderTexture::Internal_GetHeight", Fn(RenderTexture_GetHeight)},
    {"QuarnEngine.RenderTexture::Internal_SetHeight", Fn(RenderTexture_SetHeight)},
    {"QuarnEngine.RenderTexture::Internal_GetDimension", Fn(RenderTexture_GetDimension)},
    {"QuarnEngine.RenderTexture::Internal_SetDimension", Fn(RenderTexture_SetDimension)},
    {"QuarnEngine.RenderTexture::get_format", Fn(RenderTexture_get_format)},
    {"QuarnEngine.RenderTexture::set_format", Fn(RenderTexture_set_format)},
    {"QuarnEngine.RenderTexture::get_depth", Fn(RenderTexture_get_depth)},
    {"QuarnEngine.RenderTexture::set_depth", Fn(RenderTexture_set_depth)},
    {"QuarnEngine.RenderTexture::get_antiAliasing", Fn(RenderTexture_get_antiAliasing)},
    {"QuarnEngine.RenderTexture::set_antiAliasing", Fn(RenderTexture_set_antiAliasing)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_Create", Fn(RenderTexture_Create)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_IsCreated", Fn(RenderTexture_IsCreated)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_Release", Fn(RenderTexture_Release)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_DiscardContents", Fn(RenderTexture_DiscardContents)},
    {"QuarnEngine.RenderTexture::DiscardContents", Fn(RenderTexture_DiscardContentsSelective)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_MarkRestoreExpected", Fn(RenderTexture_MarkRestoreExpected)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_GenerateMips", Fn(RenderTexture_GenerateMips)},
    {"QuarnEngine.RenderTexture::GetColorBuffer", Fn(RenderTexture_GetColorBuffer)},
    {"QuarnEngine.RenderTexture::GetDepthBuffer", Fn(RenderTexture_GetDepthBuffer)},
    {"QuarnEngine.Texture2D::PackTextures", Fn(Texture2D_PackTextures)},
    {"QuarnEngine.Texture2D::GenerateAtlasInternal", Fn(Texture2D_GenerateAtlasInternal)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_Compress", Fn(Texture2D_Compress)},
    {"QuarnEngine.Texture2D::UpdateExternalTexture", Fn(Texture2D_UpdateExternalTexture)},
    {"QuarnEngine.Cubemap::Internal_Create", Fn(Cubemap_Internal_Create)},
    {"QuarnEngine.Cubemap::get_format", Fn(Cubemap_get_format)},
    {"QuarnEngine.Cubemap::get_mipmapCount", Fn(Cubemap_get_mipmapCount)},
    {"QuarnEngine.Cubemap::SmoothEdges", Fn(Cubemap_SmoothEdges)},
    {"QuarnEngine.Cubemap::INTERNAL_CALL_SetPixel", Fn(Cubemap_SetPixel)},
    {"QuarnEngine.Cubemap::INTERNAL_CALL_GetPixel", Fn(Cubemap_GetPixel)},
    {"QuarnEngine.Cubemap::GetPixels", Fn(Cubemap_GetPixels)},
    {"QuarnEngine.Cubemap::SetPixels", Fn(Cubemap_SetPixels)},
    {"QuarnEngine.Cubemap::Apply", Fn(Cubemap_Apply)},
    {"QuarnEngine.Texture3D::Internal_Create", Fn(Texture3D_Internal_Create)},
    {"QuarnEngine.Texture3D::get_depth", Fn(Texture3D_get_depth)},
    {"QuarnEngine.Texture3D::get_format", Fn(Texture3D_get_format)},
    {"QuarnEngine.Texture3D::GetPixels", Fn(Texture3D_GetPixels)},
    {"QuarnEngine.Texture3D::GetPixels32", Fn(Texture3D_GetPixels32)},
    {"QuarnEngine.Texture3D::SetPixels", Fn(Texture3D_SetPixels)},
    {"QuarnEngine.Texture3D::SetPixels32", Fn(Texture3D_SetPixels32)},
    {"QuarnEngine.Texture3D::Apply", Fn(Texture3D_Apply)},
    {"QuarnEngine.Texture2DArray::Internal_Create", Fn(Texture2DArray_Internal_Create)},
    {"QuarnEngine.Texture2DArray::get_depth", Fn(Texture2DArray_get_depth)},
    {"QuarnEngine.Texture2DArray::get_format", Fn(Texture2DArray_get_format)},
    {"QuarnEngine.Texture2DArray::GetPixels", Fn(Texture2DArray_GetPixels)},
    {"QuarnEngine.Texture2DArray::GetPixels32", Fn(Texture2DArray_GetPixels32)},
    {"QuarnEngine.Texture2DArray::SetPixels", Fn(Texture2DArray_SetPixels)},
    {"QuarnEngine.Texture2DArray::SetPixels32", Fn(Texture2DArray_SetPixels32)},
    {"QuarnEngine.Texture2DArray::Apply", Fn(Texture2DArray_Apply)},
    {"QuarnEngine.CubemapArray::Internal_Create", Fn(CubemapArray_Internal_Create)},
    {"QuarnEngine.CubemapArray::get_cubemapCount", Fn(CubemapArray_get_cubemapCount)},
    {"QuarnEngine.CubemapArray::get_format", Fn(CubemapArray_get_format)},
    {"QuarnEngine.CubemapArray::GetPixels", Fn(CubemapArray_GetPixels)},
    {"QuarnEngine.CubemapArray::GetPixels32", Fn(CubemapArray_GetPixels32)},
    {"QuarnEngine.CubemapArray::SetPixels", Fn(CubemapArray_SetPixels)},
    {"QuarnEngine.CubemapArray::SetPixels32", Fn(CubemapArray_SetPixels32)},
    {"QuarnEngine.CubemapArray::Apply", Fn(CubemapArray_Apply)},
    {"QuarnEngine.SparseTexture::Internal_Create", Fn(SparseTexture_Internal_Create)},
    {"QuarnEngine.SparseTexture::get_tileWidth", Fn(SparseTexture_get_tileWidth)},
    {"QuarnEngine.SparseTexture::get_tileHeight", Fn(SparseTexture_get_tileHeight)},
    {"QuarnEngine.SparseTexture::get_isCreated", Fn(SparseTexture_get_isCreated)},
    {"QuarnEngine.SparseTexture::UpdateTile", Fn(SparseTexture_UpdateTile)},
    {"QuarnEngine.SparseTexture::UpdateTileRaw", Fn(SparseTexture_UpdateTileRaw)},
    {"QuarnEngine.SparseTexture::UnloadTile", Fn(SparseTexture_UnloadTile)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_GetTemporary_Internal", Fn(RenderTexture_GetTemporary_Internal)},
    {"QuarnEngine.RenderTexture::ReleaseTemporary", Fn(RenderTexture_ReleaseTemporary)},
    {"QuarnEngine.RenderTexture::GetActiveVRUsage", Fn(RenderTexture_GetActiveVRUsage)},
    {"QuarnEngine.RenderTexture::SupportsStencil", Fn(RenderTexture_SupportsStencil)},
    {"QuarnEngine.RenderTexture::get_isVolume", Fn(RenderTexture_get_isVolume)},
    {"QuarnEngine.RenderTexture::set_isVolume", Fn(RenderTexture_set_isVolume)},
    {"QuarnEngine.RenderTexture::get_isCubemap", Fn(RenderTexture_get_isCubemap)},
    {"QuarnEngine.RenderTexture::set_isCubemap", Fn(RenderTexture_set_isCubemap)},
    {"QuarnEngine.RenderTexture::get_volumeDepth", Fn(RenderTexture_get_volumeDepth)},
    {"QuarnEngine.RenderTexture::set_volumeDepth", Fn(RenderTexture_set_volumeDepth)},
    {"QuarnEngine.RenderTexture::get_bindTextureMS", Fn(RenderTexture_get_bindTextureMS)},
    {"QuarnEngine.RenderTexture::set_bindTextureMS", Fn(RenderTexture_set_bindTextureMS)},
    {"QuarnEngine.RenderTexture::get_memorylessMode", Fn(RenderTexture_get_memorylessMode)},
    {"QuarnEngine.RenderTexture::set_memorylessMode", Fn(RenderTexture_set_memorylessMode)},
    {"QuarnEngine.RenderTexture::get_enableRandomWrite", Fn(RenderTexture_get_enableRandomWrite)},
    {"QuarnEngine.RenderTexture::set_enableRandomWrite", Fn(RenderTexture_set_enableRandomWrite)},
    {"QuarnEngine.RenderTexture::get_sRGB", Fn(RenderTexture_get_sRGB)},
    {"QuarnEngine.RenderTexture::Internal_SetSRGBReadWrite", Fn(RenderTexture_Internal_SetSRGBReadWrite)},
    {"QuarnEngine.RenderTexture::get_useMipMap", Fn(RenderTexture_get_useMipMap)},
    {"QuarnEngine.RenderTexture::set_useMipMap", Fn(RenderTexture_set_useMipMap)},
    {"QuarnEngine.RenderTexture::get_autoGenerateMips", Fn(RenderTexture_get_autoGenerateMips)},
    {"QuarnEngine.RenderTexture::set_autoGenerateMips", Fn(RenderTexture_set_autoGenerateMips)},
    {"QuarnEngine.RenderTexture::get_useDynamicScale", Fn(RenderTexture_get_useDynamicScale)},
    {"QuarnEngine.RenderTexture::set_useDynamicScale", Fn(RenderTexture_set_useDynamicScale)},
    {"QuarnEngine.RenderTexture::Internal_GetVRUsage", Fn(RenderTexture_Internal_GetVRUsage)},
    {"QuarnEngine.RenderTexture::Internal_SetVRUsage", Fn(RenderTexture_Internal_SetVRUsage)},
    {"QuarnEngine.RenderTexture::get_isPowerOfTwo", Fn(RenderTexture_get_isPowerOfTwo)},
    {"QuarnEngine.RenderTexture::set_isPowerOfTwo", Fn(RenderTexture_set_ignored)},
    {"QuarnEngine.RenderTexture::get_enabled", Fn(RenderTexture_get_enabled)},
    {"QuarnEngine.RenderTexture::set_enabled", Fn(RenderTexture_set_ignored)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_GetDescriptor", Fn(RenderTexture_GetDescriptor)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_SetRenderTextureDescriptor", Fn(RenderTexture_SetRenderTextureDescriptor)},
    {"QuarnEngine.RenderTexture::Internal_ResolveAntiAliasedSurface", Fn(RenderTexture_Internal_ResolveAntiAliasedSurface)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_GetNativeDepthBufferPtr", Fn(RenderTexture_GetNativeDepthBufferPtr)},
    {"QuarnEngine.RenderTexture::SetGlobalShaderProperty", Fn(RenderTexture_SetGlobalShaderProperty)},
    {"QuarnEngine.CustomRenderTexture::Internal_CreateCustomRenderTexture", Fn(CustomRenderTexture_Internal_Create)},
    {"QuarnEngine.CustomRenderTexture::get_material", Fn(CustomRenderTexture_get_material)},
    {"QuarnEngine.CustomRenderTexture::set_material", Fn(CustomRenderTexture_set_material)},
    {"QuarnEngine.CustomRenderTexture::get_initializationMaterial", Fn(CustomRenderTexture_get_initializationMaterial)},
    {"QuarnEngine.CustomRenderTexture::set_initializationMaterial", Fn(CustomRenderTexture_set_initializationMaterial)},
    {"QuarnEngine.CustomRenderTexture::get_initializationTexture", Fn(CustomRenderTexture_get_initializationTexture)},
    {"QuarnEngine.CustomRenderTexture::set_initializationTexture", Fn(CustomRenderTexture_set_initializationTexture)},
    {"QuarnEngine.CustomRenderTexture::get_initializationSource", Fn(CustomRenderTexture_get_initializationSource)},
    {"QuarnEngine.CustomRenderTexture::set_initializationSource", Fn(CustomRenderTexture_set_initializationSource)},
    {"QuarnEngine.CustomRenderTexture::get_initializationMode", Fn(CustomRenderTexture_get_initializationMode)},
    {"QuarnEngine.CustomRenderTexture::set_initializationMode", Fn(CustomRenderTexture_set_initializationMode)},
    {"QuarnEngine.CustomRenderTexture::get_updateMode", Fn(CustomRenderTexture_get_updateMode)},
    {"QuarnEngine.CustomRenderTexture::set_updateMode", Fn(CustomRenderTexture_set_updateMode)},
    {"QuarnEngine.CustomRenderTexture::get_updateZoneSpace", Fn(CustomRenderTexture_get_updateZoneSpace)},
    {"QuarnEngine.CustomRenderTexture::set_updateZoneSpace", Fn(CustomRenderTexture_set_updateZoneSpace)},
    {"QuarnEngine.CustomRenderTexture::get_shaderPass", Fn(CustomRenderTexture_get_shaderPass)},
    {"QuarnEngine.CustomRenderTexture::set_shaderPass", Fn(CustomRenderTexture_set_shaderPass)},
    {"QuarnEngine.CustomRenderTexture::get_cubemapFaceMask", Fn(CustomRenderTexture_get_cubemapFaceMask)},
    {"QuarnEngine.CustomRenderTexture::set_cubemapFaceMask", Fn(CustomRenderTexture_set_cubemapFaceMask)},
    {"QuarnEngine.CustomRenderTexture::get_doubleBuffered", Fn(CustomRenderTexture_get_doubleBuffered)},
    {"QuarnEngine.CustomRenderTexture::set_doubleBuffered", Fn(CustomRenderTexture_set_doubleBuffered)},
    {"QuarnEngine.CustomRenderTexture::get_wrapUpdateZones", Fn(CustomRenderTexture_get_wrapUpdateZones)},
    {"QuarnEngine.CustomRenderTexture::set_wrapUpdateZones", Fn(CustomRenderTexture_set_wrapUpdateZones)},
    {"QuarnEngine.CustomRenderTexture::INTERNAL_get_initializationColor", Fn(CustomRenderTexture_get_initializationColor)},
    {"QuarnEngine.CustomRenderTexture::INTERNAL_set_initializationColor", Fn(CustomRenderTexture_set_initializationColor)},
    {"QuarnEngine.CustomRenderTexture::Initialize", Fn(CustomRenderTexture_Initialize)},
    {"QuarnEngine.CustomRenderTexture::Update", Fn(CustomRenderTexture_Update)},
    {"QuarnEngine.CustomRenderTexture::ClearUpdateZones", Fn(CustomRenderTexture_ClearUpdateZones)},
    {"QuarnEngine.CustomRenderTexture::GetUpdateZonesInternal", Fn(CustomRenderTexture_GetUpdateZonesInternal)},
    {"QuarnEngine.CustomRenderTexture::SetUpdateZonesInternal", Fn(CustomRenderTexture_SetUpdateZonesInternal)},
};
} // namespace

// The one function outside the unnamed namespace. The rest can be reached only through the table
// it registers, so a new call needs an entry there besides its function.
void RegisterTextureBindings()
{
    RegisterTable(kTextureCalls);
}
