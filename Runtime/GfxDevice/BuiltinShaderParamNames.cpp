/*
 * Maps the names of built-in shader parameters to fixed indices and back. Init builds four tables,
 * one each for transforms, vectors, matrices and texture environments, from the constant arrays
 * plus their aliases and array names, then sorts them by name. The Find functions share one binary
 * search over those tables. Index-to-name lookups read the constant arrays directly and so work
 * without Init, while name lookups fail and array sizes read as 1 until it has run.
 */
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>

namespace
{
// Holds the pointer, not a copy of the text. The names are string literals, which live as long as
// the program.
struct NameEntry
{
    const char* name;
    int32_t index;
};

// The position in this list is the parameter's index. The alias and array tables below refer to it
// by number, so inserting or moving a name means updating them as well.
const char* const kVectorNames[117] = {
    "quarn_LightColor0", "quarn_LightColor1", "quarn_LightColor2", "quarn_LightColor3",
    "quarn_LightColor4", "quarn_LightColor5", "quarn_LightColor6", "quarn_LightColor7",
    "quarn_LightPosition0", "quarn_LightPosition1", "quarn_LightPosition2", "quarn_LightPosition3",
    "quarn_LightPosition4", "quarn_LightPosition5", "quarn_LightPosition6", "quarn_LightPosition7",
    "quarn_SpotDirection0", "quarn_SpotDirection1", "quarn_SpotDirection2", "quarn_SpotDirection3",
    "quarn_SpotDirection4", "quarn_SpotDirection5", "quarn_SpotDirection6", "quarn_SpotDirection7",
    "quarn_LightAtten0", "quarn_LightAtten1", "quarn_LightAtten2", "quarn_LightAtten3",
    "quarn_LightAtten4", "quarn_LightAtten5", "quarn_LightAtten6", "quarn_LightAtten7",
    "quarn_VertexLightParams", "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0",
    "_WorldSpaceCameraPos", "quarn_WorldTransformParams", "_ProjectionParams", "_ScreenParams",
    "_ZBufferParams", "quarn_OrthoParams", "_LightPositionRange", "_LightProjectionParams",
    "quarn_Ambient", "quarn_LightmapFade", "quarn_OcclusionMaskSelector", "quarn_ProbesOcclusion",
    "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3",
    "_LightShadowData", "quarn_LightShadowBias", "_LightSplitsNear", "_LightSplitsFar",
    "quarn_ShadowSplitSpheres0", "quarn_ShadowSplitSpheres1", "quarn_ShadowSplitSpheres2", "quarn_ShadowSplitSpheres3",
    "quarn_ShadowSplitSqRadii", "quarn_ShadowCascadeScales", "quarn_ShadowFadeCenterAndType", "quarn_ShadowColor",
    "quarn_LODFade", "quarn_LightmapST", "quarn_DynamicLightmapST", "quarn_SHAr", "quarn_SHAg", "quarn_SHAb",
    "quarn_SHBr", "quarn_SHBg", "quarn_SHBb", "quarn_SHC",
    "_Time", "_SinTime", "_CosTime", "_PiTime", "quarn_DeltaTime", "quarn_4LightPosX0", "quarn_4LightPosY0",
    "quarn_4LightPosZ0", "quarn_4LightAtten0", "quarn_FogStart", "quarn_FogEnd", "quarn_FogDensity",
    "quarn_FogColor", "quarn_FogParams",
    "quarn_CameraWorldClipPlanes0", "quarn_CameraWorldClipPlanes1", "quarn_CameraWorldClipPlanes2",
    "quarn_CameraWorldClipPlanes3", "quarn_CameraWorldClipPlanes4", "quarn_CameraWorldClipPlanes5",
    "quarn_AmbientSky", "quarn_AmbientEquator", "quarn_AmbientGround", "quarn_IndirectSpecColor",
    "quarn_SpecCube0_HDR", "quarn_SpecCube0_BoxMax", "quarn_SpecCube0_BoxMin", "quarn_SpecCube0_ProbePosition",
    "quarn_SpecCube1_HDR", "quarn_SpecCube1_BoxMax", "quarn_SpecCube1_BoxMin", "quarn_SpecCube1_ProbePosition",
    "quarn_BillboardNormal", "quarn_BillboardTangent", "quarn_BillboardCameraParams", "quarn_ProbeVolumeMin",
    "quarn_ProbeVolumeSizeInv", "quarn_ProbeVolumeParams", "quarn_StereoEyeIndex", "quarn_LightIndicesOffsetAndCount",
    "quarn_4LightIndices0", "quarn_4LightIndices1", "quarn_MotionVectorsParams",
};

// Second names for entries of the main list. A lookup by alias gives the shared index, and turning
// that index back into a name gives the main spelling: "glstate_light0_position" gives 8, which
// reads back as "quarn_LightPosition0".
const NameEntry kVectorAliases[] = {
    {"glstate_light0_diffuse", 0}, {"glstate_light1_diffuse", 1}, {"glstate_light2_diffuse", 2}, {"glstate_light3_diffuse", 3},
    {"glstate_light0_position", 8}, {"glstate_light1_position", 9}, {"glstate_light2_position", 10}, {"glstate_light3_position", 11},
    {"glstate_light0_attenuation", 24}, {"glstate_light1_attenuation", 25}, {"glstate_light2_attenuation", 26},
    {"glstate_light3_attenuation", 27}, {"glstate_light0_spotDirection", 16}, {"glstate_light1_spotDirection", 17},
    {"glstate_light2_spotDirection", 18}, {"glstate_light3_spotDirection", 19},
};

// An array's bare name, the index of its first element and its element count.
struct ArrayName
{
    const char* name;
    int32_t index;
    uint16_t size;
};

// The elements of an array have to be consecutive in the vector list. "quarn_LightPosition" with
// index 8 and size 8 covers indices 8 to 15, which are "quarn_LightPosition0" to
// "quarn_LightPosition7".
const ArrayName kVectorArrays[] = {
    {"quarn_LightColor", 0, 8}, {"quarn_LightPosition", 8, 8}, {"quarn_SpotDirection", 16, 8}, {"quarn_LightAtten", 24, 8},
    {"_ShadowOffsets", 48, 4}, {"quarn_ShadowSplitSpheres", 56, 4}, {"quarn_CameraWorldClipPlanes", 88, 6},
};

const char* const kMatrixNames[22] = {
    "glstate_matrix_projection", "quarn_MatrixV", "quarn_MatrixInvV", "quarn_MatrixVP", "quarn_WorldToCamera",
    "quarn_CameraToWorld", "quarn_WorldToShadow0", "quarn_WorldToShadow1", "quarn_WorldToShadow2", "quarn_WorldToShadow3",
    "quarn_LightmapMatrix", "quarn_Projector", "quarn_ProjectorDistance", "quarn_ProjectorClip",
    "quarn_GUIClipTextureMatrix", "quarn_WorldToLight", "quarn_CameraProjection", "quarn_CameraInvProjection",
    "quarn_ProbeVolumeWorldToObject", "quarn_MatrixPreviousM", "quarn_MatrixPreviousVP", "quarn_MatrixNonJitteredVP",
};

// The unnumbered shadow names point to element 0 of the shadow matrices at index 6, and the
// numbered ones to 6 through 9.
const NameEntry kMatrixAliases[] = {
    {"_World2Shadow", 6}, {"_World2Shadow0", 6}, {"_World2Shadow1", 7}, {"_World2Shadow2", 8}, {"_World2Shadow3", 9},
    {"quarn_World2Shadow", 6}, {"quarn_World2Shadow0", 6}, {"quarn_World2Shadow1", 7}, {"quarn_World2Shadow2", 8},
    {"quarn_World2Shadow3", 9}, {"_WorldToCamera", 4}, {"_CameraToWorld", 5}, {"_GUIClipTextureMatrix", 14},
    {"_LightMatrix0", 15}, {"_Projector", 11}, {"_ProjectorDistance", 12}, {"_ProjectorClip", 13},
};

// Both spellings of gray are entries of their own with different indices, 3 and 4, as are the two
// ramps at 5 and 6. Code that compares indices has to treat them as separate values.
const char* const kTexEnvNames[23] = {
    "white", "black", "red", "gray", "grey", "grayscaleRamp", "greyscaleRamp", "bump", "blackCube", "lightmap",
    "quarn_Lightmap", "quarn_LightmapInd", "quarn_ShadowMask", "quarn_DynamicLightmap", "quarn_DynamicDirectionality",
    "quarn_DynamicNormal", "_DitherMaskLOD", "_DitherMaskLOD2D", "quarn_RandomRotation16", "quarn_NHxRoughness",
    "quarn_SpecCube0", "quarn_SpecCube1", "quarn_ProbeVolumeSH",
};

// These indices form their own numbering. "quarn_MatrixV" is 2 here but 1 among the matrices, so
// an index means something only together with the table it came from.
const char* const kTransformMatrixNames[6] = {
    "quarn_ObjectToWorld", "quarn_WorldToObject", "quarn_MatrixV", "quarn_MatrixInvV", "glstate_matrix_projection", "quarn_MatrixVP",
};

// The lookup data built by Init. The tables are indexed by TableKind, and the two size arrays by
// parameter index, not by position in a sorted table.
struct BuiltinShaderParamNames
{
    dynamic_array<NameEntry> tables[4];
    dynamic_array<uint16_t> vectorArraySizes;
    dynamic_array<uint16_t> matrixArraySizes;
};

// Values index the tables array, so another kind also needs a larger array.
enum TableKind
{
    kTransformTable,
    kVectorTable,
    kMatrixTable,
    kTexEnvTable,
};

BuiltinShaderParamNames* s_Names = nullptr;

// Uses the same strcmp order as the search in FindInTable; if the two differed, the binary search
// would miss names. Names have to be unique within a table, as the sort leaves the order of equal
// ones open.
void SortTable(dynamic_array<NameEntry>& table)
{
    std::sort(table.begin(), table.end(), [](const NameEntry& a, const NameEntry& b) { return strcmp(a.name, b.name) < 0; });
}

// Returns false for a null name or before Init. The output index is optional and is left untouched
// when nothing is found.
bool FindInTable(TableKind kind, const char* name, int* outIndex)
{
    if (s_Names == nullptr || name == nullptr)
        return false;
    const dynamic_array<NameEntry>& table = s_Names->tables[kind];
    const NameEntry* found = std::lower_bound(table.begin(), table.end(), name,
        [](const NameEntry& entry, const char* key) { return strcmp(entry.name, key) < 0; });
    // lower_bound gives the first name not less than the key, which need not be a match:
    // "quarn_Fog" lands on "quarn_FogColor". The end check comes first because that position has
    // no entry to read.
    if (found == table.end() || strcmp(found->name, name) != 0)
        return false;
    if (outIndex != nullptr)
        *outIndex = found->index;
    return true;
}
}

