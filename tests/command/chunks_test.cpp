// The output chunk chain and the buffer list: splitting, the list format,
// hand-over and release, and every allocation failure on the way.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "command/chunks.h"
#include "command/packets.h"
#include "core/alloc.h"
#include "core/status.h"

namespace rasterout {
namespace {

// An instance with its first chunk and list holder, as OutputOpen and
// OutputInitTwo leave them.
class ChunkChain : public testing::Test {
protected:
    void SetUp() override {
        alloc_hook::Reset();
        baseline_ = alloc_hook::LiveBlocks();
        inst_ = std::make_unique<OutputInstance>();
        inst_->packetId = 0x2220;
        inst_->firstChunk.buffer = static_cast<uint8_t*>(AllocateBlock(kChunkBytes));
        holder_.header = &header_;
        holder_.initialEntry = &initialEntry_;
        inst_->listHolder = &holder_;
        ResetChunkChain(*inst_);
    }
    void TearDown() override {
        alloc_hook::Reset();
        ReleaseAllChunks(*inst_);
        EXPECT_EQ(inst_->spareChunks, nullptr);
        EXPECT_EQ(alloc_hook::LiveBlocks(), baseline_) << "every block released, the spare chunks too";
    }

    // Writes `count` a packets (10 bytes each).
    void WritePackets(int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(EmitControlCommand(*inst_, 'a'), kStatusOk);
    }

    std::unique_ptr<OutputInstance> inst_;
    OutputListHolder holder_{};
    OutputBufferList header_{};
    OutputBufferEntry initialEntry_{};
    int64_t baseline_ = 0;
};

TEST_F(ChunkChain, FortyThousandBytesMakeTwoEntriesWithWholePackets) {
    WritePackets(4000);
    OutputBufferList* list = nullptr;
    ASSERT_EQ(BuildOutputList(*inst_, &list), kStatusOk);
    ASSERT_EQ(list, &header_);
    ASSERT_EQ(list->count, 2);
    EXPECT_LE(list->entries[0].length, 32765);
    EXPECT_EQ(list->entries[0].length + list->entries[1].length, 40000);
    EXPECT_EQ(list->entries[2].data, nullptr) << "the array ends with a zero entry";
    EXPECT_EQ(list->entries[2].length, 0);
    // Each entry holds whole packets: it starts with an envelope and its
    // length is a multiple of the packet size.
    for (int e = 0; e < 2; ++e) {
        EXPECT_EQ(list->entries[e].length % 10, 0);
        EXPECT_EQ(list->entries[e].data[0], 0x1B);
        EXPECT_EQ(list->entries[e].data[1], 0x28);
        EXPECT_EQ(list->entries[e].data[2], 0x7A);
    }
    EXPECT_EQ(inst_->outputPending, 1);
    DetachChunks(*inst_);
    EXPECT_EQ(list->count, 2) << "hand-over leaves the list as built";
}

TEST_F(ChunkChain, PacketGoesWholeIntoANewChunkAtTheRoomLimit) {
    // A chunk takes a packet of S bytes while its fill F has F + S <= 32765.
    struct Case {
        int32_t fill;
        bool newChunk;
    };
    for (const Case c : {Case{32756, false}, Case{32757, true}}) {
        SCOPED_TRACE(c.fill);
        ResetChunkChain(*inst_);
        inst_->firstChunk.write = inst_->firstChunk.start + c.fill;
        ASSERT_EQ(EmitControlCommand(*inst_, 'H'), kStatusOk);  // 9 bytes
        EXPECT_EQ(inst_->firstChunk.next != nullptr, c.newChunk);
        if (c.newChunk) {
            EXPECT_EQ(inst_->currentChunk, inst_->firstChunk.next);
            EXPECT_EQ(inst_->firstChunk.write - inst_->firstChunk.start, c.fill);
            EXPECT_EQ(inst_->currentChunk->write - inst_->currentChunk->start, 9);
        } else {
            EXPECT_EQ(inst_->firstChunk.write - inst_->firstChunk.start, 32765);
        }
    }
}

TEST_F(ChunkChain, CallWithoutBytesGivesAnEmptyList) {
    OutputBufferList* list = nullptr;
    ASSERT_EQ(BuildOutputList(*inst_, &list), kStatusOk);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->entries[0].data, inst_->firstChunk.buffer);
    EXPECT_EQ(list->entries[0].length, 0);
    EXPECT_EQ(list->entries[1].data, nullptr);
}

TEST_F(ChunkChain, CompleteReleasesEverythingButTheFirstChunkAndMayRunTwice) {
    const int64_t withFirst = alloc_hook::LiveBlocks();
    WritePackets(4000);
    OutputBufferList* list = nullptr;
    ASSERT_EQ(BuildOutputList(*inst_, &list), kStatusOk);
    DetachChunks(*inst_);
    const uint8_t* secondBuffer = inst_->firstChunk.next->buffer;
    ReleaseChunks(*inst_);
    // The chunk behind the first is kept as a spare (record and buffer);
    // the entry array is released.
    EXPECT_EQ(inst_->spareChunkCount, 1);
    EXPECT_EQ(alloc_hook::LiveBlocks(), withFirst + 2);
    EXPECT_EQ(inst_->firstChunk.next, nullptr);
    EXPECT_EQ(inst_->firstChunk.listNext, nullptr);
    EXPECT_EQ(inst_->currentChunk, &inst_->firstChunk);
    EXPECT_EQ(inst_->listEntries, nullptr);
    // A page ended by a form feed runs the release again with no reset in
    // between: nothing is released or kept twice.
    ReleaseChunks(*inst_);
    EXPECT_EQ(inst_->spareChunkCount, 1);
    EXPECT_EQ(alloc_hook::LiveBlocks(), withFirst + 2);
    // The next call writes from the start of the first chunk again, and
    // the chunk it appends is the spare one, emptied and zero-filled.
    ResetChunkChain(*inst_);
    WritePackets(1);
    ASSERT_EQ(BuildOutputList(*inst_, &list), kStatusOk);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].data, inst_->firstChunk.buffer);
    EXPECT_EQ(list->entries[0].length, 10);
    EXPECT_EQ(list, &header_) << "the same header on every call";
    DetachChunks(*inst_);
    ReleaseChunks(*inst_);
    ResetChunkChain(*inst_);
    alloc_hook::Reset();
    WritePackets(3300);  // fewer bytes into the reused chunk than it held before
    ASSERT_NE(inst_->firstChunk.next, nullptr);
    EXPECT_EQ(inst_->firstChunk.next->buffer, secondBuffer);
    EXPECT_EQ(inst_->spareChunkCount, 0);
    const OutputChunk& reused = *inst_->firstChunk.next;
    const int64_t written = reused.write - reused.start;
    EXPECT_GT(written, 0);
    for (int64_t k = written; k < kChunkBytes; ++k) ASSERT_EQ(reused.buffer[k], 0) << "byte " << k;
    EXPECT_EQ(alloc_hook::Attempts(), 0) << "nothing obtained from the heap";
}

