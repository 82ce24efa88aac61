/*
 * Computes the textures of a linked package on the CPU. A handle is opened from the linked bytes,
 * which are parsed and checked once; the host then sets input values, selects outputs by UID and
 * calls Compute. Each selected output is generated as a plane of float pixels, converted to its
 * pixel format with its mip levels, and kept in the handle until the host grabs it and becomes its
 * owner. Compute uses up the selection, so outputs must be selected again before the next one. The
 * context holds the host's callbacks and must outlive its handles, which allocate and free through
 * it.
 */
#include "Modules/procedural/kit/SubstanceKit.h"

#include "Modules/procedural/kit/SubstancePackage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

// What the host gives for every handle made on this context. Without allocation callbacks the C
// library's heap is used; the other callbacks are skipped while they are null.
struct SubstanceContext
{
    void* userData = nullptr;
    SubstanceOutputCompletedFunction onOutputCompleted = nullptr;
    SubstanceMoreMemoryFunction onMoreMemory = nullptr;
    SubstanceMallocFunction onMalloc = nullptr;
    SubstanceFreeFunction onFree = nullptr;
    SubstanceInputImageFunction onInputImage = nullptr;
};

namespace
{
// One input's current value as the host last set it.
struct EngineInput
{
    // Raw 32-bit words, an int32 or the bits of a float by the input's type. Component and
    // IntegerComponent are the places that interpret them.
    uint32_t words[4] = {0, 0, 0, 0};
    // The host's own pointer, handed back through the image callback and not followed here. Null
    // means that no image is set.
    void* imageToken = nullptr;
    std::u32string text;
};

// A finished texture. While grabbable is true the handle owns the buffer and must free it;
// grabbing clears the flag and passes the buffer on.
struct ComputedOutput
{
    SubstanceTexture texture{};
    bool grabbable = false;
};

// Float RGBA, row by row.
using Plane = std::vector<float>;
} // namespace

// One opened package and its state. The graph stays as it was read: the two lists hold positions
// in it, values runs parallel to its inputs, and the host is given pointers to its names.
struct SubstanceHandle
{
    SubstanceContext* context = nullptr;
    SubstancePackageGraph graph;
    std::vector<uint32_t> listedInputs;  // graph input positions, fixed inputs left out
    std::vector<uint32_t> listedOutputs; // graph output positions, internal ones left out
    std::vector<EngineInput> values;     // per graph input
    // UIDs that exist in the graph, without duplicates. SetOutputs keeps both rules and Compute
    // relies on the first.
    std::vector<uint32_t> selection;
    // Compute reads only the memory budget of this.
    SubstanceHardwareResources resources{};
    std::map<uint32_t, ComputedOutput> computed;
};

