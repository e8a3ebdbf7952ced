/*
 * Fills the two terminal status panels. ShowConnection writes the link description or, failing
 * that, the last close reason or, failing that, the not-connected prompt, and then the byte
 * counts. Create installs a traffic tap that only starts a 250 ms one-shot timer, so any number of
 * transfers within that time lead to a single showTraffic. The destructor removes the tap when one
 * was added.
 */
#include "TerminalStatus.h"

#include "shell/Unit1.h"

#include <QLabel>
#include <QLocale>

namespace kestra {

TTerminalStatusModule::~TTerminalStatusModule()
{
    if (fTap)
        Window().ConnectionMod.RemoveTrafficTap(fTap);
}

void TTerminalStatusModule::Create()
{
    fTrafficTimer.setSingleShot(true);
    fTrafficTimer.setInterval(250);
    QObject::connect(&fTrafficTimer, &QTimer::timeout, [this] { showTraffic(); });
    // Received and sent bytes are counted by the link; the panel follows a moment later.
    fTap = Window().ConnectionMod.AddTrafficTap([this](const std::uint8_t*, std::size_t, bool) {
        // A running timer is left alone rather than restarted, so a steady stream still updates
        // the panel every 250 ms instead of waiting for a pause.
        if (!fTrafficTimer.isActive())
            fTrafficTimer.start();
    });
    ShowConnection();
}

QString TTerminalStatusModule::NotConnectedText()
{
    return QStringLiteral("Not connected \u2014 Comunication \u2192 Connect\u2026");
}

void TTerminalStatusModule::ShowConnection()
{
    const TConnectionMod& link = Window().ConnectionMod;
    QString text = link.LinkDescription();
    if (text.isEmpty())
        text = link.LastCloseReason().isEmpty() ? NotConnectedText() : link.LastCloseReason();
    QLabel* panel = Window().StatusPanel(QStringLiteral("TerminalConnection"));
    panel->setText(text);
    panel->setToolTip(text); // the whole text where a narrow window cuts the panel short
    showTraffic();
}

void TTerminalStatusModule::showTraffic()
{
    const TConnectionMod& link = Window().ConnectionMod;
    QLabel* panel = Window().StatusPanel(QStringLiteral("TerminalTraffic"));
    // The panel is blank only when nothing is open and nothing was counted; after a close, the
    // last totals stay shown.
    if (!link.IsActive() && link.BytesReceived() == 0 && link.BytesSent() == 0) {
        panel->clear();
        return;
    }
    const QLocale locale;
    panel->setText(QStringLiteral("Received %1 B, sent %2 B")
                       .arg(locale.toString(qulonglong(link.BytesReceived())),
                            locale.toString(qulonglong(link.BytesSent()))));
}

} // namespace kestra
