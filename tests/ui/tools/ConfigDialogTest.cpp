// The "Terminal Settings" dialog on its own: SetOptions/GetOptions, the ranges and odd stored
// values, the command-code toggles, the port number rule and "Set Windows Defaults".
#include "config/ColorBox.h"
#include "config/ConfigUnitDlg.h"
#include "config/FontChooser.h"

#include "OptionsFixture.h"
#include "TestSupport.h"
#include "UiHelpers.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace kestra;
using kestra::test::MessageBoxAnswerer;

namespace {
// The options as the settings file holds them.
std::string stored(const TConfigTermOptions& o)
{
    TNrKeyValueSections s;
    o.storeOptions(s);
    return s.SaveToBytes().toStdString();
}
} // namespace

TEST(TerminalSettings, SetThenGetGivesBackEveryOption)
{
    TConfigTerm d;
    TConfigTermOptions in = test::everyOptionChanged();
    in.StyleName = d.C_StyleName->itemText(0);
    d.SetOptions(in);
    // Defaults everywhere but what the dialog does not show: the host, DSR sensitivity and the
    // FTP sites' default password.
    TConfigTermOptions out;
    out.TcpHostAddress = in.TcpHostAddress;
    out.TcpHostPort = in.TcpHostPort;
    out.FtpDefaultPassword = in.FtpDefaultPassword;
    out.SessionLogFile = in.SessionLogFile; // the log's choice is the "Log to File" dialog's
    out.SessionLogFormat = in.SessionLogFormat;
    out.SessionLogSent = in.SessionLogSent;
    out.SessionLogTimestamps = in.SessionLogTimestamps;
    out.ComPortOptions.HardwareFlow().SetTxDsrSensitivity(true);
    d.GetOptions(out);
    EXPECT_EQ(stored(out), stored(in));

    // and the defaults come back as defaults (the style aside, which the list decides)
    TConfigTermOptions defaults, back;
    defaults.ComPortName = "COM1";
    defaults.ComPortOptions.SoftwareFlow().SetXonChar(0);
    d.SetOptions(defaults);
    d.GetOptions(back);
    back.StyleName = defaults.StyleName;
    EXPECT_EQ(stored(back), stored(defaults));
}

TEST(TerminalSettings, RangesAndOddStoredValues)
{
    TConfigTerm d;
    struct Range {
        QSpinBox* box;
        int min, max;
    } ranges[] = {
        {d.C_DisplayColumns, 32, 200},       {d.C_DisplayRows, 8, 200},   {d.C_DisplayTabSize, 1, 16},
        {d.C_PasteTextLineDelayMS, 0, 1000}, {d.C_ComPortNumber, 1, 256}, {d.C_EditorTabSize, 1, 16},
        {d.C_EditorMaxNumericBase, 2, 32},
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(r.box->minimum(), r.min) << r.box->objectName().toStdString();
        EXPECT_EQ(r.box->maximum(), r.max) << r.box->objectName().toStdString();
    }
    EXPECT_EQ(d.C_BaudRate->count(), 17);
    EXPECT_EQ(d.C_BaudRate->itemText(11), "74880");
    EXPECT_EQ(d.C_RtsControl->itemText(3), "Toggle");
    EXPECT_EQ(d.C_Parity->itemText(3), "Mark");
    EXPECT_EQ(d.C_StopBits->itemText(1), "1.5");

    // freshly created: the neutral Com Port page
    EXPECT_EQ(d.C_ComPortNumber->value(), 2);
    EXPECT_EQ(d.C_BaudRate->currentText(), "1200");
    EXPECT_EQ(d.C_XonChar->text(), "19");
    EXPECT_EQ(d.C_XoffChar->text(), "17");

    // no settings file: port 1 (the empty name gives 0) and 1200 baud
    TConfigTermOptions o;
    d.SetOptions(o);
    EXPECT_EQ(d.C_ComPortNumber->value(), 1);
    EXPECT_EQ(d.C_BaudRate->currentText(), "1200");

    // an EnterKeyMode of 5 shows the first choice and OK stores 0; odd choices likewise
    o.EnterKeyMode = TConfigTermEnterKeyMode(5);
    o.EditorDefaultFileExtn = ".fth";
    o.EditorForthSyntax = 7;
    o.EditorCaptionBlocks = 6; // shown by its low two bits
    d.SetOptions(o);
    EXPECT_TRUE(d.C_EnterKeyMode->button(0)->isChecked());
    EXPECT_TRUE(d.C_EditorDefaultFileExtn->button(0)->isChecked());
    EXPECT_TRUE(d.C_EditorForthSyntax->button(0)->isChecked());
    EXPECT_TRUE(d.C_EditorCaptionBlocks->button(2)->isChecked());
    d.GetOptions(o);
    EXPECT_EQ(o.EnterKeyMode, ekm_CR);
    EXPECT_EQ(o.EditorDefaultFileExtn, ".forth");
    EXPECT_EQ(o.EditorForthSyntax, 0);
    EXPECT_EQ(o.EditorCaptionBlocks, 2);
    EXPECT_EQ(o.ComPortName, "COM1");

    // Xon/Xoff texts that are not numbers
    d.C_XonChar->setText("x");
    d.C_XoffChar->setText("");
    d.GetOptions(o);
    EXPECT_EQ(o.ComPortOptions.SoftwareFlowValues().XonChar(), 19);
    EXPECT_EQ(o.ComPortOptions.SoftwareFlowValues().XoffChar(), 17);
    EXPECT_EQ(d.C_XonChar->maxLength(), 2);
    // stored codes of three digits come back whole (typing still takes two)
    o.ComPortOptions.SoftwareFlow().SetXonChar(200);
    o.ComPortOptions.SoftwareFlow().SetXoffChar(147);
    d.SetOptions(o);
    TConfigTermOptions back = o;
    d.GetOptions(back);
    EXPECT_EQ(back.ComPortOptions.SoftwareFlowValues().XonChar(), 200);
    EXPECT_EQ(back.ComPortOptions.SoftwareFlowValues().XoffChar(), 147);
    EXPECT_FALSE(ComPortSettingsDiffer(o, back));
    o.ComPortOptions.SoftwareFlow().SetXonChar(17);
    d.SetOptions(o);
    EXPECT_EQ(d.C_XonChar->maxLength(), 2);

    // a style that is not in the list leaves the choice alone
    const QString before = d.C_StyleName->currentText();
    o.StyleName = "No Such Style";
    d.SetOptions(o);
    EXPECT_EQ(d.C_StyleName->currentText(), before);
}

