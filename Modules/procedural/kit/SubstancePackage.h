#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The procedural kit's package format, read by its linker and engine and written by the
// project's own package writer (tests, fixtures, the sample game). Little-endian:
//   header: magic (kSubstancePackageMagic or kSubstanceLinkedMagic), uint16 version 1,
//           uint16 0, uint32 input count, uint32 output count;
//   input:  uint32 uid, uint32 internal type, uint32 flags, four 32-bit default words
//           (floats for the float types, int32 for the integer types), uint16 name
//           length and the name's bytes;
//   output: uint32 uid, uint8 generator, uint8 pixel format code, uint8 mip maps, uint8 flags,
//           uint32 parameter input uid, uint32 colour 0 and colour 1 (RGBA, red in the
//           low byte), uint32 cells, then four channel entries {int32 source uid, int32
//           component, float level low, float level high} and uint32 levels enabled.
// A package carries one graph; a linked package carries every graph pushed into one
// linker handle, renumbered so that no two UIDs collide.

constexpr uint32_t kSubstancePackageMagic = 0x50425351; // "QSBP"
constexpr uint32_t kSubstanceLinkedMagic = 0x4C425351;  // "QSBL"

// What computes an output's pixels. Colours are RGBA8, the red channel in the low byte.
enum SubstanceGenerator : uint8_t
{
    // Colour 0 everywhere; with a parameter input of a float type, its first four
    // components (0..1) instead.
    kSubstanceGenerateSolid = 0,
    // Colour 0 and colour 1 in squares, `cells` squares a side; with a parameter input,
    // its value (truncated, at least 1) is the number of squares.
    kSubstanceGenerateChecker = 1,
    // Value noise on a lattice of `cells` a side, grey, opaque, seeded by the graph's
    // "$randomseed" input (0 without one).
    kSubstanceGenerateNoise = 2,
    // The image the host hands for the parameter input (an image input), resampled to
    // the output size; colour 0 while the host hands none.
    kSubstanceGenerateImage = 3,
    // Built by the linker from the channels of other outputs (AddFormattedOutput).
    kSubstanceGenerateFormatted = 4,
};

constexpr uint32_t kSubstanceInputFixed = 0x1; // fixed to a constant by the linker
constexpr uint8_t kSubstanceOutputInternal = 0x1; // linked only as another output's source

struct SubstancePackageInput
{
    uint32_t uid = 0;
    uint32_t internalType = 0;
    uint32_t flags = 0;
    uint32_t defaultValue[4] = {0, 0, 0, 0};
    std::string name;
};

struct SubstanceChannelSource
{
    int32_t sourceUID = 0;
    int32_t component = 0;
    float levelLow = 0.0f;
    float levelHigh = 1.0f;
};

struct SubstancePackageOutput
{
    uint32_t uid = 0;
    uint8_t generator = kSubstanceGenerateSolid;
    uint8_t pixelFormat = 0;
    uint8_t mipmaps = 0;
    uint8_t flags = 0;
    uint32_t parameterInputUID = 0;
    uint32_t colour0 = 0xFFFFFFFF;
    uint32_t colour1 = 0xFF000000;
    uint32_t cells = 8;
    SubstanceChannelSource channels[4];
    uint32_t levelsEnabled = 0;
};

struct SubstancePackageGraph
{
    bool linked = false;
    std::vector<SubstancePackageInput> inputs;
    std::vector<SubstancePackageOutput> outputs;
};

// The float and integer default words of an input.
uint32_t SubstanceFloatWord(float value);
float SubstanceWordFloat(uint32_t word);

// Writes a graph in the package format (the linked magic when `graph.linked`).
std::vector<uint8_t> WriteSubstancePackage(const SubstancePackageGraph& graph);

// Reads a package or linked package; false on a short, overlong or malformed buffer
// (wrong magic or version, an unknown generator, a count the bytes cannot hold).
bool ReadSubstancePackage(const void* bytes, size_t size, SubstancePackageGraph& out);
