// Comparing a produced stream with hand-derived packets, for the streams
// worked out by hand in this folder.
#ifndef RASTEROUT_TESTS_E2E_EXPECT_STREAM_H
#define RASTEROUT_TESTS_E2E_EXPECT_STREAM_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/job_driver.h"

namespace testsupport {

// The stream splits into exactly the expected packets, each compared as hex
// text so that a failure shows the differing bytes.
inline void ExpectPackets(const Bytes& actual, const std::vector<std::string>& expectedHex) {
    std::vector<Bytes> packets = SplitPackets(actual);
    size_t total = 0;
    for (const Bytes& p : packets) total += p.size();
    EXPECT_EQ(total, actual.size()) << "stream does not split into whole packets";
    ASSERT_EQ(packets.size(), expectedHex.size()) << Hex(actual);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(Hex(packets[i]), Hex(FromHex(expectedHex[i]))) << "packet " << i;
    }
}

// `hex` written `times` times, space-separated.
inline std::string Repeat(const std::string& hex, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += hex + " ";
    return out;
}

}  // namespace testsupport

#endif
