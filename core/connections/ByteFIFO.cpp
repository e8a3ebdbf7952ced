/*
 * Implements the single-writer, single-reader ring: indices run from 0 to fMaxCount − 1 and wrap
 * to 0. head == tail means empty, and the writer stops one slot short of the tail. Each side loads
 * its own index relaxed, because only it stores that index, and loads the other side's index with
 * acquire. The block calls copy in at most two pieces, one up to the end of storage and one from
 * index 0, and publish the new index once at the end.
 */
#include "ByteFIFO.h"

#include <algorithm>
#include <cstring>

namespace kestra {

TByteFIFO::TByteFIFO(std::uint32_t MaxBytes) : fMaxCount(std::max<std::uint32_t>(MaxBytes, 4))
{
    // Rounded up to a multiple of 16 with 16 spare bytes, as the storage has always been sized.
    const std::uint32_t alloc = (fMaxCount + 15) / 16 * 16 + 16;
    // With MaxBytes 100: (100 + 15) / 16 * 16 + 16 = 128 bytes allocated, of which only indices
    // 0..99 are ever used.
    fData = std::make_unique<std::uint8_t[]>(alloc);
}

void TByteFIFO::Clear()
{
    fHead.store(0, std::memory_order_release);
    fTail.store(0, std::memory_order_release);
}

void TByteFIFO::DiscardAll()
{
    // Bytes the writer adds after this head load stay readable; only what was queued at that
    // moment is dropped.
    fTail.store(fHead.load(std::memory_order_acquire), std::memory_order_release);
}

bool TByteFIFO::CanRead() const
{
    return fHead.load(std::memory_order_acquire) != fTail.load(std::memory_order_acquire);
}

bool TByteFIFO::CanWrite() const
{
    std::uint32_t next = fHead.load(std::memory_order_acquire) + 1;
    if (next >= fMaxCount)
        next = 0;
    return next != fTail.load(std::memory_order_acquire);
}

std::uint32_t TByteFIFO::Count() const
{
    const std::uint32_t head = fHead.load(std::memory_order_acquire);
    const std::uint32_t tail = fTail.load(std::memory_order_acquire);
    if (tail < head)
        return head - tail;
    if (tail > head)
        return head + fMaxCount - tail;
    return 0;
}

bool TByteFIFO::ReadNextByte(std::uint8_t& Data)
{
    const std::uint32_t tail = fTail.load(std::memory_order_relaxed);
    if (fHead.load(std::memory_order_acquire) == tail)
        return false;
    Data = fData[tail];
    fTail.store(tail + 1 >= fMaxCount ? 0 : tail + 1, std::memory_order_release);
    return true;
}

std::uint32_t TByteFIFO::ReadNextBytes(void* Buffer, std::uint32_t MaxBytes)
{
    const std::uint32_t tail = fTail.load(std::memory_order_relaxed);
    const std::uint32_t head = fHead.load(std::memory_order_acquire);
    const std::uint32_t count = tail <= head ? head - tail : head + fMaxCount - tail;
    const std::uint32_t n = std::min(MaxBytes, count);
    if (n == 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(Buffer);
    // With fMaxCount 8, tail 6, head 3 and MaxBytes 10: count 5, n 5, first 2 (indices 6 and 7),
    // then 3 from index 0, and tail becomes (6 + 5) % 8 = 3. Without a wrap the second copy has
    // length zero.
    const std::uint32_t first = std::min(n, fMaxCount - tail);
    std::memcpy(out, &fData[tail], first);
    std::memcpy(out + first, &fData[0], n - first);
    fTail.store((tail + n) % fMaxCount, std::memory_order_release);
    return n;
}

bool TByteFIFO::WriteNextByte(std::uint8_t Data)
{
    const std::uint32_t head = fHead.load(std::memory_order_relaxed);
    const std::uint32_t next = head + 1 >= fMaxCount ? 0 : head + 1;
    if (next == fTail.load(std::memory_order_acquire))
        return false;
    fData[head] = Data;
    fHead.store(next, std::memory_order_release);
    return true;
}

std::uint32_t TByteFIFO::WriteNextBytes(const void* Buffer, std::uint32_t MaxBytes)
{
    const std::uint32_t head = fHead.load(std::memory_order_relaxed);
    const std::uint32_t tail = fTail.load(std::memory_order_acquire);
    const std::uint32_t count = tail <= head ? head - tail : head + fMaxCount - tail;
    // One slot always stays free: with fMaxCount 8 and an empty ring at head 5, n is at most 7.
    // Indices 5..7 and then 0..3 are written, and head becomes 4, one short of the tail, which
    // reads as full.
    const std::uint32_t n = std::min(MaxBytes, fMaxCount - 1 - count);
    if (n == 0)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    const std::uint32_t first = std::min(n, fMaxCount - head);
    std::memcpy(&fData[head], in, first);
    std::memcpy(&fData[0], in + first, n - first);
    fHead.store((head + n) % fMaxCount, std::memory_order_release);
    return n;
}

} // namespace kestra
