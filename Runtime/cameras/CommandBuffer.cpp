/*
 * Records rendering commands as bytes in one stream and keeps what those commands refer to. An Add
 * method fills a payload record and appends it behind a word that names its kind. IDs of
 * materials, textures, targets and draws mostly go into side lists, and the payload holds the
 * index, so a slot is made before its payload is appended. The stream and the lists belong
 * together: Clear empties them all at once, and CreateCopy copies both. Property sheets and fences
 * are reference counted; recording or copying takes a reference and Clear gives it back.
 */
#include "Runtime/cameras/CommandBuffer.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstring>

namespace
{
constexpr size_t RoundUp(size_t value, size_t alignment) { return RenderCommandRoundUp(value, alignment); }

// A new kind needs a row in the table and a new count here, or the build stops.
static_assert(sizeof(kRenderCommandInfo) / sizeof(kRenderCommandInfo[0]) == 43, "43 command kinds");

// The table's sizes are the payload records' sizes.
template<RenderCommandType Kind, class Payload>
constexpr bool PayloadMatches()
{
    // Alignment is compared as well as size, because AppendCommand pads by it. A walk through the
    // stream by a table row that differs from its record would lose its place at that command.
    return kRenderCommandInfo[int32_t(Kind)].size == sizeof(Payload) && kRenderCommandInfo[int32_t(Kind)].alignment == alignof(Payload);
}
// Some kinds have no line of their own because they write another kind's record:
// DrawProceduralIndirect that of DrawProcedural, EndSample that of BeginSample, WaitOnGPUFence
// that of CreateGPUFence.
static_assert(PayloadMatches<RenderCommandType::DrawRenderer, RenderCommandDrawRenderer>());
static_assert(PayloadMatches<RenderCommandType::DrawMesh, RenderCommandDrawMesh>());
static_assert(PayloadMatches<RenderCommandType::DrawProcedural, RenderCommandDrawProcedural>());
static_assert(PayloadMatches<RenderCommandType::DrawMeshInstanced, RenderCommandDrawMeshInstanced>());
static_assert(PayloadMatches<RenderCommandType::DrawMeshInstancedIndirect, RenderCommandDrawMeshInstancedIndirect>());
static_assert(PayloadMatches<RenderCommandType::SetComputeParam, RenderCommandComputeParam>());
static_assert(PayloadMatches<RenderCommandType::SetComputeTextureParam, RenderCommandComputeTexture>());
static_assert(PayloadMatches<RenderCommandType::SetComputeBufferParam, RenderCommandComputeBuffer>());
static_assert(PayloadMatches<RenderCommandType::DispatchCompute, RenderCommandDispatch>());
static_assert(PayloadMatches<RenderCommandType::CopyCounterValue, RenderCommandCopyCounter>());
static_assert(PayloadMatches<RenderCommandType::SetRenderTarget, RenderCommandSetRenderTarget>());
static_assert(PayloadMatches<RenderCommandType::SetRenderTargetMulti, RenderCommandSetRenderTargetMulti>());
static_assert(PayloadMatches<RenderCommandType::SetRandomWriteTargetTexture, RenderCommandRandomWriteTexture>());
static_assert(PayloadMatches<RenderCommandType::SetRandomWriteTargetBuffer, RenderCommandRandomWriteBuffer>());
static_assert(PayloadMatches<RenderCommandType::SetViewport, RenderCommandViewport>());
static_assert(PayloadMatches<RenderCommandType::CopyTexture, RenderCommandCopyTexture>());
static_assert(PayloadMatches<RenderCommandType::Blit, RenderCommandBlit>());
static_assert(PayloadMatches<RenderCommandType::ClearRenderTarget, RenderCommandClearRenderTarget>());
static_assert(PayloadMatches<RenderCommandType::GetTemporaryRT, RenderCommandGetTemporaryRT>());
static_assert(PayloadMatches<RenderCommandType::SetGlobalFloat, RenderCommandGlobalFloat>());
static_assert(PayloadMatches<RenderCommandType::SetGlobalVector, RenderCommandGlobalVector>());
static_assert(PayloadMatches<RenderCommandType::SetGlobalMatrix, RenderCommandGlobalMatrix>());
static_assert(PayloadMatches<RenderCommandType::SetGlobalTexture, RenderCommandGlobalTexture>());
static_assert(PayloadMatches<RenderCommandType::SetGlobalBuffer, RenderCommandGlobalBuffer>());
static_assert(PayloadMatches<RenderCommandType::SetGlobalFloatArray, RenderCommandGlobalArray>());
static_assert(PayloadMatches<RenderCommandType::SetShaderKeyword, RenderCommandShaderKeyword>());
static_assert(PayloadMatches<RenderCommandType::SetViewProjectionMatrices, RenderCommandViewProjection>());
static_assert(PayloadMatches<RenderCommandType::SetGlobalDepthBias, RenderCommandDepthBias>());
static_assert(PayloadMatches<RenderCommandType::SetShadowSamplingMode, RenderCommandShadowSampling>());
static_assert(PayloadMatches<RenderCommandType::IssuePluginEvent, RenderCommandPluginEvent>());
static_assert(PayloadMatches<RenderCommandType::BeginSample, RenderCommandSample>());
static_assert(PayloadMatches<RenderCommandType::CreateGPUFence, RenderCommandFence>());
static_assert(PayloadMatches<RenderCommandType::GenerateMips, RenderCommandGenerateMips>());
static_assert(PayloadMatches<RenderCommandType::IssuePluginEventAndData, RenderCommandPluginEventAndData>());
static_assert(PayloadMatches<RenderCommandType::IssuePluginCustomBlit, RenderCommandPluginCustomBlit>());
static_assert(PayloadMatches<RenderCommandType::IssuePluginCustomTextureUpdate, RenderCommandPluginTextureUpdate>());
// Payloads are stored as raw bytes, so a moved field matters even when the size stays the same.
// The 100 is the colour count of 4 bytes plus three arrays of eight 4-byte values; the 56 is a
// name ID of 4, a descriptor of 48 and a filter of 4.
static_assert(offsetof(RenderCommandSetRenderTargetMulti, depthSlot) == 100 && offsetof(RenderCommandGetTemporaryRT, vrUsageFromDevice) == 56);
// Two matrices of 64 bytes put hasProjection at 128 and hasView at 129.
static_assert(offsetof(RenderCommandViewProjection, hasView) == 129 && offsetof(RenderCommandPluginCustomBlit, userFlags) == 40);
static_assert(offsetof(RenderCommandRandomWriteBuffer, buffer) == 8 && offsetof(RenderCommandPluginEventAndData, data) == 16);

constexpr int32_t kCommandBufferDepthClassNone = 0;
constexpr int32_t kCommandBufferDepthClass16 = 1;
constexpr int32_t kCommandBufferDepthClass24 = 2;

// Zero and negative counts mean no depth, 1 to 16 give class 1, and anything above gives class 2,
// so 24 and 32 end up alike.
int32_t DepthClassFromBits(int32_t bits)
{
    return bits < 1 ? kCommandBufferDepthClassNone : (bits <= 16 ? kCommandBufferDepthClass16 : kCommandBufferDepthClass24);
}

// Creation flags of the simple temporary requests: always 2 and 128, sRGB (4) unless
// the read/write mode is linear (1), random write 16, dynamic scale 0x400.
int32_t TemporaryCreationFlags(int32_t readWrite, bool randomWrite, bool dynamicScale)
{
    // For example, random write with a read/write mode other than linear gives 2 + 128 + 4 + 16 =
    // 150.
    int32_t flags = 2 | 128;
    if (readWrite != 1)
        flags |= 4;
    if (randomWrite)
        flags |= 16;
    if (dynamicScale)
        flags |= 0x400;
    return flags;
}
} // namespace

