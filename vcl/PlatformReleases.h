#pragma once
// The thread that finishes large frees, for the platforms' own files
// (PlatformLinux.cpp, PlatformWindows.cpp). Giving back gigabytes takes the system
// most of a second, and a command that lets a long list go would spend it there:
// handed over here, the command goes on at once and the memory comes back a moment
// later. It comes back in pieces, one system call each: the system holds its lock of
// the address space through a call, and the program's thread, mapping the few pages
// its next command needs, would wait behind one call for gigabytes for all of it.
// Between pieces the thread pauses, so that the lock, which a waiter is not sure to
// get when it is let go (Wine's is a plain mutex), is free for the program's thread;
// unless someone waits for the memory, who then gets it as fast as it can come.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vcl/Platform.h"

namespace vcl::os {

// Frees of this much or more are worth handing over.
constexpr std::size_t kBackgroundReleaseBytes = std::size_t{64} << 20;
// What one call gives back: a couple of milliseconds of the system's time, the
// longest the program's thread then waits for the lock.
constexpr std::size_t kReleasePieceBytes = std::size_t{16} << 20;
constexpr auto kReleasePause = std::chrono::milliseconds(1);

class PageReleases {
public:
    // `piece` gives back the pages of part of a span; `release`, when given, then lets
    // go of the whole span's address range (where giving pages back leaves it reserved).
    using Piece = void (*)(char *pages, std::size_t bytes) noexcept;
    using Release = void (*)(const PageSpan &span) noexcept;
    explicit PageReleases(Piece piece, Release release = nullptr) : piece_(piece), release_(release) {}

    // False when the spans cannot be handed over (no thread, no room): the caller
    // frees them itself.
    bool hand(const PageSpan *spans, std::size_t count) noexcept
    {
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!started_) {
                std::thread([this] { run(); }).detach();
                started_ = true;
            }
            queue_.insert(queue_.end(), spans, spans + count);
        } catch (...) {
            return false;
        }
        wake_.notify_one();
        return true;
    }

    bool pending() noexcept
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return !queue_.empty() || busy_;
    }

    void wait() noexcept
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        done_.wait(lock, [this] { return queue_.empty() && !busy_; });
        --waiting_;
    }

private:
    // Takes the spans one at a time and neither allocates nor frees: the allocator
    // would give this thread an arena of its own, 64 MB of address space that a
    // process under a limit (ulimit -v) then lacks for the lines that take the room.
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            busy_ = true;
            bool calledJustNow = false;
            const auto pause = [&] {
                if (calledJustNow && waiting_.load(std::memory_order_relaxed) == 0)
                    std::this_thread::sleep_for(kReleasePause);
                calledJustNow = true;
            };
            while (!queue_.empty()) {
                const PageSpan span = queue_.back();
                queue_.pop_back();
                lock.unlock();
                auto *pages = static_cast<char *>(span.pages);
                for (std::size_t at = 0; at < span.bytes; at += kReleasePieceBytes) {
                    pause();
                    piece_(pages + at, std::min(kReleasePieceBytes, span.bytes - at));
                }
                if (release_) {
                    pause();
                    release_(span);
                }
                lock.lock();
            }
            busy_ = false;
            done_.notify_all();
        }
    }

    Piece piece_;
    Release release_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<PageSpan> queue_;
    bool busy_ = false;
    bool started_ = false;
    std::atomic<int> waiting_{0}; // threads in wait()
};

} // namespace vcl::os
