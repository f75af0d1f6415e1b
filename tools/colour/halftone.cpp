#include "colour/halftone.h"

#include "usable_cores.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>

namespace rasterout::tool {

namespace {

// Drops per code (index = code) over one feed cycle, from the phase sets
// of the mode's level patterns. A code with 0 drops prints nothing.
std::vector<float> DropsPerCode(const ModeInfo& info, int plane) {
    const int mode = info.printMode;
    const int bits = info.inputBits[plane];
    switch (mode) {
        case 2: case 3: case 15: case 18:
            // Level 1 one drop (two on plane 2), level 2 two drops on planes 0 and 1.
            return plane == 2 ? std::vector<float>{0, 2} : std::vector<float>{0, 1, 2};
        case 7:
            return {0, 1, 2, 4};
        case 6:
            // Two-bit planes of mode 6 print with the patterns of mode 7.
            return bits == 2 ? std::vector<float>{0, 1, 2, 4} : std::vector<float>{0, 1, 2, 3, 4};
        case 5:
            return {0, 1, 2, 3, 4};
        case 9:
            return {0, 1, 2, 3, 4, 5, 6, 7, 8};
        case 10:
            return {0, 1, 2};
        case 4: case 8: case 16: {
            // Levels 1..8: 0,0,1,1,2,2,3,3 drops of the first set and
            // 1,2,1,2,... of the second, at half a drop each.
            std::vector<float> drops(9, 0);
            for (int level = 1; level <= 8; ++level) {
                drops[level] = static_cast<float>((level - 1) / 2) + 0.5f * (level % 2 == 1 ? 1 : 2);
            }
            return drops;
        }
        default:
            return {0, 1};
    }
}

}  // namespace

std::vector<Level> PlaneLevels(const ModeInfo& info, int plane) {
    if (info.inputBits[plane] <= 1) return {{0, 0.0f}, {1, 1.0f}};
    const std::vector<float> drops = DropsPerCode(info, plane);
    const int maxCode = (1 << info.inputBits[plane]) - 1;
    float most = 0;
    for (std::size_t code = 1; code < drops.size() && static_cast<int>(code) <= maxCode; ++code) {
        most = std::max(most, drops[code]);
    }
    std::vector<Level> levels{{0, 0.0f}};
    for (std::size_t code = 1; code < drops.size() && static_cast<int>(code) <= maxCode; ++code) {
        if (drops[code] > 0) levels.push_back({static_cast<uint8_t>(code), drops[code] / most});
    }
    std::stable_sort(levels.begin(), levels.end(), [](const Level& a, const Level& b) { return a.amount < b.amount; });
    return levels;
}

namespace {

// 24 pseudo-random bits from a pixel, a row and a plane: an integer hash,
// so the field is the same on every platform and needs no state.
inline uint32_t Noise(uint32_t x, uint32_t y, uint32_t plane) {
    uint32_t h = x * 0x9E3779B1u ^ (y * 0x85EBCA77u + plane * 0xC2B2AE3Du + 0x27D4EB2Fu);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h >> 8;
}

// The quantiser adds noise to the wanted amount (in units of the step
// around it) before it rounds to a level; the error fed back is taken from
// the amount without the noise, so the mean ink stays exact and the error
// filter pushes the noise to high frequencies. The noise breaks the
// lattices plain error diffusion settles into and lets the first dot of a
// light tint fire before the error has built up to half a step.
//
// Next to paper or the top level the noise is uniform over one step (the
// threshold anywhere in the step): a tint of a few percent then prints its
// first dots at its edge, at its own density. Around a level inside the
// range it is triangular over two steps, so the neighbours on both sides
// keep appearing where the amount meets the level exactly: the share of
// pixels off the nearest level is about the same at a level and between
// levels, and a gradient shows no band where it crosses one.
constexpr float kUniformScale = 1.0f / 16777216.0f;  // 24 bits to [0, 1)
constexpr float kHalfScale = 1.0f / 4096.0f;         // 12 bits to [0, 1)
// How much the colour already placed at a pixel (0..1) raises black's
// threshold, in steps: black then goes to bare paper first.
constexpr float kCoverageBias = 0.5f;
// The threshold of the outer steps stays inside the step, so an amount at
// paper prints nothing and one at the top level always prints it.
constexpr float kThresholdLow = 1.0f / 64;
constexpr float kThresholdHigh = 63.0f / 64;
constexpr float kLowest = -0.5f, kHighest = 1.5f;  // the wanted amount is held in this range

// The noise comes from a fixed table of white noise, a row's plane reading
// it from a pseudo-random offset: as random as a hash per pixel, at the
// cost of a load. Offsets below kTableSpan, rows up to kTableRow wide.
constexpr std::size_t kTableSpan = std::size_t{1} << 16;
constexpr std::size_t kTableRow = std::size_t{1} << 16;

struct NoiseTable {
    std::vector<float> uniform;   // [0, 1)
    std::vector<float> triangle;  // (-1, 1), triangular
};

const NoiseTable& Table() {
    static const NoiseTable table = [] {
        NoiseTable t;
        t.uniform.resize(kTableSpan + kTableRow);
        t.triangle.resize(kTableSpan + kTableRow);
        for (std::size_t i = 0; i < t.uniform.size(); ++i) {
            const uint32_t n = Noise(static_cast<uint32_t>(i), 0x6A09E667u, 0);
            t.uniform[i] = static_cast<float>(n) * kUniformScale;
            t.triangle[i] = static_cast<float>(n >> 12) * kHalfScale + static_cast<float>(n & 0xFFF) * kHalfScale - 1.0f;
        }
        return t;
    }();
    return table;
}

// Planes in the order they are placed at a pixel.
constexpr int kOrder[kPlanes] = {0, 1, 2, 4, 5, 6, 3};

}  // namespace

Halftoner::Halftoner(const ModeInfo& info, int width, Helper helper) : width_(width) {
    for (int p : kOrder) {
        Plane& plane = planes_[p];
        plane.bits = info.inputBits[p];
        if (plane.bits == 0) continue;
        order_[active_++] = p;
        plane.levels = PlaneLevels(info, p);
        plane.count = std::min(static_cast<int>(plane.levels.size()), kMaxLevels);
        for (int i = 0; i < plane.count; ++i) {
            plane.level[i] = plane.levels[static_cast<std::size_t>(i)].amount;
            plane.code[i] = plane.levels[static_cast<std::size_t>(i)].code;
        }
        for (int i = 0; i + 1 < plane.count; ++i) plane.inverseStep[i] = 1.0f / (plane.level[i + 1] - plane.level[i]);
        // Bin b covers amounts from kLowest + b * width; its entry is the
        // step that holds the bin's lowest amount (the first step below
        // paper, the last above the top level).
        for (int b = 0; b <= kBins; ++b) {
            const float lowest = kLowest + (kHighest - kLowest) * static_cast<float>(b) / kBins;
            int lo = 0;
            while (lo + 2 < plane.count && plane.level[lo + 1] <= lowest) ++lo;
            Bin& bin = plane.bins[b];
            bin.lo = lo;
            bin.baseLow = plane.level[lo];
            bin.inverseLow = plane.inverseStep[lo];
            const bool another = lo + 2 < plane.count;
            bin.boundary = another ? plane.level[lo + 1] : std::numeric_limits<float>::infinity();
            bin.baseHigh = another ? plane.level[lo + 1] : bin.baseLow;
            bin.inverseHigh = another ? plane.inverseStep[lo + 1] : bin.inverseLow;
        }
        plane.evenSteps = plane.count > 2;
        for (int i = 0; i < plane.count; ++i) {
            const float even = static_cast<float>(i) / static_cast<float>(plane.count - 1);
            if (std::fabs(plane.level[i] - even) > 1e-6f) plane.evenSteps = false;
        }
        plane.packed.assign(static_cast<std::size_t>((width * plane.bits + 7) / 8), 0);
        plane.error.assign(static_cast<std::size_t>(width) + 2, 0.0f);
        plane.nextError.assign(static_cast<std::size_t>(width) + 2, 0.0f);
    }
    if (static_cast<std::size_t>(width) > kTableRow) noise_.assign(2 * static_cast<std::size_t>(active_) * width, 0.0f);
    // The helper takes two of three colour planes, whatever their levels:
    // the caller's thread is the one a page waits for in every such mode.
    int colours = 0;
    for (int k = 0; k < active_; ++k) {
        if (order_[k] != 3) ++colours;
    }
    // The helper needs a core of its own beside the thread that makes the
    // rows and the caller, and one to spare: both sides of the hand-over
    // spin while they wait, and a spin on a shared core takes the time of
    // the thread it waits for.
    const bool threads =
        helper == Helper::On || (helper == Helper::IfCoresAllow && UsableCores() >= kHelperCores);
    if (threads && colours == 3 && width >= kThreadedWidth) {
        helperCover_.assign(static_cast<std::size_t>(width), 0.0f);
        // Without a thread the rows are made here alone, as fast as before.
        try {
            helper_ = std::make_unique<HelperThread>(*this);
        } catch (const std::exception&) {
            helper_.reset();
        }
    }
}

Halftoner::~Halftoner() = default;

// Quantise for levels evenly spaced from paper to the top level (most
// multi-level planes): the step comes from arithmetic, not from tables, so
// the chain from one pixel's error to the next stays short. Chooses as
// Quantise does, without the bias (black planes are one-bit).
__attribute__((always_inline)) inline int Halftoner::QuantiseEven(const Plane& plane, float wanted, float uniform,
                                                                  float triangle) {
    const int steps = plane.count - 1;
    const float scaled = wanted * static_cast<float>(steps);  // above -steps, below 2 * steps
    const int lo = std::clamp(static_cast<int>(scaled + static_cast<float>(steps)) - steps, 0, steps - 1);
    const float position = scaled - static_cast<float>(lo);
    const int nearest = lo + (position > 0.5f ? 1 : 0);
    const float threshold = std::clamp(uniform, kThresholdLow, kThresholdHigh);
    const int outer = lo + (position > threshold ? 1 : 0);
    const int inner = std::clamp(lo + static_cast<int>(position + triangle + 1.5f) - 1, 0, steps);
    const int atEnd = static_cast<int>(nearest == 0) | static_cast<int>(nearest == steps);
    return inner + (outer - inner) * atEnd;  // arithmetic, not a branch: the choice is random
}

// The level of a multi-level plane for `wanted` (kLowest..kHighest) with the
// pixel's noise and black's coverage bias.
__attribute__((always_inline)) inline int Halftoner::Quantise(const Plane& plane, float wanted, float uniform, float triangle) {
    // The step [level[lo], level[lo + 1]] that holds the wanted
    // amount (the first or last step beyond the ends): a bin is
    // narrower than any step, so it holds one level at most.
    // One load gives both steps the bin can hold, so no load waits for
    // another on the chain from one pixel's error to the next.
    const Bin& bin = plane.bins[static_cast<int>((wanted - kLowest) * (kBins / (kHighest - kLowest)))];
    const int up = wanted >= bin.boundary ? 1 : 0;
    const int lo = bin.lo + up;
    const float position = (wanted - (up ? bin.baseHigh : bin.baseLow)) * (up ? bin.inverseHigh : bin.inverseLow);
    const int nearest = lo + (position > 0.5f ? 1 : 0);
    // Both quantisers are worked out and one is taken without a
    // branch: the choice is random from pixel to pixel, and a
    // mispredicted branch would cost more than the arithmetic.
    const float threshold = std::clamp(uniform, kThresholdLow, kThresholdHigh);
    const int outer = lo + (position > threshold ? 1 : 0);
    // position + triangle lies above -1.5, so truncating after
    // adding 1.5 rounds to the nearest step.
    const int inner = std::clamp(lo + static_cast<int>(position + triangle + 1.5f) - 1, 0, plane.count - 1);
    const int atEnd = static_cast<int>(nearest == 0) | static_cast<int>(nearest == plane.count - 1);
    return inner + (outer - inner) * atEnd;
}

// The helper thread: it waits for a row (spinning a while, then asleep),
// runs its share, and publishes how far it got.
class Halftoner::HelperThread {
public:
    explicit HelperThread(Halftoner& owner) : owner_(owner), thread_([this] { Loop(); }) {}