namespace
{
// Raises the alignment to at least a pointer's and rounds the size up to a multiple of it, as
// aligned_alloc requires: 20 bytes at 16 become 32.
void* DefaultMalloc(size_t bytes, size_t alignment)
{
    alignment = std::max<size_t>(alignment, sizeof(void*));
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

void DefaultFree(void* pointer) { std::free(pointer); }

// The allocation and free callbacks are tested separately, here and in Release. A host must set
// both or neither, and not change them while buffers are held, or a buffer goes back to a heap it
// did not come from.
void* Allocate(SubstanceContext& context, size_t bytes)
{
    return context.onMalloc != nullptr ? context.onMalloc(bytes, 16) : DefaultMalloc(bytes, 16);
}

void Release(SubstanceContext& context, void* pointer)
{
    if (pointer == nullptr)
        return;
    if (context.onFree != nullptr)
        context.onFree(pointer);
    else
        DefaultFree(pointer);
}

bool IsIntegerType(uint32_t type) { return type == 4 || (type >= 8 && type <= 10); }
bool IsFloatType(uint32_t type) { return type <= 3; }

// Reads a component as a float. Integers beyond 2^24 lose their low bits here, which is why the
// noise seed and the output size use IntegerComponent instead.
float Component(const SubstancePackageInput& input, const EngineInput& value, int i)
{
    return IsIntegerType(input.internalType) ? float(int32_t(value.words[i])) : SubstanceWordFloat(value.words[i]);
}

// A component as an integer: an integer input's own value, a float truncated toward
// zero and saturated (NaN is 0), so that no value of a package or host is out of range.
int32_t IntegerComponent(const SubstancePackageInput& input, const EngineInput& value, int i)
{
    if (IsIntegerType(input.internalType))
        return int32_t(value.words[i]);
    const float f = SubstanceWordFloat(value.words[i]);
    if (!(f == f))
        return 0;
    // 2^31 is the first float past the largest int32. The float just below it is 2147483520, which
    // still converts.
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(f);
}

// Answers a position in the graph, not in the listed inputs, or -1. With duplicate UIDs the first
// one is found.
int FindInput(const SubstanceHandle& handle, uint32_t uid)
{
    for (size_t i = 0; i < handle.graph.inputs.size(); ++i)
        if (handle.graph.inputs[i].uid == uid)
            return int(i);
    return -1;
}

int FindInputByName(const SubstanceHandle& handle, const char* name)
{
    for (size_t i = 0; i < handle.graph.inputs.size(); ++i)
        if (handle.graph.inputs[i].name == name)
            return int(i);
    return -1;
}

const SubstancePackageOutput* FindOutput(const SubstanceHandle& handle, uint32_t uid)
{
    for (const SubstancePackageOutput& output : handle.graph.outputs)
        if (output.uid == uid)
            return &output;
    return nullptr;
}

// Gets the size from the "$outputsize" input, whose first two components are powers of two.
// Without that input both are 9, for 512 x 512. Clamping to 0..11 keeps a side within 1..2048: a
// 12 gives 2048 and a -3 gives 1. The limit also lets a side fit the 16-bit fields of
// SubstanceTexture.
void OutputSize(const SubstanceHandle& handle, uint32_t& width, uint32_t& height)
{
    int32_t logW = 9, logH = 9;
    const int index = FindInputByName(handle, "$outputsize");
    if (index >= 0)
    {
        const SubstancePackageInput& input = handle.graph.inputs[size_t(index)];
        logW = IntegerComponent(input, handle.values[size_t(index)], 0);
        logH = IntegerComponent(input, handle.values[size_t(index)], 1);
    }
    width = 1u << std::clamp(logW, 0, 11);
    height = 1u << std::clamp(logH, 0, 11);
}

// The lowest byte is the first channel: 0xFF0000FF gives red 1, green 0, blue 0, alpha 1.
void Unpack(uint32_t colour, float rgba[4])
{
    for (int c = 0; c < 4; ++c)
        rgba[c] = float((colour >> (8 * c)) & 0xFF) / 255.0f;
}

// The plane's length must be a multiple of four, as whole pixels are copied.
void Fill(Plane& plane, const float rgba[4])
{
    for (size_t i = 0; i < plane.size(); i += 4)
        std::memcpy(&plane[i], rgba, 4 * sizeof(float));
}

// Mixes a lattice point and the seed into 32 bits, with unsigned arithmetic that wraps. The same
// arguments give the same number on every platform, so a seed reproduces its noise; changing a
// constant changes every noise texture.
uint32_t LatticeHash(uint32_t seed, uint32_t x, uint32_t y)
{
    uint32_t h = seed * 0x9E3779B9u ^ x * 0x85EBCA6Bu ^ y * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Reads one texel of a host image in an engine pixel format, as 0..1 floats.
bool ReadHostTexel(const SubstanceTextureInput& image, uint32_t x, uint32_t y, float rgba[4])
{
    // The rows are read as packed, without padding, and the position is not checked, so the caller
    // must keep x and y inside the image.
    const uint8_t* bytes = static_cast<const uint8_t*>(image.buffer);
    const size_t index = size_t(y) * image.width + x;
    switch (image.pixelFormat)
    {
    case 0:
        for (int c = 0; c < 4; ++c)
            rgba[c] = bytes[index * 4 + size_t(c)] / 255.0f;
        return true;
    case 8:
        for (int c = 0; c < 3; ++c)
            rgba[c] = bytes[index * 3 + size_t(c)] / 255.0f;
        rgba[3] = 1.0f;
        return true;
    case 12:
        rgba[0] = rgba[1] = rgba[2] = bytes[index] / 255.0f;
        rgba[3] = 1.0f;
        return true;
    case 16:
    case 24:
    case 28:
    {
        // Formats of 16 bits a channel: 16 has four channels, 24 three and 28 one. The alpha stays
        // 1 when there is no fourth.
        const int channels = image.pixelFormat == 16 ? 4 : image.pixelFormat == 24 ? 3 : 1;
        float v[4] = {0, 0, 0, 1};
        for (int c = 0; c < channels; ++c)
        {
            uint16_t word;
            // Copied rather than read through a pointer, because the host's buffer need not be
            // aligned for 16-bit words.
            std::memcpy(&word, bytes + (index * size_t(channels) + size_t(c)) * 2, 2);
            v[c] = word / 65535.0f;
        }
        // A single channel is spread to grey.
        if (channels == 1)
            v[1] = v[2] = v[0];
        std::memcpy(rgba, v, sizeof(v));
        return true;
    }
    default:
        return false;
    }
}

bool Generate(SubstanceHandle& handle, const SubstancePackageOutput& output, uint32_t width, uint32_t height, Plane& plane, int depth);

// Fills the plane from a picture that the host supplies during the call. The plane is first filled
// with the output's first colour, which is what stays when there is no callback, no token or no
// picture, or when its format is not one ReadHostTexel knows.
void GenerateImage(SubstanceHandle& handle, const SubstancePackageOutput& output, uint32_t width, uint32_t height, Plane& plane)
{
    float fallback[4];
    Unpack(output.colour0, fallback);
    Fill(plane, fallback);
    const int index = FindInput(handle, output.parameterInputUID);
    if (index < 0 || handle.context->onInputImage == nullptr || handle.values[size_t(index)].imageToken == nullptr)
        return;
    uint32_t listed = 0;
    // The callback counts inputs as SetInput does, so the graph position is turned into a listed
    // one. It is always found: a token can only be set through a listed input, and inputs without
    // a token have returned above.
    while (listed < handle.listedInputs.size() && handle.listedInputs[listed] != uint32_t(index))
        ++listed;
    SubstanceTextureInput image{};
    // The size and format are only a request. The host may answer with another size, and the
    // sampling below goes by what it filled in.
    image.requestedWidth = width;
    image.requestedHeight = height;
    image.requestedPixelFormat = 0;
    image.requestedMipmapCount = 1;
    handle.context->onInputImage(&handle, reinterpret_cast<size_t>(handle.context->userData), listed, handle.values[size_t(index)].imageToken, &image);
    if (image.buffer == nullptr || image.width == 0 || image.height == 0)
        return;
    float rgba[4];
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (ReadHostTexel(image, uint32_t(uint64_t(x) * image.width / width), uint32_t(uint64_t(y) * image.height / height), rgba))
                std::memcpy(&plane[(size_t(y) * width + x) * 4], rgba, sizeof(rgba));
}

// Fills the plane, four floats a pixel, by the output's generator. It is false for an unknown
// generator, a formatted output inside another one, or a source that is missing or fails. The
// plane is resized and zeroed here, so the caller may pass an empty one.
bool Generate(SubstanceHandle& handle, const SubstancePackageOutput& output, uint32_t width, uint32_t height, Plane& plane, int depth)
{
    plane.assign(size_t(width) * height * 4, 0.0f);
    float a[4], b[4];
    Unpack(output.colour0, a);
    Unpack(output.colour1, b);
    // UID 0 means that the output has no parameter. An unknown UID ends as -1 too, and the
    // output's own fields are used.
    const int parameter = output.parameterInputUID != 0 ? FindInput(handle, output.parameterInputUID) : -1;
    switch (output.generator)
    {
    case kSubstanceGenerateSolid:
        // A float parameter takes the place of the first colour, clamped to 0..1. A parameter of
        // another type is ignored and the stored colour stays.
        if (parameter >= 0 && IsFloatType(handle.graph.inputs[size_t(parameter)].internalType))
            for (int c = 0; c < 4; ++c)
                a[c] = std::clamp(Component(handle.graph.inputs[size_t(parameter)], handle.values[size_t(parameter)], c), 0.0f, 1.0f);
        Fill(plane, a);
        return true;
    case kSubstanceGenerateChecker:
    {
        double cells = output.cells;
        // Unlike the solid colour, the parameter is taken here whatever its type is, and its
        // fraction is dropped: 2.9 gives 2 cells.
        if (parameter >= 0)
            cells = std::trunc(double(Component(handle.graph.inputs[size_t(parameter)], handle.values[size_t(parameter)], 0)));
        // The comparison is negated so that NaN, which fails every comparison, gives 1 like zero
        // and negative counts. The upper limit is tested before the conversion, so the cast is in
        // range.
        const uint32_t n = !(cells >= 1.0) ? 1u : cells > 4096.0 ? 4096u : uint32_t(cells);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                // With 2 cells over 8 pixels, x = 5 lies in cell 1 and y = 0 in cell 0; the sum is
                // odd, so the pixel takes the second colour.
                const uint64_t cx = uint64_t(x) * n / width, cy = uint64_t(y) * n / height;
                std::memcpy(&plane[(size_t(y) * width + x) * 4], ((cx + cy) & 1) != 0 ? b : a, sizeof(a));
            }
        return true;
    }
    case kSubstanceGenerateNoise:
    {
        const int seedInput = FindInputByName(handle, "$randomseed");
        // A package without a "$randomseed" input uses seed 0. A negative seed wraps to unsigned,
        // which the hash accepts.
        const uint32_t seed = seedInput >= 0 ? uint32_t(IntegerComponent(handle.graph.inputs[size_t(seedInput)], handle.values[size_t(seedInput)], 0)) : 0;
        const uint32_t n = std::clamp<uint32_t>(output.cells, 1, 4096);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                // The pixel's place in the lattice: with 2 cells over 8 pixels, x = 5 is 1.25, so
                // it lies in cell 1 a quarter of the way along.
                const double fx = double(x) * n / width, fy = double(y) * n / height;
                const uint32_t ix = uint32_t(fx), iy = uint32_t(fy);
                double tx = fx - ix, ty = fy - iy;
                // Smooths the fraction so that the slope is zero at lattice points and no creases
                // show between cells: 0.25 becomes 0.0625 * 2.5 = 0.15625.
                tx = tx * tx * (3 - 2 * tx);
                ty = ty * ty * (3 - 2 * ty);
                // The lattice wraps at n, so the last cell blends into the first and the texture
                // tiles. The top 24 bits of the hash divided by 2^24 give a value from 0 to just
                // under 1.
                auto corner = [&](uint32_t dx, uint32_t dy) { return (LatticeHash(seed, (ix + dx) % n, (iy + dy) % n) >> 8) / double(1u << 24); };
                const double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * tx;
                const double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * tx;
                const float v = float(top + (bottom - top) * ty);
                float* texel = &plane[(size_t(y) * width + x) * 4];
                texel[0] = texel[1] = texel[2] = v;
                texel[3] = 1.0f;
            }
        return true;
    }
    case kSubstanceGenerateImage:
        GenerateImage(handle, output, width, height, plane);
        return true;
    case kSubstanceGenerateFormatted:
    {
        // Formatted outputs are built from plain outputs only, as the linker makes them.
        if (depth > 0)
            return false;
        Plane sources[4];
        for (int c = 0; c < 4; ++c)
        {
            // Each channel generates its source anew, even when two channels name the same one, so
            // up to four full planes exist beside the result. Compute counts them in its memory
            // estimate.
            const SubstancePackageOutput* source = FindOutput(handle, uint32_t(output.channels[c].sourceUID));
            if (source == nullptr || !Generate(handle, *source, width, height, sources[c], depth + 1))
                return false;
        }
        for (size_t i = 0; i < plane.size(); i += 4)
            for (int c = 0; c < 4; ++c)
            {
                const SubstanceChannelSource& channel = output.channels[c];
                // The component comes from the package, so it is clamped to the four that a pixel
                // has.
                float v = sources[c][i + size_t(std::clamp(channel.component, 0, 3))];
                if (output.levelsEnabled != 0)
                    v = channel.levelLow + (channel.levelHigh - channel.levelLow) * v;
                plane[i + size_t(c)] = v;
            }
        return true;
    }
    default:
        return false;
    }
}

// For formats without blocks only. Format 64 stores the four floats as they are, 16 bytes.
uint32_t BytesPerPixel(uint8_t format) { return format == 64 ? 16 : format == 80 ? 8 : 4; }

bool IsBlockFormat(uint8_t format) { return format == 1 || format == 17; }

// The bytes of one mip level: whole 4 × 4 blocks for the block formats (a level smaller
// than a block still takes one).
size_t LevelSize(uint8_t format, uint32_t width, uint32_t height)
{
    // A 2 x 2 level in format 1 takes one block of 8 bytes; an 8 x 8 level in format 17 takes four
    // blocks of 16, 64 bytes. Compute sums these sizes for the allocation and moves its cursor by
    // them, so StoreLevel must write exactly this much.
    if (IsBlockFormat(format))
        return size_t((width + 3) / 4) * ((height + 3) / 4) * (format == 1 ? 8 : 16);
    return size_t(width) * height * BytesPerPixel(format);
}

// Not a number counts as 0 (clamping lets it through; its conversion is undefined).
uint8_t ToByte(float value) { return value > 0.0f ? uint8_t(std::min(value, 1.0f) * 255.0f + 0.5f) : 0; }

// Keeps the top five, six and five bits of red, green and blue, with red highest.
uint16_t To565(const uint8_t rgb[3]) { return uint16_t(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3)); }