TEST(TerminalSettings, CommandCodeButtonsToggleTheirBits)
{
    TConfigTerm d;
    TConfigTermOptions o; // 0x1FFFFFE
    d.SetOptions(o);
    EXPECT_EQ(d.C_CtrlCodes[0]->text(), " (0) Clear screen");
    EXPECT_EQ(d.C_CtrlCodes[26]->text(), "(26) Scroll Down [Y1,Y2,Rows]");
    for (int code = 0; code < 27; ++code)
        EXPECT_EQ(d.C_CtrlCodes[size_t(code)]->isChecked(), code >= 1 && code <= 24) << code;
    d.C_CtrlCodes[0]->click();
    d.C_CtrlCodes[7]->click();
    d.GetOptions(o);
    EXPECT_EQ(o.AllowedCtrlCodes, 0x1FFFFFEu ^ 1u ^ (1u << 7));
    d.C_CtrlCodes[7]->click();
    d.GetOptions(o);
    EXPECT_EQ(o.AllowedCtrlCodes, 0x1FFFFFFu);
}

TEST(TerminalSettings, PortNumberRuleAndBrowse)
{
    struct Case {
        QString name;
        int number;
    } cases[] = {
        {"COM3", 3}, {"\\\\.\\COM12", 12}, {"COM", 0},      {"COM3x", 0},
        {"", 0},     {"/dev/ttyS4", 0},    {"xyz256", 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TConfigTerm::PortNumberFromName(c.name), c.number) << c.name.toStdString();

    TConfigTerm d;
    TConfigTermOptions o;
    o.ComPortName = "\\\\.\\COM12";
    d.SetOptions(o);
    d.GetOptions(o);
    EXPECT_EQ(o.ComPortName, "COM12");

    // a device path stays while its (smallest) number is left alone
    o.ComPortName = "/dev/pts/9";
    d.SetOptions(o);
    EXPECT_EQ(d.C_ComPortNumber->value(), 1);
    d.GetOptions(o);
    EXPECT_EQ(o.ComPortName, "/dev/pts/9");
    d.C_ComPortNumber->setValue(5);
    d.GetOptions(o);
    EXPECT_EQ(o.ComPortName, "COM5");

    // " ---" offers the current port and takes the number of the chosen one
    QString offered;
    d.BrowseComPort = [&](QWidget*, QString& name) {
        offered = name;
        name = "COM17";
        return true;
    };
    d.C_BrowseComPorts->click();
    EXPECT_EQ(offered, "COM5");
    EXPECT_EQ(d.C_ComPortNumber->value(), 17);
    d.BrowseComPort = [&](QWidget*, QString& name) {
        name = "COM30";
        return false; // cancelled
    };
    d.C_BrowseComPorts->click();
    EXPECT_EQ(d.C_ComPortNumber->value(), 17);
}

TEST(TerminalSettings, SetWindowsDefaultsReportsBothWays)
{
    // a real tty: the slave side of a pseudo-terminal pair
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));

    TConfigTerm d;
    TConfigTermOptions o;
    o.ComPortName = slave;
    d.SetOptions(o);
    d.C_BaudRate->setCurrentIndex(Com_br9600);
    MessageBoxAnswerer answer(QMessageBox::Ok);
    d.C_SetWindowsDefaults->click();
    d.C_ComPortNumber->setValue(250); // COM250: no such device here
    d.C_SetWindowsDefaults->click();
    EXPECT_EQ(answer.texts(),
              (QStringList{"Windows default COM port settings for port " + slave + " are updated.",
                           "Unable to update Windows default COM port settings for port COM250 !"}));
    ::close(master);
}

