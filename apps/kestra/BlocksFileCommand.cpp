/*
 * Runs the "convert" and "list" block-file subcommands from the command line. runBlocksFileCommand
 * answers --help, then hands the arguments after the subcommand name to runConvert or runList, and
 * each parses its own options. convert reads the source and its paired-word list, turns the text
 * into the code page, builds the block image with ConvertTextToBlocks and writes it atomically.
 * list loads a .blk into lines and prints them 16 to a block. Usage errors return 1 through
 * usageError, and failing files return 2 through fileError.
 */
#include "BlocksFileCommand.h"

#include "blocks/BlockFile.h"
#include "blocks/TextToBlock.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestra {

namespace {

// Printed on stdout for --help and after every usage error on stderr.
const char kUsage[] =
    "usage: kestra blocks convert SRC [-o OUT.blk] [--captions 0|1|2|3] [--wrap] [--new-line] [--pairs "
    "FILE]\n"
    "       kestra blocks list FILE.blk [--block N]\n"
    "  convert: Forth source to a block file (default SRC.blk). --captions: 0 none, 1 a printable\n"
    "  comment at the start of the first block, 2 a comment at the start of all blocks, 3 a printable\n"
    "  comment at the start of all blocks. --wrap keeps words on one screen line, --new-line starts\n"
    "  definitions on a new line. --pairs names the paired words file (one word per line); without it\n"
    "  SRC.pairs is used when it exists.\n"
    "  list: the blocks of a block file (or block N, counted from 1) with their lines 0 to 15.\n";

int usageError(const QString& why)
{
    std::fprintf(stderr, "kestra blocks: %s\n%s", qPrintable(why), kUsage);
    return 1;
}

int fileError(const QString& path, const QString& reason)
{
    std::fprintf(stderr, "kestra blocks: %s: %s\n", qPrintable(path), qPrintable(reason));
    return 2;
}

// Reads the whole file into bytes. On a failed open or read it fills reason with Qt's error text
// and returns false.
bool readFile(const QString& path, QByteArray& bytes, QString& reason)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        reason = f.errorString();
        return false;
    }
    bytes = f.readAll();
    if (f.error() != QFile::NoError) {
        reason = f.errorString();
        return false;
    }
    return true;
}

int runConvert(const QStringList& args)
{
    QString source, output, pairsFile;
    TTextToBlockFlags flags;
    int captions = 0;
    // Options and the source may come in any order. A lone "-" is taken as a file name, since only
    // arguments longer than one character starting with '-' count as options.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"-o" || a == u"--output") {
            if (++i >= args.size())
                return usageError(QStringLiteral("-o needs a file name"));
            output = args[i];
        } else if (a == u"--captions") {
            bool ok = false;
            // When the value is missing, captions becomes -1 and ok stays false, so the check
            // below rejects it.
            captions = ++i < args.size() ? args[i].toInt(&ok) : -1;
            if (!ok || captions < 0 || captions > 3)
                return usageError(QStringLiteral("--captions takes 0, 1, 2 or 3"));
        } else if (a == u"--wrap") {
            flags.WordWrap = true;
        } else if (a == u"--new-line") {
            flags.CompileStartsLine = true;
        } else if (a == u"--pairs") {
            if (++i >= args.size())
                return usageError(QStringLiteral("--pairs needs a file name"));
            pairsFile = args[i];
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return usageError(QStringLiteral("unexpected option ") + a);
        } else if (source.isEmpty()) {
            source = a;
        } else {
            return usageError(QStringLiteral("unexpected argument ") + a);
        }
    }
    if (source.isEmpty())
        return usageError(QStringLiteral("the source file is missing"));
    if (output.isEmpty())
        output = BlockFileNameForSource(source);
    // Level 1 sets neither flag and only passes the caption name; 2 sets CaptionsAllBlocks; 3 sets
    // both. For example, with --captions 2 the flags are true and false.
    flags.CaptionsAllBlocks = captions > 1;
    flags.PrintableCaptionsAllBlocks = captions > 2;

    QByteArray bytes;
    QString reason;
    if (!readFile(source, bytes, reason))
        return fileError(source, reason);
    QStringList pairs;
    // The ".pairs" companion is tried only when --pairs is absent. A --pairs file that cannot be
    // read is an error, not a fallback.
    if (pairsFile.isEmpty() && QFileInfo::exists(source + QStringLiteral(".pairs")))
        pairsFile = source + QStringLiteral(".pairs");
    if (!pairsFile.isEmpty()) {
        QByteArray pairBytes;
        if (!readFile(pairsFile, pairBytes, reason))
            return fileError(pairsFile, reason);
        // Each line is trimmed and blank lines are dropped.
        for (const QString& line : splitLines(decodeText(pairBytes)))
            if (!line.trimmed().isEmpty())
                pairs << line.trimmed();
    }
    // What the code editor hands over: its text in the code page (a byte-order mark honoured).
    const QByteArray text = toCp1252(decodeText(bytes));
    const QByteArray image =
        ConvertTextToBlocks(captions > 0 ? QFileInfo(source).fileName() : QString(), text, flags, pairs);
    // A name given on the command line is taken from the current folder.
    QString why;
    if (!writeFileAtomic(QFileInfo(output).absoluteFilePath(), image, 0, &why))
        return fileError(output, why.isEmpty() ? QStringLiteral("cannot be written") : why);
    // Reports the number of blocks as the image size divided by BlockBytes.
    std::printf("%s: %lld blocks\n", qPrintable(output), static_cast<long long>(image.size() / BlockBytes));
    return 0;
}