// Widens the fields back to eight bits by repeating their top bits below, so that full scale stays
// full: 31 becomes 248 | 7 = 255 and 0 stays 0.
void From565(uint16_t packed, int32_t rgb[3])
{
    const int32_t r = (packed >> 11) & 31, g = (packed >> 5) & 63, b = packed & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Writes the low byte first whatever the host's byte order is, as the block layout requires.
void PutLittle(uint8_t* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

// The colour half of a block: the two pixels farthest apart as the end colours (the
// larger first, so that decoders read four colours; a block of two colours keeps both
// exactly), each pixel the nearest of the four.
void EncodeColourBlock(const uint8_t texels[16][4], uint8_t* out)
{
    // Starts below zero so that a block of one colour, where every distance is 0, still picks a
    // pair, the first two pixels.
    int32_t farthest = -1, a = 0, b = 0;
    for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j)
        {
            int32_t distance = 0;
            // Only the three colour channels count; the alpha has no part in choosing the ends or
            // the indices.
            for (int c = 0; c < 3; ++c)
                distance += (int32_t(texels[i][c]) - texels[j][c]) * (int32_t(texels[i][c]) - texels[j][c]);
            if (distance > farthest)
            {
                farthest = distance;
                a = i;
                b = j;
            }
        }
    const uint8_t* high = texels[a];
    const uint8_t* low = texels[b];
    uint16_t first = To565(high), second = To565(low);
    if (first < second)
        std::swap(first, second);
    uint32_t indices = 0;
    // Equal ends would make a decoder read the three-colour form, where index 3 is not a colour of
    // the block. The indices then stay 0, which is the end colour itself.
    if (first != second)
    {
        int32_t palette[4][3];
        From565(first, palette[0]);
        From565(second, palette[1]);
        for (int c = 0; c < 3; ++c)
        {
            // The entries between the ends lie at one and two thirds of the way: from 255 down to
            // 0 they are 170 and 85.
            palette[2][c] = (2 * palette[0][c] + palette[1][c]) / 3;
            palette[3][c] = (palette[0][c] + 2 * palette[1][c]) / 3;
        }
        for (int i = 0; i < 16; ++i)
        {
            int32_t best = 0, bestDistance = INT32_MAX;
            for (int32_t p = 0; p < 4; ++p)
            {
                int32_t distance = 0;
                for (int c = 0; c < 3; ++c)
                    distance += (palette[p][c] - texels[i][c]) * (palette[p][c] - texels[i][c]);
                // A tie keeps the lower index, so the choice is the same on every run.
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = p;
                }
            }
            // Two bits a pixel, with the top left pixel in the lowest bits.
            indices |= uint32_t(best) << (2 * i);
        }
    }
    PutLittle(out, first, 2);
    PutLittle(out + 2, second, 2);
    PutLittle(out + 4, indices, 4);
}