    ~HelperThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Starts `run` on the helper's share of the row.
    void Start(void (Halftoner::*run)(const Lane*), const Lane* lanes) {
        run_ = run;
        lanes_ = lanes;
        done_.store(0, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++rows_;
            requested_.store(rows_, std::memory_order_release);
        }
        wake_.notify_one();
    }

    // Pixels 0 .. count - 1 of the helper's lanes are placed.
    void Publish(int count) { done_.store(count, std::memory_order_release); }

    // Waits until at least `count` pixels are placed; returns how many are.
    int WaitFor(int count) {
        int done = done_.load(std::memory_order_acquire);
        while (done < count) {
            Pause();
            done = done_.load(std::memory_order_acquire);
        }
        return done;
    }

private:
    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    void Loop() {
        uint64_t seen = 0;
        for (;;) {
            // The next row comes once the caller has sent this one to the
            // module and separated the next: a fraction of a millisecond.
            // Waiting that long asleep would cost a wake-up per row, so the
            // helper spins, yielding its core, for up to a few milliseconds.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
            for (int spin = 0; requested_.load(std::memory_order_acquire) == seen; ++spin) {
                if (spin < 64) {
                    Pause();
                } else {
                    std::this_thread::yield();
                    if ((spin & 63) == 0 && std::chrono::steady_clock::now() > until) break;
                }
            }
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || rows_ != seen; });
                if (stop_) return;
                seen = rows_;
            }
            (owner_.*run_)(lanes_);
        }
    }

    Halftoner& owner_;
    void (Halftoner::*run_)(const Lane*) = nullptr;
    const Lane* lanes_ = nullptr;
    std::atomic<int> done_{0};
    std::atomic<uint64_t> requested_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t rows_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// Kinds: the kind of each colour lane, two bits each from the lowest (0 two
