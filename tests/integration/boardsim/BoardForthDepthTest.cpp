// The simulated board's Forth on its own, for what is too big to type over a link in a test.
#include "BoardForth.h"

#include <gtest/gtest.h>

using namespace kestra::boardsim;

namespace {

struct Capture : BoardIo {
    std::string out;
    void write(std::string_view b) override { out.append(b); }
    void flush() override {}
    std::optional<uint8_t> readByte(int) override { return std::nullopt; }
};

} // namespace

// A chain of a million definitions, each calling the one before, runs to its end: calls do not
// nest on the machine's own stack.
TEST(BoardForth, AMillionNestedDefinitionsRun)
{
    Capture io;
    BoardForth forth(io);
    forth.interpretLine(": W0 7 ;");
    for (int i = 1; i < 1000000; ++i)
        forth.interpretLine(": W" + std::to_string(i) + " W" + std::to_string(i - 1) + " ;");
    io.out.clear();
    forth.interpretLine("W999999 . : T W999999 W999999 + ; T .");
    EXPECT_EQ(io.out, " 7 14  OK\r\n");
}