// The alpha half of a 16-byte block: the largest and smallest alpha as the ends of
// eight steps, each pixel the nearest step.
void EncodeAlphaBlock(const uint8_t texels[16][4], uint8_t* out)
{
    // Opposite extremes, so that the first pixel replaces both.
    int32_t high = 0, low = 255;
    for (int i = 0; i < 16; ++i)
    {
        high = std::max<int32_t>(high, texels[i][3]);
        low = std::min<int32_t>(low, texels[i][3]);
    }
    uint64_t indices = 0;
    // With one alpha in the whole block index 0 already gives it exactly, and the indices stay 0.
    if (high != low)
    {
        int32_t steps[8] = {high, low};
        // Six steps between the ends, stored after them: from 255 to 0 the first is 6 * 255 / 7 =
        // 218. The larger end comes first because that order tells a decoder to use eight steps.
        for (int32_t k = 1; k < 7; ++k)
            steps[k + 1] = ((7 - k) * high + k * low) / 7;
        for (int i = 0; i < 16; ++i)
        {
            int32_t best = 0, bestDistance = INT32_MAX;
            for (int32_t p = 0; p < 8; ++p)
            {
                const int32_t distance = std::abs(steps[p] - texels[i][3]);
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = p;
                }
            }
            // Three bits a pixel make 48 bits for the block, the 6 bytes written below.
            indices |= uint64_t(best) << (3 * i);
        }
    }
    out[0] = uint8_t(high);
    out[1] = uint8_t(low);
    PutLittle(out + 2, indices, 6);
}

