// How the window and its dialogs look: titles as the window system shows them, the Close
// command's icon, where the snapshot viewer and the settings dialog open, the font face named.
#include "SimBoard.h"

#include "config/ConfigUnitDlg.h"
#include "connections/HostAddressDlg.h"
#include "shell/DialogPlacement.h"
#include "shell/KestraApp.h"
#include "tools/TerminalTools.h"
#include "shell/Unit1.h"
#include "terminal/MapKeysDlg.h"
#include "terminal/QuickEditDlg.h"
#include "terminal/frmTextViewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestra;

namespace {

// The title as the window system shows it. Qt adds " — <display name>" to every title that does
// not already end with the display name, when one has been set; whether one is set shows in
// whether applicationDisplayName() follows a change of applicationName().
QString shownTitle(const QString& title)
{
    const QString displayName = QGuiApplication::applicationDisplayName();
    const QString appName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(appName + QStringLiteral(" probe"));
    const bool displayNameSet = QGuiApplication::applicationDisplayName() == displayName;
    QCoreApplication::setApplicationName(appName);
    return displayNameSet && !title.endsWith(displayName) ? title + QStringLiteral(" — ") + displayName
                                                          : title;
}

QImage iconImage(const QAction* a)
{
    return a->icon().pixmap(16, 16).toImage();
}

struct Window {
    TTerminalToolsModule* tools = nullptr;
    std::unique_ptr<TKestraTerminal> w;
    Window()
    {
        auto t = std::make_unique<TTerminalToolsModule>();
        tools = t.get();
        w = std::make_unique<TKestraTerminal>(FeatureModules(std::move(t)));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Room around it on the test screen (800 x 600) for the dialogs centred over it.
        w->setGeometry(screen.left() + 40, screen.top() + 40, 720, 500);
        w->show();
    }
};

} // namespace

TEST(Looks, TheWindowTitleNamesTheApplicationOnce)
{
    SetApplicationNames();
    Window win;
    EXPECT_EQ(win.w->windowTitle(), QString::fromLatin1(TKestraTerminal::kCaption));
    EXPECT_EQ(shownTitle(win.w->windowTitle()), win.w->windowTitle());
    EXPECT_EQ(shownTitle(QStringLiteral("Terminal Settings")), QStringLiteral("Terminal Settings"));
    // Message boxes still carry the application's name.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Kestra Terminal"));
}

TEST(Looks, SmallDialogsAreWideEnoughForTheirTitles)
{
    Window win;
    const std::vector<QWidget*> dialogs = {win.w->HostAddressForm, win.tools->QuickEditSettingsDlg,
                                           win.tools->MapTermKeys, win.tools->TextViewer,
                                           win.tools->ConfigTerm};
    for (QWidget* d : dialogs) {
        PlaceDialog(d, win.w.get());
        EXPECT_GE(d->width(), TitleBarWidth(d)) << d->windowTitle().toStdString();
        // The room is real: the title's text and a title bar's buttons fit.
        QFont bold = QApplication::font();
        bold.setBold(true);
        EXPECT_GE(d->width(), QFontMetrics(bold).horizontalAdvance(d->windowTitle()) + 100)
            << d->windowTitle().toStdString();
    }
}

TEST(Looks, CloseHasItsOwnIconWhateverTheConnection)
{
    test::SimBoard board;
    ASSERT_GT(board.port, 0);
    Window win;
    TKestraTerminal& w = *win.w;
    const auto differs = [&] {
        const QImage close = iconImage(w.Action(QStringLiteral("ComDisconnectAct")));
        EXPECT_FALSE(close.isNull());
        EXPECT_NE(close, iconImage(w.Action(QStringLiteral("ComConnectAct"))));
        EXPECT_NE(close, iconImage(w.Action(QStringLiteral("TcpConnectAct"))));
    };
    differs();
    w.ConnectTcp(QStringLiteral("127.0.0.1"), QString::number(board.port));
    ASSERT_TRUE(test::waitUntil([&] { return w.ConnectionMod.IsConnected(); }, 10000));
    differs();
}

