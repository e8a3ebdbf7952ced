// Pictures of the main window and each of its menus, and a plain-text account of every menu,
// tool bar and command (caption, hint, short-cut, icon, enabled state), for a person to compare
// two builds. Runs only when KESTRA_SHOTS_DIR names a folder (under xvfb-run with
// QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include "tools/TerminalTools.h"
#include "shell/Unit1.h"
#include "terminal/TerminalView.h"

#include "TestSupport.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace kestra;

namespace {

// Returns "-" when there is no icon. Otherwise it renders the icon at 16×16, hashes the pixel
// bytes with MD5 and keeps the first 8 hex digits, so two builds' listings differ only where an
// icon's pixels differ.
QString iconDigest(const QIcon& icon)
{
    if (icon.isNull())
        return QStringLiteral("-");
    const QImage image = icon.pixmap(16, 16).toImage();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()),
                                 QCryptographicHash::Md5)
            .toHex()
            .left(8));
}

// Writes one line per action with its fields separated by " | ", and a "-" line for each
// separator.
void describe(QTextStream& out, const QList<QAction*>& actions, const QString& indent)
{
    for (QAction* a : actions) {
        if (a->isSeparator()) {
            out << indent << "-\n";
            continue;
        }
        out << indent << a->objectName() << " | " << a->text() << " | tip=" << a->statusTip()
            << " | tool=" << a->toolTip() << " | key=" << a->shortcut().toString()
            << " | icon=" << iconDigest(a->icon()) << " | enabled=" << a->isEnabled()
            << " | visible=" << a->isVisible() << " | category=" << a->property("category").toString()
            << "\n";
    }
}

} // namespace

TEST(Screenshots, MainWindowAndMenus)
{
    const QString shots = qEnvironmentVariable("KESTRA_SHOTS_DIR");
    // Without the folder the test is skipped, so ordinary runs write nothing.
    if (shots.isEmpty())
        GTEST_SKIP() << "KESTRA_SHOTS_DIR not set";
    QDir().mkpath(shots);

    TKestraTerminal w(FeatureModules(std::make_unique<TTerminalToolsModule>()));
    w.resize(1000, 720);
    w.show();
    w.activateWindow();
    (void)QTest::qWaitForWindowExposed(&w);
    // Pumping events for 500 ms and then refreshing the actions makes the listed enabled states
    // match the settled window.
    kestra::test::pump(500);
    w.UpdateActions();

    QString text;
    QTextStream out(&text);
    out << "caption: " << w.windowTitle() << "\n";
    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    // The tab control may be absent, so the loop checks it first.
    for (int i = 0; pages && i < pages->count(); ++i)
        out << "page " << i << ": " << pages->tabText(i) << " (" << pages->widget(i)->objectName() << ")\n";
    for (QAction* m : w.menuBar()->actions()) {
        out << "menu " << m->text() << "\n";
        describe(out, m->menu()->actions(), QStringLiteral("  "));
    }
    for (QToolBar* bar : w.findChildren<QToolBar*>()) {
        out << "toolbar " << bar->objectName() << " orientation=" << bar->orientation()
            << " pool=" << bar->property("kestraDefaultActions").toStringList().join(',') << "\n";
        describe(out, bar->actions(), QStringLiteral("  "));
    }
    for (QMenu* m : w.findChildren<QMenu*>()) {
        // Only menus whose parent is the window are listed as popups.
        if (m->parent() == &w) {
            out << "popup\n";
            describe(out, m->actions(), QStringLiteral("  "));
        }
    }
    for (QStatusBar* bar : w.findChildren<QStatusBar*>()) {
        out << "status " << bar->objectName() << ":";
        for (QObject* c : bar->children())
            if (auto* l = qobject_cast<QLabel*>(c))
                out << " [" << l->text() << "]";
        out << "\n";
    }
    const QScrollBar* vbar = w.SimpleTerminal1->VertScrollBar();
    // The display's size, its top within the window and the vertical scroll bar's position and
    // range.
    out << "display: " << w.SimpleTerminal1->width() << "x" << w.SimpleTerminal1->height() << " at "
        << w.SimpleTerminal1->mapTo(&w, QPoint(0, 0)).y() << ", vertical bar " << vbar->value() << " of "
        << vbar->maximum() << "\n";
    // The stream writes into `text` through a buffer, so it is flushed before the string is saved.
    out.flush();
    QFile f(QDir(shots).filePath("window-commands.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();

    for (int i = 0; pages && i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // Each page gets 300 ms of events so it is painted before it is grabbed.
        kestra::test::pump(300);
        ASSERT_TRUE(w.grab().save(QDir(shots).filePath(QStringLiteral("window-page%1.png").arg(i))));
    }
    pages->setCurrentIndex(0);
    kestra::test::pump(200);
    int index = 0;
    for (QAction* m : w.menuBar()->actions()) {
        QMenu* menu = m->menu();
        // Each menu opens at (20, 20) of the window. Its picture is named after its position and
        // its caption, with the '&' accelerator marks removed.
        menu->popup(w.mapToGlobal(QPoint(20, 20)));
        kestra::test::pump(300);
        ASSERT_TRUE(menu->grab().save(QDir(shots).filePath(
            QStringLiteral("menu%1-%2.png").arg(index++).arg(QString(m->text()).remove('&')))));
        menu->hide();
    }
}
