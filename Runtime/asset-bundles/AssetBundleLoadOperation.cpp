/*
 * Carries a bundle load from an archive source to a registered AssetBundle object. TryOpenArchive
 * reads the header, checks the CRC and leaves the reader in m_ArchiveReader, so it must succeed
 * before IntegrateMainThread, called directly or through Complete, has CreateAssetBundle mount the
 * archive and open its serialized files. CreateAssetBundleObject then moves the reader and the
 * data path to the bundle; until that point the operation owns both and cleans them up. Failures
 * meet in SetResult, whose atomic code lets one thread cancel while another loads.
 */
#include "Runtime/asset-bundles/AssetBundleLoadOperation.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleCompatibility.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/objects/Object.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveRedirectFileSystem.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <algorithm>

namespace
{
constexpr int32_t kLogModeError = 1;
// Nodes without this bit are mounted with the rest of the archive but not opened as serialized
// files.
constexpr uint32_t kSerializedFileNodeFlag = 4;
// Also the smallest buffer ChecksumSegment allocates, so a piece of this size fits whatever the
// block sizes are.
constexpr size_t kCRCPieceBytes = 32768;

// Indexed by AssetBundleLoadResult, so the order must follow the enum and a new code needs its
// entry at the same index. The one argument of a format is the bundle's name.
const char* const kResultMessages[] = {
    "",
    "Cancelled loading AssetBundle '%s'.",
    "AssetBundle '%s' has invalid crc!",
    "Failed to initialize cache for the AssetBundle '%s'.",
    "The '%s' file is not a valid AssetBundle.",
    "The AssetBundle '%s' can't be loaded because it doesn't have serialized data.",
    "The AssetBundle '%s' can't be loaded because it was not built with the right version or build target.",
    "The AssetBundle '%s' can't be loaded because another AssetBundle with the same files is already loaded.",
    "Failed to read data for the AssetBundle '%s'.",
    "Failed to decompress data for the AssetBundle '%s'.",
};
}

bool IsMountableArchiveNodePath(const char* path)
{
    return IsContainedArchiveNodePath(path);
}

AssetBundleLoadOperation::AssetBundleLoadOperation(MemoryLabel label)
    : PreloadOperation(label), m_Name("<no name>")
{
    // The load in progress holds the second reference.
    AddRef();
}

AssetBundleLoadOperation::~AssetBundleLoadOperation()
{
    CloseArchiveReader();
    // A successful load has moved the path to the bundle and cleared it here, so the data is
    // deleted only while the operation still owns it. Data in the cache stays for later loads.
    if (!m_DataPath.empty() && !m_DataInCache)
    {
        DeleteFileOrDirectory(m_DataPath);
        GetFileSystem()->ReleaseMemoryFileSystem();
    }
}

bool AssetBundleLoadOperation::IsDone() const
{
    // A recorded failure or cancellation counts as done at once, before the main thread has
    // integrated the operation.
    return GetResult() != 0 || PreloadOperation::IsDone();
}

