// The shared table of cases is what its names say: every row resolves to
// the print mode its name gives, and sends the planes at the depths that
// mode takes. A row that drifts to another mode would leave that mode
// untested under its old name in every test, fuzz target and benchmark
// that reads the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "api/mode_facts.h"
#include "support/mode_cases.h"

namespace {

using testsupport::kModeCases;
using testsupport::ModeCase;

TEST(ModeCases, EveryRowPrintsTheModeItIsNamedFor) {
    std::set<int> modes;
    std::set<std::string> names;
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(names.insert(c.name).second) << "named twice";
        const std::string name = c.name;
        ASSERT_EQ(name.rfind("mode", 0), 0u);
        const int named = std::atoi(name.c_str() + 4);
        rasterout::ModeFacts facts;
        ASSERT_EQ(rasterout::DescribeModeFacts(testsupport::ParamsOf(c), facts), StatusOk);
        EXPECT_EQ(facts.printMode, named);
        for (int p = 0; p < 7; ++p) EXPECT_EQ(c.bits[p], facts.inputBits[p]) << "plane " << p;
        EXPECT_EQ(testsupport::FindModeCase(c.name), &c);
        modes.insert(facts.printMode);
    }
    // Every print mode the resolution produces: 0 to 19 but 14.
    EXPECT_EQ(modes.size(), 19u);
    EXPECT_EQ(modes.count(14), 0u);
}

}  // namespace
