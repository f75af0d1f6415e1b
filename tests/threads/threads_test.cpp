// Instances are independent and the library keeps no state outside them:
// jobs printed on several threads at the same time give exactly the streams
// they give when printed alone. The jobs are the job set of the examples
// (every print mode, both call orders, bordered and borderless pages),
// driven through the shipped library's entry points only. Built once more
// with ThreadSanitizer, this program also proves that no two threads touch
// the same memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "job_set.h"
#include "rasterout/output.h"

namespace {

using Bytes = std::vector<uint8_t>;

const OutputEntryPoints kLinked = {OutputOpen,     OutputInitTwo, OutputInitPart, OutputProduceTwo, OutputComplete,
                                   OutputFlush,    OutputFormFeed, OutputClose,   OutputProduce,    OutputInit};

int Append(void* context, const uint8_t* data, size_t length) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + length);
    return 0;
}

struct Printed {
    Bytes stream;
    std::string failure;  // empty when every call succeeded
};

Printed Print(int job) {
    Printed printed;
    const JobOutcome outcome = PrintJob(&kLinked, job, Append, &printed.stream);
    if (outcome.call != nullptr) printed.failure = std::string(outcome.call) + " returned " + std::to_string(outcome.status);
    return printed;
}

TEST(Threads, JobsPrintedAtOnceEqualTheJobsPrintedAlone) {
    const int jobs = JobCount();
    std::vector<Bytes> alone(static_cast<size_t>(jobs));
    for (int job = 0; job < jobs; ++job) {
        Printed printed = Print(job);
        ASSERT_EQ(printed.failure, "") << JobName(job);
        ASSERT_FALSE(printed.stream.empty()) << JobName(job);
        alone[static_cast<size_t>(job)] = std::move(printed.stream);
    }

    // Every job once, in an order where neighbours differ in mode, so that
    // at any time the threads run different modes. The threads wait for
    // each other before they start.
    std::vector<int> tasks;
    int stride = 7;
    while (std::gcd(stride, jobs) != 1) ++stride;
    for (int k = 0; k < jobs; ++k) tasks.push_back(k * stride % jobs);
    std::vector<Printed> results(tasks.size());
    std::atomic<size_t> next{0};
    std::atomic<int> ready{0};
    const int threads = 4;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            for (size_t k = next.fetch_add(1); k < tasks.size(); k = next.fetch_add(1)) results[k] = Print(tasks[k]);
        });
    }
    for (std::thread& thread : pool) thread.join();

    for (size_t k = 0; k < tasks.size(); ++k) {
        const int job = tasks[k];
        EXPECT_EQ(results[k].failure, "") << JobName(job);
        EXPECT_TRUE(results[k].stream == alone[static_cast<size_t>(job)])
            << JobName(job) << ": " << results[k].stream.size() << " bytes on a thread, "
            << alone[static_cast<size_t>(job)].size() << " alone";
    }
}

}  // namespace