// A kind outside the table counts as unsuitable, and the range test keeps it from being used as an
// index.
bool IsRenderCommandAsyncSuitable(int32_t kind)
{
    return kind >= 0 && kind < kRenderCommandTypeCount && kRenderCommandInfo[kind].async;
}

// The label is kept in m_Label because it is needed again later: for new sheets, for copies and
// for freeing the buffer itself.
CommandBuffer::CommandBuffer(MemoryLabel label)
    : m_Label(label)
    , m_Stream(label, 256, 8192)
    , m_Sheets(label)
    , m_MaterialData(label)
    , m_OwnTempRTs(kMemDynamicArray)
    , m_DrawRecords(label)
    , m_DrawNodes(label)
    , m_TextureIDs(label)
    , m_Textures(label)
    , m_MaterialIDs(label)
    , m_Materials(label)
    , m_Shaders(label)
    , m_RenderTargetIDs(label)
    , m_RenderTargets(label)
    , m_Name("Unnamed command buffer", std::strlen("Unnamed command buffer"), kMemString)
    , m_Fences(kMemDynamicArray)
{
}

// The sheet and fence lists hold plain pointers, so destroying the lists alone would not return
// their references; Clear does that.
CommandBuffer::~CommandBuffer()
{
    Clear();
    ReleaseAfterExecution();
}

// The object is built in memory taken with a label, so it has to end through Release, which frees
// with the same label; a plain delete would not match.
CommandBuffer* CommandBuffer::Create(MemoryLabel label)
{
    return new (NewWithLabel(sizeof(CommandBuffer), label, 16, "", __LINE__)) CommandBuffer(label);
}

// Drops one reference and destroys the buffer with the last.
void CommandBuffer::Release()
{
    // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
    // The acquire and release ordering lets the thread that destroys the buffer see what other
    // holders wrote before they let go.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Copied out first, because the member no longer exists once the destructor has run.
    const MemoryLabel label = m_Label;
    this->~CommandBuffer();
    FreeWithLabel(this, label);
}

