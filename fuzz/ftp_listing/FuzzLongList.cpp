// Long (LIST) listings from a server: any bytes parse without a crash or a hang; kept entries have
// a name without edge spaces or control characters and a kind of file or directory.
#include "../FuzzRequire.h"

#include "ftp/FtpListParsers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestra;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Both sides of the year-or-time rule: a date early and late in the year.
    for (const QDate today : {QDate(2026, 1, 15), QDate(2026, 12, 31)}) {
        for (const TFtpFileInfo& e : ParseFtpListing(bytes, false, today)) {
            fuzz::require(e.ElementType == fft_File || e.ElementType == fft_Dir, "kept kinds");
            fuzz::require(!e.FileName.isEmpty(), "kept entries have names");
            fuzz::require(e.FileName.front().unicode() > 32 && e.FileName.back().unicode() > 32, "trimmed names");
            fuzz::require(e.ModifiedDate >= 0 || e.ModifiedDate < 0, "a date that is a number");
        }
    }
    return 0;
}
