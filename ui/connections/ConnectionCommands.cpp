/*
 * Builds the window's connection command table. Each row gives the command's caption, hint, icon,
 * and place in the menu and tool bar, plus an Enabled rule and a Run action. Both are lambdas that
 * hold a pointer to the window and read its ConnectionMod each time they are called. Connecting is
 * offered only while no link is active and Close only while one is. Pulsing a line needs the link
 * to report it can pulse that line, an RS232 port type, and no paste in progress.
 */
#include "ConnectionCommands.h"

#include "connections/HostAddressDlg.h"
#include "shell/DialogPlacement.h"
#include "shell/Unit1.h"

#include <QDialog>
#include <QLineEdit>
#include <QStyle>

namespace kestra {

TCommandTable TConnectionCommandsModule::Commands()
{
    // The window outlives its modules' commands.
    TKestraTerminal* w = &Window();
    auto notActive = [w] { return !w->ConnectionMod.IsActive(); };
    // canPulse returns a rule rather than a value, so the DTR and RTS rows share one test that
    // picks its line by dtr.
    auto canPulse = [w](bool dtr) {
        return [w, dtr] {
            return (dtr ? w->ConnectionMod.ComCanPulseDTR() : w->ConnectionMod.ComCanPulseRTS()) &&
                   w->ConnectionMod.PortType() == cmp_RS232 && !w->PasteFlags.InPaste;
        };
    };
    return {
        {.Name = "ComConnectAct",
         .Caption = "&Connect Com",
         .Hint = "Activate selected com port device",
         .Icon = QStyle::SP_ComputerIcon,
         .Menu = {"&Comunication", 110},
         .ToolBar = {"Terminal Top", 110},
         .Enabled = notActive,
         .Run = [w] { w->ConnectCom(w->Options.ComPortName); }},
        {.Name = "TcpConnectAct",
         .Caption = "Co&nnect TCP",
         .Hint = "Activate TCP connection",
         .Icon = QStyle::SP_DriveNetIcon,
         .Menu = {"&Comunication", 120},
         .ToolBar = {"Terminal Top", 120},
         .Enabled = notActive,
         .Run =
             [w] {
                 // Run repeats the Enabled test, so nothing happens here while a link is already
                 // active.
                 if (w->ConnectionMod.IsActive())
                     return;
                 PlaceDialog(w->HostAddressForm, w);
                 // RunHostDialog, when set, takes the place of the modal exec. Either way, only OK
                 // leads to ConnectTcp, which gets the two fields' text as typed.
                 const bool ok =
                     w->RunHostDialog ? w->RunHostDialog() : w->HostAddressForm->exec() == QDialog::Accepted;
                 if (ok)
                     w->ConnectTcp(w->HostAddressForm->HostAddressEdit->text(),
                                w->HostAddressForm->HostPortEdit->text());
             }},
        {.Name = "ComDisconnectAct",
         .Caption = "C&lose",
         .Hint = "Disable active connection",
         .Icon = QStyle::SP_DialogCloseButton,
         .Menu = {"&Comunication", 210},
         .ToolBar = {"Terminal Top", 130},
         .Enabled = [w] { return w->ConnectionMod.IsActive(); },
         .Run =
             [w] {
                 w->ConnectionMod.ClosePort();
                 // The caption message is emptied after the port is closed, so no text about the
                 // closed link stays in it.
                 w->SetCaptionMsg(QString());
             }},
        {.Name = "ComPulseDTRAct",
         .Caption = "&Pulse DTR",
         .Hint = "Pulse DTR line (used to reset propeller chip)",
         .Icon = QStyle::SP_BrowserReload,
         .Menu = {"&Comunication", 220},
         .ToolBar = {"Terminal Top", 410},
         .Enabled = canPulse(true),
         .Run = [w] { w->ConnectionMod.ComPulseDTR(); }},
        {.Name = "ComPulseRtsAct",
         .Caption = "Pul&se RTS",
         .Hint = "Pulse RTS line (used to reset propeller chip)",
         .Icon = QStyle::SP_BrowserReload,
         .Menu = {"&Comunication", 230},
         .ToolBar = {"Terminal Top", 420},
         .Enabled = canPulse(false),
         .Run = [w] { w->ConnectionMod.ComPulseRTS(); }},
    };
}

} // namespace kestra
