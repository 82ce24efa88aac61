// Service events as JSON lines and the event blocks that batch them: the text each
// event kind writes, the two batch forms, and the record list's bookkeeping.
#include "Modules/web/cloud/ServiceEvent.h"
#include "Modules/web/cloud/SessionEventBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Returns the serialized text of an event. The event is taken by non-const reference because
// serialization can change it: a payload written under a member name is moved out.
std::string Text(ServiceEvent& event, uint32_t version, const char* prefix)
{
    EngineString output(kMemString);
    // With text already in the output, every comparison made through this helper also proves that
    // serialization replaces the output and does not append to it.
    output = "old content";
    SerializeServiceEvent(event, output, version, prefix);
    return output.c_str();
}

// A payload event with two members, a and b.
void FillPayload(JsonPayloadEvent& event)
{
    // The order of the two Transfer calls below is the member order in the expected texts, a
    // before b.
    int32_t a = 1;
    EngineString b("two");
    event.GetPayload().Transfer(a, "a");
    event.GetPayload().Transfer(b, "b");
}

// The returned record carries one reference that belongs to the caller, who has to release it.
EventRecord* Record(const char* text, uint32_t flags)
{
    return EventRecord::Create(text, flags);
}

// Adds the records to the block, which keeps its own references.
void Fill(SessionEventBlock& block, std::initializer_list<std::pair<const char*, uint32_t>> records)
{
    for (const auto& entry : records)
    {
        EventRecord* record = Record(entry.first, entry.second);
        block.AddEvent(record);
        // Gives up the creation reference. The one the block took in AddEvent remains, so the
        // record lives until the block drops it.
        record->Release();
    }
}
} // namespace

TEST(ServiceEventText, EnvelopesOfEveryVersionAndPrefix)
{
    struct Case
    {
        uint64_t ts;
        uint64_t sinceStart;
        uint32_t version;
        const char* prefix;
        const char* text;
    };
    // Version 0 gives a flat object. Any other version here adds ".v" and the number to the type
    // and moves the fields into "msg". A prefix goes before the type with a dot, and t_since_start
    // is written only when it is not 0. The last row uses the largest 64-bit value, which would
    // come out wrong if ts passed through a signed or floating-point type.
    const Case cases[] = {
        {0, 0, 0, nullptr, R"({"type":"appStart","ts":0})"},
        {0, 0, 3, "analytics", R"({"type":"analytics.appStart.v3","msg":{"ts":0}})"},
        {0, 0, 1, nullptr, R"({"type":"appStart.v1","msg":{"ts":0}})"},
        {1700000000123, 42, 0, nullptr, R"({"type":"appStart","ts":1700000000123,"t_since_start":42})"},
        {18446744073709551615ull, 0, 2, "s", R"({"type":"s.appStart.v2","msg":{"ts":18446744073709551615}})"},
    };
    for (const Case& c : cases)
    {
        ServiceEvent event("appStart", 0);
        event.ts = c.ts;
        event.t_since_start = c.sinceStart;
        EXPECT_EQ(c.text, Text(event, c.version, c.prefix));
    }
}

TEST(ServiceEventText, PayloadEventsSpliceOrNestTheirPayload)
{
    // An empty payload leaves no trace in "msg", neither a member nor an empty object.
    JsonPayloadEvent empty("custom", 0);
    EXPECT_EQ(R"({"type":"custom.v1","msg":{"ts":0}})", Text(empty, 1, nullptr));

    // With no payloadMemberName set, the payload's members go straight into "msg", ahead of ts.
    JsonPayloadEvent spliced("custom", 0);
    FillPayload(spliced);
    spliced.ts = 5;
    EXPECT_EQ(R"({"type":"analytics.custom.v1","msg":{"a":1,"b":"two","ts":5}})", Text(spliced, 1, "analytics"));
    // A copy: the same text again.
    EXPECT_EQ(R"({"type":"analytics.custom.v1","msg":{"a":1,"b":"two","ts":5}})", Text(spliced, 1, "analytics"));

    JsonPayloadEvent nested("custom", 0);
    FillPayload(nested);
    // A member name turns the payload into an object of its own under that name, still ahead of
    // ts.
    nested.payloadMemberName = "custom_params";
    EXPECT_EQ(R"({"type":"custom.v1","msg":{"custom_params":{"a":1,"b":"two"},"ts":0}})", Text(nested, 1, nullptr));
    // Moved out: written once.
    EXPECT_EQ(R"({"type":"custom.v1","msg":{"ts":0}})", Text(nested, 1, nullptr));
}

