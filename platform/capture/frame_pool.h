// The capture buffers that clients check out and back in, several threads
// at once, while the capture thread keeps filling the free ones.
#pragma once

#include <DSVL.h>
#include <objbase.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

// More buffers than any set of clients needs: a count past it is refused.
constexpr unsigned int POOL_MAX_BUFFERS = 64;

// Where the pool's frames live: in buffers of its own that the capture
// writes into, or in memory the capture keeps alive and hands over.
enum class PoolMemory { own, kept };

class FramePool {
public:
    // Sizes the pool once: buffers of width x height 32-bit pixels with no
    // gap between rows.  Enough buffers are kept that each client can hold
    // one, the newest frame can wait for its next check-out and the capture
    // still has one to fill, so capture never waits for a client.
    // E_INVALIDARG for sizes or counts that are not usable or a pool already
    // sized, E_OUTOFMEMORY when the memory cannot be had.  A pool of kept
    // frames allocates no pixels: the capture hands each frame over
    // (publish_kept).
    HRESULT enable(int32_t width, int32_t height, unsigned int clients, unsigned int buffers,
                   PoolMemory memory = PoolMemory::own);
    bool enabled();
    // The number of buffers the pool uses once enabled, 0 before: how many
    // kept frames it may hold at once.
    unsigned int buffer_count();

    // Capture side, one writer at a time.  begin_write gives a buffer that
    // no client holds and that is not the newest frame, or null when every
    // buffer is taken (that frame is then dropped); end_write publishes it
    // as the newest frame and wakes the waiting clients.
    uint8_t* begin_write();
    void end_write(REFERENCE_TIME timestamp);
    void abandon_write();
    // Capture side, for a pool of kept frames, one writer at a time: the
    // frame at pixels, which stays valid while keep (the capture's name
    // for it) is alive, is published as the newest frame in a buffer that
    // no client holds.  What that buffer kept before is given back for the
    // caller to release (null when it kept nothing); when every buffer is
    // taken, or the pool has failed, the frame is dropped and keep itself
    // comes back.
    void* publish_kept(uint8_t* pixels, void* keep, REFERENCE_TIME timestamp);
    // Gives back one of the frames the pool still keeps, null when there
    // are no more: for the end, once no thread is inside the pool.
    void* take_kept();
    // From now on every check-out fails and no new frame is published;
    // buffers already out may still come back.
    void fail();
    // Returns once no other thread is inside the pool; for tearing down.
    void quiesce();

    // Client side.  A check-out hands the newest frame; the same frame may
    // be out to several clients at once and is written again only once
    // every one of them has checked it back in.
    HRESULT checkout(MemoryBufferHandle* handle, BYTE** pixels, REFERENCE_TIME* timestamp);
    HRESULT checkin(MemoryBufferHandle handle);
    // Waits until there is a frame newer than the last one this thread was
    // handed by a wait or a check-out; timeout_ms < 0 waits for ever.
    DWORD wait(LONG timeout_ms);

private:
    struct Buffer {
        // The frame's pixels: the buffer's own memory, or a kept frame's.
        uint8_t* pixels = nullptr;
        std::unique_ptr<uint8_t[]> own;
        void* kept = nullptr;
        uint64_t stamp = 0;  // sequence number of the frame it holds, 0 for none
        REFERENCE_TIME timestamp = 0;
        int holders = 0;
    };
    std::mutex mutex_;
    std::condition_variable published_;
    // Fixed room for the most buffers a pool may have; the first
    // buffer_count_ are in use once the pool is enabled.
    Buffer buffers_[POOL_MAX_BUFFERS];
    size_t buffer_count_ = 0;
    int newest_ = -1;
    int writing_ = -1;
    uint64_t sequence_ = 0;
    bool failed_ = false;
    std::unordered_map<std::thread::id, uint64_t> last_seen_;
};
