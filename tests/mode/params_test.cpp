/*
 * Checks how a PrintParams record reaches an OutputInstance: codes become classes, paper and media
 * codes pick a command byte, the border mode sets the column offsets, and a linked list of setup
 * blobs is scanned for two values. The scan depends on pageHeaderPending: at 1 it takes escape
 * commands from type 0 blobs, at 0 it takes registration text from type 2 blobs. BlobList owns the
 * bytes and nodes being scanned, so it has to outlive the PrintParams that points into it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mode/params.h"
#include "mode_test_support.h"

using namespace rasterout;
using namespace rasterout::modetest;

namespace {

// Unknown codes fall back to a fixed class: media 99 and quality -5 or 1 give class 0, slice codes
// 3 and -1 give slice 2. Valid slice codes run backwards, 2 for slice 0 and 0 for slice 2.
TEST(MapJobParameters, ClassesAndCopies) {
    struct {
        int16_t media, quality, slice;
        int32_t mediaClass, qualityClass, modeSlice;
    } cases[] = {
        {1, 0, 1, 2, 4, 1},     {7, 5, 2, 1, 3, 0},    {8, 10, 0, 10, 2, 2},
        {22, 15, 3, 4, 1, 2},   {37, 20, -1, 12, 0, 2}, {99, -5, 2, 0, 0, 0},
        {0, 1, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        auto inst = NewInstance();
        PrintParams p{};
        p.mediaCode = c.media;
        p.qualityCode = c.quality;
        p.modeSliceCode = c.slice;
        p.planeMaskOption = 3;
        p.paperSizeCode = 52;
        p.borderless = 2;
        MapJobParameters(*inst, p);
        EXPECT_EQ(inst->mediaClass, c.mediaClass) << c.media;
        EXPECT_EQ(inst->qualityClass, c.qualityClass) << c.quality;
        EXPECT_EQ(inst->modeSlice, c.modeSlice) << c.slice;
        // The raw media code is kept beside its class, even an unknown one such as 99.
        EXPECT_EQ(inst->mediaCode, c.media);
        EXPECT_EQ(inst->planeMaskOption, 3);
        EXPECT_EQ(inst->paperSizeCode, 52);
        EXPECT_EQ(inst->borderless, 2);
    }
}

TEST(FCommandByte, RowKindsAndDefaults) {
    struct {
        int16_t paper, media;
        int column;
        uint8_t byte;
    } cases[] = {
        {1, 0, 0, 0},     // first kind: column 0 is 0
        {1, 8, 3, 1},     // column 3 is 1 in every row
        {1, 1, 1, 2},
        {43, 0, 0, 0},    // row 12, first kind
        {20, 0, 0, 2},    // row 7, second kind
        {45, 37, 14, 2},  // row 13, second kind
        {46, 0, 0, 1},    // rows 14..17, 24, 25: 1 everywhere
        {59, 36, 13, 1},
        {99, 0, 0, 2},    // any other code: row 26, second kind
        {99, 8, 3, 1},
        {3, 99, 15, 2},   // unknown media: column 15
        {3, 24, 8, 2},
    };
    for (const auto& c : cases) {
        // The column is checked apart from the byte because cells repeat: paper 46 gives 1 in
        // every column, so a wrong column would not show there.
        EXPECT_EQ(MediaColumn(c.media), c.column) << c.media;
        EXPECT_EQ(FCommandByte(c.paper, c.media), c.byte) << c.paper << "/" << c.media;
    }
}

TEST(SetHeadColumnOffsets, BaseValuesWithAndWithoutBorder) {
    const int16_t base[14] = {1774, 1774, 1852, 1852, 1918, 1918, 128, 144, 1786, 1786, 1840, 1840, 1906, 1906};
    for (int16_t borderless : {0, 1, 2}) {
        auto inst = NewInstance();
        inst->borderless = borderless;
        SetHeadColumnOffsets(*inst);
        for (int e = 0; e < 14; ++e) {
            // Only the value 1 leaves out the extra 256, so borderless 2 gives the same table as
            // 0. Entry 6 is thus 128 or 384.
            const int16_t expected = static_cast<int16_t>(base[e] + (borderless == 1 ? 0 : 256));
            EXPECT_EQ(inst->headColumnOffset[e][0], expected) << e;
            EXPECT_EQ(inst->headColumnOffset[e][1], expected) << e;
        }
    }
}

// Setup blobs of one test: the bytes live in exactly sized vectors so that
// any read past a blob's data is caught by the address sanitizer.
struct BlobList {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<SetupBlob> nodes;

    // Runs parallel to bytes: types[k] belongs to bytes[k], which Add keeps true by pushing to
    // both.
    std::vector<int16_t> types;

    void Add(int16_t type, const std::string& data) {
        types.push_back(type);
        bytes.emplace_back(data.begin(), data.end());
    }
    // Builds the node chain from the blobs added so far, so it is called after the last Add. A
    // second call rebuilds the nodes and drops links appended by hand.
    PrintParams Params() {
        // Sized in full before linking, since each next pointer refers to an element of this
        // vector and growth would move them.
        nodes.assign(bytes.size(), SetupBlob{});
        for (size_t k = 0; k < bytes.size(); ++k) {
            nodes[k].type = types[k];
            nodes[k].length = static_cast<int32_t>(bytes[k].size());
            // An empty blob becomes a null pointer with length 0, so the scan has to cope with
            // that pair.
            nodes[k].data = bytes[k].empty() ? nullptr : bytes[k].data();
            nodes[k].next = k + 1 < bytes.size() ? &nodes[k + 1] : nullptr;
        }
        PrintParams p{};
        p.setupBlobs = nodes.empty() ? nullptr : nodes.data();
        return p;
    }
};

BlobList Blobs(std::initializer_list<std::pair<int16_t, std::string>> list) {
    BlobList b;
    for (const auto& item : list) b.Add(item.first, item.second);
    return b;
}

const std::string kEsc = "\x1B";
// Builds escape, introducer, letter, a two-byte length with the low byte first, then the payload.
// 300 payload bytes give the length bytes 0x2C and 0x01; a one-byte payload makes a command of 6
// bytes, which the cut cases shorten to 5 or 4.
std::string Framed(char introducer, char letter, const std::string& payload) {
    std::string s = kEsc + introducer + letter;
    s += static_cast<char>(payload.size() & 0xFF);
    s += static_cast<char>(payload.size() >> 8);
    return s + payload;
}

// The scan jumps over a command's payload by its length, so a q command nested in another payload
// is not seen. The 200-byte filler makes that length 206, which would turn negative if the low
// byte were read as signed. An escape followed by anything but a bracket uses up two bytes, so in
// a pair the second escape cannot open a command.
TEST(ScanSetupBlobs, CapturesTheQByteOnlyDuringPageInitialisation) {
    struct {
        const char* what;
        std::string data;
        int16_t expected;  // -1: left unchanged
    } cases[] = {
        {"round bracket", Framed('(', 'q', "\x07\x01"), 7},
        {"square bracket", "ab" + Framed('[', 'q', "\x09"), 9},
        {"last one wins", Framed('(', 'q', "\x05") + Framed('(', 'q', "\x06"), 6},
        {"high parameter byte", Framed('(', 'q', "\xF0"), 0xF0},
        {"other letter", Framed('(', 'r', "\x05"), -1},
        {"payload is skipped", Framed('(', 'A', Framed('(', 'q', "\x05")), -1},
        {"long unsigned length", Framed('(', 'A', std::string(200, 'x') + Framed('(', 'q', "\x05")), -1},
        {"after a long command", Framed('(', 'A', std::string(300, '\x80')) + Framed('(', 'q', "\x0C"), 12},
        {"escape pair steps two", kEsc + kEsc + Framed('(', 'q', "\x05").substr(1), -1},
        {"escape then letter", kEsc + "@" + Framed('(', 'q', "\x0D"), 13},
        {"parameter byte missing", Framed('(', 'q', "\x05").substr(0, 5), -1},
        {"length bytes cut", Framed('(', 'q', "\x05").substr(0, 4), -1},
        {"letter cut", kEsc + "(", -1},
        {"lone escape", "xy" + kEsc, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlobList blobs = Blobs({{0, c.data}});
        const PrintParams p = blobs.Params();
        auto inst = NewInstance();
        // No captured byte can equal -1, as bytes are stored unsigned: 0xF0 arrives as 240.
        inst->setupByteQ = -1;
        inst->pageHeaderPending = 1;
        ScanSetupBlobs(*inst, p);
        EXPECT_EQ(inst->setupByteQ, c.expected);

        inst->setupByteQ = -1;
        inst->pageHeaderPending = 0;
        ScanSetupBlobs(*inst, p);
        EXPECT_EQ(inst->setupByteQ, -1);
    }
}

// After the key come a sign and two characters, valued as (a - 48) * 10 + (b - 48) on unsigned
// bytes. Two 0xFF bytes give 207 * 10 + 207 = 2277; bytes 1 and 2 give -470 - 46 = -516, which the
// minus sign turns into 516. With fewer than three bytes after the key, nothing is stored.
TEST(ScanSetupBlobs, RegistrationTextDuringJobInitialisation) {
    struct {
        const char* what;
        std::string data;
        int16_t expected;  // 3: left unchanged
    } cases[] = {
        {"minus seven", "xxREG:Y0600L-07yy", -7},
        {"plus twelve", "REG:Y0600L+12", 12},
        {"zero sign means plus", "REG:Y0600L012", 12},
        {"any sign but minus", "REG:Y0600L 99", 99},
        {"first occurrence wins", "REG:Y0600L-07 REG:Y0600L+12", -7},
        {"restart after a partial key", "REG:REG:Y0600L-07", -7},
        {"restart on the breaking byte", "RREG:Y0600L-07", -7},
        {"digits not validated", "REG:Y0600L+\xFF\xFF", 2277},
        {"digits below zero", "REG:Y0600L-\x01\x02", 516},
        {"two bytes after the key", "REG:Y0600L-0", 3},
        {"no key", "REG:Y0601L-07", 3},
        {"key at the end", "abcREG:Y0600L", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlobList blobs = Blobs({{2, c.data}});
        const PrintParams p = blobs.Params();
        auto inst = NewInstance();
        inst->registrationAdjust = 3;
        ScanSetupBlobs(*inst, p);
        EXPECT_EQ(inst->registrationAdjust, c.expected);

        inst->registrationAdjust = 3;
        // The same type 2 blob is ignored while a page header is pending.
        inst->pageHeaderPending = 1;
        ScanSetupBlobs(*inst, p);
        EXPECT_EQ(inst->registrationAdjust, 3);
    }
}

TEST(ScanSetupBlobs, WalksTheWholeListAndSkipsUnusableNodes) {
    BlobList blobs = Blobs({
        {1, Framed('(', 'q', "\x01") + "REG:Y0600L-01"},  // other type: skipped
        {0, Framed('(', 'q', "\x21")},
        {2, "REG:Y0600L+22"},
        {0, ""},
        {2, "REG:Y0600L-33"},
    });
    PrintParams p = blobs.Params();
    // A node whose data is missing or whose length is negative is skipped.
    SetupBlob noData{};
    noData.type = 0;
    noData.length = 6;
    SetupBlob negative{};
    negative.type = 2;
    negative.length = -5;
    // Points at the real "+22" text, so a scan that ignored the negative length could replace the
    // expected -33.
    negative.data = blobs.bytes[2].data();
    // Appended after Params has built the nodes; p still points at the head of the same chain and
    // so reaches both extra nodes.
    blobs.nodes.back().next = &noData;
    noData.next = &negative;

    auto inst = NewInstance();
    inst->pageHeaderPending = 1;
    ScanSetupBlobs(*inst, p);
    EXPECT_EQ(inst->setupByteQ, 0x21);
    // The type 2 blobs were passed over in this phase, so the fresh instance's 0 remains.
    EXPECT_EQ(inst->registrationAdjust, 0);

    inst->pageHeaderPending = 0;
    ScanSetupBlobs(*inst, p);
    // Across blobs the last one wins, -33 over +22, while within one blob the first occurrence
    // counts. The empty node between them does not end the walk.
    EXPECT_EQ(inst->registrationAdjust, -33);

    // A null list changes nothing: both values from the earlier scans stay.
    PrintParams none{};
    ScanSetupBlobs(*inst, none);
    EXPECT_EQ(inst->registrationAdjust, -33);
    EXPECT_EQ(inst->setupByteQ, 0x21);
}

}  // namespace