TEST(Looks, TheSnapshotViewerOpensOverTheWindow)
{
    Window win;
    win.w->Action(QStringLiteral("ViewSnapshotAct"))->trigger();
    TTextViewer* viewer = win.tools->TextViewer;
    ASSERT_TRUE(viewer->isVisible());
    const QPoint owner = win.w->frameGeometry().center(), centre = viewer->frameGeometry().center();
    EXPECT_LE(std::abs(owner.x() - centre.x()), 2) << centre.x() << " against " << owner.x();
    EXPECT_LE(std::abs(owner.y() - centre.y()), 2) << centre.y() << " against " << owner.y();
}

TEST(Looks, TheSettingsDialogOpensInTheSamePlaceEveryTime)
{
    Window win;
    TConfigTerm* dlg = win.tools->ConfigTerm;
    // Where it stands against its owner: the window itself may settle by a pixel or two meanwhile.
    std::vector<QRect> seen;
    for (int i = 0; i < 3; ++i) {
        QTimer::singleShot(0, [&] {
            seen.push_back(dlg->frameGeometry().translated(-win.w->frameGeometry().center()));
            dlg->CancelButton->click();
        });
        win.w->Action(QStringLiteral("TermOptionsAct"))->trigger();
    }
    ASSERT_EQ(seen.size(), 3u);
    // The first opening is placed before the dialog's last layout pass and may stand a pixel or two
    // off; it used to jump by a whole title bar.
    for (int i : {1, 2}) {
        EXPECT_EQ(seen[i].size(), seen[0].size());
        EXPECT_LE((seen[i].topLeft() - seen[0].topLeft()).manhattanLength(), 3) << i;
    }
    EXPECT_EQ(seen[2], seen[1]);
}

TEST(Looks, AFaceThatIsNotInstalledIsShownWithTheFaceDrawn)
{
    TConfigTerm dlg;
    TConfigTermOptions o;
    o.FontFace = QStringLiteral("Lucidia Console");
    ASSERT_FALSE(QFontDatabase::hasFamily(o.FontFace));
    dlg.SetOptions(o);
    QFont drawn(o.FontFace);
    drawn.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    drawn.setFixedPitch(true);
    const QString used = QFontInfo(drawn).family();
    const QString text = dlg.C_TermFontSample->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Lucidia Console"))) << text.toStdString();
    EXPECT_TRUE(text.contains(used)) << text.toStdString() << " does not name " << used.toStdString();

    // An installed face is named alone.
    o.FontFace = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    dlg.SetOptions(o);
    EXPECT_FALSE(dlg.C_TermFontSample->text().contains(QStringLiteral("not installed")))
        << dlg.C_TermFontSample->text().toStdString();
}

// Pictures for a person to look at (only when KESTRA_SHOTS_DIR names a folder): the settings
// dialog naming the face drawn, the tool bar while connected, the snapshot viewer over the window.
TEST(Looks, Screenshots)
{
    const QString shots = qEnvironmentVariable("KESTRA_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "KESTRA_SHOTS_DIR not set";
    QDir().mkpath(shots);
    test::SimBoard board;
    ASSERT_GT(board.port, 0);
    Window win;
    TKestraTerminal& w = *win.w;
    w.ConnectTcp(QStringLiteral("127.0.0.1"), QString::number(board.port));
    ASSERT_TRUE(test::waitUntil([&] { return w.ConnectionMod.IsConnected(); }, 10000));
    test::pump(500);
    w.grab().save(shots + QStringLiteral("/window-connected.png"));

    TConfigTerm* dlg = win.tools->ConfigTerm;
    QTimer::singleShot(300, [&] {
        dlg->grab().save(shots + QStringLiteral("/settings-font-not-installed.png"));
        dlg->CancelButton->click();
    });
    w.Options.FontFace = QStringLiteral("Lucidia Console");
    w.Action(QStringLiteral("TermOptionsAct"))->trigger();

    w.Action(QStringLiteral("UpdateSnapshotAct"))->trigger();
    test::pump(500);
    QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/snapshot-over-window.png"));
}
