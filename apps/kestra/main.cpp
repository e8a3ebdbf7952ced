// kestra: the command-line companion of Kestra Terminal. One sub-command per row of kCommands;
// `kestra --help` lists them in that order and `kestra COMMAND --help` shows a command's options.
#include "BlocksTransferCommand.h"
#include "FtpCommand.h"
#include "ScreenCommand.h"

#include "KestraVersion.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// One sub-command: its word on the command line, its help line, and the function that gets the
// arguments after that word and returns the exit status.
struct Command {
    const char* name;
    const char* summary; // one line of `kestra --help`
    int (*run)(const QStringList& args);
};

const Command kCommands[] = {
    {"screen", "show what the terminal displays for the board bytes on stdin", kestra::runScreenCommand},
    {"blocks", "block files: to and from a board, from Forth source, listed (upload, download, convert, list)", kestra::runBlocksTransferCommand},
    {"ftp", "list, fetch and store files on an FTP server (ls, get, put, rm, mkdir, rmdir, mv)", kestra::runFtpCommand},
};

void printUsage(FILE* to)
{
    std::fputs("Usage: kestra COMMAND [ARGS]...\n"
               "The command-line tool of Kestra Terminal, for the Kestra Forth system on Propeller boards.\n"
               "\n"
               "Commands:\n",
               to);
    // Names are padded to 10 columns so the summaries line up.
    for (const Command& c : kCommands)
        std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
    std::fputs("\n"
               "Options:\n"
               "  -h, --help     show this help and exit\n"
               "  -v, --version  show the version and exit\n"
               "\n"
               "Run \"kestra COMMAND --help\" for the options of a command.\n",
               to);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Empty when no arguments were given; the help and version options count only in first
    // position.
    const QString first = args.value(1);
    if (first == "-h" || first == "--help") {
        printUsage(stdout);
        return 0;
    }
    if (first == "-v" || first == "--version") {
        std::fputs("kestra " KESTRA_VERSION "\n", stdout);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (first == QLatin1String(c.name))
            return c.run(args.mid(2));
    }
    if (first.isEmpty())
        std::fputs("kestra: a command is missing\n", stderr);
    else
        std::fprintf(stderr, "kestra: unknown command \"%s\"\n", first.toLocal8Bit().constData());
    // A missing or unknown command prints the usage to stderr and exits with status 2, the same
    // status as a usage error.
    printUsage(stderr);
    return 2;
}