// One level in 4 × 4 blocks, left to right, top row first; the pixels past the level's
// edge repeat its last row and column.
void StoreBlocks(const Plane& plane, uint32_t width, uint32_t height, uint8_t format, uint8_t* out)
{
    for (uint32_t by = 0; by < height; by += 4)
        for (uint32_t bx = 0; bx < width; bx += 4)
        {
            uint8_t texels[16][4];
            for (uint32_t i = 0; i < 16; ++i)
            {
                // In a 2 x 2 level, columns 2 and 3 of the block read column 1 again, so no pixel
                // outside the plane is touched and the padding adds no new colour.
                const uint32_t x = std::min(bx + i % 4, width - 1), y = std::min(by + i / 4, height - 1);
                for (int c = 0; c < 4; ++c)
                    texels[i][c] = ToByte(plane[(size_t(y) * width + x) * 4 + size_t(c)]);
            }
            // In the 16-byte format the alpha half comes before the colour half.
            if (format == 17)
            {
                EncodeAlphaBlock(texels, out);
                out += 8;
            }
            EncodeColourBlock(texels, out);
            out += 8;
        }
}

// Counts the levels down to 1 x 1, halving each side and holding it at 1: 8 x 2, 4 x 1, 2 x 1 and
// 1 x 1 are four. Downsample halves in the same way, and the two must agree.
uint32_t MipCount(uint32_t width, uint32_t height)
{
    uint32_t count = 1;
    while (width > 1 || height > 1)
    {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++count;
    }
    return count;
}

void StoreLevel(const Plane& plane, uint32_t width, uint32_t height, uint8_t format, uint8_t* out)
{
    if (IsBlockFormat(format))
    {
        StoreBlocks(plane, width, height, format, out);
        return;
    }
    // The number of pixels comes from the plane, so it must be exactly width x height for the
    // write to match LevelSize.
    const size_t pixels = plane.size() / 4;
    for (size_t i = 0; i < pixels; ++i)
    {
        const float* texel = &plane[i * 4];
        if (format == 64)
            std::memcpy(out + i * 16, texel, 16);
        else if (format == 80)
            std::memcpy(out + i * 8, texel, 8);
        else
            for (int c = 0; c < 4; ++c)
                out[i * 4 + size_t(c)] = ToByte(texel[c]);
    }
}

// Averages 2 x 2 pixels into one, channel by channel, in float. The result becomes the source of
// the next level, so rounding to bytes does not add up from level to level.
Plane Downsample(const Plane& plane, uint32_t width, uint32_t height, uint32_t& outWidth, uint32_t& outHeight)
{
    outWidth = std::max(1u, width / 2);
    outHeight = std::max(1u, height / 2);
    Plane smaller(size_t(outWidth) * outHeight * 4, 0.0f);
    for (uint32_t y = 0; y < outHeight; ++y)
        for (uint32_t x = 0; x < outWidth; ++x)
            for (int c = 0; c < 4; ++c)
            {
                float sum = 0.0f;
                int taken = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx)
                    {
                        const uint32_t sx = x * 2 + dx, sy = y * 2 + dy;
                        // When a side is already 1 the second row or column does not exist, and
                        // the mean is taken over the pixels that do: an 8 x 1 level averages two
                        // at a time. The first pixel is always inside, so the count is at least 1.
                        if (sx < width && sy < height)
                        {
                            sum += plane[(size_t(sy) * width + sx) * 4 + size_t(c)];
                            ++taken;
                        }
                    }
                smaller[(size_t(y) * outWidth + x) * 4 + size_t(c)] = sum / float(taken);
            }
    return smaller;
}

