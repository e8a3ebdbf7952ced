// Every program answers --help and --version anywhere, a display or none, and a usage error prints
// the usage on stderr with status 2.
#include "KestraVersion.h"
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace kestra::test;

namespace {

using Outcome = ProgramRun;

// Runs a built program with no display of any kind.
Outcome runProgram(const QString& program, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return runBuiltProgram(program, args, {}, env);
}

} // namespace

TEST(CommandLine, HelpVersionAndUsageErrorsOfEveryProgram)
{
    enum Expect { Help, Version, UsageError };
    struct Case {
        const char* program;
        QStringList args;
        Expect expect;
    };
    std::vector<Case> cases = {
        {"kestra", {"--help"}, Help},
        {"kestra", {"-h"}, Help},
        {"kestra", {"--version"}, Version},
        {"kestra", {"bogus"}, UsageError},
        {"kestra", {}, UsageError},
        {"kestra", {"--bogus"}, UsageError},
        {"kestra-board-sim", {"--help"}, Help},
        {"kestra-board-sim", {"--no-banner", "-h"}, Help},
        {"kestra-board-sim", {"--version"}, Version},
        {"kestra-board-sim", {"--bogus"}, UsageError},
        {"kestra-board-sim", {"--port", "http"}, UsageError},
    };
#ifdef KESTRA_WITH_WINDOW
    cases.insert(cases.end(), {
                                  {"kestra-terminal", {"--help"}, Help},
                                  {"kestra-terminal", {"-h"}, Help},
                                  {"kestra-terminal", {"--version"}, Version},
                                  {"kestra-terminal", {"--bogus"}, UsageError},
                                  {"kestra-terminal", {"--connect", "nowhere"}, UsageError},
                                  {"kestra-terminal", {"--connect", "COM1", "--baud", "12345"}, UsageError},
                                  {"kestra-terminal", {"--baud", "9600"}, UsageError},
                              });
#endif
    for (const Case& c : cases) {
        const QString program = QString::fromLatin1(c.program);
        const QString what = program + u' ' + c.args.join(u' ');
        const Outcome r = runProgram(program, c.args);
        const QString usage = QStringLiteral("Usage: ") + program;
        switch (c.expect) {
        case Help:
            EXPECT_EQ(r.status, 0) << qPrintable(what);
            EXPECT_TRUE(r.out.startsWith(usage)) << qPrintable(what) << "\n" << qPrintable(r.out);
            EXPECT_TRUE(r.out.contains(QLatin1String("--version"))) << qPrintable(what);
            EXPECT_EQ(r.err, QString()) << qPrintable(what);
            break;
        case Version:
            EXPECT_EQ(r.status, 0) << qPrintable(what);
            EXPECT_EQ(r.out, program + QStringLiteral(" " KESTRA_VERSION "\n")) << qPrintable(what);
            EXPECT_EQ(r.err, QString()) << qPrintable(what);
            break;
        case UsageError:
            EXPECT_EQ(r.status, 2) << qPrintable(what);
            EXPECT_EQ(r.out, QString()) << qPrintable(what);
            EXPECT_TRUE(r.err.startsWith(program + u':')) << qPrintable(what) << "\n" << qPrintable(r.err);
            EXPECT_TRUE(r.err.contains(usage)) << qPrintable(what);
            break;
        }
    }
}