TEST(ServiceEventText, TheDeleteFailedReportListsBothFilesInOrder)
{
    SessionEventBlock block;
    block.archiveRoot = "/tmp/Quarn/app/Analytics/ArchivedEvents";
    block.folderName = "170000000000001.1a2b3c4d";
    // The two files get opposite values, 0 and 1 against 1 and 0, so mixing up the files or the
    // two result kinds would change the report.
    block.deleteResults[SessionEventBlock::kEventsDeleted] = 0;
    block.deleteResults[SessionEventBlock::kEventsLocked] = 1;
    block.deleteResults[SessionEventBlock::kHeaderDeleted] = 1;
    block.deleteResults[SessionEventBlock::kHeaderLocked] = 0;
    EngineString report(kMemString);
    BuildDeleteFailedReport(block, report);
    EXPECT_STREQ(R"({"type":"error","ts":0,"name":"delete_failed","custom_params":{"path":"/tmp/Quarn/app/Analytics/ArchivedEvents",)"
                 R"("folder":"170000000000001.1a2b3c4d","files":[{"name":"e","result":0,"locked":1},{"name":"s","result":1,"locked":0}]}})",
        report.c_str());

    EngineString line(kMemString);
    // The header is set only now; the report built above does not contain it. Both batches below
    // build the report again and must arrive at the same text.
    block.headerText = R"({"h":1})";
    EXPECT_TRUE(block.BuildDeleteFailedLineBatch("common", line));
    // The report ends this batch without a newline, unlike the event line batches, where each
    // record's line ends with one.
    EXPECT_EQ(std::string(R"({"common":{"h":1}})") + "\n" + report.c_str(), line.c_str());
    EngineString object(kMemString);
    EXPECT_TRUE(block.BuildDeleteFailedObjectBatch("common", "events", object));
    EXPECT_EQ(std::string(R"({"common":{"h":1},"events":[)") + report.c_str() + "]}", object.c_str());
}

TEST(SessionEventBlockBatch, LineAndObjectFormsWithAndWithoutHeader)
{
    struct Case
    {
        const char* header;
        std::string line;
        std::string object;
    };
    // An empty header drops its part completely: the line form has no first line and the object
    // form no "K1" member.
    const Case cases[] = {
        {R"({"h":1})", std::string(R"({"K":{"h":1}})") + "\n{\"e\":1}\n{\"e\":2}\n", R"({"K1":{"h":1},"K2":[{"e":1},{"e":2}]})"},
        {"", "{\"e\":1}\n{\"e\":2}\n", R"({"K2":[{"e":1},{"e":2}]})"},
    };
    for (const Case& c : cases)
    {
        SessionEventBlock block;
        block.headerText = c.header;
        // The second value of each pair is the record's flags. Only the first record has bit zero
        // set, hence the bitZero count of 1.
        Fill(block, {{R"({"e":1})", 1}, {R"({"e":2})", 0}});
        EngineString output(kMemString);
        // Starting at 9 shows that the counts are assigned by the call, not added to what the
        // caller passed.
        uint64_t bitZero = 9, skipped = 9;
        EXPECT_EQ(2u, block.BuildLineBatch(10, "K", output, bitZero, skipped));
        EXPECT_EQ(c.line, output.c_str());
        EXPECT_EQ(1u, bitZero);
        EXPECT_EQ(0u, skipped);
        // The limit equals the number of records here, while the line batch above had a limit
        // beyond the end of the list. The output still holds the line text, which must be
        // replaced.
        EXPECT_EQ(2u, block.BuildObjectBatch(2, "K1", "K2", output, bitZero, skipped));
        EXPECT_EQ(c.object, output.c_str());
        // n = 0 builds nothing.
        EXPECT_EQ(0u, block.BuildLineBatch(0, "K", output, bitZero, skipped));
        EXPECT_EQ(c.object, output.c_str());
    }
}

