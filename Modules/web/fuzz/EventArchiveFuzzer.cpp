// libFuzzer target: bytes as one event block folder of the cloud back end's archive,
// loaded and then built into both batch forms, as the dispatcher does with blocks an
// earlier run left on disk. The first byte chooses the size of the buffer "e" is read
// through (1 to 256 bytes, or 4096 when it is 0), the second which of "s", "g" and "d"
// exist; then "s", "g" and "d" each as a 16-bit little-endian length and its bytes, and
// the rest is "e". A loaded block is saved into a second archive and loaded again: its
// line batch must come back unchanged.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (blocks saved by SessionEventBlock::Save: flagged and unflagged events, a
// group key, a dispatched block, an invalid record, an empty block) instead of fuzzing.

#include "Modules/web/cloud/SessionEventBlock.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const char kFolder[] = "170000000000001.00000000";
const char* const kFileNames[] = {"s", "g", "d"};
std::string g_Root;
std::string g_CopyRoot;

// The scratch folders go with the process (each input empties them).
void RemoveScratchFolders()
{
    rmdir(g_Root.c_str());
    rmdir(g_CopyRoot.c_str());
}

void Fail(const char* what)
{
    std::fprintf(stderr, "event archive fuzzer: %s\n", what);
    std::abort();
}

std::string MakeFolder(const char* pattern)
{
    std::vector<char> folder(pattern, pattern + std::strlen(pattern) + 1);
    if (mkdtemp(folder.data()) == nullptr)
        Fail("no scratch folder");
    return folder.data();
}

bool ReadWhole(const std::string& path, std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char chunk[4096];
    size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof(chunk), file)) != 0)
        text.append(chunk, read);
    std::fclose(file);
    return true;
}