void InitBuiltinShaderParamNames()
{
    // A repeated call keeps the existing tables, so nothing is added twice.
    if (s_Names != nullptr)
        return;
    s_Names = QUARN_NEW(BuiltinShaderParamNames, kMemShader)();

    dynamic_array<NameEntry>& transforms = s_Names->tables[kTransformTable];
    for (int i = 0; i < 6; ++i)
        transforms.push_back({kTransformMatrixNames[i], i});
    SortTable(transforms);

    dynamic_array<NameEntry>& vectors = s_Names->tables[kVectorTable];
    for (int i = 0; i < 117; ++i)
        vectors.push_back({kVectorNames[i], i});
    // Each index starts as a single value. The sizes have to exist before the array loop below
    // overwrites some of them.
    s_Names->vectorArraySizes.resize_initialized(117, uint16_t(1));
    for (const NameEntry& alias : kVectorAliases)
        vectors.push_back(alias);
    for (const ArrayName& array : kVectorArrays)
    {
        vectors.push_back({array.name, array.index});
        // The size belongs to the first element's index, so "quarn_LightColor0" and
        // "quarn_LightColor" both report 8, while "quarn_LightColor1" reports 1.
        s_Names->vectorArraySizes[array.index] = array.size;
    }
    // Sorted once, after the last entry is in; a name appended later would break the search.
    SortTable(vectors);

    dynamic_array<NameEntry>& matrices = s_Names->tables[kMatrixTable];
    for (int i = 0; i < 22; ++i)
        matrices.push_back({kMatrixNames[i], i});
    s_Names->matrixArraySizes.resize_initialized(22, uint16_t(1));
    for (const NameEntry& alias : kMatrixAliases)
        matrices.push_back(alias);
    // The only matrix array: four shadow matrices from index 6. Aliases that resolve to 6 report
    // the size 4 too.
    matrices.push_back({"quarn_WorldToShadow", 6});
    s_Names->matrixArraySizes[6] = 4;
    SortTable(matrices);

    dynamic_array<NameEntry>& texEnvs = s_Names->tables[kTexEnvTable];
    for (int i = 0; i < 23; ++i)
        texEnvs.push_back({kTexEnvNames[i], i});
    SortTable(texEnvs);
}

