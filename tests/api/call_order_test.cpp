// The two call-order tables, checked over every event and state against
// the transitions listed event by event.
#include <gtest/gtest.h>

#include <iterator>

#include "api/call_order.h"

namespace rasterout {
namespace {

struct Transition {
    int16_t event;
    int16_t from;
    int16_t to;
};

// The allowed transitions, event by event; every other (event, state) pair
// is refused.
const Transition kNormal[] = {
    {0, 0, 1}, {1, 1, 2}, {3, 2, 3}, {4, 3, 4}, {5, 4, 3}, {5, 5, 6}, {5, 7, 2},
    {6, 3, 7}, {6, 6, 7}, {7, 3, 5}, {7, 6, 5}, {10, 2, 0},
};
const Transition kAlternate[] = {
    {0, 8, 9},    {1, 9, 10},   {3, 10, 11},  {4, 11, 12},  {5, 12, 11},  {5, 13, 14},
    {5, 15, 10},  {5, 17, 18},  {5, 16, 19},  {6, 10, 16},  {6, 18, 16},  {7, 10, 17},
    {7, 18, 17},  {8, 11, 15},  {8, 14, 15},  {9, 11, 13},  {9, 14, 13},  {10, 9, 8},
    {10, 19, 8},
};

void CheckTable(int16_t alternate, const Transition* begin, const Transition* end) {
    for (int16_t event = 0; event <= 10; ++event) {
        for (int16_t state = 0; state <= 19; ++state) {
            SCOPED_TRACE(testing::Message() << "alternate " << alternate << " event " << event << " state " << state);
            const Transition* match = nullptr;
            for (const Transition* t = begin; t != end; ++t) {
                if (t->event == event && t->from == state) match = t;
            }
            CallOrderState record{state, alternate};
            CallOrderState* pointer = &record;
            const int16_t check = CheckCallOrder(&pointer, event);
            EXPECT_EQ(record.state, state) << "check changes nothing";
            const int16_t advance = AdvanceCallOrder(&pointer, event);
            if (match != nullptr) {
                EXPECT_EQ(check, 0);
                EXPECT_EQ(advance, 0);
                EXPECT_EQ(record.state, match->to);
            } else {
                // Refusals carry the terminator's result: 0xFF00, except the
                // normal table's shared terminator of events 8 and 9.
                const int16_t refused = (alternate == 0 && (event == 8 || event == 9)) ? -1 : -256;
                EXPECT_EQ(check, refused);
                EXPECT_EQ(advance, -1);
                EXPECT_EQ(record.state, state);
            }
        }
    }
}

TEST(CallOrder, NormalTableOverEveryEventAndState) { CheckTable(0, std::begin(kNormal), std::end(kNormal)); }

TEST(CallOrder, AlternateTableOverEveryEventAndState) {
    CheckTable(1, std::begin(kAlternate), std::end(kAlternate));
    // Any non-zero value selects the alternate table.
    CheckTable(-5, std::begin(kAlternate), std::end(kAlternate));
}

TEST(CallOrder, NullRecordRefusesEverything) {
    CallOrderState* none = nullptr;
    EXPECT_EQ(CheckCallOrder(&none, kEventInitTwo), -1);
    EXPECT_EQ(AdvanceCallOrder(&none, kEventInitTwo), -1);
    EXPECT_EQ(CheckCallOrder(nullptr, kEventInitTwo), -1);
    EXPECT_EQ(AdvanceCallOrder(nullptr, kEventInitTwo), -1);
}

}  // namespace
}  // namespace rasterout