// levels, 1 evenly spaced levels, 2 other levels), or -1 for each lane's
// own. Colours: the colour lanes, then black if Black; -1: the lanes and
// their kinds as each says (any set of planes).
//
// Role: 0 every lane on this thread; 1 the helper's share (the first two
// colour lanes), publishing the colour they placed and how far it got; 2
// the calling thread's share (the other lanes), black waiting for the
// helper's colour at each pixel before it is placed.
template <int Kinds, int Colours, bool Black, int Role>
void Halftoner::Pixels(const Lane* lanes) {
    constexpr int kMost = Colours < 0 ? kPlanes : Colours + (Black ? 1 : 0);
    const int count = Colours < 0 ? active_ : kMost;
    const int first = Role == 2 ? kHelperLanes : 0;
    const int end = Role == 1 ? kHelperLanes : count;
    const int step = leftToRight_ ? 1 : -1;
    float* shared = helperCover_.data();
    int published = 0;  // Role 2: pixels the helper is known to have finished
    // The error passed to the next pixel of the row, per plane: kept apart
    // from the row's error array so the chain from pixel to pixel stays in
    // registers. The planes of one pixel are independent chains and
    // overlap in the processor.
    float carry[kMost > 0 ? kMost : 1] = {};
    for (int i = 0; i < width_; ++i) {
        const int x = leftToRight_ ? i : width_ - 1 - i;
        // Error arrays are offset by one so x - 1 and x + 1 stay inside.
        const std::size_t at = static_cast<std::size_t>(x) + 1;
        float covered = 0.0f;
        if (Role == 2 && Black) {
            if (i >= published) published = helper_->WaitFor(i + 1);
            covered = shared[x];
        }
        for (int k = first; k < end; ++k) {
            const Lane& lane = lanes[k];
            const bool black = Colours < 0 ? lane.black : Black && k == Colours;
            // Black of a shape with black is one-bit; in the general loop
            // every lane says.
            const int kind = Colours < 0 ? lane.kind : (black ? 0 : (Kinds < 0 ? lane.kind : (Kinds >> (2 * k)) & 3));
            const float amount = lane.amount[x];
            // Bare paper for this plane: no dot, and the error that reached
            // it is dropped, so a tint's error prints no dots beyond its edge.
            if (!(amount > 0.0f)) {
                carry[k] = 0.0f;
                continue;
            }
            const Plane& plane = *lane.plane;
            const float wanted = std::clamp(std::min(amount, 1.0f) + lane.error[at] + carry[k], kLowest, kHighest);
            int chosen;
            float level;
            const float bias = black ? kCoverageBias * std::min(covered, 1.0f) : 0.0f;
            if (kind == 0) {
                // One step from paper to the top level: the amount is the
                // position in it, and no table lies on the chain from one
                // pixel's error to the next.
                const float threshold = std::clamp(lane.uniform[x] + bias, kThresholdLow, kThresholdHigh);
                chosen = wanted > threshold ? 1 : 0;
                level = static_cast<float>(chosen);
            } else if (kind == 1) {
                chosen = QuantiseEven(plane, wanted, lane.uniform[x] + bias, lane.triangle[x]);
                level = static_cast<float>(chosen) * lane.evenStep;
            } else {
                chosen = Quantise(plane, wanted, lane.uniform[x] + bias, lane.triangle[x]);
                level = plane.level[chosen];
            }
            const float e = wanted - level;
            carry[k] = e * (7.0f / 16.0f);
            lane.next[at - step] += e * (3.0f / 16.0f);
            lane.next[at] += e * (5.0f / 16.0f);
            lane.next[at + step] += e * (1.0f / 16.0f);
            covered += level;
            // Level 0 is code 0: OR-ing it in changes nothing.
            const int bits = plane.bits;
            const int bitPos = x * bits;
            lane.packed[bitPos / 8] |= static_cast<uint8_t>(plane.code[chosen] << (8 - bits - bitPos % 8));
        }
        if (Role == 1) {
            shared[x] = covered;
            if ((i & 63) == 63) helper_->Publish(i + 1);
        }
    }
    if (Role == 1) helper_->Publish(width_);
}

