// Linking a batch of procedural materials on the worker: their packages go through one
// linker handle, each output gets the formatted copy its texture needs, and the linked
// package becomes one engine handle that every material of the batch shares.
#include "Modules/procedural/ProceduralEngineHandle.h"
#include "Modules/procedural/SubstanceArchive.h"
#include "Modules/procedural/SubstanceGenerationSystem.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <string>

namespace
{
// Goes with failures that leave at least one material flagged broken; the second mode is for a
// problem after which linking carries on.
constexpr int32_t kLinkErrorMode = 1;
constexpr int32_t kLinkWarningMode = 0x200;

// The request whose package is being pushed and shuffled (worker only).
SubstanceRequest* s_CurrentRequest = nullptr;

void LinkError(const char* message, int32_t materialID) { LogMessage(message, 0, "", __LINE__, kLinkErrorMode, materialID); }

// The two inputs that can be fixed to a value before linking, and that may therefore be absent
// from the linked package without the material counting as failed.
bool IsBuiltinInput(const EngineString& name) { return name == "$outputsize" || name == "$randomseed"; }

std::string PrototypeKey(const EngineString& name) { return std::string(name.c_str(), name.size()); }

// Called by the linker when an identifier being pushed is already taken in the batch. It carries
// no request, so s_CurrentRequest tells whose records to update; with none set, the call is
// ignored. Kind 0 renames an output and kind 1 an input, and other kinds are left alone.
void OnLinkerUIDCollision(void*, uint32_t kind, uint32_t oldUID, uint32_t newUID)
{
    SubstanceRequest* request = s_CurrentRequest;
    if (request == nullptr)
        return;
    if (kind == 0)
    {
        // There is no early exit here: several records may refer to the renamed output, one as its
        // own source and others as their alpha source. The comparison uses the package UID, which
        // linking leaves unchanged.
        for (ProceduralOutputRecord& output : request->outputs)
        {
            if (output.GetPackageUID() == oldUID)
                output.SetLinkedUID(newUID);
            // The high half keeps the package UID for later comparisons and only the low half
            // takes the new one. With 5 renamed to 12, 0x00000005_00000005 becomes
            // 0x00000005_0000000C.
            if (uint32_t(output.alphaSourceUID >> 32) == oldUID)
                output.alphaSourceUID = (output.alphaSourceUID & 0xFFFFFFFF00000000ull) | newUID;
        }
    }
    else if (kind == 1)
    {
        for (SubstanceInput& input : request->inputs)
        {
            if (input.internalIdentifier == oldUID)
            {
                input.linkedIdentifier = newUID;
                break;
            }
        }
    }
}

// Maps a texture's device format to the linker's format code. Formats 32 and 33 share a code, and
// a format not listed gets 0; that includes 5, which differs only by the channel order set in
// ShuffleOutputs.
uint32_t FormatCodeForDeviceFormat(int32_t deviceFormat)
{
    switch (deviceFormat)
    {
    case 10: return 1;
    case 12: return 17;
    case 19: return 80;
    case 20: return 64;
    case 32:
    case 33: return 7;
    case 34: return 11;
    default: return 0;
    }
}

// Adds one formatted output to the linker for each record and stores its UID as the record's
// linked UID. It must run after the package is pushed, when collisions have already updated the
// linked UIDs it reads. Returns 0, or the linker's code for the first output that fails, leaving
// later records untouched.
uint32_t ShuffleOutputs(SubstanceLinkerHandle* linker, SubstanceRequest& request)
{
    for (ProceduralOutputRecord& output : request.outputs)
    {
        const int32_t source = int32_t(output.GetLinkedUID());
        // Saved because SetLinkedUID further down replaces the linked UID with that of the
        // formatted output, while PackSubstances still needs this one to select outputs.
        output.sourceUID = source;
        SubstanceChannelEntry c[4];
        uint32_t levels = 0;
        // Each entry is a source UID, a source channel, a low level and a high level. Levels 0 to
        // 1 pass the channel through, 1 to 0 invert it, and 1 to 1 give a constant 1. Here only
        // channel 1 is inverted.
        if (output.usageMode == 4)
        {
            c[0] = {source, 0, 0.0f, 1.0f};
            c[1] = {source, 1, 1.0f, 0.0f};
            c[2] = {source, 2, 0.0f, 1.0f};
            c[3] = {source, 3, 0.0f, 1.0f};
            levels = 1;
        }
        else if (output.usageMode == 3)
        {
            // Channels 0 and 2 become constant 1, channel 1 holds the source's channel 1 inverted,
            // and channel 3 carries the source's channel 0.
            c[0] = {source, 1, 1.0f, 1.0f};
            c[1] = {source, 1, 1.0f, 0.0f};
            c[2] = {source, 1, 1.0f, 1.0f};
            c[3] = {source, 0, 0.0f, 1.0f};
            levels = 1;
        }
        else
        {
            // The low half is the alpha output's UID as linked, after any collision. Without an
            // alpha source, or with a zero UID, the fourth channel comes from the output itself.
            const uint32_t alphaUID = uint32_t(output.alphaSourceUID);
            const int32_t alpha = output.alphaSource != 0 && alphaUID != 0 ? int32_t(alphaUID) : source;
            // A grayscale source has its value in channel 0; any other source gives its alpha,
            // channel 3.
            const int32_t component = output.alphaSourceIsGrayscale ? 0 : 3;
            c[0] = {source, 0, 0.0f, 1.0f};
            c[1] = {source, 1, 0.0f, 1.0f};
            c[2] = {source, 2, 0.0f, 1.0f};
            c[3] = {alpha, component, 0.0f, 1.0f};
            if (output.alphaSourceIsInverted)
            {
                c[3].levelLow = 1.0f;
                c[3].levelHigh = 0.0f;
                // Levels are switched on only when some entry differs from 0 to 1, so a plain copy
                // leaves them off.
                levels = 1;
            }
        }
        SubstanceChannelDescriptor descriptor{};
        // "ARGB 32 bit" stores alpha first.
        const bool alphaFirst = output.deviceFormat == 5;
        // With alpha first, c[3] lands in slot 0 and c[0], c[1], c[2] in slots 1, 2, 3; otherwise
        // each entry keeps its own slot.
        for (int i = 0; i < 4; ++i)
            descriptor.channels[alphaFirst ? (i + 1) % 4 : i] = c[i];
        descriptor.levelsEnabled = levels;
        uint32_t newUID = 0;
        if (const uint32_t code = SubstanceLinker::AddFormattedOutput(linker, &newUID, FormatCodeForDeviceFormat(output.deviceFormat),
                uint32_t(output.mipmaps), 2, &descriptor))
            return code;
        output.SetLinkedUID(newUID);
        if (output.alphaSource != 0)
        {
            // An input that alters the alpha source also changes this output, as its fourth
            // channel is read from there. Without this, the input's list would name the alpha
            // source but not the output built from it. Both sides use package UIDs, so renaming
            // does not matter.
            const uint32_t alphaPackageUID = uint32_t(output.alphaSourceUID >> 32);
            for (SubstanceInput& input : request.inputs)
                if (input.alteredTexturesUID.count(alphaPackageUID) != 0)
                    input.alteredTexturesUID.insert(output.GetPackageUID());
        }
    }
    return 0;
}

// Links the package alone once to learn each input's identifier in it.
bool DescribeInputs(SubstanceRequest& request, SubstanceContext* engineContext)
{
    // A linker of its own, with no other package in it, yields the identifiers as the package has
    // them, before any renaming in the batch. The results are written to internalIdentifier, found
    // by each input's internalIndex.
    SubstancePackageData* package = request.package;
    SubstanceLinkerContext* context = nullptr;
    SubstanceLinkerHandle* linker = nullptr;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // The chain stops at the first failing step. Whatever was not created is still null, and the
    // releases at the end skip it.
    bool ok = package != nullptr && SubstanceLinker::CreateContext(&context, 0x10001, 19) == kSubstanceOk
        && SubstanceLinker::CreateHandle(&linker, context) == kSubstanceOk
        && substanceLinkerHandlePushAssemblyMemory(linker, package->m_PackageData.data(), package->m_PackageData.size()) == kSubstanceOk
        && substanceLinkerHandleLink(linker, &bytes, &size) == kSubstanceOk;
    if (ok)
    {
        SubstanceHandle* handle = nullptr;
        if (substanceHandleInit(&handle, engineContext, bytes, size, 0) == kSubstanceOk)
        {
            for (SubstanceInput& input : request.inputs)
            {
                SubstanceInputDesc description{};
                if (SubstanceEngine::GetInputDesc(handle, input.internalIndex, &description) == kSubstanceOk)
                    input.internalIdentifier = description.inputId;
            }
            SubstanceEngine::ReleaseHandle(handle);
        }
    }
    if (linker != nullptr)
        SubstanceLinker::ReleaseHandle(linker);
    if (context != nullptr)
        SubstanceLinker::ReleaseContext(context);
    return ok;
}

// Used when a failure cannot be pinned on one material. PackSubstances skips flagged requests when
// it meets them in a batch.
void FlagAll(SubstanceRequestList& requests)
{
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        (*it)->SetFlag(kProceduralBroken, true);
}

// Copies the linked package into a 32-byte aligned shared buffer and gives it to the record. The
// copy is needed because the caller releases the linker before it creates the engine handle. On
// failure it reports and flags the requests itself, so the caller only has to clean up.
bool StoreLinkedData(ProceduralEngineHandle* record, const uint8_t* bytes, size_t size, SubstanceRequestList& linked)
{
    SubstanceSharedBuffer* buffer = SubstanceSharedBuffer::Create(size, 32);
    // The buffer object can exist without its data block, so both are checked and the object is
    // released in that case.
    if (buffer == nullptr || buffer->m_Data == nullptr)
    {
        if (buffer != nullptr)
            buffer->Release();
        LinkError("Could not allocate memory for Substance linked data", 0);
        FlagAll(linked);
        return false;
    }
    std::memcpy(buffer->m_Data, bytes, size);
    record->AssignSharedBuffer(buffer);
    // Gives up the reference held since Create; from here the record is what keeps the buffer.
    buffer->Release();
    return true;
}
} // namespace