TEST(TerminalSettings, ColourListsAndSamples)
{
    TConfigTerm d;
    TConfigTermOptions o;
    d.SetOptions(o);
    EXPECT_EQ(d.C_TextColor->Selected(), 0xFFFFu);
    EXPECT_EQ(d.C_TextColor->currentText(), "Yellow");
    EXPECT_EQ(d.C_BGColor->currentText(), "Navy");
    EXPECT_EQ(d.C_EditorBgColor->currentText(), "Cream");
    EXPECT_EQ(d.C_ColorSample->text(), "Normal Text");
    d.C_TextColor->setCurrentIndex(d.C_TextColor->findText("Red"));
    EXPECT_TRUE(d.C_ColorSample->styleSheet().contains("#ff0000"));
    EXPECT_EQ(qColorFromTColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(tColorFromQColor(QColor(1, 2, 3)), 0x030201u);
}

TEST(TerminalSettings, FontChooserOffersFixedPitchFontsOfSizes8To22)
{
    TFixedFontDialog f("No Such Face", 40);
    EXPECT_EQ(f.Size(), 22);
    f.SetSize(2);
    EXPECT_EQ(f.Size(), 8);
    EXPECT_EQ(f.SizeBox()->count(), 15);
    const TOptionKey* loaded = findOptionKey("DISPLAY", "FontSize");
    EXPECT_EQ(loaded->min, TFixedFontDialog::kMinSize) << "loading keeps the size to what the chooser offers";
    EXPECT_EQ(loaded->max, TFixedFontDialog::kMaxSize);
    EXPECT_FALSE(f.FaceBox()->isEditable());
    for (int i = 0; i < f.FaceBox()->count(); ++i)
        EXPECT_TRUE(QFontDatabase::isFixedPitch(f.FaceBox()->itemText(i)))
            << f.FaceBox()->itemText(i).toStdString();

    // the dialog's "Font" button takes what the chooser gives
    TConfigTerm d;
    TConfigTermOptions o;
    d.SetOptions(o);
    QString startFace;
    int startSize = 0;
    d.ChooseFont = [&](QWidget*, QString& face, int& size) {
        startFace = face;
        startSize = size;
        face = "Mono Face";
        size = 16;
        return true;
    };
    d.C_TermFont->click();
    EXPECT_EQ(startFace, "Lucidia Console");
    EXPECT_EQ(startSize, 10);
    d.GetOptions(o);
    EXPECT_EQ(o.FontFace, "Mono Face");
    EXPECT_EQ(o.FontSize, 16);
}

TEST(TerminalSettings, ComPortComparison)
{
    TConfigTermOptions a, b;
    a.ComPortName = b.ComPortName = "COM3";
    EXPECT_FALSE(ComPortSettingsDiffer(a, b));
    b.TextColor = 0x123;
    b.TcpHostPort = "99";
    EXPECT_FALSE(ComPortSettingsDiffer(a, b));
    b.ComPortOptions.SetBaudRate(Com_br115200);
    EXPECT_TRUE(ComPortSettingsDiffer(a, b));
    b.ComPortOptions.SetBaudRate(a.ComPortOptions.BaudRate());
    b.ComPortName = "COM4";
    EXPECT_TRUE(ComPortSettingsDiffer(a, b));
}
