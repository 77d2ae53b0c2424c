// The worker pool: threads made when a team first needs them and kept until the program ends, one team
// at a time.
#include "store/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os.h"

namespace kv {
namespace {

std::atomic<unsigned> g_threads{0};
// Set on the pool's threads and on a thread while it leads a team: a team started there runs inline.
thread_local bool t_inTeam = false;

// run() publishes a body and its member count under mutex_, the threads in serve() claim the
// member numbers, and the last to finish wakes run(). The body is held by pointer only, so run()
// must not return or throw before running_ is 0.
class Pool {
public:
    // The pool lives as long as the process: objects destroyed at its end (a static store, say) may still
    // give work to its threads, which wait for work until the process ends.
    static Pool& instance() {
        static Pool* const pool = new Pool;
        return *pool;
    }

    void run(unsigned members, const std::function<void(unsigned)>& body) {
        // Held until the call ends, so a second thread outside any team waits here for the whole
        // of the first team's work.
        std::lock_guard<std::mutex> team(teamMutex_);  // one team at a time
        // Threads created below start by taking this mutex, so they see the team only once all its
        // fields are set.
        std::unique_lock<std::mutex> lock(mutex_);
        while (threads_.size() + 1 < members) threads_.emplace_back([this] { serve(); });
        body_ = &body;
        members_ = members;
        // Number 0 is the caller's. With 4 members the pool hands out 1, 2 and 3, and running_
        // starts at 3; any surplus threads find next_ equal to members_ and sleep on.
        next_ = 1;
        running_ = members - 1;
        errors_.assign(members, nullptr);
        lock.unlock();
        wake_.notify_all();

        t_inTeam = true;
        std::exception_ptr own;
        try {
            body(0);
        } catch (...) {
            // Kept for later, as the other members may still be using the body and what it refers
            // to.
            own = std::current_exception();
        }
        t_inTeam = false;

        lock.lock();
        done_.wait(lock, [this] { return running_ == 0; });
        body_ = nullptr;
        errors_[0] = own;
        // Taken out under the lock, so the rethrow below needs no pool state; the scan from 0
        // makes the lowest member's exception win.
        std::vector<std::exception_ptr> errors;
        errors.swap(errors_);
        lock.unlock();
        for (const std::exception_ptr& e : errors)
            if (e) std::rethrow_exception(e);
    }

private:
    Pool() = default;

    void serve() {
        t_inTeam = true;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The condition is tested before sleeping, so a thread that was not yet waiting at the
            // notify still joins the team.
            wake_.wait(lock, [this] { return body_ && next_ < members_; });
            const unsigned member = next_++;
            const std::function<void(unsigned)>* body = body_;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*body)(member);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            errors_[member] = error;
            if (--running_ == 0) done_.notify_all();
        }
    }

    std::mutex teamMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(unsigned)>* body_ = nullptr;
    unsigned members_ = 0, next_ = 0, running_ = 0;
    std::vector<std::exception_ptr> errors_;
};

}  // namespace

// Relaxed order is enough, as no other data is published with the number. A team already running
// keeps its size.
void SetThreadCount(unsigned threads) { g_threads.store(threads, std::memory_order_relaxed); }

unsigned CoreCount() { return os::UsableCores(); }

unsigned ThreadCountFromText(std::string_view text) {
    // Four digits give at most 9999, so value cannot overflow; "1024" is accepted, "1025" gives 0.
    if (text.empty() || text.size() > 4) return 0;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= kMaxThreads ? value : 0;
}

unsigned ThreadCount() {
    const unsigned setting = g_threads.load(std::memory_order_relaxed);
    return setting > 0 ? setting : CoreCount();
}

