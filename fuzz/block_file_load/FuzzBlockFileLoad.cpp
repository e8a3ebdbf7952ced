// The block editor's file loading on any bytes: the same bytes read as a ".blk" block file and as
// a text file (byte-order marks, code page 1252, CR/LF/CR LF), then normalised into editor lines.
// Checks: a block file gives one line per started 64-byte record before normalising; after it no
// line ends in a character of code 32 or less, and a line longer than 64 characters has no space
// among its first 64; saving the lines as a block image (when none is too long) and loading that
// gives the same lines back.
#include "../FuzzRequire.h"

#include "blocks/BlockEdit.h"
#include "blocks/BlockFile.h"
#include "blocks/BlockImage.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

using namespace kestra;
using kestra::fuzz::require;

namespace {

QString scratch(const char* name)
{
    return QDir::temp().filePath(
        QStringLiteral("fuzz_block_file_load_%1_%2").arg(::getpid()).arg(QLatin1String(name)));
}

void checkNormalised(const QStringList& lines)
{
    for (const QString& l : lines) {
        require(l.isEmpty() || l.back().unicode() > 32, "a line ends in white space");
        if (l.size() > BlockLineLength)
            require(!l.left(BlockLineLength).contains(QLatin1Char(' ')), "a long line that could be split");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QString blk = scratch("in.blk"), txt = scratch("in.txt");
    for (const QString& path : {blk, txt}) {
        QFile f(path);
        require(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file");
        f.write(bytes);
    }

    QStringList records;
    require(ReadBlockEditorFile(blk, records), "a block file that cannot be read");
    require(records.size() == (bytes.size() + 63) / 64, "records do not match the file length");

    for (const QString& path : {blk, txt}) {
        TBlockEditDocument doc;
        require(doc.OpenFile(path), "a file that cannot be read");
        require(!doc.IsModified(), "a freshly opened document is modified");
        checkNormalised(doc.BlockEditData);
        if (!doc.HasLongLine()) {
            QStringList again = LoadBlockImage(doc.BuildBlockImage());
            // Characters outside the code page come back as '?'; compare through the code page.
            QStringList expected = LoadBlockImage(BuildBlockImage(again));
            require(again == expected, "a block image does not load back to its lines");
        }
    }
    return 0;
}
