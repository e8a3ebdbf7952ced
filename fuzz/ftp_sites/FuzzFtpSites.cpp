// FTP sites files from disk: any bytes load without a crash or a hang; what loads saves and loads
// again to the same sites.
#include "../FuzzRequire.h"

#include "ftp/FtpConnections.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestra;
    static const QString folder = [] {
        const QString f = QDir::tempPath() + QStringLiteral("/fuzz_ftp_sites.%1").arg(::getpid());
        QDir().mkpath(f);
        return f;
    }();
    const QString in = folder + "/in.sites", out = folder + "/out.sites";
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    TFtpConnectionList list;
    list.LoadFromFile(in, key);
    QStringList keys;
    list.GetConnectionKeys(keys, 24);
    fuzz::require(keys.size() <= 24 && keys.size() <= list.Count(), "key list limit");

    if (!list.SaveToFile(out, key))
        return 0;
    TFtpConnectionList back;
    back.LoadFromFile(out, key);
    // Sites sharing a key name share a section in the file, so only a list of distinct names
    // comes back whole.
    QStringList all;
    list.GetConnectionKeys(all, 0);
    if (all.removeDuplicates() == 0 && !all.isEmpty()) {
        fuzz::require(back.Count() == list.Count(), "same number of sites");
        for (int i = 0; i < list.Count(); ++i) {
            const TFtpConnectionSettings& a = *list.fGerEntry(i);
            const TFtpConnectionSettings& b = *back.fGerEntry(i);
            // The file format trims values; a value with edge blanks cannot come back as itself.
            if (a.fHostAddress == a.fHostAddress.trimmed() && a.fHostPort == a.fHostPort.trimmed() &&
                a.fUserId == a.fUserId.trimmed() && a.fInitialPath == a.fInitialPath.trimmed())
                fuzz::require(a.KeyMatches(b), "same site");
        }
    }
    return 0;
}
