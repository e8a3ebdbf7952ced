// A TFtpDataMod pointed at a test server, with its completions recorded.
#pragma once

#include "ftp/FtpCommandMod.h"

#include "FtpTestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestra::test {

struct FtpHarness {
    TFtpDataMod mod;
    int completions = 0;
    TFtpCommand lastCmd = fcNONE;
    bool lastWasError = false;
    bool busyInside = false;
    bool startedInside = true;
    bool senderWasModule = false;
    std::function<void()> inCompletion;

    explicit FtpHarness(uint16_t port, const QString& password = QString::fromLatin1(FtpTestServer::kPassword))
    {
        mod.SetHostAddress(QStringLiteral("127.0.0.1"));
        mod.SetHostPort(port);
        mod.SetUserName(QString::fromLatin1(FtpTestServer::kUser));
        mod.SetPassword(password);
        mod.SetOnCommandCompleted([this](QObject* sender, TFtpCommand cmd, bool wasError) {
            ++completions;
            lastCmd = cmd;
            lastWasError = wasError;
            senderWasModule = sender == &mod;
            busyInside = mod.IsBusy();
            startedInside = mod.UpdateWorkingPath(); // must be refused: still busy
            if (inCompletion)
                inCompletion();
        });
    }

    // Starts a command and waits until the module is idle again; true when exactly one
    // completion came and it reported no error.
    ::testing::AssertionResult run(const std::function<bool()>& start, int timeoutMs = 20000)
    {
        const int before = completions;
        if (!start())
            return ::testing::AssertionFailure() << "the command did not start";
        if (!waitUntil([&] { return !mod.IsBusy(); }, timeoutMs))
            return ::testing::AssertionFailure() << "still busy after " << timeoutMs << " ms";
        if (completions != before + 1)
            return ::testing::AssertionFailure() << (completions - before) << " completions";
        if (lastWasError)
            return ::testing::AssertionFailure() << "error: " << mod.LastError().toStdString() << " / "
                                                 << mod.LastConnectError().toStdString();
        return ::testing::AssertionSuccess();
    }

    // As run, but the command must fail; gives its error text.
    QString fails(const std::function<bool()>& start, int timeoutMs = 20000)
    {
        const int before = completions;
        if (!start())
            return QStringLiteral("<not started>");
        if (!waitUntil([&] { return !mod.IsBusy(); }, timeoutMs))
            return QStringLiteral("<still busy>");
        if (completions != before + 1)
            return QStringLiteral("<%1 completions>").arg(completions - before);
        if (!lastWasError)
            return QStringLiteral("<no error>");
        return mod.LastError();
    }
};

} // namespace kestra::test
