// `kestra ftp` against a real FTP server: every action, the password sources, the sites file,
// and the refusals (a password on the command line, a remote name that would leave the folder).
#include "FtpTestServer.h"
#include "TestSupport.h"

#include "config/ConfigFolders.h"
#include "config/EncrypConfig.h"
#include "ftp/FtpConnections.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestra;
using namespace kestra::test;

namespace {

using Outcome = ProgramRun;

Outcome kestraFtp(const QStringList& args, const QString& workDir, const QString& password = "secret")
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (password.isNull())
        env.remove("KESTRA_FTP_PASSWORD");
    else
        env.insert("KESTRA_FTP_PASSWORD", password);
    return runBuiltProgram("kestra", QStringList{"ftp"} + args, workDir, env);
}

} // namespace

TEST(KestraFtp, EveryActionOnAUrl)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("pub/readme.txt", "read me"));
    QTemporaryDir work;
    const QString url = QStringLiteral("ftp://tester@127.0.0.1:%1/pub").arg(server.port());

    Outcome r = kestraFtp({"ls", url}, work.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression("^-\\s+7 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d readme.txt\n$")))
        << r.out.toStdString();

    r = kestraFtp({"get", url, "readme.txt"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QFile got(work.filePath("readme.txt"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "read me");

    r = kestraFtp({"put", work.filePath("readme.txt"), url, "copy.txt"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(server.readFile("pub/copy.txt"), "read me");
    r = kestraFtp({"put", work.filePath("readme.txt"), url, "/"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(server.readFile("readme.txt"), "read me") << "a folder keeps the local name";

    EXPECT_EQ(kestraFtp({"mkdir", url, "new"}, work.path()).status, 0);
    EXPECT_TRUE(QFileInfo(server.path("pub/new")).isDir());
    EXPECT_EQ(kestraFtp({"mv", url, "copy.txt", "new/moved.txt"}, work.path()).status, 0);
    EXPECT_EQ(server.readFile("pub/new/moved.txt"), "read me");
    EXPECT_EQ(kestraFtp({"rm", url, "new/moved.txt"}, work.path()).status, 0);
    EXPECT_EQ(kestraFtp({"rmdir", url, "new"}, work.path()).status, 0);
    EXPECT_FALSE(QFileInfo::exists(server.path("pub/new")));

    r = kestraFtp({"rm", url, "absent"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("550")) << r.err.toStdString();

    // A failed download leaves no partial file behind.
    r = kestraFtp({"get", url, "absent", work.filePath("absent")}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("Unable to access specified file")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("absent")));
}

TEST(KestraFtp, PasswordsAndRefusals)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("f", "x"));
    QTemporaryDir work;
    const QString url = QStringLiteral("ftp://tester@127.0.0.1:%1/").arg(server.port());

    Outcome r = kestraFtp({"ls", url}, work.path(), "wrong");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("kestra ftp: Unable to connect to server")) << r.err.toStdString();

    r = kestraFtp({"ls", QStringLiteral("ftp://tester:secret@127.0.0.1:%1/").arg(server.port())}, work.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("password")) << r.err.toStdString();
    EXPECT_EQ(kestraFtp({"ls", url, "--password", "secret"}, work.path()).status, 2);

    // A remote name that is no plain file name never becomes a local path.
    for (const char* remote : {"..", "sub/..", "."}) {
        r = kestraFtp({"get", url, remote}, work.path());
        EXPECT_EQ(r.status, 1) << remote;
        EXPECT_TRUE(r.err.contains("refusing")) << r.err.toStdString();
    }

    // The stored site's password, with no other source.
    TFtpConnectionList sites;
    sites.AddConnection("127.0.0.1", QString::number(server.port()), "tester", "secret", "/", 5);
    // As the window stores it: the key is bound to the window program's name.
    const QString file = ftpSitesFilePath();
    ASSERT_TRUE(sites.SaveToFile(file, MakeFileKey(file, ReadMachineId(), "kestra-terminal")));
    const QString key = QStringLiteral("tester@127.0.0.1:%1").arg(server.port());
    r = kestraFtp({"ls", "--site", key}, work.path(), QString());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(" f\n")) << r.out.toStdString();
    r = kestraFtp({"ls", url}, work.path(), QString());
    EXPECT_EQ(r.status, 0) << "a URL of a stored site: " << r.err.toStdString();
    EXPECT_EQ(kestraFtp({"ls", "--site", "nobody@nowhere:21"}, work.path()).status, 1);
    EXPECT_EQ(kestraFtp({"frobnicate", url}, work.path()).status, 2);
    EXPECT_EQ(kestraFtp({"get", url}, work.path()).status, 2);
}

TEST(KestraFtp, TlsWithTheServersKey)
{
    FtpTestServer server(FtpTestServer::Ftps);
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.writeFile("secure", "tls"));
    QTemporaryDir work;
    const QString url = QStringLiteral("ftps://tester@127.0.0.1:%1/").arg(server.port());

    Outcome r = kestraFtp({"cert", url}, work.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QRegularExpressionMatch m = QRegularExpression("Key: (sha256//\\S+)").match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();

    r = kestraFtp({"ls", url}, work.path());
    EXPECT_EQ(r.status, 1) << "an unknown certificate is refused";
    EXPECT_TRUE(r.err.contains("certificate", Qt::CaseInsensitive)) << r.err.toStdString();

    r = kestraFtp({"ls", url, "--pin", m.captured(1)}, work.path());
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(" secure\n"));
}
