/*
 * Gathers packages and formatted outputs in a handle and builds one linked package from them.
 * Pushing a package renumbers clashing UIDs, rewrites the package's own references to match, and
 * appends its inputs and outputs to the handle's graph. Formatted outputs, fixed input values and
 * selections name UIDs as the graph holds them at the time of the call, so the packages they refer
 * to must be pushed first. Linking assembles a separate graph, so the same handle can be linked
 * again with another selection.
 */
#include "Modules/procedural/kit/SubstanceKit.h"

#include "Modules/procedural/kit/SubstancePackage.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <vector>

// Handles keep a plain pointer to their context and read the callback and user data at each
// collision. The context must therefore outlive every push into its handles, and a callback set
// after a handle was made still applies to later pushes.
struct SubstanceLinkerContext
{
    SubstanceLinkerUIDCollisionFunction onCollision = nullptr;
    void* userData = nullptr;
};

struct SubstanceLinkerHandle
{
    SubstanceLinkerContext* context = nullptr;
    SubstancePackageGraph graph;
    // Inputs and outputs share this set, so no input has the UID of an output in the same handle.
    std::set<uint32_t> usedUIDs;
    // Output UIDs in the order they were selected, without repeats; empty means every output. Each
    // was found in the graph when it was added and nothing removes outputs, so the link can look
    // them up again.
    std::vector<uint32_t> selection;
    std::vector<uint8_t> linked;
};

namespace
{
constexpr uint32_t kLinkerVersion = 0x10001;
constexpr uint32_t kLinkerCollisionSlot = 4;

// Returns one above the highest used UID, or 1 when none is used. The loop matters when that sum
// wraps: with 1, 2 and 4294967295 in use it starts at 0, passes 1 and 2, and returns 3.
uint32_t NextFreeUID(const std::set<uint32_t>& used)
{
    uint32_t uid = used.empty() ? 1 : *used.rbegin() + 1;
    while (uid == 0 || used.count(uid) != 0)
        ++uid;
    return uid;
}

// Gives `uid` a number no other input or output of the handle has, telling the host.
uint32_t Renumber(SubstanceLinkerHandle& handle, uint32_t uid, uint32_t kind, std::map<uint32_t, uint32_t>& renumbered)
{
    uint32_t given = uid;
    // UID 0 counts as taken and is always replaced. With 1, 2 and 7 in use, an incoming 7 becomes
    // 8, and an 8 later in the same package then becomes 9.
    if (uid == 0 || handle.usedUIDs.count(uid) != 0)
    {
        given = NextFreeUID(handle.usedUIDs);
        if (handle.context->onCollision != nullptr)
            handle.context->onCollision(handle.context->userData, kind, uid, given);
    }
    handle.usedUIDs.insert(given);
    // UIDs that keep their number are recorded too, so the map covers each UID passed in.
    renumbered[uid] = given;
    return given;
}

const SubstancePackageOutput* FindOutput(const SubstancePackageGraph& graph, uint32_t uid)
{
    for (const SubstancePackageOutput& output : graph.outputs)
        if (output.uid == uid)
            return &output;
    return nullptr;
}
} // namespace

