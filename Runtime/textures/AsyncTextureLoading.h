#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class GfxDevice;
struct AsyncUploadImageSet;

// The work between a streamed texture's read and its upload: unpacking crunched
// bytes, building the padded and scaled copies a device needs, and the cube upload.
// The two jobs take an AsyncUploadRequest and touch only it and its ring block; they
// run on job workers or inline on the device thread.

// Unpacks the request's crunched bytes: its unpacked data, data size and format
// become the plain block-compressed ones (a cube's face size data size / 6). On
// failure logs "DoDeCruncherJob failed." and leaves the request unchanged.
void DoDeCruncherJob(void* request);
// Fills the request's scaled set (unless usage mode 6) and padded set for every
// image and mip. Crunched bytes are unpacked first; a level that cannot be
// converted is left zero-filled.
void DoImageConversionJob(void* request);

// One image's best-matching (or first) level of the source description into the
// destination: resampled for blit modes other than 0, else copied with the edges
// repeated. False when the level cannot be read or decoded.
bool ConvertStreamedImage(const AsyncUploadImageSet& source, ImageReference& destination, int blitMode, bool bestMip, int32_t imageIndex);

// A cube's six faces to the device (crunched data unpacked first); false when the
// data cannot be unpacked.
bool UploadCubemapData(TextureID texture, const uint8_t* data, uint64_t size, uint64_t faceSize, int32_t width, int32_t height,
    int32_t mipCount, int32_t format, uint32_t uploadFlags, int32_t colorSpace, GfxDevice& device);

// A stored stream path made absolute by the file system.
EngineString GetAbsoluteStreamPath(const EngineString& storedPath);