void AssetBundleLoadOperation::SetResult(int32_t code, const char* message)
{
    int32_t expected = 0;
    // The exchange succeeds only while the code is still 0, so of two threads failing together one
    // records its code and the other leaves without touching the message.
    if (!__atomic_compare_exchange_n(&m_Result, &expected, code, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
    if (code == 0)
        return;
    const EngineString text = message != nullptr ? EngineString(message) : GetResultMessage(code);
    MutexAutoLock lock(m_ErrorMutex);
    m_ErrorMessage = text;
}

EngineString AssetBundleLoadOperation::GetResultMessage(int32_t code) const
{
    if (code == 0)
        return EngineString();
    // Codes outside the table, such as -1 or 10, get the internal-error text instead of indexing
    // past its ends.
    const char* format = code > 0 && code < int32_t(sizeof(kResultMessages) / sizeof(kResultMessages[0]))
                             ? kResultMessages[code]
                             : "The AssetBundle '%s' can't be loaded because of internal error.";
    return FormatString(format, m_Name.c_str());
}

EngineString AssetBundleLoadOperation::GetErrorMessage()
{
    MutexAutoLock lock(m_ErrorMutex);
    return m_ErrorMessage;
}

void AssetBundleLoadOperation::Cancel()
{
    SetResult(kAssetBundleLoadCancelled, nullptr);
}

// Drops the operation's reference and clears the pointer, so a repeated call, or one after the
// reader went to the bundle, does nothing.
void AssetBundleLoadOperation::CloseArchiveReader()
{
    if (m_ArchiveReader == nullptr)
        return;
    m_ArchiveReader->Release();
    m_ArchiveReader = nullptr;
}

int32_t AssetBundleLoadOperation::TryOpenArchive(const EngineString& path, uint64_t offset)
{
    FileEntry entry(path.c_str());
    return TryOpenArchive(entry, offset);
}

int32_t AssetBundleLoadOperation::TryOpenArchive(const FileEntry& source, uint64_t offset, bool closeWhenIdle)
{
    // A reader left from an earlier attempt is let go first, so the operation holds one at most.
    CloseArchiveReader();
    m_ArchiveReader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    if (m_ArchiveReader->ReadHeader(source, offset, closeWhenIdle) != 0)
    {
        CloseArchiveReader();
        return -1;
    }
    // Without the directory (the legacy formats) or with a streamed compressed block the
    // archive cannot be read at random and goes through the converter.
    if (!m_ArchiveReader->IsDirectoryReady() || m_ArchiveReader->HasStreamedCompressedBlocks())
    {
        m_ArchiveReader->ReleaseFile();
        CloseArchiveReader();
        return 1;
    }
    // The check reads the archive's data, so it has to run before the source file is released
    // below.
    if (!VerifyCRC())
    {
        m_ArchiveReader->ReleaseFile();
        CloseArchiveReader();
        return -1;
    }
    m_CompressedSize = 0;
    for (const ArchiveBlock& block : m_ArchiveReader->GetBlocks())
        m_CompressedSize += block.m_CompressedSize;
    m_ArchiveReader->ReleaseFile();
    return 0;
}

namespace
{
// Blocks up to this size are read whole, so that they decode straight into the
// checksum's buffer; larger ones are read in pieces through the reader's cache.
constexpr uint64_t kCRCWholeBlockBytes = 1u << 20;
// Data below this size (or of fewer blocks than two) is checksummed on the calling
// thread alone; above it, runs of whole blocks are checksummed as jobs and joined.
constexpr uint64_t kCRCParallelBytes = 4u << 20;
// Reached with 15 or more workers, since 4 * (15 + 1) = 64.
constexpr uint32_t kCRCMaxSegments = 64;

// One run of whole blocks of the uncompressed data and the checksum of what of it
// could be read (all of it unless a read failed or came back empty).
struct CRCSegment
{
    // The run covers firstBlock up to but not including endBlock; begin and end are the matching
    // byte offsets in the uncompressed data. A read count below end - begin marks a run that
    // stopped early.
    uint32_t firstBlock = 0, endBlock = 0;
    uint64_t begin = 0, end = 0;
    uint64_t read = 0;
    uint32_t crc = 0;
};

// Borrowed pointers into VerifyCRC's frame; they hold because it waits for the jobs before
// returning.
struct CRCJobData
{
    ArchiveFileReader* reader;
    CRCSegment* segments;
};

// Runs on several threads at once over the same reader, writing to its own segment alone. The
// buffer takes the largest block of up to 1 MiB in the run, and at least one 32768-byte piece.
void ChecksumSegment(ArchiveFileReader& reader, CRCSegment& segment)
{
    const dynamic_array<ArchiveBlock>& blocks = reader.GetBlocks();
    uint64_t largest = kCRCPieceBytes;
    for (uint32_t b = segment.firstBlock; b < segment.endBlock; ++b)
        if (blocks[b].m_UncompressedSize <= kCRCWholeBlockBytes)
            largest = std::max<uint64_t>(largest, blocks[b].m_UncompressedSize);
    dynamic_array<uint8_t> piece(kMemTempAlloc);
    piece.resize_uninitialized(size_t(largest));
    uint32_t crc = CRC32Begin();
    uint64_t position = segment.begin;
    uint64_t blockEnd = segment.begin;
    uint32_t block = segment.firstBlock;
    while (position < segment.end)
    {
        // Whole blocks where they fit the buffer; the rest of a block in pieces.
        while (position == blockEnd && block < segment.endBlock)
            blockEnd += blocks[block++].m_UncompressedSize;
        // A short read leaves position inside the block, and the next round asks for what remains
        // of it.
        const uint64_t inBlock = std::min(blockEnd, segment.end) - position;
        // With blocks of 131072 bytes and 2 MiB the buffer holds 131072: the first block is one
        // read, the second goes in 60 pieces of 32768 until 131072 bytes remain, which are then
        // read together.
        const uint64_t wanted = inBlock <= largest ? inBlock : std::min<uint64_t>(kCRCPieceBytes, inBlock);
        uint64_t read = 0;
        // Stopping is not reported as an error here; the shortfall shows in segment.read, and
        // VerifyCRC ends the joined checksum there.
        if (wanted == 0 || !reader.ReadData(position, wanted, piece.data(), &read) || read == 0)
            break;
        crc = CRC32Update(crc, piece.data(), size_t(read));
        position += read;
    }
    segment.read = position - segment.begin;
    segment.crc = CRC32End(crc);
}

void ChecksumSegmentJob(void* userData, unsigned index)
{
    CRCJobData& data = *static_cast<CRCJobData*>(userData);
    ChecksumSegment(*data.reader, data.segments[index]);
}
} // namespace

bool AssetBundleLoadOperation::VerifyCRC()
{
    if (m_ArchiveReader == nullptr)
        return false;
    if (m_CRC == 0)
        return true;
    const dynamic_array<ArchiveBlock>& blocks = m_ArchiveReader->GetBlocks();
    uint64_t total = 0;
    for (const ArchiveBlock& block : blocks)
        total += block.m_UncompressedSize;

    // The checksum is that of the bytes read from the start up to the first read that
    // fails or comes back empty, however the data is split.
    uint32_t segmentCount = 1;
    // Never more segments than blocks, so when the data is split each gets at least one. With 40
    // blocks and 3 workers this gives min(40, 4 * 4, 64) = 16.
    if (JobQueueExists() && total >= kCRCParallelBytes && blocks.size() >= 2)
        segmentCount = std::min<uint32_t>({uint32_t(blocks.size()), 4 * (GetJobQueueWorkerCount() + 1), kCRCMaxSegments});
    dynamic_array<CRCSegment> segments(kMemTempAlloc);
    segments.resize_initialized(segmentCount);
    uint64_t offset = 0;
    uint32_t block = 0;
    for (uint32_t s = 0; s < segmentCount; ++s)
    {
        CRCSegment& segment = segments[s];
        // Multiplying before dividing spreads the remainder: 40 blocks in 16 segments end at 2, 5,
        // 7, 10 and so on, runs of two or three. The 64-bit product keeps large block counts from
        // overflowing.
        const uint32_t endBlock = s + 1 == segmentCount ? uint32_t(blocks.size()) : uint32_t(uint64_t(blocks.size()) * (s + 1) / segmentCount);
        segment.firstBlock = block;
        segment.endBlock = endBlock;
        segment.begin = offset;
        for (; block < endBlock; ++block)
            offset += blocks[block].m_UncompressedSize;
        segment.end = offset;
    }
    if (segmentCount == 1)
        ChecksumSegment(*m_ArchiveReader, segments[0]);
    else
    {
        CRCJobData data{m_ArchiveReader, segments.data()};
        JobWaitHandle handle;
        ScheduleJobParallelFor(handle, ChecksumSegmentJob, &data, segmentCount, nullptr);
        // The jobs use data and segments on this stack frame, so the wait must come before either
        // is read or goes away.
        WaitForJobs(handle);
    }
    uint32_t computed = segments[0].crc;
    // A segment joins only if the one before it was read in full. The first short segment
    // therefore still adds the bytes it did read, and everything after it is left out, as one
    // sequential pass would have done.
    for (uint32_t s = 1; s < segmentCount && segments[s - 1].read == segments[s - 1].end - segments[s - 1].begin; ++s)
        computed = CRC32Combine(computed, segments[s].crc, segments[s].read);
    if (computed == m_CRC)
        return true;
    // Replaces the code's fixed message with both checksums. After an earlier cancellation the
    // recorded code stays, but the caller still gets false.
    SetResult(kAssetBundleLoadInvalidCRC,
        FormatString("CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'", m_CRC, computed, m_Name.c_str()).c_str());
    return false;
}

bool AssetBundleLoadOperation::CreateAssetBundle()
{
    if (m_ArchiveReader == nullptr || m_ArchiveReader->GetNodes().empty())
    {
        if (m_ArchiveReader != nullptr)
            SetResult(kAssetBundleLoadNoSerializedData, nullptr);
        return false;
    }
    // The first node's path decides the directory and mount point for the whole archive, and the
    // files listed below are all placed under it.
    const EngineString& first = m_ArchiveReader->GetNodes()[0].m_Path;
    const EngineString directory = GetArchiveDirectory(first);
    const EngineString mount = GetArchiveMountPoint(first);
    m_ArchiveReader->SetMountPoint(directory.c_str());
    dynamic_array<EngineString> files(kMemTempAlloc);
    for (const ArchiveNode& node : m_ArchiveReader->GetNodes())
        if ((node.m_Flags & kSerializedFileNodeFlag) != 0 && IsMountableArchiveNodePath(node.m_Path.c_str()))
            files.push_back(AppendPathName(mount, node.m_Path));
    if (files.empty())
    {
        SetResult(kAssetBundleLoadNoSerializedData, nullptr);
        return false;
    }

    StoredObjectManager& manager = GetStoredObjectManager();
    ArchiveRedirectFileSystem* redirect = GetArchiveRedirectFileSystem();
    // Held from the already-loaded test to the last type check, so that two loads of
    // files with the same names cannot both pass.
    manager.LockFiles();
    for (const EngineString& file : files)
        if (manager.IsStreamOpen(file))
        {
            manager.UnlockFiles();
            SetResult(kAssetBundleLoadAlreadyLoaded, nullptr);
            return false;
        }
    // The paths opened below lie under the mount point, so the archive has to be added before the
    // first of them is opened.
    redirect->AddArchive(m_ArchiveReader);
    EngineString message;
    bool opened = true;
    // Streams of the bundle's own: the sweep of unused files leaves them open until
    // the bundle is unloaded, so the already-loaded test above keeps holding.
    for (const EngineString& file : files)
        if (!manager.OpenStreamFromFile(file, file, kSerializedFileOpenedFlag, 0, -1))
        {
            opened = false;
            break;
        }
    bool compatible = opened;
    if (opened && m_CompatibilityChecks)
        for (const EngineString& file : files)
            if (!CheckAssetBundleTypeCompatibility(file, m_Name, message))
            {
                compatible = false;
                break;
            }
    manager.UnlockFiles();
    if (!compatible)
    {
        // A type mismatch brings its own text; a stream that failed to open has none, and null
        // selects the fixed message of the code.
        SetResult(kAssetBundleLoadIncompatibleBuild, opened ? message.c_str() : nullptr);
        // The streams read from the mounted archive, so they are closed before it is removed. The
        // whole list is passed, including files the loop above did not reach. The reader itself
        // stays with the operation until FinishFailed.
        UnloadArchiveFiles(files);
        redirect->RemoveArchive(m_ArchiveReader);
        return false;
    }
    return CreateAssetBundleObject(files);
}

// The bundle object is looked for under local ids 1 and 2 of the first serialized file. The first
// id stored as an AssetBundle ends the search even if its object then fails to load.
bool AssetBundleLoadOperation::CreateAssetBundleObject(const dynamic_array<EngineString>& files)
{
    StoredObjectManager& manager = GetStoredObjectManager();
    const EngineString& first = files[0];
    AssetBundle* bundle = nullptr;
    for (int64_t local : {int64_t(1), int64_t(2)})
    {
        const TypeRecord* stored = manager.FindStreamObjectType(first, local);
        if (stored == nullptr || !stored->IsDerivedFrom(&AssetBundle::s_TypeRecord))
            continue;
        const int32_t id = manager.GetInstanceIDFromPathAndLocalID(first, local);
        // An object already in memory is used as it is; loading from the file is the fallback.
        Object* object = id != 0 ? FindObjectByInstanceID(id, true) : nullptr;
        if (object == nullptr && id != 0)
            object = LoadObjectFromPersistence(id);
        if (object != nullptr && object->IsDerivedFrom(&AssetBundle::s_TypeRecord))
            bundle = static_cast<AssetBundle*>(object);
        break;
    }
    if (bundle == nullptr)
    {
        bundle = static_cast<AssetBundle*>(
            Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        bundle->Reset();
        bundle->Awake(4);
        // An object made here carries no stored description, so it is marked incompatible: with
        // the compatibility checks on it is refused below, and with them off the load goes on with
        // an empty bundle.
        bundle->m_RuntimeCompatibility = 0;
    }
    // Ownership moves without a new reference, hence the clearing of the operation's fields:
    // otherwise its destructor would release the reader and delete data the bundle uses. It
    // happens before the runtime check because a refusal cleans up through the bundle.
    bundle->m_ArchiveReader = m_ArchiveReader;
    bundle->m_DataPath = m_DataPath;
    bundle->m_DataInCache = m_DataInCache;
    m_ArchiveReader = nullptr;
    m_DataPath.clear();
    m_DataInCache = false;
    EngineString message;
    if (m_CompatibilityChecks && !bundle->CheckRuntimeCompatibility(m_Name, message))
    {
        SetResult(kAssetBundleLoadIncompatibleBuild, message.c_str());
        UnloadAssetBundleFiles(*bundle, true, true);
        return false;
    }
    if (AssetBundleManager* manager = GetAssetBundleManager())
        manager->AddAssetBundle(*bundle);
    // Stored after the registration, so a thread that sees a non-zero id does not get ahead of the
    // bundle manager.
    __atomic_store_n(&m_AssetBundleInstanceID, bundle->GetInstanceID(), __ATOMIC_SEQ_CST);
    return true;
}

void AssetBundleLoadOperation::FinishFailed()
{
    CloseArchiveReader();
    const int32_t result = GetResult();
    // A cancellation was asked for and is not logged as an error.
    if (result == 0 || result == kAssetBundleLoadCancelled)
        return;
    MutexAutoLock lock(m_ErrorMutex);
    LogMessage(m_ErrorMessage.c_str(), 0, "", __LINE__, kLogModeError);
}

void AssetBundleLoadOperation::IntegrateMainThread()
{
    // A code recorded before this point, by a cancel or a failed open, skips the creation and goes
    // straight to the cleanup.
    if (GetResult() == 0 && CreateAssetBundle())
        return;
    FinishFailed();
}

void AssetBundleLoadOperation::Complete()
{
    IntegrateMainThread();
    // This may drop the last reference and destroy the operation, so no member may be used after
    // it.
    Release();
}

// An alternative to Complete, not a step before it: both give up the same reference, so calling
// both would drop it twice.
void AssetBundleLoadOperation::HandOverToPreloadQueue()
{
    // The in-progress reference becomes the queue's.
    GetPreloadQueue().HandOverToQueue(this);
}
