#include "api/call_order.h"

#include "tables/command_tables.h"

namespace rasterout {
namespace {

// Row where the search for `event` ends in the table the record selects:
// the first row of the event whose from-state is the current state, or the
// event's terminator row. Null when the event number has no index entry.
const CallOrderRow* FindCallOrderRow(const CallOrderState& order, int16_t event) {
    if (event < 0 || event >= kCallOrderEvents) return nullptr;
    const bool alternate = order.alternate != 0;
    const int16_t* index = alternate ? alternateCallOrderIndex : normalCallOrderIndex;
    const CallOrderRow* rows = alternate ? alternateCallOrderRows : normalCallOrderRows;
    const int rowCount = alternate ? kAlternateCallOrderRows : kNormalCallOrderRows;
    for (int row = index[event]; row < rowCount; ++row) {
        // The state is compared before the terminator test; a terminator
        // never matches since no state is -1.
        if (rows[row].from == order.state) return &rows[row];
        if (rows[row].from == -1) return &rows[row];
    }
    return nullptr;
}

}  // namespace

int16_t CheckCallOrder(CallOrderState* const* callOrder, int16_t event) {
    if (callOrder == nullptr || *callOrder == nullptr) return -1;
    const CallOrderRow* row = FindCallOrderRow(**callOrder, event);
    return row != nullptr ? row->result : int16_t{-1};
}

int16_t AdvanceCallOrder(CallOrderState* const* callOrder, int16_t event) {
    if (callOrder == nullptr || *callOrder == nullptr) return -1;
    const CallOrderRow* row = FindCallOrderRow(**callOrder, event);
    if (row == nullptr || row->from == -1) return -1;
    (*callOrder)->state = row->to;
    return 0;
}

}  // namespace rasterout
