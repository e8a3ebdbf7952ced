// The millisecond tick count: a steady clock as an unsigned 32-bit number of milliseconds that
// wraps, so differences are taken in unsigned arithmetic.
#pragma once

#include <cstdint>

namespace kestra {

uint32_t getTickCount();

}  // namespace kestra
