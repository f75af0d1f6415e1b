/*
 * Checks how a page's codes become a print mode and the instance fields that depend on it. Most
 * tests run a table of codes through MapAndResolve on a fresh instance and compare the result; one
 * calls ResolvePrintMode directly on classes it sets itself. Black-only requests are looked up in
 * their own table, other requests by slice code, and borderless overrides come last. Several tests
 * resolve twice on the same instance, because a page must not inherit masks or bit depths from the
 * page before it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mode/resolve.h"
#include "mode_test_support.h"

using namespace rasterout;
using namespace rasterout::modetest;

namespace {

// The codes are, in order, media class, quality class, slice code, colour mode code, borderless,
// paper code and plane mask option; a row may stop early and leave the rest at their defaults. A
// mode of 21 means that no mode exists for the combination, and colour is still checked then.
struct ModeCase {
    const char* what;
    Codes codes;
    int32_t mode;
    int32_t colour;
};

// In the labels s, m and q are the slice code, media class and quality class. A request that
// qualifies for the black-only table stays there even when the table has no entry: media 0 at
// quality 4 gives mode 21 with colour 0, not a colour mode. An override can replace a valid mode,
// as with media 0, quality 2, slice 2, which is mode 2 with borders and 15 borderless, or supply
// one where slice 0 has none.
const ModeCase kModeCases[] = {
    // Black-only table: colour mode code 1 or 2 on media classes 0, 1, 5, 10.
    {"black m0 q0", {0, 0, 2, 1}, 11, 0},
    {"black m0 q1", {0, 1, 2, 1}, 12, 0},
    {"black m0 q2", {0, 2, 2, 2}, 12, 0},
    {"black m0 q3", {0, 3, 2, 1}, 13, 0},
    {"black m1 q1", {1, 1, 2, 1}, 12, 0},
    {"black m1 q2", {1, 2, 2, 1}, 13, 0},
    {"black m5 q2", {5, 2, 2, 2}, 13, 0},
    {"black m5 q1 none", {5, 1, 2, 1}, 21, 0},
    {"black m10 q1", {10, 1, 2, 1}, 12, 0},
    {"black m10 q3", {10, 3, 2, 1}, 13, 0},
    {"black m0 q4 none", {0, 4, 2, 1}, 21, 0},
    {"black in slice 0 too", {0, 1, 0, 1}, 12, 0},
    // Black asked for but not granted: borderless, other media, slice code 1.
    {"borderless is colour", {0, 1, 2, 1, 1}, 1, 1},
    {"media m2 is colour", {2, 2, 2, 1}, 3, 1},
    {"slice code 1 is colour", {0, 1, 1, 1}, 17, 1},
    {"colour mode 3 is colour", {0, 1, 2, 3}, 1, 1},
    // Colour slice 2.
    {"s2 m0 q0", {0, 0, 2}, 0, 1},
    {"s2 m0 q1", {0, 1, 2}, 1, 1},
    {"s2 m0 q2", {0, 2, 2}, 2, 1},
    {"s2 m1 q1", {1, 1, 2}, 3, 1},
    {"s2 m0 q3", {0, 3, 2}, 4, 1},
    {"s2 m9 q1", {9, 1, 2}, 5, 1},
    {"s2 m3 q2", {3, 2, 2}, 6, 1},
    {"s2 m2 q3", {2, 3, 2}, 7, 1},
    {"s2 m4 q3", {4, 3, 2}, 9, 1},
    {"s2 m6 q4", {6, 4, 2}, 10, 1},
    {"s2 m1 q2", {1, 2, 2}, 18, 1},
    {"s2 m10 q2", {10, 2, 2}, 18, 1},
    {"s2 m12 q2", {12, 2, 2}, 16, 1},
    {"s2 m11 q3", {11, 3, 2}, 9, 1},
    {"s2 m11 q2 none", {11, 2, 2}, 21, 1},
    {"s2 m3 q3 none", {3, 3, 2}, 21, 1},
    {"s2 m5 q4 none", {5, 4, 2}, 21, 1},
    // Colour slice 1.
    {"s1 m0 q0", {0, 0, 1}, 19, 1},
    {"s1 m0 q1", {0, 1, 1}, 17, 1},
    {"s1 m1 q1", {1, 1, 1}, 15, 1},
    {"s1 m0 q2", {0, 2, 1}, 15, 1},
    {"s1 m1 q2", {1, 2, 1}, 5, 1},
    {"s1 m8 q2", {8, 2, 1}, 16, 1},
    {"s1 m0 q3", {0, 3, 1}, 8, 1},
    {"s1 m2 q3", {2, 3, 1}, 6, 1},
    {"s1 m7 q3", {7, 3, 1}, 9, 1},
    {"s1 m6 q4", {6, 4, 1}, 10, 1},
    {"s1 m1 q0 none", {1, 0, 1}, 21, 1},
    // Slice 0 has no mode; only the borderless overrides give one.
    {"s0 m0 q2", {0, 2, 0}, 21, 1},
    {"s0 m6 q4", {6, 4, 0}, 21, 1},
    {"s0 black code 0 none", {0, 1, 0, 0}, 21, 1},
    {"s0 m0 q2 borderless", {0, 2, 0, 0, 1}, 15, 1},
    {"s0 m1 q1 borderless", {1, 1, 0, 0, 1}, 15, 1},
    {"s0 m10 q2 borderless", {10, 2, 0, 0, 1}, 5, 1},
    {"s0 m1 q3 borderless", {1, 3, 0, 0, 1}, 8, 1},
    {"s0 m4 q3 borderless none", {4, 3, 0, 0, 1}, 21, 1},
    {"s0 m1 q0 borderless none", {1, 0, 0, 0, 1}, 21, 1},
    // The overrides replace whatever the slice gave.
    {"s2 m0 q2 borderless", {0, 2, 2, 0, 1}, 15, 1},
    {"s2 m1 q1 borderless", {1, 1, 2, 0, 1}, 15, 1},
    {"s2 m10 q2 borderless", {10, 2, 2, 0, 1}, 5, 1},
    {"s2 m10 q3 borderless", {10, 3, 2, 0, 1}, 8, 1},
    {"s1 m1 q2 borderless", {1, 2, 1, 0, 1}, 5, 1},
    {"s2 m0 q3 no override", {0, 3, 2, 0, 1}, 4, 1},
    {"s2 m4 q3 no override", {4, 3, 2, 0, 1}, 9, 1},
};

TEST(ResolvePrintMode, ModeOfEveryTableAndOverride) {
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(c.what);
        auto inst = NewInstance();
        const uint16_t status = MapAndResolve(*inst, c.codes);
        // The status and the mode must agree: 0xFF80 comes with mode 21, and 0 with a real mode.
        EXPECT_EQ(status, c.mode == 21 ? 0xFF80 : 0);
        EXPECT_EQ(inst->printMode, c.mode);
        EXPECT_EQ(inst->colorPrinting, c.colour);
    }
}

TEST(ResolvePrintMode, UnsupportedChangesOnlyModeAndColour) {
    auto inst = NewInstance();
    inst->registrationAdjust = 5;
    ASSERT_EQ(MapAndResolve(*inst, {4, 3, 2, 0, 0, 3, 1}), 0);  // mode 9
    ASSERT_EQ(inst->printMode, 9);
    // Mode 9 cleared the 5 set above, so a new non-zero value is needed here. Together with the
    // dot count it would reveal a failing call that resets fields as a successful one may.
    inst->registrationAdjust = 7;
    inst->bandDotCounts[0][0] = 11;

    auto before = NewInstance();
    // Copying the whole object, padding included, is what makes the byte comparison at the end
    // meaningful.
    std::memcpy(before.get(), inst.get(), sizeof(OutputInstance));
    // Black-only asked on media class 0 at quality class 4: no mode.
    const PrintParams p = MakeParams({0, 4, 2, 1});
    // ResolvePrintMode is called without the mapping step, so the classes are set by hand. They
    // are set in both instances so that they do not show up as a difference.
    for (OutputInstance* i : {inst.get(), before.get()}) {
        i->mediaClass = 0;
        i->qualityClass = 4;
    }
    EXPECT_EQ(ResolvePrintMode(*inst, p), 0xFF80);
    EXPECT_EQ(inst->printMode, 21);
    EXPECT_EQ(inst->colorPrinting, 0);
    // Once the two permitted changes are made in the copy, equal bytes prove that the failing call
    // wrote nothing else.
    before->printMode = 21;
    before->colorPrinting = 0;
    EXPECT_EQ(std::memcmp(before.get(), inst.get(), sizeof(OutputInstance)), 0);
}

TEST(ResolvePrintMode, PerModeFieldsFollowTheMode) {
    auto inst = NewInstance();
    ASSERT_EQ(MapAndResolve(*inst, {0, 2, 2}), 0);  // mode 2
    EXPECT_EQ(inst->passCount, 2);
    EXPECT_EQ(inst->bandHeight, 192);
    EXPECT_EQ(inst->firstNozzle, 0);
    // The nozzle range is inclusive, so the last nozzle is the first plus the band height less
    // one: 0 + 192 - 1 = 191.
    EXPECT_EQ(inst->lastNozzle, 191);
    EXPECT_EQ(inst->modeFamily, 4);
    EXPECT_EQ(inst->maskTileWidth, 64);
    EXPECT_EQ(inst->passDensityCheck, 1);
    const int16_t bits[7] = {2, 2, 2, 1, 0, 0, 0};
    for (int p = 0; p < 7; ++p) {
        EXPECT_EQ(inst->inputBitsPerPixel[p], bits[p]) << p;
        EXPECT_EQ(inst->storedBitsPerPixel[p], bits[p]) << p;
        EXPECT_EQ(inst->expanderCode[p], 0) << p;
    }
    // Media class 0: the mode's plane-3 masks apply without planeMaskOption.
    const int16_t masks[8] = {0, 0, 0, 1, 0, 0, 0, 1};
    // There are eight mask slots for seven planes. Slots 3 and 7 both belong to plane 3, so they
    // change together.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(inst->maskedPlane[k], masks[k]) << k;

    // Resolving again on the same instance shows that mode 2's leftovers go: the plane-3 masks
    // drop to 0 and plane 0 falls from two stored bits to none.
    ASSERT_EQ(MapAndResolve(*inst, {0, 1, 2, 1}), 0);  // black-only mode 12
    EXPECT_EQ(inst->bandHeight, 320);
    EXPECT_EQ(inst->lastNozzle, 319);
    EXPECT_EQ(inst->passCount, 1);
    EXPECT_EQ(inst->modeFamily, 1);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(inst->maskedPlane[k], 0) << k;
    EXPECT_EQ(inst->storedBitsPerPixel[0], 0);
    EXPECT_EQ(inst->storedBitsPerPixel[3], 1);

    ASSERT_EQ(MapAndResolve(*inst, {6, 4, 2}), 0);  // mode 10
    EXPECT_EQ(inst->doubleFeedUnits, 1);
    EXPECT_EQ(inst->splitPlaneMode, 0);
    EXPECT_EQ(inst->passCount, 16);
    // Mode 10 stores its colour in planes 4..6 and leaves planes 0..2 without bits, the reverse of
    // mode 2.
    EXPECT_EQ(inst->storedBitsPerPixel[4], 2);
    EXPECT_EQ(inst->storedBitsPerPixel[0], 0);
    EXPECT_EQ(inst->passDensityCheck, 0);
}

TEST(ResolvePrintMode, SliceOneMediaTwoQualityThreeUsesTwoBitColour) {
    auto inst = NewInstance();
    // This one combination lowers planes 0..2 to 2 bits. The second resolve below reaches mode 6
    // by media 3 and quality 2 on the same instance, so the exception must not stick.
    ASSERT_EQ(MapAndResolve(*inst, {2, 3, 1}), 0);
    ASSERT_EQ(inst->printMode, 6);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(inst->inputBitsPerPixel[p], 2);
        EXPECT_EQ(inst->storedBitsPerPixel[p], 2);
    }
    // Mode 6 reached any other way keeps the table's 4 bits.
    ASSERT_EQ(MapAndResolve(*inst, {3, 2, 1}), 0);
    ASSERT_EQ(inst->printMode, 6);
    EXPECT_EQ(inst->inputBitsPerPixel[0], 4);
    EXPECT_EQ(inst->storedBitsPerPixel[2], 4);
}

TEST(ResolvePrintMode, ModeSixteenMasksNeedPlaneMaskOption) {
    auto inst = NewInstance();
    ASSERT_EQ(MapAndResolve(*inst, {4, 2, 2, 0, 0, 3, 1}), 0);
    ASSERT_EQ(inst->printMode, 16);
    EXPECT_EQ(inst->splitPlaneMode, 1);
    const int16_t masks[8] = {1, 1, 1, 0, 1, 1, 1, 0};
    // Planes 4..6 store 4 bits but take no input bits of their own, so the stored and input depths
    // must not be assumed equal. The expander codes are set just for planes 0..2.
    const int16_t stored[7] = {4, 4, 4, 0, 4, 4, 4};
    const int16_t input[7] = {4, 4, 4, 0, 0, 0, 0};
    const int16_t expander[7] = {4, 4, 4, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(inst->maskedPlane[k], masks[k]) << k;
    for (int p = 0; p < 7; ++p) {
        EXPECT_EQ(inst->storedBitsPerPixel[p], stored[p]) << p;
        EXPECT_EQ(inst->inputBitsPerPixel[p], input[p]) << p;
        EXPECT_EQ(inst->expanderCode[p], expander[p]) << p;
    }

    // With the option off, the masks set by the first resolve must be cleared, while the expander
    // codes stay because they do not depend on it.
    ASSERT_EQ(MapAndResolve(*inst, {4, 2, 2, 0, 0, 3, 0}), 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(inst->maskedPlane[k], 0) << k;
    for (int p = 0; p < 7; ++p) EXPECT_EQ(inst->expanderCode[p], expander[p]) << p;
}

struct DerivedCase {
    const char* what;
    Codes codes;
    int32_t mode;
    int16_t optionByte;
    int32_t unidirectional;
    int16_t hByte4;
    int16_t hByte5;
    int16_t bandReport;
    uint8_t edgeFlags;
};

// One-way printing appears here for black on media classes 1 and 10, not on 0 or 5. The same media
// and quality can differ by colour: class 5 at quality 2 has option byte 1 in black and 2 in
// colour. In edgeFlags, bit 0 is set in borderless rows whose mode and paper have limits. The last
// row differs from the one above it by its paper code alone, and that is enough to drop the flags
// from 6 to 0.
const DerivedCase kDerivedCases[] = {
    {"black m0 q0", {0, 0, 2, 1}, 11, 0, 0, 0, 0, 0, 0},
    {"black m0 q1", {0, 1, 2, 1}, 12, 1, 0, 0, 0, 1, 0},
    {"black m1 q1 one way", {1, 1, 2, 1}, 12, 1, 1, 0, 0, 1, 0},
    {"black m10 q1 one way", {10, 1, 2, 1}, 12, 1, 1, 0, 0, 1, 0},
    {"black m1 q3 one way", {1, 3, 2, 1}, 13, 1, 1, 1, 1, 1, 0},
    {"black m0 q3 both ways", {0, 3, 2, 1}, 13, 1, 0, 1, 1, 1, 0},
    {"black m5 q2 option 1", {5, 2, 2, 1}, 13, 1, 0, 1, 0, 0, 0},
    {"colour m5 q2 option 2", {5, 2, 2}, 16, 2, 0, 1, 0, 0, 6},
    {"colour m0 q2", {0, 2, 2}, 2, 1, 0, 3, 1, 1, 0},
    {"borderless m0 q2", {0, 2, 2, 0, 1}, 15, 2, 0, 3, 1, 1, 5},
    {"borderless m1 q2 mode 5", {1, 2, 2, 0, 1}, 5, 1, 0, 3, 1, 1, 7},
    {"colour m9 q1", {9, 1, 2}, 5, 2, 0, 1, 0, 0, 6},
    {"colour m2 q3", {2, 3, 2}, 7, 1, 0, 1, 1, 0, 0},
    {"colour m2 q2 h5", {2, 2, 2}, 3, 1, 0, 1, 1, 0, 0},
    {"colour m4 q3 borderless", {4, 3, 2, 0, 1}, 9, 2, 0, 1, 0, 0, 7},
    {"colour m6 q4", {6, 4, 2}, 10, 2, 0, 1, 0, 0, 6},
    {"colour m6 q4 no paper class", {6, 4, 2, 0, 0, 4}, 10, 2, 0, 1, 0, 0, 0},
};

TEST(ResolvePrintMode, OptionsDirectionHeaderBytesAndEdgeFlags) {
    for (const DerivedCase& c : kDerivedCases) {
        SCOPED_TRACE(c.what);
        auto inst = NewInstance();
        // The marker shows whether the dot counts were cleared: it must become 0 when the band
        // report is on and stay -1 when it is off.
        inst->bandDotCounts[129][33] = -1;
        ASSERT_EQ(MapAndResolve(*inst, c.codes), 0);
        EXPECT_EQ(inst->printMode, c.mode);
        EXPECT_EQ(inst->mediaOptionByte, c.optionByte);
        EXPECT_EQ(inst->unidirectional, c.unidirectional);
        EXPECT_EQ(inst->hCommandByte4, c.hByte4);
        EXPECT_EQ(inst->hCommandByte5, c.hByte5);
        EXPECT_EQ(inst->bandDensityReport, c.bandReport);
        EXPECT_EQ(inst->bandDotCounts[129][33], c.bandReport ? 0 : -1);
        EXPECT_EQ(inst->edgeFlags, c.edgeFlags);
    }
}

TEST(ResolvePrintMode, RegistrationClearedByFamiliesThreeAndSix) {
    struct {
        Codes codes;
        int32_t mode;
        int16_t kept;
    } cases[] = {
        {{0, 1, 2}, 1, 5},   // family 4
        {{0, 3, 2}, 4, 5},   // family 7
        {{0, 1, 2, 1}, 12, 5},  // family 1
        {{9, 1, 2}, 5, 0},   // family 3
        {{0, 3, 1}, 8, 0},   // family 6
    };
    for (const auto& c : cases) {
        auto inst = NewInstance();
        // The value is set before resolving because the resolver itself drops it for families 3
        // and 6. What is kept feeds plane 3's lead lines later, so clearing it for the wrong
        // family would shift that plane.
        inst->registrationAdjust = 5;
        ASSERT_EQ(MapAndResolve(*inst, c.codes), 0);
        EXPECT_EQ(inst->printMode, c.mode);
        EXPECT_EQ(inst->registrationAdjust, c.kept) << c.mode;
    }
}

}  // namespace