// Copies the recording, that is the stream, the name and the lists its payloads index. The pointer
// lists m_Textures, m_Materials and m_RenderTargets are not copied and start empty.
CommandBuffer* CommandBuffer::CreateCopy() const
{
    CommandBuffer* copy = Create(m_Label);
    copy->m_Stream.CopyFrom(m_Stream);
    copy->m_Name = m_Name;
    copy->m_Sheets = m_Sheets;
    // The copy shares the sheets instead of cloning them. Each buffer's Clear releases every sheet
    // once, so the copy needs its own reference.
    for (ShaderPropertySheet* sheet : copy->m_Sheets)
        sheet->AddRef();
    copy->m_DrawRecords = m_DrawRecords;
    copy->m_TextureIDs = m_TextureIDs;
    copy->m_MaterialIDs = m_MaterialIDs;
    copy->m_RenderTargetIDs = m_RenderTargetIDs;
    copy->m_Fences = m_Fences;
    // The copied stream holds the same fence pointers, so the copy has to keep the fences alive on
    // its own account.
    for (GPUFence* fence : copy->m_Fences)
        fence->Retain();
    return copy;
}

// Makes the buffer ready for a new recording; the name and the reference count stay. Indices start
// at 0 again, which is why no list may keep its entries while the stream loses its commands.
void CommandBuffer::Clear()
{
    m_Stream.Clear();
    m_DrawRecords.clear();
    m_TextureIDs.clear();
    m_Textures.clear();
    m_MaterialIDs.clear();
    m_Materials.clear();
    m_RenderTargetIDs.clear();
    m_RenderTargets.clear();
    // The list is moved to a local first, so m_Sheets is already empty while the sheets are being
    // released.
    dynamic_array<ShaderPropertySheet*> sheets(std::move(m_Sheets));
    m_Sheets.clear();
    for (ShaderPropertySheet* sheet : sheets)
        sheet->Release();
    ReleaseGPUFences();
}

// Returns the reference taken for each recorded fence command. As with the sheets, the member list
// is emptied before the first release.
void CommandBuffer::ReleaseGPUFences()
{
    dynamic_array<GPUFence*> fences(std::move(m_Fences));
    m_Fences.clear();
    for (GPUFence* fence : fences)
        fence->Release();
}

// Reserves room for one command, writes its kind word and returns the zeroed payload for the
// caller to fill, or null when the stream gives no room. Fill it before the next append, since
// growth may move the data.
void* CommandBuffer::AppendCommand(RenderCommandType kind, size_t size, size_t alignment)
{
    // The kind word at the next multiple of 4 and the payload at its alignment after
    // it, reserved as one span: one growth check per command.
    const size_t before = m_Stream.GetUsed();
    // With 13 bytes used, a size of 12 and an alignment of 8, the kind goes to 16, the payload to
    // 24 and the end to 40, so 27 bytes are reserved.
    const size_t kindAt = RoundUp(before, 4);
    const size_t payloadAt = size != 0 ? RoundUp(kindAt + sizeof(int32_t), alignment) : kindAt + sizeof(int32_t);
    const size_t end = payloadAt + RoundUp(size, alignment);
    // Alignment 1, because the padding is already part of the computed span.
    if (m_Stream.Append(end - before, 1) == nullptr)
        return nullptr;
    // Padding and payload start zeroed, so equal recordings give equal bytes.
    uint8_t* data = m_Stream.GetData();
    std::memset(data + before, 0, end - before);
    const int32_t word = int32_t(kind);
    std::memcpy(data + kindAt, &word, sizeof(word));
    return data + payloadAt;
}

// Appends commands that are already encoded. Just the bytes are added: slot numbers inside them
// refer to this buffer's lists, which have to be filled to match. With size 0 the pointer is not
// read.
void CommandBuffer::AppendRawStream(const void* bytes, size_t size)
{
    if (size == 0)
        return;
    // Kept as an offset and not as a pointer, so it stays valid if the append moves the data.
    const size_t before = m_Stream.GetUsed();
    uint8_t* at = static_cast<uint8_t*>(m_Stream.Append(size, 4));
    if (at == nullptr)
        return;
    // The padding around the bytes reads as zero.
    std::memset(m_Stream.GetData() + before, 0, m_Stream.GetUsed() - before);
    // Has to follow the zeroing above, which covers these bytes too.
    std::memcpy(at, bytes, size);
}

// Returns the position of the new entry, which is what the payload stores. Equal IDs are not
// merged: a material used by two draws gets two slots. The texture and render target lists work
// the same way.
int32_t CommandBuffer::AddMaterialSlot(int32_t materialID)
{
    m_MaterialIDs.push_back(materialID);
    return int32_t(m_MaterialIDs.size() - 1);
}

int32_t CommandBuffer::AddTextureSlot(int32_t textureID)
{
    m_TextureIDs.push_back(textureID);
    return int32_t(m_TextureIDs.size() - 1);
}

// Separate from the texture list, so an index from one means nothing in the other. AddBlit uses
// both: a texture slot for its source and a render target slot for its destination.
int32_t CommandBuffer::AddRenderTargetSlot(int32_t targetID)
{
    m_RenderTargetIDs.push_back(targetID);
    return int32_t(m_RenderTargetIDs.size() - 1);
}

// Notes what a draw uses outside the stream. A renderer's draw passes mesh 0, a mesh draw passes
// renderer 0. Procedural draws have neither and add no record.
int32_t CommandBuffer::AddDrawRecord(int32_t rendererID, int32_t meshID, int32_t materialSlot, int32_t flags)
{
    m_DrawRecords.push_back(DrawCommandRecord{rendererID, meshID, materialSlot, flags});
    return int32_t(m_DrawRecords.size() - 1);
}

