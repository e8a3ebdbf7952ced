// Helpers every test binary shares: a private home for settings, waiting on the event loop,
// and finding the programs the build made.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace kestra::test {

// Points XDG_CONFIG_HOME and KESTRA_SHARED_DATA at fresh temporary folders (removed at exit),
// so that no test ever reads or writes the user's real settings. Called by the test mains.
void isolateUserFolders();

// The temporary folders set up by isolateUserFolders().
QString configHome();
QString sharedDataHome();

// Runs the event loop until pred() is true or timeoutMs has passed; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Runs the event loop for ms milliseconds.
void pump(int ms);

// Runs fn with the process's file size limit set to maxBytes, so that writing past it fails half-way
// as a full disk would (root included, whom a read-only folder does not stop). Returns fn's result.
bool withFileSizeLimit(unsigned long maxBytes, const std::function<bool()>& fn);

// A file's bytes, or "<unreadable>" when it cannot be read (so a comparison fails readably).
QByteArray readFileBytes(const QString& path);

// A file's bytes, or none when it cannot be read (a file the program under test has yet to write).
QByteArray readFileIfAny(const QString& path);

// Writes bytes to a file (created or emptied); fails the running test when it cannot.
void writeFileBytes(const QString& path, const QByteArray& bytes);

// Full path of a program built into <build>/bin (KESTRA_BIN_DIR, set by ctest).
QString binPath(const QString& program);

// What a program run by a test did: its exit status (-1 when it did not end within 30 s, 128 + the
// code when it crashed) and what it wrote to standard output and standard error.
struct ProgramRun {
    int status = -1;
    QString out, err;
};

// Runs a program built into <build>/bin with its standard input closed, in workDir (the test's own
// folder when empty), with env.
ProgramRun runBuiltProgram(const QString& program, const QStringList& args, const QString& workDir = {},
                           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// Full path of a file in the source tree (KESTRA_SOURCE_DIR, set by ctest).
QString sourcePath(const QString& relative);

} // namespace kestra::test
