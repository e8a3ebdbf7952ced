/*
 * Replays board output offline. It reads options for the character set, newline handling, grid
 * size and the allowed command-code mask, then reads all of stdin in 64 KiB chunks into a
 * TConsoleInterpreter bound to a TSimpleTerminal. Once input ends, it prints the terminal's
 * display text to stdout as UTF-8, one row per line. The grid size is set only after all options
 * are read, so their order does not matter.
 */
#include "ScreenCommand.h"

#include "terminal/ConsoleInterpreter.h"
#include "terminal/DisplayText.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace kestra {

namespace {

const char kUsage[] =
    "usage: kestra screen [--utf8] [--cr-is-newline] [--columns N] [--rows N] [--codes MASK]\n"
    "  Feeds the bytes of stdin through the console interpreter into the screen and prints the\n"
    "  visible rows. MASK is the allowed command codes as a number (0x prefix for hex);\n"
    "  the default 0x1FFFFFE obeys codes 1 to 24. Grid defaults: 80 columns, 100 rows.\n";

// Reads the argument after position i as a number in C notation (0x for hex, a leading 0 for
// octal) and advances i past it. It returns false, leaving out unchanged, when there is no next
// argument or the value lies outside lo to hi.
bool takeNumber(const QStringList& args, qsizetype& i, long long lo, long long hi, long long& out)
{
    if (i + 1 >= args.size())
        return false;
    bool ok = false;
    const long long v = args[++i].toLongLong(&ok, 0);
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

} // namespace

int runScreenCommand(const QStringList& args)
{
    TSimpleTerminal term;
    TPasteFlags paste;
    TConsoleInterpreter rx(term, paste); // replies have nowhere to go here
    long long columns = 80, rows = 100;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        long long v = 0;
        if (a == "--utf8") {
            term.SetUtf8(true);
        } else if (a == "--cr-is-newline") {
            rx.Options.CrIsNewLine = true;
        } else if (a == "--columns" && takeNumber(args, i, 1, 255, v)) {
            columns = v;
        } else if (a == "--rows" && takeNumber(args, i, 1, 255, v)) {
            rows = v;
        } else if (a == "--codes" && takeNumber(args, i, 0, 0xFFFFFFFFLL, v)) {
            rx.Options.AllowedCtrlCodes = uint32_t(v);
        } else if (a == "--columns" || a == "--rows" || a == "--codes") {
            std::fprintf(stderr, "kestra screen: %s needs a number in range\n%s", qPrintable(a), kUsage);
            return 2;
        } else if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "kestra screen: bad argument \"%s\"\n%s", qPrintable(a), kUsage);
            return 2;
        }
    }
    term.SetColumns(int(columns));
    term.SetRows(int(rows));

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        std::fputs("kestra screen: cannot read stdin\n", stderr);
        return 1;
    }
    char buf[65536];
    // A read of 0 means end of input. Each chunk goes to the interpreter as it arrives, so escape
    // sequences split across chunk borders must be handled by the interpreter's own state.
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) {
            std::fputs("kestra screen: cannot read stdin\n", stderr);
            return 1;
        }
        if (n == 0)
            break;
        rx.TerminalRxBytes(QByteArrayView(buf, n));
    }

    QStringList lines;
    GetDisplayText(term, lines);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    for (const QString& line : lines) {
        // Rows are always written as UTF-8 with "\n", whatever the locale.
        out.write(line.toUtf8());
        out.write("\n");
    }
    return 0;
}

} // namespace kestra