// Builds a sheet of the buffer's own from the block, so the recording does not depend on the
// caller keeping it. Null gives -1, which payloads store to mean no sheet. Clear releases the
// sheet.
int32_t CommandBuffer::AddPropertySheet(const ShaderPropertySheet* block)
{
    if (block == nullptr)
        return -1;
    m_Sheets.push_back(QUARN_NEW(ShaderPropertySheet, m_Label)(m_Label, *block));
    return int32_t(m_Sheets.size() - 1);
}

// For a draw that needs a sheet even when the caller passes no properties.
int32_t CommandBuffer::AddEmptyPropertySheet()
{
    m_Sheets.push_back(QUARN_NEW(ShaderPropertySheet, m_Label)(m_Label));
    return int32_t(m_Sheets.size() - 1);
}

// ---- Draws ----
void CommandBuffer::AddDrawRenderer(int32_t rendererID, int32_t materialID, int32_t subMesh, int32_t pass)
{
    RenderCommandDrawRenderer payload{};
    payload.materialSlot = AddMaterialSlot(materialID);
    // The submesh and pass are stored in 16 bits; -1 comes through unchanged, while values beyond
    // the int16_t range do not.
    payload.subMesh = int16_t(subMesh);
    payload.pass = int16_t(pass);
    // Comes after the material slot, because the draw record repeats that slot.
    payload.drawRecord = AddDrawRecord(rendererID, 0, payload.materialSlot, 0);
    AppendPayload(RenderCommandType::DrawRenderer, payload);
}

void CommandBuffer::AddDrawMesh(const Matrix4x4f& matrix, int32_t meshID, int32_t materialID, int32_t subMesh, int32_t pass,
    const ShaderPropertySheet* properties)
{
    RenderCommandDrawMesh payload{};
    // The matrix is stored by value, so the caller may change it once the call returns.
    std::memcpy(payload.matrix, matrix.GetPtr(), sizeof(payload.matrix));
    payload.sheet = AddPropertySheet(properties);
    payload.materialSlot = AddMaterialSlot(materialID);
    payload.subMesh = int16_t(subMesh);
    payload.pass = int16_t(pass);
    payload.drawRecord = AddDrawRecord(0, meshID, payload.materialSlot, 0);
    AppendPayload(RenderCommandType::DrawMesh, payload);
}

void CommandBuffer::AddDrawProcedural(const Matrix4x4f& matrix, int32_t materialID, int32_t pass, int32_t topology, int32_t vertexCount,
    int32_t instanceCount, const ShaderPropertySheet* properties)
{
    AddProceduralDraw(RenderCommandType::DrawProcedural, matrix, materialID, pass, topology, vertexCount, instanceCount, properties);
}

// Uses the record of the direct draw: the buffer handle takes the place of the vertex count and
// the argument offset that of the instance count. The kind word tells which meaning applies.
void CommandBuffer::AddDrawProceduralIndirect(const Matrix4x4f& matrix, int32_t materialID, int32_t pass, int32_t topology, int32_t bufferHandle,
    int32_t argsOffset, const ShaderPropertySheet* properties)
{
    AddProceduralDraw(RenderCommandType::DrawProceduralIndirect, matrix, materialID, pass, topology, bufferHandle, argsOffset, properties);
}

void CommandBuffer::AddProceduralDraw(RenderCommandType kind, const Matrix4x4f& matrix, int32_t materialID, int32_t pass, int32_t topology,
    int32_t vertexCountOrBuffer, int32_t instanceCountOrOffset, const ShaderPropertySheet* properties)
{
    RenderCommandDrawProcedural payload{};
    std::memcpy(payload.matrix, matrix.GetPtr(), sizeof(payload.matrix));
    payload.sheet = AddPropertySheet(properties);
    payload.materialSlot = AddMaterialSlot(materialID);
    // Kept at full width here, unlike the 16-bit pass of the mesh and renderer draws.
    payload.pass = pass;
    payload.topology = topology;
    payload.vertexCountOrBuffer = vertexCountOrBuffer;
    payload.instanceCountOrOffset = instanceCountOrOffset;
    AppendPayload(kind, payload);
}

// The matrices travel in a property sheet as an array, and their count goes with that array and
// not into the payload. This is why the draw always gets a sheet, even without properties.
void CommandBuffer::AddDrawMeshInstanced(int32_t meshID, int32_t subMesh, int32_t materialID, int32_t pass, const Matrix4x4f* matrices,
    int32_t count, const ShaderPropertySheet* properties)
{
    RenderCommandDrawMeshInstanced payload{};
    payload.sheet = AddEmptyPropertySheet();
    ShaderPropertySheet* sheet = m_Sheets[size_t(payload.sheet)];
    // The caller's properties go in first, so that copying them cannot displace the matrix array
    // set next.
    if (properties != nullptr)
        sheet->CopyFrom(*properties);
    // With no matrices the draw is still recorded, and its sheet simply lacks the array.
    if (count > 0 && matrices != nullptr)
        sheet->SetArrayProperty(PropertyNameToID("quarn_ObjectToWorldArray"), kShaderPropMatrix, matrices, count);
    payload.materialSlot = AddMaterialSlot(materialID);
    payload.subMesh = int16_t(subMesh);
    payload.pass = int16_t(pass);
    // The record's last value is 1 for this draw; the renderer, mesh and indirect draws pass 0.
    payload.drawRecord = AddDrawRecord(0, meshID, payload.materialSlot, 1);
    AppendPayload(RenderCommandType::DrawMeshInstanced, payload);
}

