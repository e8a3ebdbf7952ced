// kestra-terminal: the Kestra Terminal window.
//   kestra-terminal [--connect COMn|/dev/...|tcp:HOST:PORT] [--demo]
#include "shell/KestraApp.h"

int main(int argc, char** argv)
{
    return kestra::RunKestraTerminal(argc, argv);
}
