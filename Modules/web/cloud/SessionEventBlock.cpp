/*
 * Keeps the events of one batch in memory and builds the text to be sent for them. Records are
 * reference counted, and a list holds one reference for each of its slots, so the same record can
 * sit in several lists. The block's own event methods mark it dirty, which tells the archive code
 * that the events file is out of date. For a batch, the list builds the body from its valid
 * records and the block then puts the header in front; this leaves the records in place until they
 * are removed by a separate call.
 */
#include "Modules/web/cloud/SessionEventBlock.h"

#include "Modules/web/cloud/ServiceEvent.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringBuilder.h"
#include "Runtime/utilities/TextConversion.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

namespace
{
constexpr size_t kBuilderChunkSize = 512;
// Shared by all blocks and not atomic, so calls of AssignId must not overlap.
uint16_t g_BlockIdCounter = 0;

void AppendText(StringBuilder& builder, const EngineString& text)
{
    builder.Append(text.c_str(), text.size());
}

// The builder's text into the output: copied once out of the chunks, and handed over
// without a second copy when the output is under the builder's label.
void CopyInto(EngineString& output, const StringBuilder& builder)
{
    output = builder.ToString();
}
} // namespace

EventRecord::EventRecord() : text(kMemString), name(kMemString)
{
}

EventRecord* EventRecord::Create(const char* text, uint32_t dispatchFlags)
{
    // The object is built in labelled memory, so Release has to run the destructor by hand and
    // free under the same label; a plain delete would not match.
    EventRecord* record = new (MallocWithLabel(sizeof(EventRecord), 16, kMemCloudService, 0, __FILE__, __LINE__)) EventRecord();
    record->text.assign(text != nullptr ? text : "");
    record->dispatchFlags = dispatchFlags;
    return record;
}