void CommandBuffer::AddDrawMeshInstancedIndirect(int32_t meshID, int32_t subMesh, int32_t materialID, int32_t pass, int32_t bufferHandle,
    int32_t argsOffset, const ShaderPropertySheet* properties)
{
    RenderCommandDrawMeshInstancedIndirect payload{};
    // Unlike the direct instanced draw, this one adds no matrices, so the sheet may be -1.
    payload.sheet = AddPropertySheet(properties);
    payload.materialSlot = AddMaterialSlot(materialID);
    payload.subMesh = int16_t(subMesh);
    payload.pass = int16_t(pass);
    payload.argumentBuffer = bufferHandle;
    payload.argumentOffset = argsOffset;
    payload.drawRecord = AddDrawRecord(0, meshID, payload.materialSlot, 0);
    AppendPayload(RenderCommandType::DrawMeshInstancedIndirect, payload);
}

// ---- Compute ----
void CommandBuffer::AddSetComputeParam(int32_t shaderID, int32_t nameID, int32_t byteCount, const void* bytes)
{
    // A negative count becomes 0 before the header is built, so the header never announces a
    // negative length.
    if (byteCount < 0)
        byteCount = 0;
    const RenderCommandComputeParam header{shaderID, nameID, byteCount};
    void* at = AppendCommand(RenderCommandType::SetComputeParam, sizeof(header));
    if (at == nullptr)
        return;
    // Written before the values are appended, because that append may move the stream and leave
    // this pointer stale.
    std::memcpy(at, &header, sizeof(header));
    // The values follow the header without padding. An odd byte count is fine, since the next
    // command rounds its own start up to 4.
    if (byteCount != 0)
        if (void* values = m_Stream.Append(size_t(byteCount), 1))
            std::memcpy(values, bytes, size_t(byteCount));
}

void CommandBuffer::AddSetComputeTextureParam(int32_t shaderID, int32_t kernel, int32_t nameID, const CommandBufferTarget& target)
{
    // The instance ID goes straight into the payload here, without a texture slot as in
    // AddSetGlobalTexture.
    const RenderCommandComputeTexture payload{shaderID, kernel, nameID, target.instanceID, target.type, target.nameID};
    AppendPayload(RenderCommandType::SetComputeTextureParam, payload);
}

void CommandBuffer::AddSetComputeBufferParam(int32_t shaderID, int32_t kernel, int32_t nameID, int32_t bufferHandle)
{
    const RenderCommandComputeBuffer payload{shaderID, kernel, nameID, bufferHandle};
    AppendPayload(RenderCommandType::SetComputeBufferParam, payload);
}

void CommandBuffer::AddDispatchCompute(int32_t shaderID, int32_t kernel, int32_t x, int32_t y, int32_t z)
{
    // Direct and indirect dispatches share one kind and one record. This form leaves the buffer
    // handle and offset at 0, the indirect one leaves the three group counts at 0.
    const RenderCommandDispatch payload{shaderID, kernel, x, y, z, 0, 0};
    AppendPayload(RenderCommandType::DispatchCompute, payload);
}

void CommandBuffer::AddDispatchComputeIndirect(int32_t shaderID, int32_t kernel, int32_t bufferHandle, int32_t argsOffset)
{
    const RenderCommandDispatch payload{shaderID, kernel, 0, 0, 0, bufferHandle, argsOffset};
    AppendPayload(RenderCommandType::DispatchCompute, payload);
}

void CommandBuffer::AddCopyCounterValue(ComputeBuffer* source, ComputeBuffer* destination, int32_t offset)
{
    RenderCommandCopyCounter payload{};
    // Both buffers are stored as bare pointers and no reference is taken, so they have to exist
    // for as long as the command may be played.
    payload.source = source;
    payload.destination = destination;
    payload.offset = offset;
    // The record holds pointers, hence the alignment of 8 in place of the default.
    AppendPayload(RenderCommandType::CopyCounterValue, payload, 8);
}

// ---- Targets ----
void CommandBuffer::AddSetRenderTarget(const CommandBufferTarget& target, int32_t mip, int32_t face, int32_t slice)
{
    const RenderCommandSetRenderTarget payload{AddRenderTargetSlot(target.instanceID), target.type, target.nameID, mip, face, slice};
    AppendPayload(RenderCommandType::SetRenderTarget, payload);
}