TEST(SessionEventBlockBatch, InvalidRecordsAreSkippedAndCounted)
{
    SessionEventBlock block;
    block.headerText = R"({"h":1})";
    // Four ways to be invalid: empty text, an array, an object that is never closed, and a
    // character before the opening brace.
    Fill(block, {{"", 1}, {"[1]", 1}, {R"({"open")", 0}, {R"(x{})", 0}});
    EngineString output(kMemString);
    output = "untouched";
    uint64_t bitZero = 0, skipped = 0;
    // A header alone makes no batch: without a valid record the result is 0 and the output keeps
    // its old text.
    EXPECT_EQ(0u, block.BuildLineBatch(10, "K", output, bitZero, skipped));
    EXPECT_EQ(4u, skipped);
    EXPECT_STREQ("untouched", output.c_str());
    EXPECT_EQ(0u, block.BuildObjectBatch(10, "K1", "K2", output, bitZero, skipped));
    EXPECT_STREQ("untouched", output.c_str());

    Fill(block, {{"{}", 1}});
    EXPECT_EQ(1u, block.BuildObjectBatch(10, "K1", "K2", output, bitZero, skipped));
    EXPECT_STREQ(R"({"K1":{"h":1},"K2":[{}]})", output.c_str());
    // Two of the skipped records also have bit zero set, but only records that were written count,
    // so this is 1 and not 3.
    EXPECT_EQ(1u, bitZero);
    // Counted afresh by each call; adding up over the three calls would give 12.
    EXPECT_EQ(4u, skipped);
}

TEST(SessionEventBlockBatch, RecordBookkeepingAndIds)
{
    SessionEventBlock block;
    EventRecord* shared = Record(R"({"e":0})", 1);
    block.AddEvent(shared);
    EXPECT_EQ(2, shared->referenceCount);
    // Adding the first event is enough to give the block an id and mark its events as dirty.
    EXPECT_NE(0u, block.blockId);
    EXPECT_TRUE(block.flags[SessionEventBlock::kEventsDirty]);
    Fill(block, {{R"({"e":1})", 1}, {R"({"e":2})", 0}, {R"({"e":3})", 3}});
    // Of the flags 1, 1, 0 and 3, three have bit zero set.
    EXPECT_EQ(3u, block.events.GetBitZeroCount());

    // Takes out the shared record and the one with e 1. What stays has flags 0 and 3, so the bit
    // zero count falls from 3 to 1.
    block.RemoveFirstEvents(2);
    EXPECT_EQ(1, shared->referenceCount);
    ASSERT_EQ(2u, block.events.size());
    EXPECT_STREQ(R"({"e":2})", block.events[0]->text.c_str());
    EXPECT_EQ(1u, block.events.GetBitZeroCount());
    // Asking for more than the two records left empties the list.
    block.RemoveFirstEvents(10);
    EXPECT_TRUE(block.events.empty());
    EXPECT_EQ(0u, block.events.GetBitZeroCount());
    shared->Release();

    // Two ids in a row: the counter apart (within the same second).
    SessionEventBlock first, second;
    first.AssignId();
    second.AssignId();
    if (first.idSeconds == second.idSeconds)
    {
        EXPECT_EQ(first.blockId + 1, second.blockId);
    }
    uint32_t seconds = 0;
    uint16_t counter = 0;
    // The id is the seconds times 100000 plus the counter: 1700000000 * 100000 + 42. The part
    // after the dot does not enter it.
    EXPECT_EQ(170000000000042ull, ParseBlockId("170000000000042.0badf00d", seconds, counter));
    EXPECT_EQ(1700000000u, seconds);
    EXPECT_EQ(42u, counter);

    // Reset clears the folder name, the id and the dirty flag but keeps the archive root.
    block.folderName = "x";
    block.archiveRoot = "root";
    block.Reset();
    EXPECT_TRUE(block.folderName.empty());
    EXPECT_STREQ("root", block.archiveRoot.c_str());
    EXPECT_EQ(0u, block.blockId);
    EXPECT_FALSE(block.flags[SessionEventBlock::kEventsDirty]);
}

