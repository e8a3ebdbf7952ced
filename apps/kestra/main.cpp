// kestra: the command-line companion of Kestra Terminal.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "kestra: the Kestra Terminal command-line tool\n"
           "usage: kestra COMMAND [ARGS]\n";
    return 0;
}
