/*
 * Implements the shared test helpers: one process-wide temporary folder behind the settings and
 * shared-data environment variables, event-loop waits that poll with short sleeps, a temporary
 * file-size limit for simulating a full disk, small file readers and a writer, and running
 * programs from the build's bin folder. isolateUserFolders must run before configHome or
 * sharedDataHome, which dereference the folder it creates; both test mains call it right after
 * InitGoogleTest and before the application object exists.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

namespace kestra::test {

namespace {
// A function-local static keeps the folder alive until static destruction at exit, when
// QTemporaryDir removes it with its contents.
std::unique_ptr<QTemporaryDir>& root()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void isolateUserFolders()
{
    // Assigning a new folder destroys any earlier one, so a second call starts again from empty
    // subfolders.
    root() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kestra-test-XXXXXX");
    QDir(root()->path()).mkpath("config");
    QDir(root()->path()).mkpath("share");
    // The variables are set only after both subfolders exist, so code reading them finds real
    // folders.
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("KESTRA_SHARED_DATA", sharedDataHome().toLocal8Bit());
}

QString configHome()
{
    return root()->path() + "/config";
}
QString sharedDataHome()
{
    return root()->path() + "/share";
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // On expiry pred is asked once more, so a condition that became true during the last pass
        // still counts as success.
        if (deadline.hasExpired())
            return pred();
        // Each pass handles at most 10 ms of events and then sleeps 0.2 ms, so the loop neither
        // blocks nor spins the processor.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    // Only elapsed time ends the loop: pump(300) always runs for at least 300 ms whatever the
    // events do.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
}

bool withFileSizeLimit(unsigned long maxBytes, const std::function<bool()>& fn)
{
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // whole test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered: with maxBytes 1024, a 2816-byte save stops after 1024 bytes,
    // and the saved limit can be restored afterwards.
    small.rlim_cur = maxBytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool result = fn();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

QByteArray readFileIfAny(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ProgramRun runBuiltProgram(const QString& program, const QStringList& args, const QString& workDir,
                           const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(binPath(program), args);
    // Standard input is closed at once, so a program that reads it sees end of input instead of
    // waiting until the 30 s timeout.
    p.closeWriteChannel();
    ProgramRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // A normal exit gives its code (exit 3 gives 3); a crash gives 128 plus exitCode(), in the
    // manner of a shell.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128 + p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString binPath(const QString& program)
{
    QString dir = qEnvironmentVariable("KESTRA_BIN_DIR");
    // Without KESTRA_BIN_DIR the build-time folder compiled into the tests is used, so a binary
    // run by hand still finds the programs.
    if (dir.isEmpty())
        dir = QStringLiteral(KESTRA_BUILD_BIN_DIR);
    return dir + "/" + program;
}

QString sourcePath(const QString& relative)
{
    QString dir = qEnvironmentVariable("KESTRA_SOURCE_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(KESTRA_SOURCE_ROOT);
    return dir + "/" + relative;
}

QByteArray readFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // ASSERT_* inside a void helper only returns from this helper; the calling test is marked
    // failed but keeps running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

} // namespace kestra::test
