// "kestra screen" run as a program: board bytes in, the rows the terminal shows out.
#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out, err;
};

Result runScreen(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(kestra::test::binPath("kestra"), QStringList{"screen"} + args);
    Result r;
    if (!p.waitForStarted(30000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

TEST(KestraScreen, PrintsTheRowsTheTerminalShows)
{
    // Two lines, then cursor to row 3 column 5, font colour, clear to end of line, a tab.
    const QByteArray bytes("hello  \r\nworld\x02\x03\x05X\x17\x0c\x0bred\r\n\ttab");
    const Result r = runScreen({}, bytes);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("hello\nworld\n\n     Xred\n        tab\n"));
}

TEST(KestraScreen, OptionsAndBadArguments)
{
    Result r = runScreen({"--utf8", "--columns", "3"}, "caf\xC3\xA9!");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QByteArray("caf\n\xC3\xA9!\n"));

    r = runScreen({"--codes", "0x1", "--cr-is-newline"}, QByteArray("a\rb\x01"
                                                                    "c",
                                                                    5));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray("abc\n")); // only code 0 obeyed: CR (new line or not) and home dropped

    r = runScreen({"--rows", "300"}, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("--rows"));
    r = runScreen({"--bogus"}, "");
    EXPECT_EQ(r.exitCode, 2);
}

} // namespace
