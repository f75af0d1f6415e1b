#include "mode/params.h"

#include "core/arith.h"
#include "tables/mode_tables.h"

namespace rasterout {

namespace {

template <int N>
int16_t MapCode(const CodeMapping (&map)[N], int16_t code, int16_t otherwise) {
    for (const CodeMapping& entry : map) {
        if (entry.code == code) return entry.value;
    }
    return otherwise;
}

constexpr uint8_t kEscape = 0x1B;
constexpr char kRegistrationKey[] = "REG:Y0600L";
constexpr int kRegistrationKeyLength = sizeof(kRegistrationKey) - 1;

// Printer command bytes: steps over every escape sequence and, during page
// initialisation, keeps the parameter byte of each framed q command. A
// sequence whose header (or captured byte) lies past the data ends the scan.
void ScanCommandBlob(OutputInstance& inst, const uint8_t* data, int64_t length) {
    int64_t i = 0;
    while (i < length) {
        if (data[i] != kEscape) {
            i += 1;
            continue;
        }
        if (i + 1 >= length) return;
        const uint8_t introducer = data[i + 1];
        if (introducer != '(' && introducer != '[') {
            i += 2;
            continue;
        }
        if (i + 4 >= length) return;
        // The length is stored low byte first and excludes the five header bytes: 2 and 1 give 2 +
        // 256 + 5 = 263, the distance to the first byte after the payload.
        const int64_t step = int64_t{data[i + 3]} + 256 * int64_t{data[i + 4]} + 5;
        if (data[i + 2] == 'q' && inst.pageHeaderPending != 0) {
            if (i + 5 >= length) return;
            inst.setupByteQ = data[i + 5];
        }
        i += step;
    }
}

// Setup text: the first occurrence of the registration key, followed by a
// sign byte and two digits, sets plane 3's vertical registration.
void ScanTextBlob(OutputInstance& inst, const uint8_t* data, int64_t length) {
    int matched = 0;
    int64_t i = 0;
    while (i < length && matched < kRegistrationKeyLength) {
        // Starting over from the first key byte is enough, because R occurs nowhere else in the
        // key and so no partial match can hide a later start.
        if (data[i] == static_cast<uint8_t>(kRegistrationKey[matched])) {
            ++matched;
            ++i;
        } else if (matched != 0) {
            // The byte that broke the match may begin the key again.
            matched = 0;
        } else {
            ++i;
        }
    }
    // A sign byte and two digits must still follow the key, otherwise the registration stays as it
    // was.
    if (matched < kRegistrationKeyLength || i + 3 > length) return;
    const uint8_t sign = data[i];
    int32_t value = (int32_t{data[i + 1]} - '0') * 10 + (int32_t{data[i + 2]} - '0');
    // Only a minus changes the sign: -05 gives -5, while another sign byte before 12 gives 12.
    if (sign == '-') value = -value;
    inst.registrationAdjust = Wrap16(value);
}

}  // namespace

int32_t MediaClassOf(int16_t mediaCode) { return MapCode(kMediaClassMap, mediaCode, 0); }

int32_t QualityClassOf(int16_t qualityCode) {
    switch (qualityCode) {
        case 0: return 4;
        case 5: return 3;
        case 10: return 2;
        case 15: return 1;
        default: return 0;
    }
}

int32_t ModeSliceOf(int16_t modeSliceCode) {
    switch (modeSliceCode) {
        case 1: return 1;
        case 2: return 0;
        default: return 2;
    }
}

int MediaColumn(int16_t mediaCode) { return MapCode(kMediaColumnMap, mediaCode, 15); }

uint8_t FCommandByte(int16_t paperSizeCode, int16_t mediaCode) {
    // Unlisted paper takes the last row, and unlisted media takes column 15.
    const int row = MapCode(kPaperRowMap, paperSizeCode, kPaperRows - 1);
    return kFCommandTable[row][MediaColumn(mediaCode)];
}

void MapJobParameters(OutputInstance& inst, const PrintParams& params) {
    inst.mediaClass = MediaClassOf(params.mediaCode);
    inst.mediaCode = params.mediaCode;
    inst.qualityClass = QualityClassOf(params.qualityCode);
    inst.planeMaskOption = params.planeMaskOption;
    inst.paperSizeCode = params.paperSizeCode;
    inst.borderless = params.borderless;
    inst.modeSlice = ModeSliceOf(params.modeSliceCode);
}

void SetHeadColumnOffsets(OutputInstance& inst) {
    // PlaneColumnShift divides by four, so the 256 becomes 64 dots, or 128 when a non-zero
    // qualityClass doubles the result.
    const int16_t margin = inst.borderless == 1 ? 0 : 256;
    for (int entry = 0; entry < kHeadColumnEntries; ++entry) {
        const int16_t value = Wrap16(kHeadColumnBase[entry] + margin);
        inst.headColumnOffset[entry][0] = value;
        inst.headColumnOffset[entry][1] = value;
    }
}

bool SetupBlobsLoop(const PrintParams& params) {
    // Two walkers, one a node at a time and one two nodes at a time: on a
    // list that ends the fast one reaches the end; on a list that comes
    // back to a node it has passed the fast one laps the slow one inside
    // the loop and they meet. Bounded by about three times the list's
    // length, without a visited set.
    const SetupBlob* slow = params.setupBlobs;
    const SetupBlob* fast = params.setupBlobs;
    while (fast != nullptr && fast->next != nullptr) {
        slow = slow->next;
        fast = fast->next->next;
        if (slow == fast) return true;
    }
    return false;
}

void ScanSetupBlobs(OutputInstance& inst, const PrintParams& params) {
    // Blobs are taken in list order, so a later one carrying the same setting replaces the earlier
    // value.
    for (const SetupBlob* blob = params.setupBlobs; blob != nullptr; blob = blob->next) {
        if (blob->data == nullptr || blob->length <= 0) continue;
        if (blob->type == 0) {
            ScanCommandBlob(inst, blob->data, blob->length);
        } else if (blob->type == 2 && inst.pageHeaderPending == 0) {
            ScanTextBlob(inst, blob->data, blob->length);
        }
    }
}

}  // namespace rasterout
