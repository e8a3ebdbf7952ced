// The line editor's history file on any bytes, through the real file in a configuration folder of
// its own: it loads without a crash into lines without line breaks, the history rules take a new
// line over it, and what is saved then loads back as the same lines.
#include "../FuzzRequire.h"
#include "config/ConfigFolders.h"
#include "platform/CodePage.h"
#include "terminal/LineHistory.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kestra;
using kestra::fuzz::require;

namespace {

QTemporaryDir& home()
{
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        return true;
    }();
    (void)set;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    home();
    QFile f(historyFilePath());
    require(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "history file written");
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();

    QStringList history;
    require(loadHistoryFile(&history), "history file read");
    for (const QString& line : history)
        require(!line.contains(u'\r') && !line.contains(u'\n'), "no line break inside a line");

    AddToHistory(history, QStringLiteral("1 2 + ."));
    require(saveHistoryFile(history), "history saved");
    QStringList back;
    require(loadHistoryFile(&back), "saved history read");
    // The file holds the 8-bit code page: characters outside it come back as "?".
    QStringList expected;
    for (const QString& line : history)
        expected << fromCp1252(toCp1252(line));
    require(back == expected, "saved history reads back the same");
    return 0;
}