// The line batch is written in one pass; it matches the header line followed by the
// list's own line body for any mix of valid and invalid records and any window.
TEST(SessionEventBlockBatch, TheOnePassLineBatchMatchesTheLineBody)
{
    SessionEventBlock block;
    block.headerText = R"({"h":"x"})";
    // The first record is valid, so every window below yields a batch. A window without a valid
    // record would leave the batch output untouched, and the comparison with header and body would
    // not hold.
    Fill(block, {{R"({"a":1})", 1}, {"bad", 1}, {R"({"b":2})", 0}, {"", 0}, {R"({"c":3})", 3}});
    // The window counts list positions, valid or not: n = 2 covers the first record and "bad",
    // giving one line and one skipped. The 9 reaches past the five records.
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(9)})
    {
        EngineString body(kMemString);
        uint64_t bodyBits = 0, bodySkipped = 0;
        const size_t bodyCount = block.events.BuildLineBody(n, body, bodyBits, bodySkipped);
        EngineString batch(kMemString);
        uint64_t bits = 0, skipped = 0;
        EXPECT_EQ(bodyCount, block.BuildLineBatch(n, "common", batch, bits, skipped)) << n;
        EXPECT_EQ(std::string(R"({"common":{"h":"x"}})") + "\n" + body.c_str(), batch.c_str()) << n;
        EXPECT_EQ(bodyBits, bits);
        EXPECT_EQ(bodySkipped, skipped);
    }
}

// Each body replaces its output with the valid texts of the first n records, in list
// order: one per line, or as one JSON array; invalid records are skipped and counted,
// and a window without a valid record gives the empty line body and "[]".
TEST(SessionEventBlockBatch, TheLineAndArrayBodiesOfAWindow)
{
    SessionEventBlock block;
    Fill(block, {{"bad", 1}, {R"({"a":1})", 1}, {R"({"b":2})", 0}, {"", 0}, {R"({"c":3})", 3}});
    struct Case
    {
        // In the row with n = 4 the window holds "bad", a, b and the empty text: two are valid,
        // two skipped, and only a counts for bit zero, as b has flags 0 and "bad" is not written.
        size_t n;
        const char* line;
        const char* array;
        size_t valid;
        uint64_t bitZero;
        uint64_t skipped;
    } cases[] = {
        {0, "", "[]", 0, 0, 0},
        {1, "", "[]", 0, 0, 1},
        {2, "{\"a\":1}\n", R"([{"a":1}])", 1, 1, 1},
        {4, "{\"a\":1}\n{\"b\":2}\n", R"([{"a":1},{"b":2}])", 2, 1, 2},
        {9, "{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n", R"([{"a":1},{"b":2},{"c":3}])", 3, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        EngineString line(kMemString);
        line = "earlier text";
        uint64_t bitZero = 9, skipped = 9;
        EXPECT_EQ(c.valid, block.events.BuildLineBody(c.n, line, bitZero, skipped));
        EXPECT_STREQ(c.line, line.c_str());
        EXPECT_EQ(c.bitZero, bitZero);
        EXPECT_EQ(c.skipped, skipped);
        EngineString array(kMemString);
        array = "earlier text";
        // Set again so that the array body's counts cannot be left over from the line body.
        bitZero = 9;
        skipped = 9;
        EXPECT_EQ(c.valid, block.events.BuildArrayBody(c.n, array, bitZero, skipped));
        EXPECT_STREQ(c.array, array.c_str());
        EXPECT_EQ(c.bitZero, bitZero);
        EXPECT_EQ(c.skipped, skipped);
    }
}
