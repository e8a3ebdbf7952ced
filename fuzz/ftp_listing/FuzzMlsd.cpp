// MLSD listings from a server: any bytes parse without a crash or a hang; every kept entry is a
// named file or directory, and parsing is the same line by line as for the whole listing.
#include "../FuzzRequire.h"

#include "ftp/FtpListParsers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestra;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<TFtpFileInfo> all = ParseFtpListing(bytes, true);
    qsizetype kept = 0;
    for (const QByteArray& raw : bytes.split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        const TFtpFileInfo e = ParseMlsdLine(QString::fromUtf8(line));
        fuzz::require(e.ElementType == fft_None || e.ElementType == fft_File || e.ElementType == fft_Dir,
                      "MLSD gives files, directories or nothing");
        if (ftpKeepListEntry(e)) {
            fuzz::require(kept < all.size() && all[kept].FileName == e.FileName, "whole listing = its lines");
            ++kept;
        }
    }
    fuzz::require(kept == all.size(), "no extra entries");
    return 0;
}
