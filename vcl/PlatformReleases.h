#pragma once
// The thread that finishes large frees, for the platforms' own files
// (PlatformLinux.cpp, PlatformWindows.cpp). Giving back gigabytes takes the system
// most of a second, and a command that lets a long list go would spend it there:
// handed over here, the command goes on at once and the memory comes back a moment
// later.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vcl/Platform.h"

namespace vcl::os {

class PageReleases {
public:
    using Release = void (*)(const PageSpan &span) noexcept;
    explicit PageReleases(Release release) : release_(release) {}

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
        done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            std::vector<PageSpan> work;
            work.swap(queue_);
            busy_ = true;
            lock.unlock();
            for (const PageSpan &span : work)
                release_(span);
            lock.lock();
            busy_ = false;
            if (queue_.empty())
                done_.notify_all();
        }
    }

    Release release_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<PageSpan> queue_;
    bool busy_ = false;
    bool started_ = false;
};

// Frees of this much or more are worth handing over.
constexpr std::size_t kBackgroundReleaseBytes = std::size_t{64} << 20;

} // namespace vcl::os