namespace SubstanceLinker
{
uint32_t CreateContext(SubstanceLinkerContext** context, uint32_t version, uint32_t engineId)
{
    (void)engineId;
    if (context == nullptr)
        return kSubstanceErrorInvalidArgument;
    *context = nullptr;
    if (version != kLinkerVersion)
        return kSubstanceErrorInvalidArgument;
    *context = new (std::nothrow) SubstanceLinkerContext();
    return *context != nullptr ? kSubstanceOk : kSubstanceErrorOutOfMemory;
}

uint32_t ReleaseContext(SubstanceLinkerContext* context)
{
    if (context == nullptr)
        return kSubstanceErrorInvalidArgument;
    delete context;
    return kSubstanceOk;
}

uint32_t SetCallback(SubstanceLinkerContext* context, uint32_t slot, void* function)
{
    if (context == nullptr || slot != kLinkerCollisionSlot)
        return kSubstanceErrorInvalidArgument;
    // A null function turns reporting off; renumbering goes on without it.
    context->onCollision = reinterpret_cast<SubstanceLinkerUIDCollisionFunction>(function);
    return kSubstanceOk;
}

uint32_t SetUserData(SubstanceLinkerContext* context, void* userData)
{
    if (context == nullptr)
        return kSubstanceErrorInvalidArgument;
    context->userData = userData;
    return kSubstanceOk;
}

uint32_t CreateHandle(SubstanceLinkerHandle** handle, SubstanceLinkerContext* context)
{
    if (handle == nullptr)
        return kSubstanceErrorInvalidArgument;
    *handle = nullptr;
    if (context == nullptr)
        return kSubstanceErrorInvalidArgument;
    *handle = new (std::nothrow) SubstanceLinkerHandle();
    if (*handle == nullptr)
        return kSubstanceErrorOutOfMemory;
    (*handle)->context = context;
    (*handle)->graph.linked = true;
    return kSubstanceOk;
}

uint32_t ReleaseHandle(SubstanceLinkerHandle* handle)
{
    if (handle == nullptr)
        return kSubstanceErrorInvalidArgument;
    delete handle;
    return kSubstanceOk;
}

uint32_t AddFormattedOutput(SubstanceLinkerHandle* handle, uint32_t* newUID, uint32_t format, uint32_t mipmaps, uint32_t reserved, const SubstanceChannelDescriptor* descriptor)
{
    (void)reserved;
    if (handle == nullptr || newUID == nullptr || descriptor == nullptr)
        return kSubstanceErrorInvalidArgument;
    if (format != 0 && format != 1 && format != 17 && format != 64 && format != 80)
        return kSubstanceErrorUnsupportedFormat;
    SubstancePackageOutput output;
    output.generator = kSubstanceGenerateFormatted;
    output.pixelFormat = uint8_t(format);
    output.mipmaps = mipmaps != 0 ? 1 : 0;
    for (int c = 0; c < 4; ++c)
    {
        const SubstanceChannelEntry& entry = descriptor->channels[c];
        // All four channels need a component from 0 to 3 and an existing source, whatever the
        // format. The source may itself be a formatted output. A refusal here leaves the handle
        // and the caller's UID untouched.
        if (entry.component < 0 || entry.component > 3 || FindOutput(handle->graph, uint32_t(entry.sourceUID)) == nullptr)
            return kSubstanceErrorUnknownUID;
        output.channels[c] = {entry.sourceUID, entry.component, entry.levelLow, entry.levelHigh};
    }
    output.levelsEnabled = descriptor->levelsEnabled;
    // The number is free by construction, so the collision callback is not involved.
    output.uid = NextFreeUID(handle->usedUIDs);
    handle->usedUIDs.insert(output.uid);
    handle->graph.outputs.push_back(output);
    *newUID = output.uid;
    return kSubstanceOk;
}

uint32_t FixInputValue(SubstanceLinkerHandle* handle, uint32_t inputUID, const int32_t value[4])
{
    if (handle == nullptr || value == nullptr)
        return kSubstanceErrorInvalidArgument;
    for (SubstancePackageInput& input : handle->graph.inputs)
    {
        // The UID to pass is the one the input has in the handle, after any renumbering.
        if (input.uid != inputUID)
            continue;
        input.flags |= kSubstanceInputFixed;
        // Integer inputs keep the words as they are; float inputs take them as numbers.
        const bool integer = input.internalType == 4 || (input.internalType >= 8 && input.internalType <= 10);
        // A value of 2 is stored as the word 2 for an integer input and as the word of 2.0 for a
        // float input.
        for (int i = 0; i < 4; ++i)
            input.defaultValue[i] = integer ? uint32_t(value[i]) : SubstanceFloatWord(float(value[i]));
        return kSubstanceOk;
    }
    return kSubstanceErrorUnknownUID;
}
} // namespace SubstanceLinker

uint32_t substanceLinkerHandlePushAssemblyMemory(SubstanceLinkerHandle* handle, const void* bytes, size_t size)
{
    if (handle == nullptr)
        return kSubstanceErrorInvalidArgument;
    // Reading into a local graph keeps the handle unchanged when the package is refused.
    SubstancePackageGraph package;
    if (!ReadSubstancePackage(bytes, size, package) || package.linked)
        return kSubstanceErrorBadPackage;
    // Separate maps, because a package may use one number for both an input and an output. If both
    // are 3 and 3 is free, the input keeps it and the output moves, and each reference must follow
    // its own kind.
    std::map<uint32_t, uint32_t> inputUIDs;
    std::map<uint32_t, uint32_t> outputUIDs;
    for (SubstancePackageInput& input : package.inputs)
        input.uid = Renumber(*handle, input.uid, 1, inputUIDs);
    for (SubstancePackageOutput& output : package.outputs)
        output.uid = Renumber(*handle, output.uid, 0, outputUIDs);
    // References inside the package follow its renumbering.
    for (SubstancePackageOutput& output : package.outputs)
    {
        auto input = inputUIDs.find(output.parameterInputUID);
        if (output.parameterInputUID != 0 && input != inputUIDs.end())
            output.parameterInputUID = input->second;
        for (SubstanceChannelSource& channel : output.channels)
        {
            // Channel sources are stored signed; the cast restores UIDs above 2147483647 before
            // the lookup.
            auto source = outputUIDs.find(uint32_t(channel.sourceUID));
            if (source != outputUIDs.end())
                channel.sourceUID = int32_t(source->second);
        }
    }
    handle->graph.inputs.insert(handle->graph.inputs.end(), package.inputs.begin(), package.inputs.end());
    handle->graph.outputs.insert(handle->graph.outputs.end(), package.outputs.begin(), package.outputs.end());
    return kSubstanceOk;
}