bool WriteWhole(const std::string& path, const char* bytes, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void RemoveFolder(const std::string& folder)
{
    for (const char* name : {"e", "s", "g", "d"})
        unlink((folder + "/" + name).c_str());
    rmdir(folder.c_str());
}

void Add(SessionEventBlock& block, const char* text, uint32_t flags)
{
    EventRecord* record = EventRecord::Create(text, flags);
    block.AddEvent(record);
    record->Release();
}

// Saves the block with the archive's writer, then encodes its folder as an input.
bool WriteSeed(const std::string& folder, const char* name, SessionEventBlock& block, uint8_t bufferByte, bool dispatched)
{
    const std::string root = MakeFolder("/tmp/quarn-event-seed-XXXXXX");
    block.archiveRoot = root.c_str();
    block.flags[SessionEventBlock::kHeaderDirty] = true;
    block.Save();
    if (dispatched)
        block.SetDispatched(block.folderName.c_str());
    const std::string saved = root + "/" + block.folderName.c_str();
    std::string input(2, '\0');
    input[0] = char(bufferByte);
    std::string events;
    for (size_t i = 0; i < 3; ++i)
    {
        std::string text;
        if (ReadWhole(saved + "/" + kFileNames[i], text))
            input[1] = char(uint8_t(input[1]) | (1u << i));
        input.push_back(char(text.size() & 0xFF));
        input.push_back(char(text.size() >> 8));
        input += text;
    }
    ReadWhole(saved + "/e", events);
    input += events;
    RemoveFolder(saved);
    rmdir(root.c_str());
    return WriteWhole(folder + "/" + name, input.data(), input.size());
}

int WriteSeedCorpus(const std::string& folder)
{
    CreateVirtualFileSystem();
    SessionEventBlock session;
    session.headerText = "{\"common\":{\"appid\":\"quarn-sample\",\"platform\":\"LinuxPlayer\"}}";
    session.groupKey = "session";
    Add(session, "{\"type\":\"analytics.appStart.v1\",\"msg\":{\"ts\":1}}", 0);
    Add(session, "{\"type\":\"analytics.custom.v1\",\"msg\":{\"name\":\"level\",\"n\":3}}", 5);
    Add(session, "{\"type\":\"analytics.appStop.v1\",\"msg\":{}}", 0);
    bool ok = WriteSeed(folder, "session.bin", session, 0, false);
    ok = WriteSeed(folder, "small-buffer.bin", session, 7, true) && ok;

    SessionEventBlock mixed;
    mixed.headerText = "{\"h\":1}";
    Add(mixed, "{\"a\":1}", 1);
    Add(mixed, "not an event", 0);
    Add(mixed, "{\"b\":[1,2,3]}", 4294967295u);
    ok = WriteSeed(folder, "mixed.bin", mixed, 1, false) && ok;

    SessionEventBlock empty;
    empty.headerText = "{\"empty\":true}";
    ok = WriteSeed(folder, "empty.bin", empty, 0, false) && ok;
    DestroyVirtualFileSystem();
    return ok ? 0 : 1;
}

// The block's line batch and its object batch over the first n and over all events,
// with the counts they report and every event's dispatch flags.
std::string BuildBatches(const SessionEventBlock& block)
{
    std::string all;
    const size_t counts[] = {block.events.size() / 2, block.events.size()};
    for (size_t n : counts)
    {
        EngineString lines, objects;
        uint64_t bitZero = 0, skipped = 0;
        block.BuildLineBatch(n, "header", lines, bitZero, skipped);
        block.BuildObjectBatch(n, "header", "events", objects, bitZero, skipped);
        all.append(lines.c_str(), lines.size());
        all.push_back('\n');
        all.append(objects.c_str(), objects.size());
        all += "\n" + std::to_string(bitZero) + " " + std::to_string(skipped) + "\n";
    }
    for (size_t i = 0; i < block.events.size(); ++i)
        all += std::to_string(block.events[i]->dispatchFlags) + " ";
    EngineString failed;
    block.BuildDeleteFailedLineBatch("header", failed);
    block.BuildDeleteFailedObjectBatch("header", "events", failed);
    return all;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzRuntime();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    CreateVirtualFileSystem();
    g_Root = MakeFolder("/tmp/quarn-event-archive-fuzz-XXXXXX");
    g_CopyRoot = MakeFolder("/tmp/quarn-event-archive-copy-XXXXXX");
    std::atexit(RemoveScratchFolders);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t bufferSize = data[0] == 0 ? 4096 : data[0];
    const uint8_t present = data[1];
    const std::string folder = g_Root + "/" + kFolder;
    mkdir(folder.c_str(), 0755);
    size_t at = 2;
    for (size_t i = 0; i < 3; ++i)
    {
        size_t length = 0;
        if (at + 2 <= size)
        {
            length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
            at += 2;
        }
        if (present & (1u << i))
            WriteWhole(folder + "/" + kFileNames[i], reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    WriteWhole(folder + "/e", reinterpret_cast<const char*>(data + at), size - at);

    std::vector<char> buffer(bufferSize);
    SessionEventBlock block;
    block.archiveRoot = g_Root.c_str();
    if (block.Load(kFolder, buffer.data(), buffer.size()))
    {
        SessionEventBlock::IsDispatched(block.archiveRoot, kFolder);
        const std::string batches = BuildBatches(block);

        // A text the line form cannot tell from a flag prefix, or an empty one, need not
        // come back as it was; every other block must.
        bool roundTrips = true;
        for (size_t i = 0; i < block.events.size(); ++i)
        {
            const EngineString& text = block.events[i]->text;
            roundTrips = roundTrips && !text.empty() && text.c_str()[0] != '(' && std::memchr(text.c_str(), '\0', text.size()) == nullptr;
        }
        SessionEventBlock copy;
        copy.archiveRoot = g_CopyRoot.c_str();
        copy.headerText = block.headerText;
        copy.groupKey = block.groupKey;
        copy.folderName = kFolder;
        for (size_t i = 0; i < block.events.size(); ++i)
            copy.AddEvent(block.events[i]);
        copy.flags[SessionEventBlock::kHeaderDirty] = true;
        if (copy.Save() && roundTrips && !block.events.empty())
        {
            char reread[4096];
            SessionEventBlock again;
            again.archiveRoot = g_CopyRoot.c_str();
            if (!again.Load(kFolder, reread, sizeof(reread)))
                Fail("a saved block did not load");
            if (BuildBatches(again) != batches)
                Fail("a block changed on its way through the archive");
        }
        copy.DeleteFolder(kFolder);
        RemoveFolder(g_CopyRoot + "/" + kFolder);
    }
    block.DeleteFolder(kFolder);
    RemoveFolder(folder);
    return 0;
}
