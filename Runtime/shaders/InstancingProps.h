#pragma once

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;
class GpuProgramParameters;
class ShaderPropertySheet;
class SubProgram;

// The per-instance layout of one shader pass. Everything that differs between the
// copies of an instanced draw (matrices, LOD fade, sprite colour and flip, properties
// the shader declares per instance) lives in arrays inside the pass's instancing
// constant buffers, one element per instance; this layout says where: buffer, offset,
// stride and data type of every per-instance property, the instances one draw may
// hold, and whether the buffers are resized per draw.
//
// Built from the parameter tables of the pass's programs on the rendering thread;
// read-only while fill jobs run (they copy what they read). A plain value, owned by
// its user.

// Per-instance built-ins, the index a record carries.
enum InstancedBuiltin : uint8_t
{
    kInstancedLODFade = 0,
    kInstancedSpriteFlip = 1,
    kInstancedSpriteColor = 2,
    kInstancedObjectToWorld = 3,
    kInstancedWorldToObject = 4,
    // Sprite colour immediately followed by sprite flip, filled as one record.
    kInstancedSpriteColorAndFlip = 5,
    // Object-to-world immediately followed by world-to-object, filled as one record.
    kInstancedMatrixPair = 6,
    kInstancedNotBuiltin = 127,
};

enum InstancedDataType : uint8_t
{
    kInstancedFloat = 0,
    kInstancedHalf = 1,
    kInstancedInt = 2,
};

// The sheet section (float, vector, matrix) a value is looked up in.
enum InstancedSection : uint8_t
{
    kInstancedSectionFloat = 0,
    kInstancedSectionVector = 1,
    kInstancedSectionMatrix = 2,
};

// "quarn_BaseInstanceID" and the five built-in array names.
extern FastPropertyName kInstancingBaseInstanceIDName;
extern FastPropertyName kInstancingLODFadeArrayName;
extern FastPropertyName kInstancingSpriteFlipArrayName;
extern FastPropertyName kInstancingSpriteColorArrayName;
extern FastPropertyName kInstancingObjectToWorldArrayName;
extern FastPropertyName kInstancingWorldToObjectArrayName;

// One per-instance property: copied by value into fill jobs.
struct InstancedProperty
{
    // Property name id; -1 for the merged records.
    int32_t name;
    uint8_t bufferIndex;
    uint8_t builtin : 7;
    // Set on a built-in whose data a merged record carries.
    uint8_t covered : 1;
    uint8_t dataType : 4;
    uint8_t section : 4;
    // Scalars per instance (rows times columns).
    uint8_t elementCount;
    uint16_t offset;
    uint16_t stride;

    uint32_t ValueBytes() const { return uint32_t(elementCount) * (dataType == kInstancedHalf ? 2u : 4u); }
    uint32_t End() const { return offset + ValueBytes(); }
};
static_assert(sizeof(InstancedProperty) == 12, "instanced properties are copied as three words");

// A property the pass uses, by name: kind 0, 1, 2 per-instance float, vector, matrix;
// 3 used outside the instancing buffers.
struct InstancedPropertyKind
{
    int32_t name;
    int32_t kind;
};
constexpr int32_t kInstancedKindNotInstanced = 3;

// Names one constant buffer: the low 32 bits its name id, the high 32 its declared size.
inline uint64_t MakeConstantBufferKey(int32_t nameId, uint32_t size)
{
    return (uint64_t(size) << 32) | uint32_t(nameId);
}
inline uint32_t ConstantBufferKeySize(uint64_t key)
{
    return uint32_t(key >> 32);
}

class InstancingProps
{
public:
    static constexpr uint32_t kNoInstanceLimit = 0xFFFFFFFFu;

    InstancingProps();

    void Reset();
    // From the pass's six stage programs (null for an absent stage).
    void FillFromPass(SubProgram* const programs[6], const void* unused = nullptr);
    void FillFromPrograms(const GpuProgramParameters* const* programs, int count);
    // Inserts one record in buffer-then-offset order; null for a duplicate (same buffer
    // and offset) or an unsupported data type (that record stays, empty).
    InstancedProperty* AddProperty(int32_t name, uint32_t bufferIndex, int32_t typeCode, int32_t rowCount, int32_t columnCount,
        uint32_t stride, uint32_t offset);
    void MergeBuiltinPair(uint32_t first, uint32_t second, uint32_t merged);
    void BuildLastPropertyIndex();
    uint32_t GetConstantBufferIndex(uint64_t key);
    void AddPropertyKind(const InstancedProperty* property);

    // Whether a renderer's own sheet can go with this pass: single values only, no
    // textures or buffers, each either unused by the pass or per-instance of its section.
    bool IsPropertySheetCompatible(const ShaderPropertySheet& sheet) const;
    // Whether the pass can be drawn instanced at all: a built layout whose instance
    // limit is not 0 (a per-instance stride larger than the buffer room leaves none).
    bool IsInstanceable() const { return m_MaxInstances != 0; }

    // Sizes one draw's buffers for instanceCount instances: data sizes per buffer,
    // bindings (a copy of the keys the caller made) resized when resizable, buffers
    // switched on the device and writable blocks allocated into dataPointers.
    void PrepareBuffers(GfxDevice& device, dynamic_array<void*>& dataPointers, dynamic_array<uint64_t>& bindings,
        dynamic_array<uint32_t>& dataSizes, uint32_t instanceCount) const;
    // Switches resized buffers back to their declared sizes.
    void RestoreBuffers(GfxDevice& device, const dynamic_array<uint64_t>& bindings) const;
    // Uploads one default instance (identity matrices, zeros) for the largest draw;
    // false, doing nothing, for a layout that is not resizable.
    bool PrepareDefaultInstance() const;

    bool IsResizable() const { return m_Resizable; }
    uint32_t GetMaxInstances() const { return m_MaxInstances; }
    uint32_t GetBuiltinMask() const { return m_BuiltinMask; }
    const ShaderPropertySheet* GetMaterialSheet() const { return m_MaterialSheet; }
    void SetMaterialSheet(const ShaderPropertySheet* sheet) { m_MaterialSheet = sheet; }
    const dynamic_array<InstancedPropertyKind>& GetPropertyKinds() const { return m_Kinds; }
    // The kind of a name the pass uses, -1 when it does not use it.
    int32_t FindPropertyKind(int32_t name) const;
    const dynamic_array<uint64_t>& GetBufferKeys() const { return m_BufferKeys; }
    const dynamic_array<uint32_t>& GetLastPropertyIndex() const { return m_LastProperty; }
    const dynamic_array<InstancedProperty>& GetProperties() const { return m_Properties; }

private:
    bool m_Resizable = false;
    uint32_t m_MaxInstances = kNoInstanceLimit;
    uint32_t m_BuiltinMask = 0;
    const ShaderPropertySheet* m_MaterialSheet = nullptr;
    dynamic_array<InstancedPropertyKind> m_Kinds;
    dynamic_array<uint64_t> m_BufferKeys;
    dynamic_array<uint32_t> m_LastProperty;
    dynamic_array<InstancedProperty> m_Properties;
};
