// The native side of QuarnEngine.MovieTexture and QuarnEngine.WebCamTexture: the
// movie's clip, loop, duration and playback; the webcam's creation (through a
// registered provider or the platform), its device list, requested format, playback
// and pixel reads. The pixel reads never throw for a stopped or unreadable webcam:
// they log an error and answer zeroed colours or the array as it was.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/video-textures/MovieTexture.h"
#include "Modules/Audio/video-textures/WebCamTexture.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/math/Color.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <limits>
#include <vector>

using namespace audio_binding;

namespace
{
namespace VideoTextureCalls
{
// Core class table rows of the colour structs the pixel arrays hold.
constexpr int32_t kVideoTextureCoreClassColor = 39;
// An index into the core class table, used to make the array in GetPixels32; the row must be the
// class whose elements are ColorRGBA32.
constexpr int32_t kVideoTextureCoreClassColor32 = 40;
// The format GetPixels32 writes: four bytes a pixel, the size of one ColorRGBA32 element.
constexpr TextureFormat kVideoTextureRGBA32 = 4;

// ---- MovieTexture ----
MovieTexture& Movie(ManagedObjectPtr self) { return Self<MovieTexture>(self); }

// A movie without a clip gives null to the script; the wrapper is asked for only when there is a
// clip.
ManagedObjectPtr MovieTexture_get_audioClip(ManagedObjectPtr self)
{
    AudioClip* clip = Movie(self).GetAudioClip();
    return clip != nullptr ? scripting::GetManagedWrapper(clip) : nullptr;
}
ManagedBool MovieTexture_get_loop(ManagedObjectPtr self) { return Movie(self).GetLoop(); }
void MovieTexture_set_loop(ManagedObjectPtr self, ManagedBool loop) { Movie(self).SetLoop(loop != 0); }
float MovieTexture_get_duration(ManagedObjectPtr self) { return Movie(self).GetDuration(); }
ManagedBool MovieTexture_get_isReadyToPlay(ManagedObjectPtr self) { return Movie(self).IsReadyToPlay(); }
void MovieTexture_Play(ManagedObjectPtr self) { Movie(self).Play(); }
void MovieTexture_Stop(ManagedObjectPtr self) { Movie(self).Stop(); }
void MovieTexture_Pause(ManagedObjectPtr self) { Movie(self).Pause(); }
ManagedBool MovieTexture_get_isPlaying(ManagedObjectPtr self) { return Movie(self).IsPlaying(); }

// The C++ functions carry the class name as a prefix because both textures share this namespace
// and both have a Play, Stop and Pause. The strings are what managed code is matched by, including
// INTERNAL_CALL_ where it is declared so.
const CallEntry kMovieTextureCalls[] = {
    {"QuarnEngine.MovieTexture::get_audioClip", Fn(MovieTexture_get_audioClip)},
    {"QuarnEngine.MovieTexture::get_loop", Fn(MovieTexture_get_loop)},
    {"QuarnEngine.MovieTexture::set_loop", Fn(MovieTexture_set_loop)},
    {"QuarnEngine.MovieTexture::get_duration", Fn(MovieTexture_get_duration)},
    {"QuarnEngine.MovieTexture::get_isReadyToPlay", Fn(MovieTexture_get_isReadyToPlay)},
    {"QuarnEngine.MovieTexture::INTERNAL_CALL_Play", Fn(MovieTexture_Play)},
    {"QuarnEngine.MovieTexture::INTERNAL_CALL_Stop", Fn(MovieTexture_Stop)},
    {"QuarnEngine.MovieTexture::INTERNAL_CALL_Pause", Fn(MovieTexture_Pause)},
    {"QuarnEngine.MovieTexture::get_isPlaying", Fn(MovieTexture_get_isPlaying)},
};

// ---- WebCamTexture ----
WebCamTexture& WebCam(ManagedObjectPtr self) { return Self<WebCamTexture>(self); }

// The managed WebCamDevice: the name and the flags (bit 0 front facing).
struct ManagedWebCamDevice
{
    // Must stay first: the managed struct has the string reference at offset 0 and the flags
    // behind it.
    ManagedStringPtr name;
    int32_t flags;
};
// With 8-byte pointers the sum is 8 for the name, 4 for the flags and 4 of padding. The check
// stops a build in which the array stride in get_devices would no longer fit the managed struct,
// such as one with 4-byte pointers.
static_assert(sizeof(ManagedWebCamDevice) == 16, "the managed struct is a string and an int");

// Makes the native texture for a managed object that already exists and ties the two together. The
// order is: find or make the object, give it an ID, reset, bind, awake, and only then apply what
// the script asked for.
void WebCamTexture_Internal_CreateWebCamTexture(
    ManagedObjectPtr self, ManagedStringPtr deviceName, int32_t requestedWidth, int32_t requestedHeight, int32_t maxFramerate)
{
    EngineString name;
    scripting::MarshalStringArgument(name, &deviceName);
    // A registered provider that knows the name goes first. An unknown name, or a provider that
    // yields nothing, leaves null and leads to the platform's texture below.
    WebCamTexture* texture = WebCamDeviceRegistry::Contains(name.c_str()) ? WebCamDeviceRegistry::Create(name.c_str()) : nullptr;
    if (texture == nullptr)
        texture = static_cast<WebCamTexture*>(
            Object::Produce(&WebCamTexture::s_TypeRecord, &WebCamTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Ends without a log entry, and the managed object stays without a native one.
    if (texture == nullptr)
        return;
    // A texture from either route may come with an ID or without; one that already has an ID keeps
    // it.
    if (texture->GetInstanceID() == 0)
        Object::AssignNewInstanceID(texture);
    texture->Reset();
    scripting::BindManagedWrapper(self, texture);
    texture->Awake(4);
    // Set after Reset and Awake, so neither of them can replace the script's values with defaults.
    texture->SetRequestedWidth(requestedWidth);
    texture->SetRequestedHeight(requestedHeight);
    texture->SetRequestedFPS(float(maxFramerate));
    // Without a name the device is picked by GetWebCamDeviceName, so the texture does not start
    // with an empty one.
    texture->SetDeviceName(name.empty() ? GetWebCamDeviceName(*texture) : name);
}

ManagedArrayPtr WebCamTexture_get_devices()
{
    // Every listing by a script scans the cameras again; the list is webcam memory.
    dynamic_array<WebCamDeviceInfo> devices(kMemWebCam);
    GetWebCamDevices(devices, true);
    // Appended after the platform's cameras, so provider devices come last in the array scripts
    // see.
    WebCamDeviceRegistry::AppendDevices(devices);
    const AudioModuleScriptingClasses* classes = GetAudioModuleScriptingClasses();
    // Without the managed WebCamDevice class no array can be made, so the script gets null, not an
    // empty list.
    if (classes == nullptr || classes->webCamDevice == nullptr)
        return nullptr;
    // The elements are structs lying side by side in the array, 16 bytes each, not references.
    // With no cameras this is an array of length 0 and the loop does not run.
    ManagedArrayPtr array = scripting::CreateArray(classes->webCamDevice, sizeof(ManagedWebCamDevice), int32_t(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i)
    {
        auto* element = static_cast<ManagedWebCamDevice*>(scripting::GetArrayElementAddress(array, int32_t(i), sizeof(ManagedWebCamDevice)));
        element->name = scripting::CreateStringFromEngineString(devices[i].name);
        // Copied bit for bit, so bit 0 keeps its meaning of front facing on the managed side.
        element->flags = int32_t(devices[i].flags);
    }
    return array;
}

ManagedStringPtr WebCamTexture_get_deviceName(ManagedObjectPtr self) { return scripting::CreateStringFromEngineString(WebCam(self).GetDeviceName()); }
void WebCamTexture_set_deviceName(ManagedObjectPtr self, ManagedStringPtr name)
{
    WebCamTexture& texture = WebCam(self);
    EngineString text;
    scripting::MarshalStringArgument(text, &name);
    // An empty name is passed on as it is; the default device is filled in only at creation.
    texture.SetDeviceName(text);
}
float WebCamTexture_get_requestedFPS(ManagedObjectPtr self) { return WebCam(self).GetRequestedFPS(); }
void WebCamTexture_set_requestedFPS(ManagedObjectPtr self, float fps) { WebCam(self).SetRequestedFPS(fps); }
int32_t WebCamTexture_get_requestedWidth(ManagedObjectPtr self) { return WebCam(self).GetRequestedWidth(); }
void WebCamTexture_set_requestedWidth(ManagedObjectPtr self, int32_t width) { WebCam(self).SetRequestedWidth(width); }
int32_t WebCamTexture_get_requestedHeight(ManagedObjectPtr self) { return WebCam(self).GetRequestedHeight(); }
void WebCamTexture_set_requestedHeight(ManagedObjectPtr self, int32_t height) { WebCam(self).SetRequestedHeight(height); }
ManagedBool WebCamTexture_get_didUpdateThisFrame(ManagedObjectPtr self) { return WebCam(self).DidUpdateThisFrame(); }
void WebCamTexture_Play(ManagedObjectPtr self) { WebCam(self).Play(); }
void WebCamTexture_Stop(ManagedObjectPtr self) { WebCam(self).Stop(); }
void WebCamTexture_Pause(ManagedObjectPtr self) { WebCam(self).Pause(); }
ManagedBool WebCamTexture_get_videoVerticallyMirrored(ManagedObjectPtr self) { return WebCam(self).IsVideoVerticallyMirrored(); }
ManagedBool WebCamTexture_get_isPlaying(ManagedObjectPtr self) { return WebCam(self).IsPlaying(); }
int32_t WebCamTexture_get_videoRotationAngle(ManagedObjectPtr self) { return WebCam(self).GetVideoRotationAngle(); }

// Logs why the pixels cannot be read; true when they can.
bool WebCamPixelsReadable(const WebCamTexture& texture)
{
    if (!texture.IsDeviceOpen())
    {
        LogBindingError("Cannot get pixels when webcam is not running", texture.GetInstanceID());
        return false;
    }
    if (!texture.GetIsReadable())
    {
        LogBindingError("Cannot get pixels when webcam is non-readable", texture.GetInstanceID());
        return false;
    }
    return true;
}

void WebCamTexture_GetPixel(ManagedObjectPtr self, int32_t x, int32_t y, ColorRGBA* color)
{
    const WebCamTexture& texture = WebCam(self);
    *color = ColorRGBA{0.0f, 0.0f, 0.0f, 0.0f};
    // With a running, readable webcam that has no image data yet, the colour stays zero and no
    // error is logged.
    if (WebCamPixelsReadable(texture) && texture.GetImageData() != nullptr)
        *color = GetImagePixel(texture.GetImageData(), texture.GetImageWidth(), texture.GetImageHeight(), texture.GetImageFormat(), 1, 1, x, y);
}

ManagedArrayPtr WebCamTexture_GetPixels(ManagedObjectPtr self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight)
{
    const WebCamTexture& texture = WebCam(self);
    // A block whose size does not fit an array's length (or is negative) makes none.
    const int64_t count = int64_t(blockWidth) * int64_t(blockHeight);
    // The product is formed in 64 bits, since 65536 * 65536 would not fit in 32. The signs need
    // their own test because two negatives multiply to a positive count: -2 * -3 gives 6.
    if (blockWidth < 0 || blockHeight < 0 || count > std::numeric_limits<int32_t>::max())
        return nullptr;
    // Made before the webcam is looked at, so a stopped one still gives the script an array of the
    // requested size, with zeroed colours.
    ManagedArrayPtr array =
        scripting::CreateArray(GetCoreScriptingClasses().Class(kVideoTextureCoreClassColor), sizeof(ColorRGBA), int32_t(count));
    if (array == nullptr)
        return nullptr;
    // A block of width or height 0 has no element to write to and gives the empty array. The
    // readable test stands first, so a stopped webcam is reported even for an empty block.
    if (WebCamPixelsReadable(texture) && texture.GetImageData() != nullptr && blockWidth > 0 && blockHeight > 0)
        GetImagePixels(texture.GetImageData(), texture.GetImageWidth(), texture.GetImageHeight(), texture.GetImageFormat(), x, y, blockWidth,
            blockHeight, static_cast<ColorRGBA*>(scripting::GetArrayElementAddress(array, 0, sizeof(ColorRGBA))));
    return array;
}

// Fills the caller's array or, when given null, a new one, and returns it. The array is sized by
// the data width and height, while the copy uses the image width and height; the two pairs are
// read separately and compared in bytes before the copy.
ManagedArrayPtr WebCamTexture_GetPixels32(ManagedObjectPtr self, ManagedArrayPtr colors)
{
    const WebCamTexture& texture = WebCam(self);
    const int32_t width = texture.GetDataWidth();
    const int32_t height = texture.GetDataHeight();
    const int64_t pixels = int64_t(width) * int64_t(height);
    // The length must match exactly; a longer array is refused too. At 640 x 480 that means 307200
    // elements. This is tested before the webcam's state, so a wrong length gives null even when
    // the webcam is stopped.
    if (colors != nullptr && int64_t(scripting::GetArrayLength(colors)) != pixels)
    {
        LogBindingError(FormatString("Input color array length needs to match width * height, but %d != %d * %d",
                            int(scripting::GetArrayLength(colors)), int(width), int(height))
                            .c_str(),
            texture.GetInstanceID());
        return nullptr;
    }
    if (colors == nullptr)
    {
        // Array lengths are signed 32-bit, so a product outside that range gives null, not a
        // shortened array.
        if (pixels < 0 || pixels > std::numeric_limits<int32_t>::max())
            return nullptr;
        colors = scripting::CreateArray(
            GetCoreScriptingClasses().Class(kVideoTextureCoreClassColor32), sizeof(ColorRGBA32), int32_t(pixels));
        if (colors == nullptr)
            return nullptr;
    }
    // The array goes back untouched: the caller's keeps its old colours, a new one is still
    // zeroed.
    if (!WebCamPixelsReadable(texture) || texture.GetImageData() == nullptr)
        return colors;
    const int32_t imageWidth = texture.GetImageWidth();
    const int32_t imageHeight = texture.GetImageHeight();
    const int64_t arrayBytes = int64_t(scripting::GetArrayLength(colors)) * 4;
    // Keeps the copy inside the array when the image is larger than the data size. An array for
    // 640 x 480 has 1228800 bytes, while an image of 1280 x 720 needs 3686400, so it would be
    // refused with the error below.
    if (arrayBytes < int64_t(imageWidth) * 4 * int64_t(imageHeight))
    {
        LogBindingError("Buffer is too small to get image data", texture.GetInstanceID());
        return colors;
    }
    // Wraps the managed array's own memory, so the copy lands there directly and no buffer in
    // between is needed.
    ImageReference destination(imageWidth, imageHeight, imageWidth * 4, kVideoTextureRGBA32,
        static_cast<uint8_t*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA32))));
    // Rows are taken to be width * 4 bytes here too, so the webcam's image format must have four
    // bytes a pixel. The const_cast is there because ImageReference takes a writable pointer; this
    // one serves only as the source.
    const ImageReference source(imageWidth, imageHeight, imageWidth * 4, texture.GetImageFormat(), const_cast<uint8_t*>(texture.GetImageData()));
    ImageReference::BlitImage(destination, source, 0);
    return colors;
}

// The device list is the one entry here whose function takes no object, as it belongs to no single
// texture.
const CallEntry kWebCamTextureCalls[] = {
    {"QuarnEngine.WebCamTexture::Internal_CreateWebCamTexture", Fn(WebCamTexture_Internal_CreateWebCamTexture)},
    {"QuarnEngine.WebCamTexture::get_devices", Fn(WebCamTexture_get_devices)},
    {"QuarnEngine.WebCamTexture::get_deviceName", Fn(WebCamTexture_get_deviceName)},
    {"QuarnEngine.WebCamTexture::set_deviceName", Fn(WebCamTexture_set_deviceName)},
    {"QuarnEngine.WebCamTexture::get_requestedFPS", Fn(WebCamTexture_get_requestedFPS)},
    {"QuarnEngine.WebCamTexture::set_requestedFPS", Fn(WebCamTexture_set_requestedFPS)},
    {"QuarnEngine.WebCamTexture::get_requestedWidth", Fn(WebCamTexture_get_requestedWidth)},
    {"QuarnEngine.WebCamTexture::set_requestedWidth", Fn(WebCamTexture_set_requestedWidth)},
    {"QuarnEngine.WebCamTexture::get_requestedHeight", Fn(WebCamTexture_get_requestedHeight)},
    {"QuarnEngine.WebCamTexture::set_requestedHeight", Fn(WebCamTexture_set_requestedHeight)},
    {"QuarnEngine.WebCamTexture::get_didUpdateThisFrame", Fn(WebCamTexture_get_didUpdateThisFrame)},
    {"QuarnEngine.WebCamTexture::INTERNAL_CALL_Play", Fn(WebCamTexture_Play)},
    {"QuarnEngine.WebCamTexture::INTERNAL_CALL_Stop", Fn(WebCamTexture_Stop)},
    {"QuarnEngine.WebCamTexture::INTERNAL_CALL_Pause", Fn(WebCamTexture_Pause)},
    {"QuarnEngine.WebCamTexture::get_videoVerticallyMirrored", Fn(WebCamTexture_get_videoVerticallyMirrored)},
    {"QuarnEngine.WebCamTexture::get_isPlaying", Fn(WebCamTexture_get_isPlaying)},
    {"QuarnEngine.WebCamTexture::get_videoRotationAngle", Fn(WebCamTexture_get_videoRotationAngle)},
    {"QuarnEngine.WebCamTexture::INTERNAL_CALL_GetPixel", Fn(WebCamTexture_GetPixel)},
    {"QuarnEngine.WebCamTexture::GetPixels", Fn(WebCamTexture_GetPixels)},
    {"QuarnEngine.WebCamTexture::GetPixels32", Fn(WebCamTexture_GetPixels32)},
};
} // namespace VideoTextureCalls
} // namespace

// Each class has its own function and table, so movie and webcam calls can be registered
// independently of each other.
void RegisterBindings_MovieTexture()
{
    RegisterTable(VideoTextureCalls::kMovieTextureCalls);
}

void RegisterBindings_WebCamTexture()
{
    RegisterTable(VideoTextureCalls::kWebCamTextureCalls);
}
