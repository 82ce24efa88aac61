// One generation of a procedural material on the worker: the changed inputs go to the
// engine handle, the outputs to compute are selected, the engine computes, and the
// image inputs are read through the main thread when the engine asks for them.
#include "Modules/procedural/ProceduralEngineHandle.h"
#include "Modules/procedural/ProceduralOutputCache.h"
#include "Modules/procedural/SubstanceGenerationSystem.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace
{
constexpr int32_t kGenerationErrorMode = 1;

bool IsBuiltinInput(const EngineString& name) { return name == "$outputsize" || name == "$randomseed"; }

// Engine pixel formats of image inputs: the channels the texture is read with and the
// bytes per pixel handed back; false for a format the engine may not ask for.
bool DescribeEngineFormat(uint32_t format, int32_t& channels, int32_t& bytesPerPixel)
{
    // Luminance formats 12 and 28 are read with three channels although they hand back one value
    // per pixel, because ConvertTextureInputPixels averages the three.
    switch (format)
    {
    case 0: channels = 4, bytesPerPixel = 4; return true;
    case 16: channels = 4, bytesPerPixel = 8; return true;
    case 8: channels = 3, bytesPerPixel = 3; return true;
    case 24: channels = 3, bytesPerPixel = 6; return true;
    case 12: channels = 3, bytesPerPixel = 1; return true;
    case 28: channels = 3, bytesPerPixel = 2; return true;
    default: return false;
    }
}

// UTF-8 to 32-bit code points followed by a zero, in a new shared buffer: two blocks of
// "Substance" memory, the buffer with its count and its characters. A malformed byte
// reads as itself.
std::shared_ptr<SubstanceStringBuffer> DecodeUTF8(const EngineString& text)
{
    auto buffer = std::allocate_shared<SubstanceStringBuffer>(LabelAllocator<SubstanceStringBuffer, kMemSubstance>());
    SubstanceStringBuffer& out = *buffer;
    // Each code point uses at least one byte, so this room, with one more for the final zero, is
    // enough without growing.
    out.reserve(text.size() + 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    const size_t size = text.size();
    for (size_t i = 0; i < size;)
    {
        const uint8_t lead = bytes[i];
        // The lead byte's high bits give the sequence length, and 0 marks a byte that cannot start
        // one. For C3 A9 the length is 2, and (0x03 << 6) | 0x29 gives 0xE9. A sequence cut off by
        // the end of the text is also copied byte by byte, so nothing past the end is read.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + size_t(length) > size)
        {
            out.push_back(lead);
            ++i;
            continue;
        }
        char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (bytes[i + size_t(k)] & 0x3F);
        out.push_back(code);
        i += size_t(length);
    }
    out.push_back(0);
    return buffer;
}

// The state of one pass over a request. `altered` and `excluded` hold package UIDs: the outputs to
// compute, and those already read from the cache. `changed` decides whether the engine computes at
// all. RunGeneration applies inputs, then outputs, first with values and then as hints; the order
// matters because the hint pass clears the input flags that the value pass reads.
struct GenerationPass
{
    SubstanceRequest& request;
    SubstanceGenerationSystem& system;
    SubstanceHandle* handle;
    std::set<uint32_t> altered;
    std::set<uint32_t> excluded;
    bool changed = false;

    void Report(const char* message, uint32_t code) { system.PostError(message, request.materialID, code); }

    void ApplyInputs(bool hintPass)
    {
        // Position among the image inputs, which is the index into request.textureInputs. It
        // therefore has to advance for an image input even when nothing is sent for it.
        size_t image = 0;
        const bool builtinsLinked = request.HasFlag(kProceduralBuiltinInputsLinked);
        for (SubstanceInput& input : request.inputs)
        {
            const bool isImage = input.internalType == kSubstanceInternalImage;
            bool forced = false;
            bool withoutData = false;
            // When the built-in inputs are linked, a clean one is skipped entirely. A dirty one
            // marks the pass as changed but its value is not sent.
            if (builtinsLinked && IsBuiltinInput(input.name))
            {
                if (!input.HasFlag(kSubstanceInputDirty))
                    continue;
                changed = true;
                forced = true;
                withoutData = true;
            }
            else if (input.HasFlag(kSubstanceInputDirty))
            {
                changed = true;
                forced = true;
            }
            if (hintPass)
            {
                if (input.HasFlag(kSubstanceInputChanged) || input.HasFlag(kSubstanceInputCached))
                {
                    if (!input.HasFlag(kSubstanceInputSkipHint))
                    {
                        // A hint carries the input's index and type but no value.
                        if (const uint32_t code = SubstanceEngine::SetInput(handle, 0x800, input.internalIndex, uint32_t(input.internalType), nullptr, 0))
                            Report("Failed to apply substance input as hint", code);
                    }
                    changed = true;
                    input.SetFlag(kSubstanceInputChanged, false);
                }
                if (forced)
                {
                    changed = true;
                    // Cleared only in the hint pass. Clearing it earlier would hide the input from
                    // this second pass.
                    input.SetFlag(kSubstanceInputDirty, false);
                }
            }
            else if ((input.HasFlag(kSubstanceInputChanged) || forced || isImage) && !withoutData)
            {
                SendValue(input, image);
                altered.insert(input.alteredTexturesUID.begin(), input.alteredTexturesUID.end());
            }
            if (isImage)
                ++image;
        }
    }

    void SendValue(SubstanceInput& input, size_t image)
    {
        const uint32_t type = uint32_t(input.internalType);
        const void* data = nullptr;
        // Declared outside the branches because `data` may point at it until the SetInput call at
        // the end.
        int32_t integers[4];
        if (type <= 3)
            data = input.value.scalar;
        else if (type == 4 || (type >= 8 && type <= 10))
        {
            // All four components are converted whatever the type's width, so the engine never
            // sees an unset integer.
            for (int c = 0; c < 4; ++c)
                integers[c] = SubstanceTruncate(input.value.scalar[c]);
            data = integers;
        }
        else if (type == kSubstanceInternalImage)
        {
            if (image >= request.textureInputs.size())
            {
                Report("Failed to apply substance input image", 0);
                return;
            }
            data = &request.textureInputs[image].engineTexture;
        }
        else if (type == kSubstanceInternalString)
        {
            // The decoded text is kept on the input, so the characters stay alive after this
            // method returns.
            input.stringBuffer = DecodeUTF8(input.value.stringvalue);
            data = input.stringBuffer->data();
        }
        else
        {
            Report("Unsupported substance input type", 0);
            return;
        }
        if (SubstanceEngine::SetInput(handle, 0, input.internalIndex, type, data, 0) != kSubstanceOk)
            Report("Failed to apply substance input", 0);
    }

    void ApplyOutputs(bool hintPass)
    {
        if (!hintPass)
        {
            // An output whose texture holds no generated image yet is computed: such a
            // texture shows only its placeholder. A destroyed texture is not, as there
            // is nothing left to show its image.
            for (const ProceduralOutputRecord& record : request.outputs)
            {
                if (record.texture != 0 && !record.hasGeneratedSize)
                {
                    altered.insert(record.GetPackageUID());
                    changed = true;
                }
            }
        }
        // Rebuilt on each call, so after the hint pass it describes the last selection. The engine
        // is asked by linked UID while the selection works on package UIDs, and the routing leads
        // from the first back to the output's record.
        SubstanceGenerationSystem::OutputRouting& routing = system.GetOutputRouting();
        routing.clear();
        std::vector<uint32_t> list;
        for (const ProceduralOutputRecord& record : request.outputs)
        {
            if (record.texture == 0)
                continue;
            if (altered.count(record.GetPackageUID()) != 0 && excluded.count(record.GetPackageUID()) == 0)
            {
                routing[record.GetLinkedUID()] = record;
                list.push_back(record.GetLinkedUID());
            }
        }
        // With no output to compute, a changed input alone is no reason to run the engine, so
        // `changed` is taken back. Clearing `altered` keeps the hint pass from selecting anything
        // either.
        if (list.empty())
        {
            altered.clear();
            changed = false;
            return;
        }
        if (const uint32_t code = SubstanceEngine::SetOutputs(handle, hintPass ? 0x802 : 2, list.data(), uint32_t(list.size()), 0))
            Report("Failed to apply substance texture outputs", code);
    }
};
} // namespace

// Returns true when the request is finished, including a broken material, a full cache hit and a
// failed computation. It returns false when there is no engine handle or nothing had to be
// computed.
bool RunGeneration(SubstanceRequest& request, SubstanceGenerationSystem& system)
{
    if (request.HasFlag(kProceduralBroken))
        return true;
    std::set<uint32_t> loaded;
    SubstanceOutputMap cached;
    const bool served = LoadOutputsFromProceduralCache(request, loaded, cached);
    // Set for a partial hit too, so the images read from the cache stand beside those the engine
    // computes.
    if (!cached.empty())
        system.SetCurrentOutputs(cached);
    if (served)
    {
        // The engine saw none of these inputs. Only the dirty marks are dropped; an input's
        // changed flag stays set, so its value is still sent when a later generation reaches the
        // engine.
        for (SubstanceInput& input : request.inputs)
            input.SetFlag(kSubstanceInputDirty, false);
        request.SetFlag(kProceduralAllInputsDirty, false);
        return true;
    }
    SubstanceHandle* handle = request.GetEngineHandle();
    if (handle == nullptr)
        return false;
    system.SetBudgetOwner(request.engineHandle);
    // The outputs read from the cache become the excluded set, so they are not computed again even
    // if an input alters them.
    GenerationPass pass{request, system, handle, {}, loaded};
    const bool readable = request.HasFlag(kProceduralReadable);
    if (request.HasFlag(kProceduralAllInputsDirty) || readable)
    {
        request.SetFlag(kProceduralAllInputsDirty, false);
        pass.ApplyInputs(false);
        // Here every output counts as altered, whatever its inputs list. ApplyOutputs still leaves
        // out those without a texture and those loaded from the cache.
        for (const ProceduralOutputRecord& record : request.outputs)
            pass.altered.insert(record.GetPackageUID());
        pass.ApplyOutputs(false);
        pass.ApplyInputs(true);
        pass.ApplyOutputs(true);
        // Set after the last ApplyOutputs, which would reset it if no output were selected. This
        // branch therefore always computes.
        pass.changed = true;
    }
    else
    {
        pass.ApplyInputs(false);
        pass.ApplyOutputs(false);
        pass.ApplyInputs(true);
        pass.ApplyOutputs(true);
    }
    if (readable || pass.changed)
    {
        const uint32_t code = SubstanceEngine::Compute(handle, reinterpret_cast<size_t>(&system));
        // Called before the result is examined, so a failed computation is finished as well. The
        // path without a computation finishes the handle further down.
        SubstanceEngine::FinishGeneration(handle);
        if (code != kSubstanceOk)
        {
            // The generation goes on with what it read from the cache. Nothing a failed
            // computation produced is trusted: it is neither delivered nor cached.
            pass.Report("Failed to start substance computation", code);
            system.DropCurrentOutputsExcept(cached);
            return true;
        }
        // `loaded` goes along so that images which came from the cache are not written back to it.
        WriteOutputsToProceduralCache(request, system.GetCurrentOutputs(), loaded);
        return true;
    }
    SubstanceEngine::FinishGeneration(handle);
    return false;
}

void PrepareTextureInput(SubstanceRequest& request, SubstanceGenerationSystem& system, uint32_t engineInputIndex, SubstanceTextureInput& engineTexture)
{
    // Counts the image inputs ahead of the wanted one, matching the index ApplyInputs uses. With a
    // number, an image, a number and an image, the second image ends at 1.
    size_t image = 0;
    const SubstanceInput* found = nullptr;
    for (const SubstanceInput& input : request.inputs)
    {
        if (input.internalIndex == engineInputIndex)
        {
            found = &input;
            break;
        }
        if (input.internalType == kSubstanceInternalImage)
            ++image;
    }
    if (found == nullptr || image >= request.textureInputs.size())
    {
        system.PostError("Failed to push Substance texture input : unexpected error", request.materialID, 0);
        return;
    }
    const uint32_t format = engineTexture.requestedPixelFormat;
    int32_t channels = 0, bytesPerPixel = 0;
    if (!DescribeEngineFormat(format, channels, bytesPerPixel))
    {
        LogMessage(FormatString("Failed to push Substance texture input : unsupported format %d for input %s", int32_t(format), found->name.c_str()).c_str(), 0,
            "", __LINE__, kGenerationErrorMode, 0);
        return;
    }
    SubstanceTextureInputState& record = request.textureInputs[image];
    // Bit 0x10 marks 16-bit channels, and bits 0x4 and 0x8 together mark luminance. Format 28
    // (0x1C) is thus 16-bit luminance, while 24 (0x18) is 16-bit colour.
    const bool sixteenBit = (format & 0x10) != 0;
    const bool luminance = (format & 0xC) == 0xC;
    const int32_t width = int32_t(engineTexture.requestedWidth);
    const int32_t height = int32_t(engineTexture.requestedHeight);
    // The buffers can be kept only if size and format match the last request. An 8-bit luminance
    // image was left with 1 channel by the conversion, so that is the count to expect there;
    // 16-bit luminance keeps its 3-channel image and has the result in buffer16.
    const bool reuse = record.hasDescription && record.engineTexture.requestedWidth == engineTexture.requestedWidth
        && record.engineTexture.requestedHeight == engineTexture.requestedHeight && record.engineTexture.requestedPixelFormat == format
        && !record.image.empty() && record.imageChannels == (luminance && !sixteenBit ? 1 : channels);
    if (!reuse)
    {
        record.engineTexture = engineTexture;
        record.engineTexture.width = uint16_t(width);
        record.engineTexture.height = uint16_t(height);
        record.engineTexture.pixelFormat = uint8_t(format);
        record.engineTexture.zero = 0;
        record.engineTexture.mipmapCount = engineTexture.requestedMipmapCount;
        record.imageWidth = width;
        record.imageHeight = height;
        record.imageChannels = channels;
        // The image holds the 8-bit pixels as read, and buffer16 the widened ones. For 256x256 in
        // format 24 that is 196608 bytes here and 393216 bytes there.
        record.image.assign(size_t(width) * size_t(height) * size_t(channels), 0);
        if (sixteenBit)
        {
            if (!record.buffer16.Allocate(size_t(width) * size_t(height) * size_t(bytesPerPixel)))
            {
                // The engine is handed nothing, and the record describes nothing: the
                // next request for this input starts afresh.
                record.hasDescription = false;
                record.engineTexture.buffer = nullptr;
                system.PostError("Could not allocate memory for textureInput.buffer (ApplyTextureInput)", request.materialID, 0);
                return;
            }
            record.engineTexture.buffer = record.buffer16.data();
        }
        else
        {
            record.buffer16.Release();
            // For 8-bit formats the engine reads the image storage directly, so each later step
            // that replaces that storage has to set this pointer again.
            record.engineTexture.buffer = record.image.data();
        }
        record.hasDescription = true;
    }
    if (record.imageChannels != channels)
    {
        // A luminance image from an earlier request is read again in three channels.
        record.imageChannels = channels;
        record.image.assign(size_t(width) * size_t(height) * size_t(channels), 0);
        // Growing the image can move its storage. A 16-bit record points at buffer16 instead and
        // is not affected.
        if (!sixteenBit)
            record.engineTexture.buffer = record.image.data();
    }
    bool read = false;
    // The read fills the image with width x height x channels bytes, which is why the
    // three-channel size had to be restored before this call.
    if (record.textureID != 0 && !record.image.empty())
        read = system.RequestTextureInput(request.materialID, record.textureID, width, height, channels, record.image.data());
    if (read)
        ConvertTextureInputPixels(record, luminance, sixteenBit, bytesPerPixel);
    else
    {
        // No texture, or one that could not be read: zeros, never a half-read image.
        std::fill(record.image.begin(), record.image.end(), uint8_t(0));
        if (!record.buffer16.empty())
            std::memset(record.buffer16.data(), 0, record.buffer16.size());
        // Leaves the same shape as a converted image, one byte per pixel and one channel, so the
        // engine gets the layout it asked for and the reuse test can match next time.
        if (luminance && !sixteenBit)
        {
            record.image.assign(size_t(width) * size_t(height), 0);
            record.imageChannels = 1;
            record.engineTexture.buffer = record.image.data();
        }
    }
    system.PostTextureInputUse(request.GetEngineHandle(), request.materialID);
    // Only the description and the pointer are handed over. The pixels still belong to the
    // request's record, which must stay alive and unchanged while the engine reads them.
    engineTexture.buffer = record.engineTexture.buffer;
    engineTexture.width = record.engineTexture.width;
    engineTexture.height = record.engineTexture.height;
    engineTexture.pixelFormat = record.engineTexture.pixelFormat;
    engineTexture.zero = 0;
    engineTexture.mipmapCount = record.engineTexture.mipmapCount;
}

// Turns the 8-bit pixels just read into the layout the engine asked for. 8-bit colour needs no
// change and leaves at the size test; 8-bit luminance replaces the image, and the 16-bit formats
// are written to buffer16.
void ConvertTextureInputPixels(SubstanceTextureInputState& input, bool luminance, bool sixteenBit, int32_t bytesPerPixel)
{
    const size_t pixels = size_t(input.imageWidth) * size_t(input.imageHeight);
    const uint8_t* source = input.image.data();
    const size_t channels = size_t(input.imageChannels);
    if (luminance && !sixteenBit)
    {
        // Averages into a separate buffer, which then replaces the image: 10, 20 and 40 give 70 /
        // 3 = 23. The engine's pointer must follow, since the old storage is gone after the move.
        std::vector<uint8_t> grey(pixels);
        for (size_t i = 0; i < pixels; ++i)
            grey[i] = uint8_t((uint32_t(source[i * 3]) + source[i * 3 + 1] + source[i * 3 + 2]) / 3);
        input.image = std::move(grey);
        input.imageChannels = 1;
        input.engineTexture.buffer = input.image.data();
        return;
    }
    // The size test keeps the loops below from writing past a wide buffer that is smaller than the
    // image needs.
    if (!sixteenBit || input.buffer16.size() < pixels * size_t(bytesPerPixel))
        return;
    auto* wide = reinterpret_cast<uint16_t*>(input.buffer16.data());
    if (luminance)
    {
        // Multiplying before dividing keeps the fraction: 10, 20 and 40 give 70 * 256 / 3 = 5973,
        // where scaling the rounded 23 would give 5888. The largest result, 65280, still fits 16
        // bits.
        for (size_t i = 0; i < pixels; ++i)
            wide[i] = uint16_t(((uint32_t(source[i * 3]) + source[i * 3 + 1] + source[i * 3 + 2]) * 256) / 3);
        return;
    }
    // Multiplying by 257 repeats the byte in both halves, so 0 stays 0, 128 becomes 32896 and 255
    // becomes 65535, the full 16-bit range.
    for (size_t i = 0; i < pixels * channels; ++i)
        wide[i] = uint16_t(source[i] * 257u);
}
