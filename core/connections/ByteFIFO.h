// A fixed-size byte ring for one writer thread and one reader thread. The writer moves fHead, the
// reader fTail; each index is stored with release and loaded with acquire, so a reader never sees an
// index ahead of the bytes it covers. The ring holds at most size − 1 bytes, so full never looks
// empty. Storage is allocated once; nothing allocates afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestra {

class TByteFIFO {
public:
    // A ring of MaxBytes (at least 4).
    explicit TByteFIFO(std::uint32_t MaxBytes);
    TByteFIFO(const TByteFIFO&) = delete;
    TByteFIFO& operator=(const TByteFIFO&) = delete;

    // Empties the ring. Only while no other thread uses it.
    void Clear();
    // Empties the ring from the reader's side (moves fTail only), safe while the writer writes.
    void DiscardAll();
    bool CanRead() const;
    bool CanWrite() const;
    std::uint32_t Count() const;
    std::uint32_t MaxCount() const { return fMaxCount; }

    bool ReadNextByte(std::uint8_t& Data);
    std::uint32_t ReadNextBytes(void* Buffer, std::uint32_t MaxBytes);
    bool WriteNextByte(std::uint8_t Data);
    std::uint32_t WriteNextBytes(const void* Buffer, std::uint32_t MaxBytes);

private:
    std::unique_ptr<std::uint8_t[]> fData;
    std::atomic<std::uint32_t> fHead{0};
    std::atomic<std::uint32_t> fTail{0};
    std::uint32_t fMaxCount;
};

} // namespace kestra