void CleanupBuiltinShaderParamNames()
{
    QuarnDelete(s_Names, kMemShader);
    // Clearing the pointer makes later lookups fail cleanly and lets Init build the tables again.
    s_Names = nullptr;
}

bool FindBuiltinVector(const char* name, int* outIndex)
{
    return FindInTable(kVectorTable, name, outIndex);
}

bool FindBuiltinMatrix(const char* name, int* outIndex)
{
    return FindInTable(kMatrixTable, name, outIndex);
}

bool FindBuiltinTexEnv(const char* name, int* outIndex)
{
    return FindInTable(kTexEnvTable, name, outIndex);
}

bool FindBuiltinTransformMatrix(const char* name, int* outIndex)
{
    return FindInTable(kTransformTable, name, outIndex);
}

// An index outside the list gives the placeholder text, not null, so the result can be printed
// directly.
const char* GetBuiltinVectorName(int index)
{
    return index >= 0 && index < 117 ? kVectorNames[index] : "<noninit>";
}

const char* GetBuiltinMatrixName(int index)
{
    return index >= 0 && index < 22 ? kMatrixNames[index] : "<noninit>";
}

const char* GetBuiltinTexEnvName(int index)
{
    return index >= 0 && index < 23 ? kTexEnvNames[index] : "<noninit>";
}

// Falls back to 1, the size of a plain vector, for an index out of range or when the tables do not
// exist.
uint16_t GetBuiltinVectorArraySize(int index)
{
    return s_Names != nullptr && index >= 0 && index < 117 ? s_Names->vectorArraySizes[index] : uint16_t(1);
}

uint16_t GetBuiltinMatrixArraySize(int index)
{
    return s_Names != nullptr && index >= 0 && index < 22 ? s_Names->matrixArraySizes[index] : uint16_t(1);
}
