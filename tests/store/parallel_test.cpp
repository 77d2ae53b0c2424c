// The threads of the data path: the setting, the team, the ordered pieces and the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "store/parallel.h"
#include "store/parallel_sort.h"

namespace kv {
namespace {

// Sets the thread count for one test and puts the default back.
struct Threads {
    explicit Threads(unsigned n) { SetThreadCount(n); }
    ~Threads() { SetThreadCount(0); }
};

TEST(Parallel, ThreadCountTexts) {
    const std::pair<const char*, unsigned> cases[] = {
        {"1", 1}, {"15", 15}, {"1024", 1024}, {"0", 0},  {"", 0},    {"1025", 0},
        {"-2", 0}, {" 4", 0},  {"4 ", 0},     {"x", 0}, {"99999", 0}, {"2.0", 0},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(ThreadCountFromText(text), count) << text;
    Threads three(3);
    EXPECT_EQ(ThreadCount(), 3u);
    SetThreadCount(0);
    EXPECT_EQ(ThreadCount(), CoreCount());
    EXPECT_GE(CoreCount(), 1u);
}

TEST(Parallel, TeamMembersRunAtOnceOnDifferentThreads) {
    // every member waits until all have started: a team that ran its members one after the other would
    // never get past the wait
    constexpr unsigned kMembers = 6;
    std::mutex mutex;
    std::condition_variable all;
    unsigned started = 0;
    std::set<std::thread::id> ids;
    RunTeam(kMembers, [&](unsigned) {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        ids.insert(std::this_thread::get_id());
        all.notify_all();
        all.wait(lock, [&] { return started == kMembers; });
    });
    EXPECT_EQ(ids.size(), kMembers);
}

TEST(Parallel, TeamRunsMemberZeroOnTheCallerAndRethrowsTheLowestMembersError) {
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> zeroOnCaller{false};
    try {
        RunTeam(4, [&](unsigned member) {
            if (member == 0) zeroOnCaller = std::this_thread::get_id() == caller;
            if (member >= 2) throw std::runtime_error("member " + std::to_string(member));
        });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "member 2");
    }
    EXPECT_TRUE(zeroOnCaller);
    // a team inside a team runs its member 0 alone, on the member's thread
    std::atomic<int> inner{0};
    RunTeam(3, [&](unsigned) { RunTeam(5, [&](unsigned m) { inner += static_cast<int>(m) + 1; }); });
    EXPECT_EQ(inner, 3);
}

TEST(Parallel, ForRunsEveryIndexOnceAndRethrowsTheLowestError) {
    for (unsigned threads : {1u, 2u, 7u}) {
        Threads t(threads);
        std::vector<std::atomic<int>> runs(1000);
        ParallelFor(runs.size(), [&](size_t i) { ++runs[i]; });
        for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i], 1) << i << ", " << threads << " threads";
        try {
            ParallelFor(100, [&](size_t i) {
                if (i == 40 || i == 41) throw std::runtime_error(std::to_string(i));
            });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // the tasks are taken in order, so 40 has begun, and thrown, whenever 41 has
            EXPECT_STREQ(e.what(), "40") << threads << " threads";
        }
    }
}

TEST(Parallel, PiecesShowInOrderOnTheCallerEachAfterItsWork) {
    for (unsigned threads : {1u, 3u, 8u}) {
        Threads t(threads);
        const auto caller = std::this_thread::get_id();
        constexpr size_t kPieces = 200;
        std::vector<std::atomic<bool>> worked(kPieces);
        std::vector<size_t> shown;
        bool allOnCaller = true, allAfterWork = true;
        ParallelPieces(
            kPieces,
            [&](unsigned, size_t p) {
                std::this_thread::yield();
                worked[p] = true;
            },
            [&](size_t p) {
                allOnCaller &= std::this_thread::get_id() == caller;
                allAfterWork &= worked[p].load();
                shown.push_back(p);
            });
        std::vector<size_t> expected(kPieces);
        for (size_t p = 0; p < kPieces; ++p) expected[p] = p;
        EXPECT_EQ(shown, expected) << threads << " threads";
        EXPECT_TRUE(allOnCaller);
        EXPECT_TRUE(allAfterWork);
    }
}

// An object that gives the threads work when the process ends, made before the pool first was (as a
// static store of a fuzz target is), still finds the pool there: the process ends instead of waiting.
struct WorkAtExit {
    ~WorkAtExit() {
        std::atomic<int> runs{0};
        ParallelFor(64, [&](size_t) { ++runs; });
        if (runs != 64) std::abort();
    }
};

TEST(ParallelDeathTest, WorkGivenWhileTheProcessEndsIsDone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, in which the pool is made anew
    EXPECT_EXIT(
        {
            SetThreadCount(4);
            static WorkAtExit last;
            ParallelFor(8, [](size_t) {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Parallel, SortGivesStdSortsOrder) {
    struct Key {
        uint64_t hi, lo;
    };
    auto less = [](const Key& a, const Key& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; };
    std::mt19937_64 random(5);
    // random keys; keys with few distinct high words; keys already in order; keys in reverse order
    const std::vector<std::function<Key(uint64_t)>> shapes = {
        [&](uint64_t i) { return Key{random(), i}; },
        [&](uint64_t i) { return Key{random() % 3, i}; },
        [&](uint64_t i) { return Key{i / 7, i}; },
        [&](uint64_t i) { return Key{~i, i}; },
    };
    for (size_t shape = 0; shape < shapes.size(); ++shape) {
        for (size_t n : {size_t{10}, kParallelSortMinimum + 1, size_t{300000}}) {
            std::vector<Key> keys(n);
            for (size_t i = 0; i < n; ++i) keys[i] = shapes[shape](i);
            std::vector<Key> expected = keys;
            std::sort(expected.begin(), expected.end(), less);
            for (unsigned threads : {1u, 4u, 15u}) {
                Threads t(threads);
                std::vector<Key> sorted = keys, spare(n);
                ParallelSort(sorted.data(), n, spare.data(), less);
                bool same = true;
                for (size_t i = 0; i < n; ++i) same &= sorted[i].hi == expected[i].hi && sorted[i].lo == expected[i].lo;
                EXPECT_TRUE(same) << "shape " << shape << ", " << n << " keys, " << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace kv
