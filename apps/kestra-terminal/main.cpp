// kestra-terminal: the Kestra Terminal window.
//   kestra-terminal [--connect COMn|/dev/...|tcp:HOST:PORT] [--baud N] [--line 8N1] [--demo]
// (kestra-terminal --help tells more)
#include "shell/KestraApp.h"

int main(int argc, char** argv)
{
    return kestra::RunKestraTerminal(argc, argv);
}
