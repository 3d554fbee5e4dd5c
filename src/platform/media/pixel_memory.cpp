#include "platform/media/pixel_memory.h"

#include <algorithm>
#include <malloc.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace velmo {
namespace {

// Below this the heap serves well; above it every picture is at least a small frame.
constexpr std::size_t kLarge = 1 << 20;
// What the stock keeps idle: the screen and the frame in hand of each of an export's drawing
// threads, and the frames waiting for the encoder.
constexpr std::size_t kStockBytes = 48u << 20;
constexpr std::size_t kAlign = 64;
// Takes a window lasts: about a second of a recording's or an export's pictures.
constexpr int kWindowTakes = 128;
constexpr std::size_t kPage = 4096;

struct Block {
    void* address;
    std::size_t bytes;
};

class Stock {
public:
    // A block of at least `bytes`; `bytes` becomes its whole size.
    void* take(std::size_t& bytes) {
        void* found = nullptr;
        std::vector<Block> spill;
        {
            std::lock_guard lock(mutex_);
            // The block let go last that fits without wasting more than a quarter: a picture
            // whose size changes a little every frame (a zoom in motion) still reuses memory.
            for (auto i = idle_.rbegin(); i != idle_.rend(); ++i)
                if (i->bytes >= bytes && i->bytes - bytes <= bytes / 4) {
                    found = i->address;
                    bytes = i->bytes;
                    idleBytes_ -= bytes;
                    idle_.erase(std::next(i).base());
                    break;
                }
            spill = passed();
        }
        for (const Block& b : spill)
            munmap(b.address, b.bytes);
        if (found) return found;
        void* address =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address == MAP_FAILED) throw std::bad_alloc();
        return address;
    }

    void give(void* address, std::size_t bytes) {
        std::vector<Block> spill;
        {
            std::lock_guard lock(mutex_);
            idle_.push_back({address, bytes});
            idleBytes_ += bytes;
            // The blocks idle longest go first.
            std::size_t n = 0;
            while (idleBytes_ > kStockBytes && n < idle_.size()) {
                idleBytes_ -= idle_[n].bytes;
                spill.push_back(idle_[n++]);
            }
            idle_.erase(idle_.begin(), idle_.begin() + std::ptrdiff_t(n));
        }
        for (const Block& b : spill)
            munmap(b.address, b.bytes);
    }

    // A moment without a take counts toward the window as a take does.
    void tick() {
        std::vector<Block> spill;
        {
            std::lock_guard lock(mutex_);
            spill = passed();
        }
        for (const Block& b : spill)
            munmap(b.address, b.bytes);
    }

    std::size_t idleBytes() {
        std::lock_guard lock(mutex_);
        return idleBytes_;
    }

private:
    // One more take or tick in the window; under mutex_. Blocks that stayed idle over a whole
    // window are more than the work in hand cycles through: a burst of pictures (a loaded
    // machine's queues filling for a moment) leaves no memory behind once it has passed, also
    // when a still screen sends no more pictures. Returns the blocks to unmap.
    std::vector<Block> passed() {
        lowIdle_ = std::min(lowIdle_, idleBytes_);
        if (++takes_ < kWindowTakes) return {};
        std::size_t n = 0, surplus = 0;
        while (n < idle_.size() && surplus + idle_[n].bytes <= lowIdle_)
            surplus += idle_[n++].bytes;
        std::vector<Block> spill(idle_.begin(), idle_.begin() + std::ptrdiff_t(n));
        idle_.erase(idle_.begin(), idle_.begin() + std::ptrdiff_t(n));
        idleBytes_ -= surplus;
        takes_ = 0;
        lowIdle_ = idleBytes_;
        return spill;
    }

    std::mutex mutex_;
    std::vector<Block> idle_; // guarded by mutex_; oldest first
    std::size_t idleBytes_ = 0;
    std::size_t lowIdle_ = 0; // the least idle since the window began
    int takes_ = 0;           // takes in the window
};

// Never destroyed: buffers may be let go by threads that outlive static destruction.
Stock& stock() {
    static Stock* s = new Stock;
    return *s;
}

} // namespace

std::shared_ptr<std::uint8_t[]> pixelMemory(std::size_t bytes) {
    if (bytes < kLarge) {
        auto* data = static_cast<std::uint8_t*>(::operator new[](bytes, std::align_val_t(kAlign)));
        return {data, [](std::uint8_t* p) { ::operator delete[](p, std::align_val_t(kAlign)); }};
    }
    std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
    auto* data = static_cast<std::uint8_t*>(stock().take(rounded));
    // Should making the owner fail, it gives the block back itself.
    return {data, [rounded](std::uint8_t* p) { stock().give(p, rounded); }};
}

void pixelMemoryTick() {
    stock().tick();
}

std::size_t idlePixelMemory() {
    return stock().idleBytes();
}

void returnFreeHeap() {
    malloc_trim(0);
}

} // namespace velmo
