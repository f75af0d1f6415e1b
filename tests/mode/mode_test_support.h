// Helpers of the print-mode configuration tests: a parameter record built
// from class numbers, and a fresh instance.
#ifndef RASTEROUT_TESTS_MODE_SUPPORT_H
#define RASTEROUT_TESTS_MODE_SUPPORT_H

#include <cstdint>
#include <memory>

#include "core/instance.h"
#include "mode/params.h"
#include "mode/resolve.h"

namespace rasterout {
namespace modetest {

// A media code of each media class 0..12.
constexpr int16_t kMediaOfClass[13] = {0, 7, 1, 18, 15, 16, 26, 27, 28, 29, 8, 36, 37};
// A quality code of each quality class 0..4.
constexpr int16_t kQualityOfClass[5] = {20, 15, 10, 5, 0};
// The mode slice code of each slice 0..2.
constexpr int16_t kSliceCodeOf[3] = {2, 1, 0};

struct Codes {
    int mediaClass;
    int qualityClass;
    int slice = 2;
    int16_t colorModeCode = 0;
    int16_t borderless = 0;
    int16_t paperSizeCode = 3;
    int16_t planeMaskOption = 0;
};

inline PrintParams MakeParams(const Codes& c) {
    PrintParams p{};
    p.mediaCode = kMediaOfClass[c.mediaClass];
    p.qualityCode = kQualityOfClass[c.qualityClass];
    p.modeSliceCode = kSliceCodeOf[c.slice];
    p.colorModeCode = c.colorModeCode;
    p.borderless = c.borderless;
    p.paperSizeCode = c.paperSizeCode;
    p.planeMaskOption = c.planeMaskOption;
    return p;
}

inline std::unique_ptr<OutputInstance> NewInstance() { return std::make_unique<OutputInstance>(); }

// Job-level mapping followed by the page's mode resolution.
inline uint16_t MapAndResolve(OutputInstance& inst, const Codes& c) {
    const PrintParams p = MakeParams(c);
    MapJobParameters(inst, p);
    return ResolvePrintMode(inst, p);
}

}  // namespace modetest
}  // namespace rasterout

#endif