// Works in stages: push and shuffle each usable request, select the outputs, link once or reuse
// saved data, create the engine handle, then look up every input in it. A request that fails alone
// is flagged broken and dropped while the others go on; a failure of a shared step flags all that
// are still linked. Requests that succeed leave with kProceduralLinked set and a reference to the
// common handle.
void PackSubstances(SubstanceRequestList& batch, SubstanceContext* engineContext)
{
    if (batch.empty())
        return;
    SubstanceLinkerContext* context = nullptr;
    SubstanceLinkerHandle* linker = nullptr;
    if (SubstanceLinker::CreateContext(&context, 0x10001, 19) != kSubstanceOk
        || SubstanceLinker::SetCallback(context, 4, reinterpret_cast<void*>(&OnLinkerUIDCollision)) != kSubstanceOk
        || SubstanceLinker::CreateHandle(&linker, context) != kSubstanceOk)
    {
        LinkError("Failed to initialize substance linker", 0);
        FlagAll(batch);
        if (linker != nullptr)
            SubstanceLinker::ReleaseHandle(linker);
        if (context != nullptr)
            SubstanceLinker::ReleaseContext(context);
        return;
    }
    SubstanceRequestList linked;
    linked.reserve(batch.size());
    ProceduralEngineHandle* record = nullptr;
    bool cleared = false;
    // The pushed marks live on the packages, which outlast this call. If they stayed set, a later
    // batch would take a package as present in its own new linker and not push it. The whole batch
    // is walked, as a request may fail after its package was pushed.
    const auto clearPushed = [&batch, &cleared] {
        for (SubstanceRequest* request : batch)
        {
            if (request->package != nullptr)
            {
                request->package->m_Pushed = false;
                request->package->m_PushedPrototypes.clear();
            }
        }
        cleared = true;
    };
    // The single way out once the linker exists. It releases only what is still held, so it can be
    // called at any later stage, including after the linker has been released on the normal path.
    const auto end = [&] {
        if (!cleared)
            clearPushed();
        if (linker != nullptr)
            SubstanceLinker::ReleaseHandle(linker);
        if (context != nullptr)
            SubstanceLinker::ReleaseContext(context);
        linker = nullptr;
        context = nullptr;
        if (record != nullptr)
            record->Release();
        s_CurrentRequest = nullptr;
    };

    for (SubstanceRequest* request : batch)
    {
        if (request->HasFlag(kProceduralBroken) || request->loadingBehavior == kProceduralBakeAndDiscard)
            continue;
        // Set before the push, since the collision callback writes to this request.
        s_CurrentRequest = request;
        // Linked UIDs start out equal to the package's. The push then changes only those that
        // collide, so this reset has to come first or it would undo the renames.
        for (ProceduralOutputRecord& output : request->outputs)
            output.SetLinkedUID(output.GetPackageUID());
        // A zero identifier on the first input means that the identifiers have not been read yet.
        // Requests that already have them avoid the extra link.
        if (!request->inputs.empty() && request->inputs.front().internalIdentifier == 0 && !DescribeInputs(*request, engineContext))
        {
            LinkError("Failed to initialize substance linker", request->materialID);
            request->SetFlag(kProceduralBroken, true);
            continue;
        }
        for (SubstanceInput& input : request->inputs)
            input.linkedIdentifier = input.internalIdentifier;
        // Resets the low half to the package UID in the high half: 0x00000005_00000009 becomes
        // 0x00000005_00000005, ready for the callback.
        for (ProceduralOutputRecord& output : request->outputs)
            output.alphaSourceUID = (output.alphaSourceUID & 0xFFFFFFFF00000000ull) | uint32_t(output.alphaSourceUID >> 32);

        SubstancePackageData* package = request->package;
        if (package == nullptr)
        {
            request->SetFlag(kProceduralBroken, true);
            continue;
        }
        const std::string prototype = PrototypeKey(request->prototypeName);
        // One pushed copy of a package serves its different prototypes. A second material with the
        // same prototype needs a copy of its own, and its colliding identifiers are renamed
        // through the callback. For prototypes A, B, A of one package, the first A pushes, B
        // reuses that copy and the second A pushes again.
        const bool alreadyHas = package->m_Pushed && package->m_PushedPrototypes.count(prototype) == 0;
        if (!alreadyHas)
        {
            if (substanceLinkerHandlePushAssemblyMemory(linker, package->m_PackageData.data(), package->m_PackageData.size()) != kSubstanceOk)
            {
                LinkError("Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)", request->materialID);
                request->SetFlag(kProceduralBroken, true);
                continue;
            }
            package->m_Pushed = true;
        }
        package->m_PushedPrototypes.insert(prototype);
        if (const uint32_t code = ShuffleOutputs(linker, *request))
        {
            LinkError(FormatString("Failed to pack substance (ShuffleOutputs, %d)", int32_t(code)).c_str(), request->materialID);
            request->SetFlag(kProceduralBroken, true);
            continue;
        }
        // Builtin inputs are fixed to their current values in the linked package, by linked
        // identifier because the input may have been renamed.
        if (request->HasFlag(kProceduralBuiltinInputsLinked))
        {
            for (SubstanceInput& input : request->inputs)
            {
                if (!IsBuiltinInput(input.name))
                    continue;
                // The linker takes integers here, so all four float components are truncated,
                // whatever the input's type.
                int32_t value[4];
                for (int c = 0; c < 4; ++c)
                    value[c] = SubstanceTruncate(input.value.scalar[c]);
                if (SubstanceLinker::FixInputValue(linker, input.linkedIdentifier, value) != kSubstanceOk)
                    break;
            }
        }
        linked.push_back(request);
    }
    s_CurrentRequest = nullptr;
    if (linked.empty())
        return end();
    if (substanceLinkerHandleSelectOutputs(linker, 2, 0) != kSubstanceOk)
    {
        LinkError("Failed to pack substances (substanceLinkerHandleSelectOutputs)", 0);
        FlagAll(linked);
        return end();
    }
    // Runs backwards so that erasing entry i does not move the entries still to be visited.
    for (size_t i = linked.size(); i-- > 0;)
    {
        for (const ProceduralOutputRecord& output : linked[i]->outputs)
        {
            if (const uint32_t code = substanceLinkerHandleSelectOutputs(linker, 1, uint32_t(output.sourceUID)))
            {
                LinkError(FormatString("Failed to pack substance (Substance_Linker_Select_Select, %d)", int32_t(code)).c_str(), linked[i]->materialID);
                linked[i]->SetFlag(kProceduralBroken, true);
                linked.erase(linked.begin() + ptrdiff_t(i));
                break;
            }
        }
    }
    // Selection may have dropped the last request, and the code below relies on linked.front().
    if (linked.empty())
        return end();
    record = ProceduralEngineHandle::Create();
    if (record == nullptr)
    {
        LinkError("Could not allocate memory for Substance data (PackSubstances)", 0);
        FlagAll(linked);
        return end();
    }
    // This call's own reference, dropped by end. Each material that succeeds takes another, so the
    // record outlives the call for them.
    record->AddReference();

    SubstanceRequest& first = *linked.front();
    // Saved linked data belongs to one prototype of one package, so it can stand only for a link
    // with a single material. The test uses the requests that remain: a batch of three with two
    // dropped still counts as alone.
    const bool alone = linked.size() == 1 && first.HasFlag(kProceduralUseSavedLinkedData);
    if (alone && first.package->HasLinkedData(first.prototypeName))
        record->AssignSharedBuffer(first.package->GetLinkedData(first.prototypeName));
    else
    {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        if (substanceLinkerHandleLink(linker, &bytes, &size) != kSubstanceOk)
        {
            LinkError("Failed to pack substances (substanceLinkerHandleLink)", first.materialID);
            FlagAll(linked);
            return end();
        }
        bool stored = false;
        if (alone)
        {
            // On success the record shares the package's saved buffer instead of making a second
            // copy. On failure the material is not broken: a warning is logged and StoreLinkedData
            // makes a buffer for this record.
            if (first.package->SaveLinkedData(first.prototypeName, bytes, size))
            {
                record->AssignSharedBuffer(first.package->GetLinkedData(first.prototypeName));
                stored = true;
            }
            else
                LogMessage(FormatString("Failed to save SBSBIN data for material %s", first.prototypeName.c_str()).c_str(), 0, "", __LINE__,
                    kLinkWarningMode, first.materialID);
        }
        if (!stored && !StoreLinkedData(record, bytes, size, linked))
            return end();
    }
    // The linked bytes are now in the shared buffer, so the linker can go before the engine
    // allocates. Clearing both pointers keeps end from releasing them twice.
    clearPushed();
    SubstanceLinker::ReleaseHandle(linker);
    SubstanceLinker::ReleaseContext(context);
    linker = nullptr;
    context = nullptr;

    // The shared buffer keeps its size, so reused linked data makes a handle as well.
    SubstanceSharedBuffer* buffer = record->GetSharedBuffer();
    if (buffer == nullptr || substanceHandleInit(&record->m_EngineHandle, engineContext, buffer->m_Data, buffer->m_Size, 0) != kSubstanceOk)
    {
        record->m_EngineHandle = nullptr;
        LinkError("Failed to pack substances (substanceHandleInit)", first.materialID);
        FlagAll(linked);
        return end();
    }
    // Positions in the shared package need not match those in the material's own package, so each
    // input's index is found again by its linked identifier.
    for (SubstanceRequest* request : linked)
    {
        bool failed = false;
        for (SubstanceInput& input : request->inputs)
        {
            input.internalIndex = uint32_t(-1);
            SubstanceInputDesc description{};
            // The number of inputs is not asked for; the scan ends at the first index the engine
            // refuses. An input that is not found keeps uint32_t(-1).
            for (uint32_t index = 0; SubstanceEngine::GetInputDesc(record->m_EngineHandle, index, &description) == kSubstanceOk; ++index)
            {
                if (description.inputId == input.linkedIdentifier)
                {
                    input.internalIndex = index;
                    break;
                }
            }
            // A builtin input that was fixed before linking may be missing; any other missing
            // input breaks this material, though not the rest of the batch.
            if (input.internalIndex == uint32_t(-1) && !(request->HasFlag(kProceduralBuiltinInputsLinked) && IsBuiltinInput(input.name)))
                failed = true;
        }
        if (failed)
        {
            LinkError("Failed to pack substances (SubstanceInputDesc)", request->materialID);
            request->SetFlag(kProceduralBroken, true);
            continue;
        }
        // Called once for each material that receives the handle, not once for each of its
        // outputs.
        record->AddPendingOutput();
        request->SetFlag(kProceduralLinked, true);
        request->SetEngineHandle(record);
    }
    end();
}
