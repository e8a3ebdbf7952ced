/*
 * Gathers bursts of input and window events into one run of a callback. Each watched event, and
 * each clipboard change, starts a single-shot zero-interval timer unless it is already running.
 * The timer's timeout counts the run and calls the callback. The filter sits on the application
 * object and sees every object's events, but never consumes them.
 */
#include "IdleUpdate.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

namespace kestra {

TIdleUpdate::TIdleUpdate(std::function<void()> run, QObject* parent) : QObject(parent), fRun(std::move(run))
{
    fTimer.setSingleShot(true);
    fTimer.setInterval(0); // after the events already queued
    connect(&fTimer, &QTimer::timeout, this, [this] {
        // Counted even when there is no callback.
        ++fRuns;
        if (fRun)
            fRun();
    });
    // Removed again in the destructor.
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui->clipboard(), &QClipboard::dataChanged, this, &TIdleUpdate::Schedule);
}

TIdleUpdate::~TIdleUpdate()
{
    // Guarded because the application object may already be gone.
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void TIdleUpdate::Schedule()
{
    // A key press, its release and the focus changes handled in one pass start the timer once,
    // giving one run.
    if (!fTimer.isActive())
        fTimer.start();
}

bool TIdleUpdate::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationStateChange:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Drop:
        Schedule();
        break;
    default:
        break;
    }
    // Every event is passed on; the filter only watches.
    return QObject::eventFilter(watched, e);
}

} // namespace kestra
