#include "tables/command_tables.h"

namespace rasterout {

namespace {
constexpr int16_t T = -1;                               // terminator state (0xFFFF)
constexpr int16_t kRefused = static_cast<int16_t>(0xFF00);  // terminator result
constexpr int16_t kRefusedLast = -1;                    // result of the normal table's last terminator
}  // namespace

// Normal call order.
// event:                                 0  1  2  3  4  5   6   7   8   9  10  11..15
const int16_t normalCallOrderIndex[kCallOrderEvents] = {0, 2, 4, 5, 7, 9, 13, 16, 21, 21, 19, 0, 0, 0, 0, 0};

const CallOrderRow normalCallOrderRows[kNormalCallOrderRows] = {
    //  from  to  result        row
    {0, 1, 0, 0},               //  0  event 0
    {T, T, kRefused, 0},        //  1
    {1, 2, 0, 0},               //  2  event 1 (OutputInitTwo)
    {T, T, kRefused, 0},        //  3
    {T, T, kRefused, 0},        //  4  event 2
    {2, 3, 0, 0},               //  5  event 3 (OutputInitPart)
    {T, T, kRefused, 0},        //  6
    {3, 4, 0, 0},               //  7  event 4 (OutputProduceTwo)
    {T, T, kRefused, 0},        //  8
    {4, 3, 0, 0},               //  9  event 5 (OutputComplete)
    {5, 6, 0, 0},               // 10
    {7, 2, 0, 0},               // 11
    {T, T, kRefused, 0},        // 12
    {3, 7, 0, 0},               // 13  event 6 (OutputFlush)
    {6, 7, 0, 0},               // 14
    {T, T, kRefused, 0},        // 15
    {3, 5, 0, 0},               // 16  event 7
    {6, 5, 0, 0},               // 17
    {T, T, kRefused, 0},        // 18
    {2, 0, 0, 0},               // 19  event 10
    {T, T, kRefused, 0},        // 20
    {T, T, kRefusedLast, 0},    // 21  events 8 (OutputFormFeed) and 9
};

// Alternate call order (callOrderOption 1).
// event:                                    0  1  2  3  4  5   6   7   8   9  10  11..15
const int16_t alternateCallOrderIndex[kCallOrderEvents] = {0, 2, 4, 5, 7, 9, 15, 18, 21, 24, 27, 0, 0, 0, 0, 0};

const CallOrderRow alternateCallOrderRows[kAlternateCallOrderRows] = {
    //  from  to  result        row
    {8, 9, 0, 0},               //  0  event 0
    {T, T, kRefused, 0},        //  1
    {9, 10, 0, 0},              //  2  event 1 (OutputInitTwo)
    {T, T, kRefused, 0},        //  3
    {T, T, kRefused, 0},        //  4  event 2
    {10, 11, 0, 0},             //  5  event 3 (OutputInitPart)
    {T, T, kRefused, 0},        //  6
    {11, 12, 0, 0},             //  7  event 4 (OutputProduceTwo)
    {T, T, kRefused, 0},        //  8
    {12, 11, 0, 0},             //  9  event 5 (OutputComplete)
    {13, 14, 0, 0},             // 10
    {15, 10, 0, 0},             // 11
    {17, 18, 0, 0},             // 12
    {16, 19, 0, 0},             // 13
    {T, T, kRefused, 0},        // 14
    {10, 16, 0, 0},             // 15  event 6 (OutputFlush)
    {18, 16, 0, 0},             // 16
    {T, T, kRefused, 0},        // 17
    {10, 17, 0, 0},             // 18  event 7
    {18, 17, 0, 0},             // 19
    {T, T, kRefused, 0},        // 20
    {11, 15, 0, 0},             // 21  event 8 (OutputFormFeed)
    {14, 15, 0, 0},             // 22
    {T, T, kRefused, 0},        // 23
    {11, 13, 0, 0},             // 24  event 9
    {14, 13, 0, 0},             // 25
    {T, T, kRefused, 0},        // 26
    {9, 8, 0, 0},               // 27  event 10
    {19, 8, 0, 0},              // 28
    {T, T, kRefused, 0},        // 29
};

// l command values. Only media classes 0, 1 and 10 carry non-zero values.
//                                                     m0 m1 m2 m3 m4 m5 m6 m7 m8 m9 m10 m11 m12
const int16_t bandDensityTable[kQualityClasses][kDensityClasses][kMediaClasses] = {
    {/* quality 0 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // density 0
                     {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},   // density 1
                     {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}},  // density 2
    {/* quality 1 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                     {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
                     {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}},
    {/* quality 2 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                     {3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0},
                     {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0}},
    {/* quality 3 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                     {4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0},
                     {6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0}},
    {/* quality 4 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                     {4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0},
                     {6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0}},
};

}  // namespace rasterout
