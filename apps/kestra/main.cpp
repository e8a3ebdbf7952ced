// kestra: the command-line companion of Kestra Terminal.
#include "BlocksTransferCommand.h"
#include "ScreenCommand.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (kestra::isBlocksTransferCommand(args.mid(1)))
        return kestra::runBlocksTransferCommand(args.mid(2));
    if (args.size() >= 2 && args[1] == "screen")
        return kestra::runScreenCommand(args.mid(2));
    QTextStream out(stdout);
    out << "kestra: the Kestra Terminal command-line tool\n"
           "usage: kestra COMMAND [ARGS]\n"
           "  screen    show what the terminal displays for the board bytes on stdin\n";
    return 0;
}
