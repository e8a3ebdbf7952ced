// The Terminal page's status bar, as a feature module every terminal window has: the connection's
// state, target or the reason it failed or ended in "TerminalConnection", and the bytes received
// and sent in "TerminalTraffic". The byte counts follow the traffic a moment later, once per
// burst: a one-shot timer started by the link's traffic tap, none while the link is quiet.
#pragma once

#include "shell/FeatureModule.h"

#include <QString>
#include <QTimer>

namespace kestra {

class TTerminalStatusModule : public TFeatureModule {
public:
    ~TTerminalStatusModule() override;
    const char* Name() const override { return "TerminalStatus"; }
    void Create() override;
    TCommandTable Commands() override { return {}; }
    void ConnectionChanged() override { ShowConnection(); }

    // The connection panel's text when nothing is open and nothing went wrong.
    static QString NotConnectedText();
    // Puts the connection state, target or failure reason and the byte counts into their panels.
    void ShowConnection();

private:
    void showTraffic();

    QTimer fTrafficTimer;
    int fTap = 0; // 0: none
};

} // namespace kestra