// Records up to eight colour targets and one depth target; a count above 8 does not fit the
// record's arrays. Slots are taken in order, so three colours that start at slot 5 use 5, 6 and 7,
// and depth gets 8.
void CommandBuffer::AddSetRenderTargetMulti(int32_t count, const CommandBufferTarget* colors, size_t stride, const CommandBufferTarget& depth,
    int32_t mip, int32_t face, int32_t slice)
{
    RenderCommandSetRenderTargetMulti payload{};
    payload.colorCount = count;
    for (int32_t i = 0; i < 8; ++i)
    {
        // Unused entries get the name -1 while their slot stays 0. As 0 is also a real slot,
        // colorCount has to decide which entries count.
        if (i >= count)
        {
            payload.colorNameIDs[i] = -1;
            continue;
        }
        CommandBufferTarget color;
        // The stride lets the targets sit inside larger caller records: with a stride of 20,
        // target 2 starts at byte 40. Copying the bytes out makes no demand on their alignment.
        std::memcpy(&color, reinterpret_cast<const uint8_t*>(colors) + size_t(i) * stride, sizeof(color));
        payload.colorSlots[i] = AddRenderTargetSlot(color.instanceID);
        payload.colorTypes[i] = color.type;
        payload.colorNameIDs[i] = color.nameID;
    }
    payload.depthSlot = AddRenderTargetSlot(depth.instanceID);
    payload.depthType = depth.type;
    payload.depthNameID = depth.nameID;
    payload.mipLevel = mip;
    payload.cubeFace = face;
    payload.depthSlice = slice;
    AppendPayload(RenderCommandType::SetRenderTargetMulti, payload);
}

void CommandBuffer::AddSetRandomWriteTargetTexture(int32_t index, const CommandBufferTarget& target)
{
    const RenderCommandRandomWriteTexture payload{index, AddRenderTargetSlot(target.instanceID), target.type, target.nameID};
    AppendPayload(RenderCommandType::SetRandomWriteTargetTexture, payload);
}

void CommandBuffer::AddSetRandomWriteTargetBuffer(int32_t index, ComputeBuffer* buffer, bool keepCounter)
{
    RenderCommandRandomWriteBuffer payload{};
    payload.index = index;
    payload.keepCounter = keepCounter ? 1 : 0;
    // Stored as a bare pointer without a reference, as in AddCopyCounterValue.
    payload.buffer = buffer;
    AppendPayload(RenderCommandType::SetRandomWriteTargetBuffer, payload, 8);
}

void CommandBuffer::AddClearRandomWriteTargets()
{
    // There is no payload, so the command is its kind word alone.
    AppendCommand(RenderCommandType::ClearRandomWriteTargets, 0);
}

void CommandBuffer::AddSetViewport(const int32_t rect[4])
{
    const RenderCommandViewport payload{rect[0], rect[1], rect[2], rect[3]};
    AppendPayload(RenderCommandType::SetViewport, payload);
}

void CommandBuffer::AddCopyTexture(const CommandBufferTarget& source, int32_t srcElement, int32_t srcMip, int32_t srcX, int32_t srcY,
    int32_t srcWidth, int32_t srcHeight, const CommandBufferTarget& destination, int32_t dstElement, int32_t dstMip, int32_t dstX, int32_t dstY,
    int32_t mode)
{
    // Both ends go into the texture list, the destination too, unlike in AddBlit.
    const int32_t sourceSlot = AddTextureSlot(source.instanceID);
    const int32_t destinationSlot = AddTextureSlot(destination.instanceID);
    const RenderCommandCopyTexture payload{sourceSlot, source.type, source.nameID, srcElement, srcMip, srcX, srcY, srcWidth, srcHeight,
        destinationSlot, destination.type, destination.nameID, dstElement, dstMip, dstX, dstY, mode};
    AppendPayload(RenderCommandType::CopyTexture, payload);
}

void CommandBuffer::AddBlit(const CommandBufferTarget& source, const CommandBufferTarget& destination, int32_t materialID, int32_t pass,
    const float scale[2], const float offset[2])
{
    RenderCommandBlit payload{};
    payload.srcSlot = AddTextureSlot(source.instanceID);
    payload.srcType = source.type;
    payload.srcNameID = source.nameID;
    payload.dstSlot = AddRenderTargetSlot(destination.instanceID);
    payload.dstType = destination.type;
    payload.dstNameID = destination.nameID;
    // A slot is taken whatever the ID, so the payload always holds a valid index.
    payload.materialSlot = AddMaterialSlot(materialID);
    payload.pass = pass;
    payload.scale[0] = scale[0];
    payload.scale[1] = scale[1];
    payload.offset[0] = offset[0];
    payload.offset[1] = offset[1];
    AppendPayload(RenderCommandType::Blit, payload);
}

void CommandBuffer::AddClearRenderTarget(int32_t flags, const float color[4], int32_t stencil, float depth)
{
    // The record has depth before stencil, the reverse of the parameters; the initialiser follows
    // the record.
    const RenderCommandClearRenderTarget payload{{color[0], color[1], color[2], color[3]}, flags, depth, stencil};
    AppendPayload(RenderCommandType::ClearRenderTarget, payload);
}

