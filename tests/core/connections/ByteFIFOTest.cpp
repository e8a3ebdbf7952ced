/*
 * Tests a single-writer single-reader byte ring: its capacity rules, single-byte and block
 * transfers across the wrap point, emptying, and a stream between two threads. A ring of size n
 * holds at most n - 1 bytes; block writes store what fits and block reads return what is held,
 * each reporting the count moved.
 */
#include "connections/ByteFIFO.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

using namespace kestra;

namespace {

// Fills n bytes counting up from start and wrapping past 255, so any slice has a known content.
std::vector<std::uint8_t> ramp(std::size_t n, std::uint8_t start = 0)
{
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

} // namespace

// Size, capacity and what the block operations take, from an empty ring.
TEST(ByteFIFO, CapacityTable)
{
    struct Case {
        std::uint32_t maxBytes;
        std::uint32_t size;
        std::uint32_t blockWrite;
        std::uint32_t stored;
    };
    const Case cases[] = {
        {0, 4, 10, 3},
        {2, 4, 10, 3},
        {4, 4, 3, 3},
        {5, 5, 100, 4},
        {4096, 4096, 5000, 4095},
        {4096, 4096, 4095, 4095},
    };
    // Sizes below 4 are raised to 4 and others are kept as given, not rounded: 5 stays 5. The
    // first row asks for 0 bytes, gets size 4, and a 10-byte write stores 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        TByteFIFO f(c.maxBytes);
        EXPECT_EQ(f.MaxCount(), c.size);
        EXPECT_FALSE(f.CanRead());
        EXPECT_TRUE(f.CanWrite());
        const auto data = ramp(c.blockWrite);
        EXPECT_EQ(f.WriteNextBytes(data.data(), c.blockWrite), c.stored);
        EXPECT_EQ(f.Count(), c.stored);
        // CanWrite stays true until Count reaches size - 1, e.g. 4 of 5.
        EXPECT_EQ(f.CanWrite(), c.stored < c.size - 1);
        EXPECT_EQ(f.WriteNextBytes(data.data(), 1), c.stored < c.size - 1 ? 1u : 0u);
    }
}

TEST(ByteFIFO, SingleBytesFillToSizeMinusOne)
{
    TByteFIFO f(4096);
    for (std::uint32_t i = 0; i < 4095; ++i)
        ASSERT_TRUE(f.WriteNextByte(std::uint8_t(i)));
    EXPECT_FALSE(f.WriteNextByte(0xAA));
    EXPECT_FALSE(f.CanWrite());
    EXPECT_EQ(f.Count(), 4095u);
    std::uint8_t b = 0;
    for (std::uint32_t i = 0; i < 4095; ++i) {
        ASSERT_TRUE(f.ReadNextByte(b));
        ASSERT_EQ(b, std::uint8_t(i));
    }
    EXPECT_FALSE(f.ReadNextByte(b));
    EXPECT_EQ(f.Count(), 0u);
}

// Block reads and writes that straddle the wrap point, at every offset of a small ring.
TEST(ByteFIFO, BlocksAcrossTheWrapKeepOrder)
{
    const std::uint32_t size = 16;
    for (std::uint32_t offset = 0; offset < size; ++offset) {
        for (std::uint32_t len = 1; len < size; ++len) {
            TByteFIFO f(size);
            // One write and one read move both indices together, leaving the ring empty at offset,
            // so a block wraps once offset + len passes 16.
            for (std::uint32_t i = 0; i < offset; ++i) { // both indices to offset
                std::uint8_t b;
                f.WriteNextByte(0);
                f.ReadNextByte(b);
            }
            // Offset * 7 gives each offset a different first byte, so data from a wrong position
            // would not match.
            const auto in = ramp(len, std::uint8_t(offset * 7));
            ASSERT_EQ(f.WriteNextBytes(in.data(), len), len);
            ASSERT_EQ(f.Count(), len);
            // The 4 extra slots prefilled with 0xEE let the read ask for more than is held; it
            // must return only len.
            std::vector<std::uint8_t> out(len + 4, 0xEE);
            ASSERT_EQ(f.ReadNextBytes(out.data(), len + 4), len) << offset << "/" << len;
            out.resize(len);
            ASSERT_EQ(out, in) << offset << "/" << len;
        }
    }
}

TEST(ByteFIFO, ClearAndDiscardEmpty)
{
    TByteFIFO f(8);
    const auto d = ramp(5);
    f.WriteNextBytes(d.data(), 5);
    f.DiscardAll();
    EXPECT_EQ(f.Count(), 0u);
    f.WriteNextBytes(d.data(), 5);
    f.Clear();
    EXPECT_FALSE(f.CanRead());
    EXPECT_EQ(f.WriteNextBytes(d.data(), 5), 5u);
}

// One writer and one reader on separate threads: every byte arrives once, in order.
TEST(ByteFIFO, OneWriterOneReaderAcrossThreads)
{
    TByteFIFO f(64);
    const std::uint32_t total = 200000;
    std::thread writer([&] {
        std::uint32_t i = 0;
        std::uint8_t block[7];
        while (i < total) {
            // Every third step writes one byte and the rest write blocks of up to 7, retrying on a
            // full ring because i advances only by what was accepted.
            if (i % 3 == 0) {
                if (f.WriteNextByte(std::uint8_t(i)))
                    ++i;
            } else {
                std::uint32_t n = std::min<std::uint32_t>(7, total - i);
                for (std::uint32_t k = 0; k < n; ++k)
                    block[k] = std::uint8_t(i + k);
                i += f.WriteNextBytes(block, n);
            }
        }
    });
    std::uint32_t got = 0;
    bool inOrder = true;
    std::uint8_t buf[13];
    // The reader spins without waiting; a 64-byte ring makes it run full and empty many times over
    // 200000 bytes.
    while (got < total) {
        const std::uint32_t n = f.ReadNextBytes(buf, sizeof buf);
        for (std::uint32_t k = 0; k < n; ++k)
            inOrder = inOrder && buf[k] == std::uint8_t(got + k);
        got += n;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(got, total);
}