void EventRecord::Release()
{
    // The thread that brings the count to 0 must see what the others wrote before their own
    // releases, hence the acquire-release order. A caller must not touch the record after giving
    // up its reference.
    if (__atomic_sub_fetch(&referenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    this->~EventRecord();
    FreeWithLabel(this, kMemCloudService);
}

bool EventRecord::IsValid() const
{
    // Looks at the two end characters only and does not parse, so {x} passes as well. The empty
    // test has to come first, because size() - 1 would wrap.
    return !text.empty() && text.c_str()[0] == '{' && text.c_str()[text.size() - 1] == '}';
}

void EventRecordList::Append(EventRecord* record)
{
    if (m_Size == m_Capacity)
    {
        // Capacity grows 1, 2, 4, 8, so appending many records needs few reallocations.
        const size_t capacity = m_Capacity == 0 ? 1 : m_Capacity * 2;
        m_Records = static_cast<EventRecord**>(
            ReallocWithLabel(m_Records, capacity * sizeof(EventRecord*), 16, kMemCloudService, 0, __FILE__, __LINE__));
        m_Capacity = capacity;
    }
    m_Records[m_Size++] = record;
    // The removal code reads the same bit again, so bit 0 of a record must not change while it is
    // in a list, or the count would drift.
    if ((record->dispatchFlags & 1) != 0)
        ++m_BitZeroCount;
}

bool EventRecordList::AppendShared(EventRecord* record)
{
    record->AddRef();
    Append(record);
    return true;
}

// Keeps the array and its capacity for the next records; Destroy is what frees it.
void EventRecordList::Clear()
{
    for (size_t i = 0; i < m_Size; ++i)
        m_Records[i]->Release();
    m_Size = 0;
    m_BitZeroCount = 0;
}

void EventRecordList::Destroy()
{
    Clear();
    if (m_Records != nullptr)
        FreeWithLabel(m_Records, kMemCloudService);
    m_Records = nullptr;
    m_Capacity = 0;
}

void EventRecordList::RemoveFirst(size_t n)
{
    n = std::min(n, m_Size);
    for (size_t i = 0; i < n; ++i)
    {
        // The flag is read before Release, which may free the record.
        if ((m_Records[i]->dispatchFlags & 1) != 0)
            --m_BitZeroCount;
        m_Records[i]->Release();
    }
    // With 5 records and n = 2, slots 2 to 4 move to 0 to 2 and the size becomes 3. The pointers
    // move with their references, so no counts change.
    std::copy(m_Records + n, m_Records + m_Size, m_Records);
    m_Size -= n;
}

// n counts records looked at, invalid ones included. With texts of 7 and 10 characters and an
// invalid one between them, n = 3 reserves 8 + 11 = 19, returns 2 and sets skipped to 1. The valid
// and skipped counts together give the number of records covered.
size_t EventRecordList::BuildLineBody(size_t n, EngineString& output, uint64_t& bitZeroCount, uint64_t& skipped) const
{
    // Measured first, then written once into the output at its final size: the length
    // of the line form is known from the texts, so nothing is built apart and copied
    // again, and the output grows once.
    n = std::min(n, m_Size);
    size_t valid = 0;
    size_t length = 0;
    bitZeroCount = 0;
    skipped = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const EventRecord& record = *m_Records[i];
        if (!record.IsValid())
        {
            ++skipped;
            continue;
        }
        ++valid;
        length += record.text.size() + 1;
        if ((record.dispatchFlags & 1) != 0)
            ++bitZeroCount;
    }
    output.clear();
    output.reserve(length);
    for (size_t i = 0; i < n; ++i)
    {
        const EventRecord& record = *m_Records[i];
        if (!record.IsValid())
            continue;
        output.append(record.text.c_str(), record.text.size());
        output.append("\n", 1);
    }
    return valid;
}

size_t EventRecordList::BuildArrayBody(size_t n, EngineString& output, uint64_t& bitZeroCount, uint64_t& skipped) const
{
    n = std::min(n, m_Size);
    size_t valid = 0;
    bitZeroCount = 0;
    skipped = 0;
    StringBuilder builder(kBuilderChunkSize, kMemTempAlloc);
    builder.Append("[", 1);
    for (size_t i = 0; i < n; ++i)
    {
        const EventRecord& record = *m_Records[i];
        if (!record.IsValid())
        {
            ++skipped;
            continue;
        }
        // Tests the valid count and not i, so an invalid first record does not leave a leading
        // comma.
        if (valid != 0)
            builder.Append(",", 1);
        AppendText(builder, record.text);
        ++valid;
        if ((record.dispatchFlags & 1) != 0)
            ++bitZeroCount;
    }
    builder.Append("]", 1);
    CopyInto(output, builder);
    return valid;
}

uint64_t MakeBlockId(uint32_t seconds, uint16_t counter)
{
    // Seconds 1700000000 and counter 42 give 170000000000042. The cast comes before the
    // multiplication, which would overflow in 32 bits. The counter stays below 100000, so it
    // cannot spill into the seconds.
    return uint64_t(seconds) * 100000u + counter;
}

void SplitBlockId(uint64_t id, uint32_t& seconds, uint16_t& counter)
{
    seconds = uint32_t(id / 100000u);
    counter = uint16_t(id % 100000u);
}

uint64_t ParseBlockId(const char* folderName, uint32_t& seconds, uint16_t& counter)
{
    const uint64_t id = StringToUInt64(folderName);
    SplitBlockId(id, seconds, counter);
    return id;
}

SessionEventBlock::SessionEventBlock()
    : archiveRoot(kMemString), folderName(kMemString), groupKey(kMemString), headerText(kMemString)
{
}

// Gives a new id on every call. Callers test blockId against 0 first, since 0 stands for a block
// without an id.
void SessionEventBlock::AssignId()
{
    idSeconds = uint32_t(time(nullptr));
    idCounter = g_BlockIdCounter;
    blockId = MakeBlockId(idSeconds, idCounter);
    ++g_BlockIdCounter;
}

// The list takes a reference of its own, so the caller still has to release the one it holds.
bool SessionEventBlock::AddEvent(EventRecord* record)
{
    events.AppendShared(record);
    if (blockId == 0)
        AssignId();
    flags[kEventsDirty] = true;
    return true;
}

void SessionEventBlock::ClearEvents()
{
    if (events.empty())
        return;
    events.Clear();
    flags[kEventsDirty] = true;
}

void SessionEventBlock::RemoveFirstEvents(size_t n)
{
    if (events.empty())
        return;
    events.RemoveFirst(n);
    flags[kEventsDirty] = true;
}

// Prepares the block for another batch: with the name and id gone, the next save makes a new
// folder. Files on disk are not touched, and archiveRoot, owner, index and deleteResults keep
// their values.
void SessionEventBlock::Reset()
{
    folderName = EngineString(kMemString);
    groupKey.clear();
    headerText.clear();
    events.Clear();
    for (bool& flag : flags)
        flag = false;
    blockId = 0;
    idSeconds = 0;
    idCounter = 0;
}

// The header text goes in without quotes or escaping, so it must already be a JSON value. An empty
// one gives no line at all.
void SessionEventBlock::AppendHeaderLine(EngineString& output, const char* headerKey) const
{
    if (headerText.empty())
        return;
    output.append("{\"");
    output.append(headerKey);
    output.append("\":");
    output.append(headerText.c_str(), headerText.size());
    output.append("}\n");
}

// Header {"x":1}, keys "h" and "e" and body [{"a":1}] give {"h":{"x":1},"e":[{"a":1}]}. The comma
// is written only when both parts are there; with neither, the result is {}.
void SessionEventBlock::AppendObjectBatch(EngineString& output, const char* headerKey, const char* eventsKey, const EngineString& body) const
{
    output.append("{");
    if (!headerText.empty())
    {
        output.append("\"");
        output.append(headerKey);
        output.append("\":");
        output.append(headerText.c_str(), headerText.size());
    }
    if (!body.empty())
    {
        if (!headerText.empty())
            output.append(",");
        output.append("\"");
        output.append(eventsKey);
        output.append("\":");
        output.append(body.c_str(), body.size());
    }
    output.append("}");
}

size_t SessionEventBlock::BuildLineBatch(size_t n, const char* headerKey, EngineString& output, uint64_t& bitZeroCount, uint64_t& skipped) const
{
    // Set before the early return, so the caller gets defined counts for n = 0 too.
    bitZeroCount = 0;
    skipped = 0;
    if (n == 0)
        return 0;
    EngineString body(kMemTempAlloc);
    const size_t written = events.BuildLineBody(n, body, bitZeroCount, skipped);
    // The output keeps its old text here, but skipped may be above 0, which tells a batch of
    // invalid records from an empty list.
    if (written == 0)
        return 0;
    // Written once into the output at its final size: the header line, then the body.
    output.clear();
    // The 6 is the fixed text around key and header: {" and ": and } with its newline, two
    // characters each.
    output.reserve(body.size() + (headerText.empty() ? 0 : strlen(headerKey) + headerText.size() + 6));
    AppendHeaderLine(output, headerKey);
    output.append(body.c_str(), body.size());
    return written;
}

size_t SessionEventBlock::BuildObjectBatch(size_t n, const char* headerKey, const char* eventsKey, EngineString& output,
    uint64_t& bitZeroCount, uint64_t& skipped) const
{
    bitZeroCount = 0;
    skipped = 0;
    if (n == 0)
        return 0;
    EngineString body(kMemTempAlloc);
    const size_t written = events.BuildArrayBody(n, body, bitZeroCount, skipped);
    if (written == 0)
        return 0;
    EngineString text(kMemTempAlloc);
    AppendObjectBatch(text, headerKey, eventsKey, body);
    output.assign(text.c_str(), text.size());
    return written;
}

// Needs the results of DeleteFolder in place. The report follows the header line without a closing
// newline.
bool SessionEventBlock::BuildDeleteFailedLineBatch(const char* headerKey, EngineString& output) const
{
    EngineString report(kMemString);
    BuildDeleteFailedReport(*this, report);
    EngineString text(kMemTempAlloc);
    AppendHeaderLine(text, headerKey);
    text.append(report.c_str(), report.size());
    output.assign(text.c_str(), text.size());
    return true;
}

bool SessionEventBlock::BuildDeleteFailedObjectBatch(const char* headerKey, const char* eventsKey, EngineString& output) const
{
    EngineString report(kMemString);
    BuildDeleteFailedReport(*this, report);
    // The brackets make the single report an array, the same shape BuildArrayBody gives for
    // events.
    const EngineString body = FormatString("[%s]", report.c_str());
    EngineString text(kMemTempAlloc);
    AppendObjectBatch(text, headerKey, eventsKey, body);
    output.assign(text.c_str(), text.size());
    return true;
}