int runList(const QStringList& args)
{
    QString file;
    int only = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--block") {
            bool ok = false;
            // only stays 0 when --block is absent, and 0 means every block is listed. A missing
            // value leaves ok false and is rejected.
            only = ++i < args.size() ? args[i].toInt(&ok) : 0;
            if (!ok || only < 1)
                return usageError(QStringLiteral("--block takes a block number from 1"));
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return usageError(QStringLiteral("unexpected option ") + a);
        } else if (file.isEmpty()) {
            file = a;
        } else {
            return usageError(QStringLiteral("unexpected argument ") + a);
        }
    }
    if (file.isEmpty())
        return usageError(QStringLiteral("the block file is missing"));
    if (!IsBlockFileName(file))
        return usageError(file + QStringLiteral(" is not a block file (.blk)"));
    QStringList lines;
    QString reason;
    if (!LoadBlockFile(file, lines, &reason))
        return fileError(file, reason);
    // Rounds up, so 17 lines give 2 blocks. The last block's missing lines come back from
    // lines.value as empty strings.
    const int blocks = int((lines.size() + 15) / 16);
    if (only > blocks)
        return usageError(QStringLiteral("%1 has %2 blocks, no block %3").arg(file).arg(blocks).arg(only));
    QByteArray out;
    // With only = 3 the loop covers b = 2 alone, printed as "Block 3". With only = 0 it covers 0
    // to blocks - 1.
    for (int b = only ? only - 1 : 0; b < (only ? only : blocks); ++b) {
        if (!out.isEmpty())
            out += '\n';
        out += "Block " + QByteArray::number(b + 1) + '\n';
        for (int l = 0; l < 16; ++l) {
            QString text = lines.value(b * 16 + l);
            // Trailing spaces and control characters (code 32 or below) are stripped before
            // printing.
            while (!text.isEmpty() && text.back().unicode() <= 32)
                text.chop(1);
            out += QByteArray::number(l).rightJustified(2, ' ') + ' ' + text.toLocal8Bit() + '\n';
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

} // namespace

bool isBlocksFileCommand(const QStringList& args)
{
    return !args.isEmpty() && (args[0] == u"convert" || args[0] == u"list");
}

// --help or -h anywhere in the arguments wins, so "convert x --help" prints the usage and returns
// 0.
int runBlocksFileCommand(const QStringList& args)
{
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!isBlocksFileCommand(args))
        return usageError(QStringLiteral("convert or list expected"));
    return args[0] == u"convert" ? runConvert(args.mid(1)) : runList(args.mid(1));
}

} // namespace kestra