uint32_t substanceLinkerHandleSelectOutputs(SubstanceLinkerHandle* handle, uint32_t mode, uint32_t uid)
{
    if (handle == nullptr)
        return kSubstanceErrorInvalidArgument;
    if (mode == 2)
    {
        handle->selection.clear();
        return kSubstanceOk;
    }
    if (mode != 1)
        return kSubstanceErrorInvalidArgument;
    if (FindOutput(handle->graph, uid) == nullptr)
        return kSubstanceErrorUnknownUID;
    // Selecting an output twice keeps its first position, which sets its place in the linked
    // package.
    const auto select = [handle](uint32_t selected) {
        if (std::find(handle->selection.begin(), handle->selection.end(), selected) == handle->selection.end())
            handle->selection.push_back(selected);
    };
    // Only formatted outputs already in the graph and reading this UID directly are added below;
    // one added later needs another call.
    select(uid);
    // The formatted outputs built from it come with it: a host selects the output it
    // authored and gets the copies formatted for its textures.
    for (const SubstancePackageOutput& output : handle->graph.outputs)
    {
        if (output.generator != kSubstanceGenerateFormatted)
            continue;
        for (const SubstanceChannelSource& channel : output.channels)
        {
            if (uint32_t(channel.sourceUID) == uid)
            {
                select(output.uid);
                break;
            }
        }
    }
    return kSubstanceOk;
}

uint32_t substanceLinkerHandleLink(SubstanceLinkerHandle* handle, const uint8_t** bytes, size_t* size)
{
    if (handle == nullptr || bytes == nullptr || size == nullptr)
        return kSubstanceErrorInvalidArgument;
    SubstancePackageGraph linked;
    linked.linked = true;
    // Every input goes along, including those that no selected output reads.
    linked.inputs = handle->graph.inputs;
    if (handle->selection.empty())
    {
        linked.outputs = handle->graph.outputs;
    }
    else
    {
        // The selected outputs in selection order, then the outputs they are built from,
        // which are computed but not listed.
        std::set<uint32_t> taken;
        for (uint32_t uid : handle->selection)
        {
            linked.outputs.push_back(*FindOutput(handle->graph, uid));
            // A selected output is listed even if its package marked it internal. Only the copy
            // changes, not the handle's graph.
            linked.outputs.back().flags &= uint8_t(~kSubstanceOutputInternal);
            taken.insert(uid);
        }
        // The size is read again on each pass, so sources appended below are visited too and bring
        // in their own sources.
        for (size_t i = 0; i < linked.outputs.size(); ++i)
        {
            if (linked.outputs[i].generator != kSubstanceGenerateFormatted)
                continue;
            // A copy: the push below may move the output being read.
            const SubstancePackageOutput formatted = linked.outputs[i];
            for (const SubstanceChannelSource& channel : formatted.channels)
            {
                const uint32_t source = uint32_t(channel.sourceUID);
                // Each UID enters once, which also ends the loop. Selecting formatted output 9
                // built from 3, 3, 3 and 7 gives 9, 3, 7, with 3 and 7 internal; had 3 been
                // selected as well, it would already be taken and stay listed.
                if (taken.insert(source).second)
                {
                    linked.outputs.push_back(*FindOutput(handle->graph, source));
                    linked.outputs.back().flags |= kSubstanceOutputInternal;
                }
            }
        }
    }
    // The handle owns the bytes, so the caller gets a view into them and must not free it.
    handle->linked = WriteSubstancePackage(linked);
    *bytes = handle->linked.data();
    *size = handle->linked.size();
    return kSubstanceOk;
}