TEST_F(ChunkChain, SpareChunksAreCapped) {
    const int64_t withFirst = alloc_hook::LiveBlocks();
    // Enough 10-byte packets for kSpareChunks + 3 chunks behind the first.
    WritePackets((kSpareChunks + 4) * 3270);
    int appended = 0;
    for (const OutputChunk* c = inst_->firstChunk.next; c != nullptr; c = c->next) ++appended;
    ASSERT_GT(appended, kSpareChunks);
    DetachChunks(*inst_);
    ReleaseChunks(*inst_);
    EXPECT_EQ(inst_->spareChunkCount, kSpareChunks);
    EXPECT_EQ(alloc_hook::LiveBlocks(), withFirst + 2 * kSpareChunks) << "the others went back to the heap";
}

TEST_F(ChunkChain, ResetReleasesTheChunksOfAFailedCall) {
    const int64_t withFirst = alloc_hook::LiveBlocks();
    WritePackets(4000);  // appended a chunk, then the call "failed": no list
    EXPECT_GT(alloc_hook::LiveBlocks(), withFirst);
    ResetChunkChain(*inst_);
    EXPECT_EQ(alloc_hook::LiveBlocks(), withFirst + 2 * inst_->spareChunkCount);
    EXPECT_EQ(inst_->spareChunkCount, 1);
    EXPECT_EQ(inst_->firstChunk.next, nullptr);
    EXPECT_EQ(inst_->firstChunk.write, inst_->firstChunk.buffer);
}

TEST_F(ChunkChain, AppendFailuresLeaveNothingLinked) {
    // 1: the chunk record fails; 2: the record is obtained, its buffer fails.
    for (int64_t failing : {1, 2}) {
        SCOPED_TRACE(failing);
        const int64_t before = alloc_hook::LiveBlocks();
        alloc_hook::FailNth(failing);
        EXPECT_EQ(AppendOutputChunk(&inst_->firstChunk), nullptr);
        EXPECT_EQ(inst_->firstChunk.next, nullptr);
        EXPECT_EQ(inst_->firstChunk.listNext, nullptr);
        EXPECT_EQ(alloc_hook::LiveBlocks(), before);
    }
}

TEST_F(ChunkChain, PacketWithoutRoomOrChunkIsNotWrittenAndIsNoted) {
    inst_->firstChunk.write = inst_->firstChunk.start + 32760;
    alloc_hook::FailNth(1);
    EXPECT_EQ(EmitControlCommand(*inst_, 'H'), kStatusNoMemory);
    EXPECT_EQ(inst_->callStatus, kStatusNoMemory);
    EXPECT_EQ(inst_->currentChunk, &inst_->firstChunk);
    EXPECT_EQ(inst_->firstChunk.write - inst_->firstChunk.start, 32760) << "nothing written";
    EXPECT_EQ(inst_->firstChunk.next, nullptr);
}

TEST_F(ChunkChain, ListWithoutEntryArrayIsNotHandedOut) {
    WritePackets(1);
    OutputBufferList* list = &header_;
    alloc_hook::FailNth(1);
    EXPECT_EQ(BuildOutputList(*inst_, &list), kStatusNoMemory);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(inst_->outputPending, 0);
    EXPECT_EQ(inst_->listEntries, nullptr);
}

}  // namespace
}  // namespace rasterout
