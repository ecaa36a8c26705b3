// The capture buffers shared by the capture thread and the clients.
#include "platform/capture/frame_pool.h"

#include <chrono>
#include <new>

HRESULT FramePool::enable(int32_t width, int32_t height, unsigned int clients, unsigned int buffers,
                          PoolMemory memory) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer_count_ != 0 || width <= 0 || height <= 0 || clients == 0) {
        return E_INVALIDARG;
    }
    // Every client holding a different old frame, the newest frame and the
    // one being filled: no fewer buffers than that lets capture go on.
    unsigned int count = buffers > clients + 2 ? buffers : clients + 2;
    if (count > POOL_MAX_BUFFERS) {
        return E_INVALIDARG;
    }
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Memory that cannot be had is a pool that cannot be enabled, not an
    // exception nobody catches.
    for (unsigned int i = 0; i < count && memory == PoolMemory::own; i++) {
        buffers_[i].own.reset(new (std::nothrow) uint8_t[bytes]);
        if (buffers_[i].own == nullptr) {
            for (unsigned int j = 0; j < i; j++) {
                buffers_[j].own.reset();
                buffers_[j].pixels = nullptr;
            }
            return E_OUTOFMEMORY;
        }
        buffers_[i].pixels = buffers_[i].own.get();
    }
    buffer_count_ = count;
    return S_OK;
}

bool FramePool::enabled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_count_ != 0;
}

unsigned int FramePool::buffer_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned int>(buffer_count_);
}

uint8_t* FramePool::begin_write() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || writing_ >= 0) {
        return nullptr;
    }
    for (size_t i = 0; i < buffer_count_; i++) {
        if (buffers_[i].holders == 0 && static_cast<int>(i) != newest_) {
            writing_ = static_cast<int>(i);
            // The buffer no longer holds the frame it had: a late check-in
            // of that frame must not count against the new one.
            buffers_[i].stamp = 0;
            return buffers_[i].pixels;
        }
    }
    return nullptr;
}

void FramePool::end_write(REFERENCE_TIME timestamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writing_ < 0) {
        return;
    }
    if (!failed_) {
        Buffer& b = buffers_[writing_];
        b.stamp = ++sequence_;
        b.timestamp = timestamp;
        newest_ = writing_;
        // Woken under the lock, so that the capture thread is done with the
        // pool once it lets the lock go.
        published_.notify_all();
    }
    writing_ = -1;
}

void FramePool::abandon_write() {
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = -1;
}

void* FramePool::publish_kept(uint8_t* pixels, void* keep, REFERENCE_TIME timestamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) {
        return keep;
    }
    for (size_t i = 0; i < buffer_count_; i++) {
        Buffer& b = buffers_[i];
        if (b.holders == 0 && static_cast<int>(i) != newest_) {
            void* before = b.kept;
            b.kept = keep;
            b.pixels = pixels;
            b.stamp = ++sequence_;
            b.timestamp = timestamp;
            newest_ = static_cast<int>(i);
            published_.notify_all();
            return before;
        }
    }
    return keep;
}

void* FramePool::take_kept() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < buffer_count_; i++) {
        Buffer& b = buffers_[i];
        if (b.kept != nullptr) {
            void* kept = b.kept;
            b.kept = nullptr;
            b.pixels = b.own.get();
            b.stamp = 0;
            if (newest_ == static_cast<int>(i)) {
                newest_ = -1;
            }
            return kept;
        }
    }
    return nullptr;
}

void FramePool::fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
}

void FramePool::quiesce() {
    std::lock_guard<std::mutex> lock(mutex_);
}

HRESULT FramePool::checkout(MemoryBufferHandle* handle, BYTE** pixels, REFERENCE_TIME* timestamp) {
    if (handle == nullptr || pixels == nullptr) {
        return E_FAIL;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || newest_ < 0) {
        return E_FAIL;
    }
    Buffer& b = buffers_[newest_];
    b.holders++;
    handle->n = static_cast<uint64_t>(newest_);
    handle->t = static_cast<int64_t>(b.stamp);
    *pixels = b.pixels;
    if (timestamp != nullptr) {
        *timestamp = b.timestamp;
    }
    uint64_t& last = last_seen_[std::this_thread::get_id()];
    if (b.stamp > last) {
        last = b.stamp;
    }
    return S_OK;
}

HRESULT FramePool::checkin(MemoryBufferHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle.n >= buffer_count_) {
        return E_FAIL;
    }
    Buffer& b = buffers_[handle.n];
    // A handle names one frame: a buffer that holds another frame, or that
    // nobody holds, was never checked out under this handle.
    if (b.holders == 0 || b.stamp != static_cast<uint64_t>(handle.t)) {
        return E_FAIL;
    }
    b.holders--;
    return S_OK;
}

DWORD FramePool::wait(LONG timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t& last = last_seen_[std::this_thread::get_id()];
    // After a fault no frame comes, and a client woken now could check none out.
    auto newer = [&] { return !failed_ && sequence_ > last; };
    if (timeout_ms < 0) {
        published_.wait(lock, newer);
    } else if (!published_.wait_for(lock, std::chrono::milliseconds(timeout_ms), newer)) {
        return WAIT_TIMEOUT;
    }
    last = sequence_;
    return WAIT_OBJECT_0;
}
