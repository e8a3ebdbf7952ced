// The connection commands as a feature module every terminal window has: "Connect Com",
// "Connect TCP" (with its host dialog), "Close", "Pulse DTR" and "Pulse RTS", in the Comunication
// menu and on the Terminal page's tool bar. Opening and closing go through the window's
// ConnectCom / ConnectTcp, which the command line and the reconnect use too.
#pragma once

#include "shell/FeatureModule.h"

namespace kestra {

class TConnectionCommandsModule : public TFeatureModule {
public:
    const char* Name() const override { return "ConnectionCommands"; }
    TCommandTable Commands() override;
};

} // namespace kestra