template <int Kinds, bool Black>
void Halftoner::Run(const Lane* lanes) {
    if (!helper_) {
        Pixels<Kinds, 3, Black, 0>(lanes);
        return;
    }
    helper_->Start(&Halftoner::Pixels<Kinds, 3, Black, 1>, lanes);
    Pixels<Kinds, 3, Black, 2>(lanes);
    helper_->WaitFor(width_);
}

void Halftoner::Row(const float* amounts) {
    const std::size_t width = static_cast<std::size_t>(width_);
    const NoiseTable& table = Table();
    Lane* lanes = lanes_;
    int colours = 0;
    bool black = false;
    for (int k = 0; k < active_; ++k) {
        const int p = order_[k];
        Plane& plane = planes_[p];
        std::fill(plane.packed.begin(), plane.packed.end(), 0);
        std::fill(plane.nextError.begin(), plane.nextError.end(), 0.0f);
        // The row's noise: the uniform share in [0, 1) and the triangular
        // one in (-1, 1), from the table (or, for rows wider than it
        // reaches, made here).
        const float* uniform;
        const float* triangle;
        if (width <= kTableRow) {
            const std::size_t offset = Noise(row_, 0xBB67AE85u, static_cast<uint32_t>(p)) % kTableSpan;
            uniform = table.uniform.data() + offset;
            triangle = table.triangle.data() + offset;
        } else {
            float* u = noise_.data() + static_cast<std::size_t>(2 * k) * width;
            float* t = u + width;
            for (std::size_t x = 0; x < width; ++x) {
                const uint32_t n = Noise(static_cast<uint32_t>(x), row_, static_cast<uint32_t>(p));
                u[x] = static_cast<float>(n) * kUniformScale;
                t[x] = static_cast<float>(n >> 12) * kHalfScale + static_cast<float>(n & 0xFFF) * kHalfScale - 1.0f;
            }
            uniform = u;
            triangle = t;
        }
        lanes[k] = {&plane, amounts + static_cast<std::size_t>(p) * width, plane.error.data(), plane.nextError.data(),
                    plane.packed.data(), uniform, triangle,
                    plane.count > 1 ? 1.0f / static_cast<float>(plane.count - 1) : 0.0f,
                    plane.count == 2 ? 0 : (plane.evenSteps ? 1 : 2), p == 3};
        if (p == 3) {
            black = plane.count == 2;
        } else {
            ++colours;
        }
    }
    // The modes' planes come in a few shapes: three colour planes of one
    // kind, with or without a one-bit black, or black alone. Each shape has
    // its own loop, with the planes unrolled.
    const bool shaped = (colours == 3 || colours == 0) && active_ == colours + (black ? 1 : 0);
    // The kinds of the colour lanes, as Pixels takes them.
    const int kinds = colours == 3 ? lanes[0].kind | lanes[1].kind << 2 | lanes[2].kind << 4 : -1;
    if (!shaped) {
        Pixels<-1, -1, false, 0>(lanes);
    } else if (colours == 0) {
        Pixels<0, 0, true, 0>(lanes);
    } else {
        // The shapes of the modes' planes (one-bit, even levels, other
        // levels, even levels with a plane of two levels), each its own
        // loop; anything else takes the kinds from the lanes.
        switch (kinds * 2 + (black ? 1 : 0)) {
            case 0x00 * 2: Run<0x00, false>(lanes); break;
            case 0x00 * 2 + 1: Run<0x00, true>(lanes); break;
            case 0x15 * 2: Run<0x15, false>(lanes); break;
            case 0x15 * 2 + 1: Run<0x15, true>(lanes); break;
            case 0x2A * 2: Run<0x2A, false>(lanes); break;
            case 0x2A * 2 + 1: Run<0x2A, true>(lanes); break;
            case 0x05 * 2: Run<0x05, false>(lanes); break;
            case 0x05 * 2 + 1: Run<0x05, true>(lanes); break;
            default:
                if (black) {
                    Run<-1, true>(lanes);
                } else {
                    Run<-1, false>(lanes);
                }
        }
    }
    for (int k = 0; k < active_; ++k) {
        Plane& plane = planes_[order_[k]];
        plane.error.swap(plane.nextError);
    }
    ++row_;
    leftToRight_ = !leftToRight_;
}

}  // namespace rasterout::tool
