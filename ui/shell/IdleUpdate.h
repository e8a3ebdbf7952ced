// Runs the window's update rules when something may have changed, and never on a clock: once,
// after the events of a burst of user input or window changes have been handled (a key, a mouse
// button or wheel, focus, activation, a window shown or hidden, a clipboard change). Changes that
// come without input (a connection opening or closing, a paste starting or ending) call the
// update themselves. So an idle window with a quiet board does no work between cursor blinks.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace kestra {

class TIdleUpdate : public QObject {
    Q_OBJECT
public:
    // Watches the whole application's events; run is called on the main thread.
    TIdleUpdate(std::function<void()> run, QObject* parent = nullptr);
    ~TIdleUpdate() override;

    // Asks for one run after the events now queued have been handled.
    void Schedule();
    // Runs done so far.
    quint64 RunCount() const { return fRuns; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::function<void()> fRun;
    QTimer fTimer;
    quint64 fRuns = 0;
};

} // namespace kestra