// ---- Temporary targets ----
void CommandBuffer::AddTemporaryRT(int32_t nameID, const int32_t descriptor[12], int32_t filter, bool vrUsageFromDevice)
{
    // All three requests for a temporary target end here. vrUsageFromDevice is true for the two
    // that build their descriptor from single values and false for a descriptor supplied by the
    // caller.
    RenderCommandGetTemporaryRT payload{};
    payload.nameID = nameID;
    std::memcpy(payload.descriptor, descriptor, sizeof(payload.descriptor));
    payload.filterMode = filter;
    payload.vrUsageFromDevice = vrUsageFromDevice ? 1 : 0;
    AppendPayload(RenderCommandType::GetTemporaryRT, payload);
}

void CommandBuffer::AddGetTemporaryRT(int32_t nameID, int32_t width, int32_t height, int32_t format, int32_t depthBits, int32_t filter,
    int32_t readWrite, int32_t antiAliasing, bool randomWrite, int32_t memoryless, bool dynamicScale)
{
    // The values go by position: the depth class is entry 6, the creation flags entry 10 and
    // memoryless entry 11. A request with 24 depth bits thus stores 2 in entry 6.
    const int32_t descriptor[12] = {width, height, antiAliasing, 1, 0, format, DepthClassFromBits(depthBits), 2, 2, 0,
        TemporaryCreationFlags(readWrite, randomWrite, dynamicScale), memoryless};
    AddTemporaryRT(nameID, descriptor, filter, true);
}

void CommandBuffer::AddGetTemporaryRTArray(int32_t nameID, int32_t width, int32_t height, int32_t slices, int32_t format, int32_t depthBits,
    int32_t filter, int32_t readWrite, int32_t antiAliasing, bool randomWrite, bool dynamicScale)
{
    // Differs from the plain request in three entries: the slice count in place of 1, a 5 in place
    // of 2 in entry 7, and a fixed 0 for memoryless.
    const int32_t descriptor[12] = {width, height, antiAliasing, slices, 0, format, DepthClassFromBits(depthBits), 5, 2, 0,
        TemporaryCreationFlags(readWrite, randomWrite, dynamicScale), 0};
    AddTemporaryRT(nameID, descriptor, filter, true);
}

void CommandBuffer::AddGetTemporaryRTWithDescriptor(int32_t nameID, const int32_t descriptor[12], int32_t filter)
{
    // The descriptor is taken unchanged, so its depth entry must already be a class and not a
    // number of bits.
    AddTemporaryRT(nameID, descriptor, filter, false);
}

void CommandBuffer::AddReleaseTemporaryRT(int32_t nameID)
{
    // The payload is the bare name ID, which has to equal the one the target was requested with.
    AppendPayload(RenderCommandType::ReleaseTemporaryRT, nameID);
}

// ---- Global state ----
void CommandBuffer::AddSetGlobalFloat(int32_t nameID, float value)
{
    const RenderCommandGlobalFloat payload{nameID, value};
    AppendPayload(RenderCommandType::SetGlobalFloat, payload);
}

void CommandBuffer::AddSetGlobalVector(int32_t nameID, const float value[4])
{
    const RenderCommandGlobalVector payload{nameID, {value[0], value[1], value[2], value[3]}};
    AppendPayload(RenderCommandType::SetGlobalVector, payload);
}

void CommandBuffer::AddSetGlobalMatrix(int32_t nameID, const float value[16])
{
    // Needs no zeroing, because both fields are filled completely below.
    RenderCommandGlobalMatrix payload;
    payload.nameID = nameID;
    std::memcpy(payload.value, value, sizeof(payload.value));
    AppendPayload(RenderCommandType::SetGlobalMatrix, payload);
}

void CommandBuffer::AddSetGlobalTexture(int32_t nameID, const CommandBufferTarget& target)
{
    // The texture is recorded by ID in the texture list, and the payload carries its slot.
    const RenderCommandGlobalTexture payload{nameID, AddTextureSlot(target.instanceID), target.type, target.nameID};
    AppendPayload(RenderCommandType::SetGlobalTexture, payload);
}

void CommandBuffer::AddSetGlobalBuffer(int32_t nameID, int32_t bufferHandle)
{
    const RenderCommandGlobalBuffer payload{nameID, bufferHandle};
    AppendPayload(RenderCommandType::SetGlobalBuffer, payload);
}

// Writes every kind of global array. The kind sets the element size, and count is in elements, not
// floats: 3 elements of 16 bytes put 48 bytes behind the header. A kind without an element size
// records nothing.
void CommandBuffer::AddSetGlobalArray(RenderCommandType kind, int32_t nameID, const float* values, int32_t count)
{
    const size_t element = RenderCommandArrayElementSize(int32_t(kind));
    if (element == 0)
        return;
    // Bad input becomes an empty array: the command is still recorded, with count 0, and values is
    // not read.
    if (count < 0 || values == nullptr)
        count = 0;
    const size_t bytes = size_t(count) * element;
    // Header and values are reserved as one payload, so a failed append leaves neither behind.
    uint8_t* at = static_cast<uint8_t*>(AppendCommand(kind, sizeof(RenderCommandGlobalArray) + bytes));
    if (at == nullptr)
        return;
    const RenderCommandGlobalArray header{nameID, count};
    std::memcpy(at, &header, sizeof(header));
    if (bytes != 0)
        std::memcpy(at + sizeof(header), values, bytes);
}

