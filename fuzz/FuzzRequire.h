// The one check the fuzz targets share: a broken invariant is named on stderr and ends the run,
// which libFuzzer then reports with the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kestra::fuzz {

inline void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace kestra::fuzz
