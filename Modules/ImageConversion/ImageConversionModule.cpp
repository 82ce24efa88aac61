/*
 * Gives scripts the encoding and loading of texture images. The three encode calls share
 * EncodeForScript and differ only in the kind and option they pass, while LoadImage hands the
 * managed array's bytes to the texture. Both paths first turn the managed argument into a native
 * texture through TextureArgument. Registration works in two steps: the module puts
 * RegisterImageConversionBindings into the engine's callback list, and that function later binds
 * each name in the table.
 */
#include "Modules/ImageConversion/ImageConversionModule.h"

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>

namespace
{
// The texture of the managed argument; a null or destroyed one raises (and does not
// return).
Texture2D& TextureArgument(ManagedObjectPtr texture)
{
    // A null argument and a wrapper without a native object both end as null here, so one check
    // below covers them.
    Texture2D* native = texture != nullptr ? static_cast<Texture2D*>(scripting::GetWrapperNativePointer(texture)) : nullptr;
    if (native == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(texture);
    return *native;
}

// Kind 0 is PNG, 1 is JPG and 2 is EXR. The last argument is the quality for JPG, the flags for
// EXR and 0 for PNG. An unreadable texture raises, whereas a format the encoder refuses gives the
// script null.
ManagedArrayPtr EncodeForScript(ManagedObjectPtr managed, int32_t kind, int32_t qualityOrFlags)
{
    Texture2D& texture = TextureArgument(managed);
    if (!texture.GetIsReadable())
        scripting::RaiseQuarnException("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the "
                                       "texture readable in the Texture Import Settings.",
            texture.GetName());
    ManagedArrayPtr result = nullptr;
    {
        // The inner block ends the life of the temporary buffer before the return; the script gets
        // its own copy in a managed array.
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        if (texture.EncodeTo(bytes, kind, qualityOrFlags))
        {
            // With one byte per element, the array length equals the encoded size. An encoder that
            // succeeds with no bytes gives an empty array, not null, and the copy is skipped.
            result = scripting::CreateArray(scripting::ClassFromName(scripting::GetCoreLibraryImage(), "System", "Byte"), 1,
                int32_t(bytes.size()));
            if (!bytes.empty())
                memcpy(scripting::GetArrayElementAddress(result, 0, 1), bytes.data(), bytes.size());
        }
    }
    return result;
}

ManagedArrayPtr ImageConversion_EncodeToPNG(ManagedObjectPtr texture)
{
    return EncodeForScript(texture, 0, 0);
}

ManagedArrayPtr ImageConversion_EncodeToJPG(ManagedObjectPtr texture, int32_t quality)
{
    // The quality is limited before it reaches the encoder, so a script's 150 encodes as 100 and
    // -5 as 0.
    return EncodeForScript(texture, 1, ClampJPGQuality(quality));
}

ManagedArrayPtr ImageConversion_EncodeToEXR(ManagedObjectPtr texture, int32_t flags)
{
    return EncodeForScript(texture, 2, flags);
}

bool ImageConversion_LoadImage(ManagedObjectPtr managed, ManagedArrayPtr data, bool makeNoLongerReadable)
{
    Texture2D& texture = TextureArgument(managed);
    const int32_t format = texture.GetCurrentFormat();
    // Read before the load, which may replace the format. A texture in formats 10 to 12 asks for
    // compression 2 and stays compressed: format 11 gives 2, format 4 gives 0.
    const int compression = format >= 10 && format <= 12 ? 2 : 0;
    // A null array passes no data (and loads the fallback image), never an address
    // computed from it.
    const uint8_t* bytes = data != nullptr ? static_cast<const uint8_t*>(scripting::GetArrayElementAddress(data, 0, 1)) : nullptr;
    return texture.LoadImage(bytes, size_t(scripting::GetArrayLength(data)), compression, makeNoLongerReadable);
}

struct ImageConversionCall
{
    const char* name;
    const void* function;
};

// The casts drop the signatures, so the compiler cannot check them against the managed
// declarations; a changed parameter list must be changed on both sides.
const ImageConversionCall kImageConversionCalls[] = {
    {"QuarnEngine.ImageConversion::EncodeToPNG", reinterpret_cast<const void*>(&ImageConversion_EncodeToPNG)},
    {"QuarnEngine.ImageConversion::EncodeToJPG", reinterpret_cast<const void*>(&ImageConversion_EncodeToJPG)},
    {"QuarnEngine.ImageConversion::EncodeToEXR", reinterpret_cast<const void*>(&ImageConversion_EncodeToEXR)},
    {"QuarnEngine.ImageConversion::LoadImage", reinterpret_cast<const void*>(&ImageConversion_LoadImage)},
};

// Fills the initialize and cleanup slots, as this module has no state to set up or release.
void ImageConversionModuleNothing() {}
} // namespace

int32_t ClampJPGQuality(int32_t quality)
{
    return std::clamp(quality, 0, 100);
}

void RegisterImageConversionBindings()
{
    for (const ImageConversionCall& call : kImageConversionCalls)
        scripting::RegisterInternalCall(call.name, call.function);
}

void RegisterImageConversionModule()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterImageConversionBindings);
    callbacks.initialize.Register(ImageConversionModuleNothing);
    callbacks.cleanup.Register(ImageConversionModuleNothing);
}