void CommandBuffer::AddSetShaderKeyword(int32_t keywordIndex, bool enable)
{
    RenderCommandShaderKeyword payload{};
    payload.keywordIndex = keywordIndex;
    payload.enable = enable ? 1 : 0;
    AppendPayload(RenderCommandType::SetShaderKeyword, payload);
}

void CommandBuffer::AddSetViewProjectionMatrices(const Matrix4x4f* view, const Matrix4x4f* projection)
{
    // A missing matrix is stored as identity with its flag at 0, so playback can tell it from an
    // identity the caller really passed.
    RenderCommandViewProjection payload{};
    std::memcpy(payload.projection, (projection != nullptr ? *projection : Matrix4x4f::identity).GetPtr(), sizeof(payload.projection));
    std::memcpy(payload.view, (view != nullptr ? *view : Matrix4x4f::identity).GetPtr(), sizeof(payload.view));
    payload.hasProjection = projection != nullptr ? 1 : 0;
    payload.hasView = view != nullptr ? 1 : 0;
    AppendPayload(RenderCommandType::SetViewProjectionMatrices, payload);
}

void CommandBuffer::AddSetGlobalDepthBias(float bias, float slopeBias)
{
    const RenderCommandDepthBias payload{bias, slopeBias};
    AppendPayload(RenderCommandType::SetGlobalDepthBias, payload);
}

void CommandBuffer::AddSetShadowSamplingMode(const CommandBufferTarget& target, int32_t mode)
{
    const RenderCommandShadowSampling payload{AddTextureSlot(target.instanceID), target.type, target.nameID, mode};
    AppendPayload(RenderCommandType::SetShadowSamplingMode, payload);
}

// ---- Plug-ins, samples, fences ----
void CommandBuffer::AddIssuePluginEvent(void* callback, int32_t eventID)
{
    RenderCommandPluginEvent payload{};
    payload.callback = callback;
    payload.eventID = eventID;
    // The callback pointer needs alignment 8. When the kind word lands at byte 0, the payload
    // starts at 8 and the 4 bytes between stay zero.
    AppendPayload(RenderCommandType::IssuePluginEvent, payload, 8);
}

void CommandBuffer::AddBeginSample(void* sample)
{
    const RenderCommandSample payload{sample};
    AppendPayload(RenderCommandType::BeginSample, payload, 8);
}

// Writes the same record as AddBeginSample. Nothing here checks that the two come in pairs, so
// that is up to the caller.
void CommandBuffer::AddEndSample(void* sample)
{
    const RenderCommandSample payload{sample};
    AppendPayload(RenderCommandType::EndSample, payload, 8);
}

// Takes one reference for each command, not for each fence. A fence that is created and waited on
// in the same buffer is listed twice and released twice. A null fence records nothing.
void CommandBuffer::AddFenceCommand(RenderCommandType kind, GPUFence* fence, int32_t stage)
{
    if (fence == nullptr)
        return;
    // The stream holds just the pointer; this reference keeps the fence alive until Clear,
    // whatever the caller does with its own.
    fence->Retain();
    m_Fences.push_back(fence);
    RenderCommandFence payload{};
    payload.fence = fence;
    payload.stage = stage;
    AppendPayload(kind, payload, 8);
}

void CommandBuffer::AddCreateGPUFence(GPUFence* fence, int32_t stage) { AddFenceCommand(RenderCommandType::CreateGPUFence, fence, stage); }
void CommandBuffer::AddWaitOnGPUFence(GPUFence* fence, int32_t stage) { AddFenceCommand(RenderCommandType::WaitOnGPUFence, fence, stage); }

void CommandBuffer::AddGenerateMips(int32_t textureID)
{
    // The ID itself is the payload; no texture slot is taken.
    AppendPayload(RenderCommandType::GenerateMips, textureID);
}

void CommandBuffer::AddIssuePluginEventAndData(void* callback, int32_t eventID, void* data)
{
    RenderCommandPluginEventAndData payload{};
    payload.callback = callback;
    payload.eventID = eventID;
    // The pointer is recorded, not what it points to, so the data has to stay valid until the
    // command is played.
    payload.data = data;
    AppendPayload(RenderCommandType::IssuePluginEventAndData, payload, 8);
}

void CommandBuffer::AddIssuePluginCustomBlit(void* callback, int32_t command, const CommandBufferTarget& source,
    const CommandBufferTarget& destination, int32_t userData, int32_t userFlags)
{
    RenderCommandPluginCustomBlit payload{};
    payload.callback = callback;
    payload.command = command;
    // Both targets are stored whole, instance ID included, and take no slots in the texture or
    // render target lists.
    payload.source = source;
    payload.destination = destination;
    payload.userData = userData;
    payload.userFlags = userFlags;
    AppendPayload(RenderCommandType::IssuePluginCustomBlit, payload, 8);
}

void CommandBuffer::AddIssuePluginCustomTextureUpdate(void* callback, int32_t textureID, int32_t userData)
{
    RenderCommandPluginTextureUpdate payload{};
    payload.callback = callback;
    // The texture's ID goes into the payload directly here too.
    payload.textureID = textureID;
    payload.userData = userData;
    AppendPayload(RenderCommandType::IssuePluginCustomTextureUpdate, payload, 8);
}
