/*
 * Gives steady-clock milliseconds cut to 32 bits, so the count wraps after about 49.7 days.
 */
#include "TickCount.h"

#include <chrono>

namespace kestra {

uint32_t getTickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace kestra