void ParallelPieces(size_t pieces, const std::function<void(unsigned member, size_t piece)>& work,
                    const std::function<void(size_t piece)>& after) {
    if (pieces == 0) return;
    const unsigned members = static_cast<unsigned>(std::min<size_t>(ThreadCount(), pieces));
    // Alone or inside a team, each piece is worked and shown in turn, and an exception leaves at
    // once.
    if (members <= 1 || t_inTeam) {
        for (size_t p = 0; p < pieces; ++p) {
            work(0, p);
            after(p);
        }
        return;
    }
    // Guards all the locals below; it is released only around work() and after().
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> done(pieces, 0);
    size_t next = 0, shown = 0;
    bool stop = false;
    size_t errorPiece = SIZE_MAX;
    std::exception_ptr error, afterError;
    RunTeam(members, [&](unsigned member) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // If pieces 0 and 2 are done and 1 is not, shown stops at 1 and member 0 takes another
            // piece; once 1 is done, it shows 1 and 2 in a row.
            if (member == 0 && !stop && shown < pieces && done[shown]) {
                const size_t p = shown++;
                lock.unlock();
                try {
                    after(p);
                } catch (...) {
                    // The loop expects the lock to be held at its top, so it is taken again before
                    // the shared state is changed.
                    lock.lock();
                    afterError = std::current_exception();
                    stop = true;
                    changed.notify_all();
                    continue;
                }
                lock.lock();
                continue;
            }
            if (!stop && next < pieces) {
                const size_t p = next++;
                lock.unlock();
                std::exception_ptr failed;
                try {
                    work(member, p);
                } catch (...) {
                    failed = std::current_exception();
                }
                lock.lock();
                // Set for a failed piece too, but stop is set under the same lock, so after() is
                // not called for it.
                done[p] = 1;
                if (failed) {
                    stop = true;
                    // Pieces are taken in rising order, so every piece below a failed one has
                    // already begun and can still put its own, lower error here.
                    if (p < errorPiece) {
                        errorPiece = p;
                        error = failed;
                    }
                }
                changed.notify_all();
                continue;
            }
            // member 0 stays until every piece is shown, the others until none is left to take
            if (member != 0 || stop || shown == pieces) return;
            // Only member 0 gets here. The tests above and the wait share one mutex, so no wakeup
            // is lost, and the loop tests again after each one.
            changed.wait(lock);
        }
    });
    if (afterError) std::rethrow_exception(afterError);
    if (error) std::rethrow_exception(error);
}

void ReleasePagesOnThreads(void* block, size_t bytes) {
    constexpr size_t kPiece = size_t{32} << 20;
    // With one thread or less than 64 MiB nothing is released here. A block of 80 MiB is cut into
    // 32, 32 and 16 MiB.
    if (ThreadCount() <= 1 || bytes < 2 * kPiece) return;
    ParallelFor(PieceCount(bytes, kPiece), [&](size_t p) {
        const size_t from = PieceBegin(p, bytes, kPiece), to = PieceBegin(p + 1, bytes, kPiece);
        os::ReleasePages(static_cast<char*>(block) + from, to - from);
    });
}

void RunTeam(unsigned members, const std::function<void(unsigned member)>& body) {
    // Inside a team the pool's team lock is already held, so asking the pool for another team
    // would wait forever.
    if (members <= 1 || t_inTeam) {
        body(0);
        return;
    }
    Pool::instance().run(members, body);
}

void ParallelFor(size_t count, const std::function<void(size_t index)>& task) {
    if (count == 0) return;
    const unsigned members = static_cast<unsigned>(std::min<size_t>(ThreadCount(), count));
    if (members <= 1 || t_inTeam) {
        for (size_t i = 0; i < count; ++i) task(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    size_t errorIndex = SIZE_MAX;
    std::exception_ptr error;
    RunTeam(members, [&](unsigned) {
        while (!stop.load(std::memory_order_relaxed)) {
            // Each index is handed out once; next may run past count, by at most one step for each
            // member.
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            try {
                task(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                // Lower indices were handed out earlier and still run to their end, so the lowest
                // failing index wins whatever the timing.
                if (i < errorIndex) {
                    errorIndex = i;
                    error = std::current_exception();
                }
                stop.store(true, std::memory_order_relaxed);
            }
        }
    });
    // Read without the mutex, as RunTeam has returned and no member is running any more.
    if (error) std::rethrow_exception(error);
}

}  // namespace kv
