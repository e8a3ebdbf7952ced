// A window connected to a quiet board does no work but the cursor blink: no timer polls the
// command states, the clipboard or the line editor.
#include "SimBoard.h"

#include "shell/IdleUpdate.h"
#include "tools/TerminalTools.h"
#include "shell/Unit1.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace kestra;

namespace {

// Counts the timer events the main thread delivers, per receiver's class.
class TimerCounter : public QObject {
public:
    TimerCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Timer) {
            ++total;
            const QObject* owner = o->parent() ? o->parent() : o;
            ++byOwner[QString::fromLatin1(owner->metaObject()->className())];
        }
        return false;
    }
    int total = 0;
    QHash<QString, int> byOwner;
};

double processSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(IdleWindow, AConnectedQuietWindowWakesOnlyToBlinkTheCursor)
{
    test::SimBoard board;
    ASSERT_GT(board.port, 0);
    TKestraTerminal w(FeatureModules(std::make_unique<TTerminalToolsModule>()));
    w.show();
    w.ConnectTcp(QStringLiteral("127.0.0.1"), QString::number(board.port));
    ASSERT_TRUE(test::waitUntil([&] { return w.ConnectionMod.IsConnected(); }, 10000));
    idle(800); // the greeting and the first updates

    TTerminalView* view = w.SimpleTerminal1;
    const quint64 paintsBefore = view->PaintCount();
    const quint64 updatesBefore = w.IdleUpdate->RunCount();
    TimerCounter timers;
    const double cpuBefore = processSeconds();
    constexpr int kIdleMs = 3000;
    idle(kIdleMs);
    const double cpu = processSeconds() - cpuBefore;

    // The blink: 500 ms a step, each drawn by one paint-timer turn and one paint.
    const int blinks = kIdleMs / 500;
    EXPECT_GE(int(view->PaintCount() - paintsBefore), blinks - 2) << "the cursor still blinks";
    // Blink, its paint timer and our own quit: nothing polls.
    QStringList seen;
    for (auto it = timers.byOwner.cbegin(); it != timers.byOwner.cend(); ++it)
        seen << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    EXPECT_LE(timers.total, 2 * blinks + 4) << seen.join(u' ').toStdString();
    EXPECT_EQ(w.IdleUpdate->RunCount(), updatesBefore) << "no update rule runs without a cause";
    // A generous bound on the processor time of the whole process (all threads).
    EXPECT_LT(cpu, 0.01 * kIdleMs / 1000.0) << cpu * 1000 << " ms of processor time in " << kIdleMs << " ms";

    // A change of state still reaches the commands: the board going away enables Connect again.
    board.process.kill();
    EXPECT_TRUE(
        test::waitUntil([&] { return w.Action(QStringLiteral("TcpConnectAct"))->isEnabled(); }, 10000));
}