// Frees only the textures that were not grabbed; the buffers of the others belong to the host by
// now.
void DropComputed(SubstanceHandle& handle)
{
    for (auto& entry : handle.computed)
        if (entry.second.grabbable)
            Release(*handle.context, entry.second.texture.buffer);
    handle.computed.clear();
}
} // namespace

namespace SubstanceEngine
{
uint32_t CreateContext(SubstanceContext** context, void* userData, uint32_t flags, uint32_t reserved)
{
    (void)flags;
    (void)reserved;
    // The plain new would throw when memory runs out. The form without exceptions lets it be
    // answered as an error code.
    if (context == nullptr)
        return kSubstanceErrorInvalidArgument;
    *context = new (std::nothrow) SubstanceContext();
    if (*context == nullptr)
        return kSubstanceErrorOutOfMemory;
    (*context)->userData = userData;
    return kSubstanceOk;
}

// Handles are not tracked by the context, so they must be released first: releasing a handle later
// would still read the context.
uint32_t ReleaseContext(SubstanceContext* context)
{
    if (context == nullptr)
        return kSubstanceErrorInvalidArgument;
    delete context;
    return kSubstanceOk;
}

// A null function is accepted and restores the default behaviour of that slot. The pointer is cast
// without a check, so it must have the signature of its slot.
uint32_t SetCallback(SubstanceContext* context, uint32_t slot, void* function)
{
    if (context == nullptr)
        return kSubstanceErrorInvalidArgument;
    switch (slot)
    {
    case kSubstanceCallbackOutputCompleted: context->onOutputCompleted = reinterpret_cast<SubstanceOutputCompletedFunction>(function); return kSubstanceOk;
    case kSubstanceCallbackMoreMemory: context->onMoreMemory = reinterpret_cast<SubstanceMoreMemoryFunction>(function); return kSubstanceOk;
    case kSubstanceCallbackMalloc: context->onMalloc = reinterpret_cast<SubstanceMallocFunction>(function); return kSubstanceOk;
    case kSubstanceCallbackFree: context->onFree = reinterpret_cast<SubstanceFreeFunction>(function); return kSubstanceOk;
    case kSubstanceCallbackInputImage: context->onInputImage = reinterpret_cast<SubstanceInputImageFunction>(function); return kSubstanceOk;
    // The slot is accepted, but its function is not kept.
    case kSubstanceCallbackReserved10: return kSubstanceOk;
    default: return kSubstanceErrorInvalidArgument;
    }
}

void* GetContextUserData(const SubstanceContext* context) { return context != nullptr ? context->userData : nullptr; }

uint32_t ReleaseHandle(SubstanceHandle* handle)
{
    if (handle == nullptr)
        return kSubstanceErrorInvalidArgument;
    // Must come before the delete, as the map does not free the pixel buffers by itself.
    DropComputed(*handle);
    delete handle;
    return kSubstanceOk;
}

// The index counts listed inputs only, so fixed ones are passed over. Going up from 0 until the
// out of range answer visits each of them.
uint32_t GetInputDesc(SubstanceHandle* handle, uint32_t inputIndex, SubstanceInputDesc* desc)
{
    if (handle == nullptr || desc == nullptr)
        return kSubstanceErrorInvalidArgument;
    if (inputIndex >= handle->listedInputs.size())
        return kSubstanceErrorOutOfRange;
    const SubstancePackageInput& input = handle->graph.inputs[handle->listedInputs[inputIndex]];
    desc->inputId = input.uid;
    desc->type = input.internalType;
    // Points into the handle's graph, so it must not be used after the handle is released.
    desc->identifier = input.name.c_str();
    std::memcpy(desc->defaultValue, input.defaultValue, sizeof(desc->defaultValue));
    return kSubstanceOk;
}

// Counts listed outputs as GetInputDesc counts inputs; internal outputs are not shown.
uint32_t GetOutputDesc(SubstanceHandle* handle, uint32_t outputIndex, SubstanceOutputDesc* desc)
{
    if (handle == nullptr || desc == nullptr)
        return kSubstanceErrorInvalidArgument;
    if (outputIndex >= handle->listedOutputs.size())
        return kSubstanceErrorOutOfRange;
    const SubstancePackageOutput& output = handle->graph.outputs[handle->listedOutputs[outputIndex]];
    desc->outputId = output.uid;
    desc->pixelFormat = output.pixelFormat;
    desc->mipmaps = output.mipmaps;
    desc->reserved = 0;
    return kSubstanceOk;
}

// Stores a value for the next Compute and computes nothing itself. The index is the one used by
// GetInputDesc.
uint32_t SetInput(SubstanceHandle* handle, uint32_t flags, uint32_t inputIndex, uint32_t type, const void* value, uint32_t reserved)
{
    (void)reserved;
    if (handle == nullptr)
        return kSubstanceErrorInvalidArgument;
    if (inputIndex >= handle->listedInputs.size())
        return kSubstanceErrorOutOfRange;
    // With this flag the call ends after the index check: neither the type nor the value is looked
    // at, and the stored value stays.
    if ((flags & 0x800) != 0)
        return kSubstanceOk;
    const uint32_t position = handle->listedInputs[inputIndex];
    // The type must match exactly; an integer is not converted for a float input.
    if (handle->graph.inputs[position].internalType != type)
        return kSubstanceErrorInvalidArgument;
    EngineInput& input = handle->values[position];
    if (type == kSubstanceInputImage)
    {
        // Null is allowed here, unlike for other types, and removes the image. Only the pointer is
        // kept, so what it points to must last for as long as the host's callback needs it.
        input.imageToken = const_cast<void*>(value);
        return kSubstanceOk;
    }
    if (value == nullptr)
        return kSubstanceErrorInvalidArgument;
    if (type == kSubstanceInputString)
    {
        // Copies the text up to its zero, so the host may free its own afterwards.
        input.text = static_cast<const char32_t*>(value);
        return kSubstanceOk;
    }
    if (type == 7 || type > 10)
        return kSubstanceErrorInvalidArgument;
    // Copies 16 bytes whatever the type is, so even a single number must be passed in an array of
    // four words.
    std::memcpy(input.words, value, sizeof(input.words));
    return kSubstanceOk;
}

// Checks every UID before changing anything, so a call that fails leaves the earlier selection
// whole. Internal outputs are accepted too, as the search covers the whole graph.
uint32_t SetOutputs(SubstanceHandle* handle, uint32_t flags, const uint32_t* outputIds, uint32_t count, uint32_t reserved)
{
    (void)reserved;
    if (handle == nullptr || (count != 0 && outputIds == nullptr))
        return kSubstanceErrorInvalidArgument;
    for (uint32_t i = 0; i < count; ++i)
        if (FindOutput(*handle, outputIds[i]) == nullptr)
            return kSubstanceErrorUnknownUID;
    // Without the flag the new list replaces the selection; with it the list is added.
    if ((flags & 0x800) == 0)
        handle->selection.clear();
    for (uint32_t i = 0; i < count; ++i)
        if (std::find(handle->selection.begin(), handle->selection.end(), outputIds[i]) == handle->selection.end())
            handle->selection.push_back(outputIds[i]);
    return kSubstanceOk;
}

// Copies the limits, so the host's structure need not last. They hold for later calls of Compute
// until they are set again.
uint32_t SetResources(SubstanceHandle* handle, uint32_t flags, const SubstanceHardwareResources* resources, uint32_t reserved0, size_t reserved1)
{
    (void)flags;
    (void)reserved0;
    (void)reserved1;
    if (handle == nullptr || resources == nullptr)
        return kSubstanceErrorInvalidArgument;
    handle->resources = *resources;
    return kSubstanceOk;
}

// Computes the selected outputs one after the other before it returns. A failure ends the run at
// that output: the ones finished before it stay grabbable and the rest must be selected again.
uint32_t Compute(SubstanceHandle* handle, size_t userData)
{
    if (handle == nullptr)
        return kSubstanceErrorInvalidArgument;
    if (handle->selection.empty())
        return kSubstanceOk;
    uint32_t width, height;
    // Read once, so all outputs of a run have the same size.
    OutputSize(*handle, width, height);
    // What one output holds while it is computed: its planes of float pixels (a formatted
    // output keeps its four sources beside its own) and its pixels, every mip level.
    // Outputs are computed one after the other, so the largest of them is the need.
    size_t needed = 0;
    for (uint32_t uid : handle->selection)
    {
        // The pointer needs no test, because SetOutputs takes only UIDs of the graph and the graph
        // does not change afterwards.
        const SubstancePackageOutput& output = *FindOutput(*handle, uid);
        const size_t planes = output.generator == kSubstanceGenerateFormatted ? 5 : 1;
        // At 512 x 512 one plane is 4 MiB, so a formatted output counts 20 MiB of planes before
        // its pixels.
        size_t held = planes * size_t(width) * height * 4 * sizeof(float);
        const uint32_t levels = output.mipmaps != 0 ? MipCount(width, height) : 1;
        for (uint32_t level = 0, w = width, h = height; level < levels; ++level, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
            held += LevelSize(output.pixelFormat, w, h);
        needed = std::max(needed, held);
    }
    // A budget of 0 means no limit. The callback is only told the need: the budget is not tested
    // again, and the run goes on whatever the host does.
    if (handle->resources.memoryBudget != 0 && handle->resources.memoryBudget < needed && handle->context->onMoreMemory != nullptr)
        handle->context->onMoreMemory(handle, needed, userData);

    // Moved to a local list so that the selection is used up even when the run fails, and so that
    // a callback that selects outputs for the next run does not disturb this loop. The clear makes
    // the moved-from vector certainly empty.
    const std::vector<uint32_t> selection = std::move(handle->selection);
    handle->selection.clear();
    for (uint32_t uid : selection)
    {
        const SubstancePackageOutput& output = *FindOutput(*handle, uid);
        Plane plane;
        if (!Generate(*handle, output, width, height, plane, 0))
            return kSubstanceErrorBadPackage;
        const uint32_t levels = output.mipmaps != 0 ? MipCount(width, height) : 1;
        size_t total = 0;
        // The levels lie one after another in one buffer: 8 x 8 at four bytes a pixel needs 64 +
        // 16 + 4 + 1 = 85 pixels, 340 bytes.
        for (uint32_t level = 0, w = width, h = height; level < levels; ++level, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
            total += LevelSize(output.pixelFormat, w, h);
        uint8_t* pixels = static_cast<uint8_t*>(Allocate(*handle->context, total));
        if (pixels == nullptr)
            return kSubstanceErrorOutOfMemory;
        uint8_t* cursor = pixels;
        uint32_t w = width, h = height;
        for (uint32_t level = 0; level < levels; ++level)
        {
            StoreLevel(plane, w, h, output.pixelFormat, cursor);
            cursor += LevelSize(output.pixelFormat, w, h);
            // After the last level there is nothing left to shrink.
            if (level + 1 < levels)
            {
                uint32_t nw, nh;
                plane = Downsample(plane, w, h, nw, nh);
                w = nw;
                h = nh;
            }
        }
        ComputedOutput& computed = handle->computed[uid];
        // A result of an earlier run that was not grabbed is freed only now, when its replacement
        // is complete, so a failure above leaves the old one available.
        if (computed.grabbable)
            Release(*handle->context, computed.texture.buffer);
        computed.texture = {pixels, uint16_t(width), uint16_t(height), output.pixelFormat, 0, uint8_t(levels), 0};
        computed.grabbable = true;
        uint32_t index = 0;
        // The host counts outputs as GetOutputDesc does. For an internal output the search runs to
        // the end, and the index is the number of listed outputs.
        while (index < handle->listedOutputs.size() && handle->graph.outputs[handle->listedOutputs[index]].uid != uid)
            ++index;
        // Called after the texture is marked grabbable, so the host may grab it inside the
        // callback.
        if (handle->context->onOutputCompleted != nullptr)
            handle->context->onOutputCompleted(handle, index, userData);
    }
    return kSubstanceOk;
}

// Nothing is left to wait for, since Compute has finished its work when it returns.
uint32_t FinishGeneration(SubstanceHandle* handle) { return handle != nullptr ? kSubstanceOk : kSubstanceErrorInvalidArgument; }

// Hands the texture over once: the caller then owns the buffer and must free it with the
// counterpart of the context's allocation. A second grab of the same output answers not computed
// until it is computed again.
uint32_t GrabOutput(SubstanceHandle* handle, uint32_t flags, uint32_t outputId, uint32_t reserved, SubstanceTexture* texture)
{
    (void)flags;
    (void)reserved;
    if (handle == nullptr || texture == nullptr)
        return kSubstanceErrorInvalidArgument;
    auto found = handle->computed.find(outputId);
    if (found == handle->computed.end() || !found->second.grabbable)
        return kSubstanceErrorNotComputed;
    *texture = found->second.texture;
    // The flag is what stops DropComputed and the next Compute from freeing a buffer that now
    // belongs to the caller.
    found->second.grabbable = false;
    found->second.texture.buffer = nullptr;
    return kSubstanceOk;
}
} // namespace SubstanceEngine

// Opens a linked package. The caller's handle is null unless everything succeeds, and a package
// that fails a check is deleted here, so there is nothing to release after an error.
uint32_t substanceHandleInit(SubstanceHandle** handle, SubstanceContext* context, const void* linkedBytes, size_t size, uint32_t reserved)
{
    (void)reserved;
    if (handle == nullptr)
        return kSubstanceErrorInvalidArgument;
    *handle = nullptr;
    if (context == nullptr)
        return kSubstanceErrorInvalidArgument;
    SubstanceHandle* made = new (std::nothrow) SubstanceHandle();
    if (made == nullptr)
        return kSubstanceErrorOutOfMemory;
    if (!ReadSubstancePackage(linkedBytes, size, made->graph))
    {
        delete made;
        return kSubstanceErrorBadPackage;
    }
    // Every reference must name an input or output of the graph.
    for (const SubstancePackageOutput& output : made->graph.outputs)
    {
        // Only image outputs need their parameter input. Others may name one that is missing,
        // which Generate treats as no parameter.
        bool valid = output.generator != kSubstanceGenerateImage || FindInput(*made, output.parameterInputUID) >= 0;
        if (output.generator == kSubstanceGenerateFormatted)
            for (const SubstanceChannelSource& channel : output.channels)
                valid = valid && FindOutput(*made, uint32_t(channel.sourceUID)) != nullptr;
        if (!valid)
        {
            delete made;
            return kSubstanceErrorBadPackage;
        }
    }
    made->context = context;
    made->values.resize(made->graph.inputs.size());
    for (size_t i = 0; i < made->graph.inputs.size(); ++i)
    {
        // Inputs start at the package's defaults, so a host may compute without setting any.
        std::memcpy(made->values[i].words, made->graph.inputs[i].defaultValue, sizeof(made->values[i].words));
        // A fixed input stays out of the list that SetInput counts by, so it keeps its default for
        // the life of the handle while the generators still read it.
        if ((made->graph.inputs[i].flags & kSubstanceInputFixed) == 0)
            made->listedInputs.push_back(uint32_t(i));
    }
    for (size_t i = 0; i < made->graph.outputs.size(); ++i)
        if ((made->graph.outputs[i].flags & kSubstanceOutputInternal) == 0)
            made->listedOutputs.push_back(uint32_t(i));
    *handle = made;
    return kSubstanceOk;
}
