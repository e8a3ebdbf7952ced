/*
 * Builds the terminal settings dialog: five tabbed pages and a skin selector, filled from a
 * TConfigTermOptions by SetOptions and read back into one by GetOptions. The constructor creates
 * each page once through a build...Page method, which stores its widgets in the C_ members and
 * connects them to the update...Sample slots that redraw the previews. Font faces and sizes are
 * kept in the f... fields rather than in widgets and change only through the ChooseFont callback,
 * so SetOptions and the constructor call the update methods themselves. The port name passes
 * through setPortName and portNameFromPage, which keep a path-style name as long as its number is
 * left alone. ComPortSettingsDiffer compares the com port sections that two option sets write.
 */
#include "config/ConfigUnitDlg.h"

#include "config/ColorBox.h"
#include "config/FontChooser.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>

namespace kestra {

// Captions of the command-code buttons, indexed by code. Entry n also names bit n of
// AllowedCtrlCodes, so the 27 entries must match the 27 in the loops of buildCommandCodesPage,
// SetOptions and GetOptions.
const std::array<const char*, 27> kCtrlCodeCaptions = {
    " (0) Clear screen",
    " (1) Home cursor",
    " (2) Position cursor [Y,X]",
    " (3) Cursor left",
    " (4) Cursor right",
    " (5) Cursor up",
    " (6) Cursor down",
    " (7) Beep",
    " (8) Backspace",
    " (9) Tab",
    "(10) Line feed",
    "(11) Clear to end of line",
    "(12) Clear lines below",
    "(13) Carriage return",
    "(14) Position cursor column [X]",
    "(15) Position cursor row [Y]",
    "(16) Clear screen",
    "(17) Show cursor",
    "(18) Hide cursor",
    "(19) Get x,y",
    "(20) Get max x,y",
    "(21) Default text color [Color]",
    "(22) Default background color [Color]",
    "(23) Text color [Color]",
    "(24) Background color [Color]",
    "(25) Scroll Up [Y1,Y2,Rows]",
    "(26) Scroll Down [Y1,Y2,Rows]",
};

namespace {
// Range of the port number spin box. A name whose number cannot be parsed gives 0, which the spin
// box shows as kMinPort.
constexpr int kMinPort = 1, kMaxPort = 256;

// Creates a named spin box with the given range. Values set later are clamped to this range by
// QSpinBox.
QSpinBox* spin(int min, int max, const char* name, QWidget* parent)
{
    auto* s = new QSpinBox(parent);
    s->setRange(min, max);
    s->setObjectName(QString::fromLatin1(name));
    return s;
}

// A spin box over the range that loading the settings file keeps the option in.
QSpinBox* spinFor(const char* section, const char* key, const char* name, QWidget* parent)
{
    // The row gives the min and max that loading applies to this section and key, so the spin box
    // cannot accept a value that loading would change. The limits are converted to int for
    // QSpinBox.
    const TOptionKey* row = findOptionKey(QString::fromLatin1(section), QString::fromLatin1(key));
    return spin(int(row->min), int(row->max), name, parent);
}

// Creates a named check box. The tooltip is set only when a hint is given.
QCheckBox* check(const QString& text, const char* name, QWidget* parent, const QString& hint = QString())
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        c->setToolTip(hint);
    return c;
}

// Creates a named combo box with the items in the order given. Callers treat the item index as an
// enum value, so the order of items is part of the data format.
QComboBox* list(const QStringList& items, const char* name, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->addItems(items);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// A group of radio buttons in a titled box; button ids are the positions.
QButtonGroup* radios(const QString& title, const QStringList& items, const char* name, QWidget* parent,
                     QGroupBox** boxOut)
{
    // The group is parented to the box, so it is deleted along with the box, and the box is
    // returned through boxOut so the caller can place it in a layout.
    auto* box = new QGroupBox(title, parent);
    auto* group = new QButtonGroup(box);
    group->setObjectName(QString::fromLatin1(name));
    auto* lay = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], box);
        // The id is the position, so radios(...,{a,b,c}) gives ids 0, 1 and 2. checkRadio and
        // checkedId depend on this.
        group->addButton(r, i);
        lay->addWidget(r);
    }
    *boxOut = box;
    return group;
}

// Checks the button with this id. An unknown id checks button 0 instead, and an empty group is
// left as it is.
void checkRadio(QButtonGroup* group, int id)
{
    if (QAbstractButton* b = group->button(id))
        b->setChecked(true);
    else if (QAbstractButton* first = group->button(0))
        first->setChecked(true);
}

uint8_t flowChar(const QString& text, uint8_t fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v >= 0 && v <= 255 ? uint8_t(v) : fallback;
}

// The field takes two digits as typed, but a stored code of 100 or more must be shown whole:
// QLineEdit cuts a longer text to its limit, and OK would then store another character.
void setFlowCharText(QLineEdit* field, uint8_t code)
{
    // For example, code 5 gives "5" with a limit of 2, and code 123 gives "123" with a limit of 3.
    const QString text = QString::number(code);
    field->setMaxLength(std::max<int>(2, int(text.size())));
    field->setText(text);
}

// One entry per value of kComBaudRates, in that order, so index i of the list is baud rate enum
// value i.
QStringList rateNames()
{
    QStringList names;
    for (uint32_t rate : kComBaudRates)
        names.append(QString::number(rate));
    return names;
}

// Builds the style sheet for the colour sample. QColor::name gives "#rrggbb", converted from the
// 0x00BBGGRR value.
QString colorStyle(uint32_t fg, uint32_t bg)
{
    return QStringLiteral("color: %1; background-color: %2;")
        .arg(qColorFromTColor(fg).name(), qColorFromTColor(bg).name());
}
} // namespace

// Takes the part after the last slash or backslash and parses everything after its first three
// characters as a number. "\\\\.\\COM12" gives "COM12" and then 12. "/dev/ttyS3" gives "ttyS3",
// then "S3", which does not parse, so the result is 0.
int TConfigTerm::PortNumberFromName(const QString& name)
{
    const QString last = name.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1);
    bool ok = false;
    const int n = last.mid(3).toInt(&ok);
    return ok ? n : 0;
}

// Builds every page before anything that fills or reads widgets, because resetComPortPage and the
// update methods use the C_ members created by the build methods.
TConfigTerm::TConfigTerm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Terminal Settings"));
    setObjectName(QStringLiteral("ConfigTerm"));

    Pages = new QTabWidget(this);
    Pages->addTab(buildTerminalPage(), QStringLiteral("Terminal"));
    Pages->addTab(buildCommandCodesPage(), QStringLiteral("Command Codes"));
    Pages->addTab(buildComPortPage(), QStringLiteral("Com Port"));
    Pages->addTab(buildEditorPage(), QStringLiteral("Editor"));
    Pages->addTab(buildBlockFilePage(), QStringLiteral("Block File"));

    // The skin selector is outside the tabs, so it stays visible on every page.
    C_StyleName = new QComboBox(this);
    C_StyleName->setObjectName(QStringLiteral("C_StyleName"));
    C_StyleName->setToolTip(QStringLiteral("Select the style used to skin the application"));
    C_StyleName->setMinimumWidth(160);
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // OK is the default button. The other push buttons in the dialog turn off autoDefault, so
    // Enter always goes to OK.
    OkButton->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Skin: "), this));
    bottom->addWidget(C_StyleName);
    bottom->addStretch(1);
    bottom->addWidget(OkButton);
    bottom->addWidget(CancelButton);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Pages, 1);
    all->addLayout(bottom);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The default font chooser. ChooseFont is a member, so other code can replace it, and the font
    // buttons test it before calling.
    ChooseFont = [](QWidget* p, QString& face, int& size) { return TFixedFontDialog::Choose(p, face, size); };

    // On creation: the first page, the Com Port page neutral, the styles of this Qt.
    Pages->setCurrentIndex(0);
    // Gives the Com Port page fixed starting values until SetOptions replaces them.
    resetComPortPage();
    QStringList styles = QStyleFactory::keys();
    // "Glow" is always offered, even when QStyleFactory does not list it. The list is deduplicated
    // case-insensitively by name in SetStyleNames.
    if (!styles.contains(QStringLiteral("Glow"), Qt::CaseInsensitive))
        styles.append(QStringLiteral("Glow"));
    // The application property, when set, names the active skin. Otherwise the name of the current
    // QStyle is used.
    const QString active = qApp->property("kestraStyleName").toString().isEmpty()
                               ? qApp->style()->name()
                               : qApp->property("kestraStyleName").toString();
    SetStyleNames(styles, active);
    // The samples are drawn here because the signals connected in the build methods fire only on
    // later changes.
    updateColorSample();
    updateTermFontSample();
    updateEditorSamples();
    // a fixed-size dialog
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Builds the Terminal page: colours with a sample, font, screen size, echo and UTF8, session
// options, paste options and the Enter key radios. It also connects the colour boxes and the font
// button to the sample updates.
QWidget* TConfigTerm::buildTerminalPage()
{
    auto* page = new QWidget;
    C_TextColor = new TColorBox(page);
    C_TextColor->setObjectName(QStringLiteral("C_TextColor"));
    C_BGColor = new TColorBox(page);
    C_BGColor->setObjectName(QStringLiteral("C_BGColor"));
    C_ColorSample = new QLabel(QStringLiteral("Normal Text"), page);
    C_ColorSample->setAlignment(Qt::AlignCenter);
    C_ColorSample->setMinimumSize(140, 44);
    C_ColorSample->setFrameShape(QFrame::Panel);
    C_ColorSample->setFrameShadow(QFrame::Sunken);
    C_RedrawAfterBgColorChange =
        check(QStringLiteral("Redraw background after change"), "C_RedrawAfterBgColorChange", page);
    C_TermFont = new QPushButton(QStringLiteral("Font"), page);
    C_TermFont->setObjectName(QStringLiteral("C_TermFont"));
    C_TermFont->setToolTip(QStringLiteral("Change terminal font size and face"));
    C_TermFontSample = new QLabel(page);
    C_TermFontSample->setMinimumWidth(200);
    // These ranges come from the option table, so the dialog accepts exactly what loading keeps.
    C_DisplayColumns = spinFor(kDisplaySection, "DisplayColumns", "C_DisplayColumns", page);
    C_DisplayRows = spinFor(kDisplaySection, "DisplayRows", "C_DisplayRows", page);
    C_DisplayTabSize = spinFor(kDisplaySection, "DisplayTabSize", "C_DisplayTabSize", page);
    C_LocalEcho =
        check(QStringLiteral("Local Echo"), "C_LocalEcho", page, QStringLiteral("Echo keyboard to terminal"));
    C_ParseBytesAsUtf8 = check(QStringLiteral("Use UTF8"), "C_ParseBytesAsUtf8", page,
                               QStringLiteral("Decode terminal data as UTF8 instead of ANSI"));

    auto* colors = new QFormLayout;
    colors->addRow(QStringLiteral("Text normal color:"), C_TextColor);
    colors->addRow(QStringLiteral("Background color:"), C_BGColor);
    auto* colorRow = new QHBoxLayout;
    colorRow->addLayout(colors);
    colorRow->addWidget(C_ColorSample);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(C_TermFont);
    fontRow->addWidget(C_TermFontSample, 1);
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(new QLabel(QStringLiteral("Columns:"), page));
    sizes->addWidget(C_DisplayColumns);
    sizes->addSpacing(12);
    sizes->addWidget(new QLabel(QStringLiteral("Rows:"), page));
    sizes->addWidget(C_DisplayRows);
    sizes->addSpacing(12);
    sizes->addWidget(new QLabel(QStringLiteral("Tab Size:"), page));
    sizes->addWidget(C_DisplayTabSize);
    sizes->addStretch(1);
    auto* echoRow = new QHBoxLayout;
    echoRow->addWidget(C_LocalEcho);
    echoRow->addWidget(C_ParseBytesAsUtf8);
    echoRow->addStretch(1);

    auto* paste = new QGroupBox(QStringLiteral("[ Paste to Terminal Options ]"), page);
    C_AbortPasteOnForthError =
        check(QStringLiteral("Abort Paste On Forth Error"), "C_AbortPasteOnForthError", paste);
    C_PasteTextLineDelayMS =
        spinFor(kDisplaySection, "PasteTextLineDelayMS", "C_PasteTextLineDelayMS", paste);
    C_PasteWaitForAnswer =
        check(QStringLiteral("Wait for the board's answer to each line"), "C_PasteWaitForAnswer", paste);
    C_PasteAnswerLimitMS = spinFor(kDisplaySection, "PasteAnswerLimitMS", "C_PasteAnswerLimitMS", paste);
    // Steps by 100 ms, because the limit is in milliseconds and can be set up to 60000 in
    // SetOptions.
    C_PasteAnswerLimitMS->setSingleStep(100);
    auto* pasteColumn = new QVBoxLayout(paste);
    auto* pasteLay = new QHBoxLayout;
    pasteLay->addWidget(C_AbortPasteOnForthError);
    pasteLay->addStretch(1);
    pasteLay->addWidget(new QLabel(QStringLiteral("Paste line delay (ms)"), paste));
    pasteLay->addWidget(C_PasteTextLineDelayMS);
    auto* waitLay = new QHBoxLayout;
    waitLay->addWidget(C_PasteWaitForAnswer);
    waitLay->addStretch(1);
    waitLay->addWidget(new QLabel(QStringLiteral("but at most (ms)"), paste));
    waitLay->addWidget(C_PasteAnswerLimitMS);
    pasteColumn->addLayout(pasteLay);
    pasteColumn->addLayout(waitLay);
    // Enables the answer limit only while waiting is on. The signal fires only when the state
    // changes, so SetOptions sets the enabled state directly.
    connect(C_PasteWaitForAnswer, &QCheckBox::toggled, C_PasteAnswerLimitMS, &QWidget::setEnabled);

    QGroupBox* enterBox = nullptr;
    // Ids 0, 1 and 2 must follow the order of TConfigTermEnterKeyMode, with ekm_CRLF last, because
    // SetOptions and GetOptions pass the enum straight through as the id.
    C_EnterKeyMode = radios(QStringLiteral("[ Enter Key Send Options ]"),
                            {QStringLiteral("Send Carriage Return Character <CR>"),
                             QStringLiteral("Send Line Feed Character <LF>"),
                             QStringLiteral("Send Carriage Return and Line Feed Characters <CRLF>")},
                            "C_EnterKeyMode", page, &enterBox);

    auto* session = new QHBoxLayout;
    C_ScrollbackLines = spinFor(kSessionSection, "ScrollbackLines", "C_ScrollbackLines", page);
    C_ScrollbackLines->setToolTip(QStringLiteral("Lines kept above the screen; 0 keeps none"));
    C_ReconnectSerial = check(QStringLiteral("Reconnect serial automatically"), "C_ReconnectSerial", page,
                              QStringLiteral("Reopen the port when the device returns"));
    C_ReconnectTcp = check(QStringLiteral("Reconnect TCP automatically"), "C_ReconnectTcp", page,
                           QStringLiteral("Connect again after the host closed the connection"));
    session->addWidget(new QLabel(QStringLiteral("Scrollback lines:"), page));
    session->addWidget(C_ScrollbackLines);
    session->addSpacing(12);
    session->addWidget(C_ReconnectSerial);
    session->addWidget(C_ReconnectTcp);
    session->addStretch(1);

    auto* lay = new QVBoxLayout(page);
    lay->addLayout(colorRow);
    lay->addWidget(C_RedrawAfterBgColorChange);
    lay->addLayout(fontRow);
    lay->addLayout(sizes);
    lay->addLayout(echoRow);
    lay->addLayout(session);
    lay->addWidget(paste);
    lay->addWidget(enterBox);
    lay->addStretch(1);

    connect(C_TextColor, &TColorBox::colorChanged, this, &TConfigTerm::updateColorSample);
    connect(C_BGColor, &TColorBox::colorChanged, this, &TConfigTerm::updateColorSample);
    // Works on copies of the face and size, so a cancelled chooser leaves the stored font as it
    // was. Only a true result stores the choice and redraws the sample.
    connect(C_TermFont, &QPushButton::clicked, this, [this] {
        QString face = fTermFontFace;
        int size = fTermFontSize;
        if (ChooseFont && ChooseFont(this, face, size)) {
            fTermFontFace = face;
            fTermFontSize = size;
            updateTermFontSample();
        }
    });
    return page;
}

// Builds a grid of toggle buttons, one per control code. The checked state of button n is bit n of
// AllowedCtrlCodes.
QWidget* TConfigTerm::buildCommandCodesPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    constexpr int kPerColumn = 9;
    // With 9 per column the 27 codes fill 3 columns. Code 20, for example, goes to row 20 % 9 = 2
    // and column 20 / 9 = 2.
    for (int code = 0; code < 27; ++code) {
        auto* b = new QPushButton(QString::fromLatin1(kCtrlCodeCaptions[code]), page);
        b->setObjectName(QStringLiteral("C_CtrlCode%1").arg(code));
        b->setCheckable(true); // checked = the interpreter obeys the code
        // Keeps Enter going to OK instead of toggling whichever code button has focus.
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 3px 6px; }"
                                        "QPushButton:checked { background-color: #a6e3a6; color: black; }"
                                        "QPushButton:!checked { background-color: #e9c2c2; color: #555; }"));
        b->setToolTip(QStringLiteral("Click to allow or ignore this command code"));
        // C_CtrlCodes is indexed by code. SetOptions and GetOptions read it with the same index as
        // the bit.
        C_CtrlCodes[size_t(code)] = b;
        grid->addWidget(b, code % kPerColumn, code / kPerColumn);
    }
    C_CrIsNewLine = check(QStringLiteral("Carriage return = New Line"), "C_CrIsNewLine", page);
    C_BackspaceErases = check(QStringLiteral("Erase character on backspace"), "C_BackspaceErases", page);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(new QLabel(QStringLiteral("ASCII control characters:"), page));
    lay->addLayout(grid);
    lay->addWidget(C_CrIsNewLine);
    lay->addWidget(C_BackspaceErases);
    lay->addStretch(1);
    return page;
}

// Builds the serial line settings. The order of the combo box items must match the enums that
// SetOptions reads and readComPortPage writes, because both treat the index as the enum value.
QWidget* TConfigTerm::buildComPortPage()
{
    auto* page = new QWidget;
    C_ComPortNumber = spin(kMinPort, kMaxPort, "C_ComPortNumber", page);
    // Opens the BrowseComPort callback through browseComPorts. It is not autoDefault, so Enter
    // does not start browsing.
    C_BrowseComPorts = new QPushButton(QStringLiteral(" ---"), page);
    C_BrowseComPorts->setObjectName(QStringLiteral("C_BrowseComPorts"));
    C_BrowseComPorts->setToolTip(QStringLiteral("Browse installed COM ports"));
    C_BrowseComPorts->setAutoDefault(false);
    C_BrowseComPorts->setMaximumWidth(44);
    C_BaudRate = list(rateNames(), "C_BaudRate", page);
    C_DataBits = list({"5", "7", "8"}, "C_DataBits", page);
    C_StopBits = list({"1", "1.5", "2"}, "C_StopBits", page);
    C_Parity = list({"None", "Even", "Odd", "Mark"}, "C_Parity", page);

    auto* port = new QHBoxLayout;
    port->addWidget(C_ComPortNumber);
    port->addWidget(C_BrowseComPorts);
    port->addStretch(1);
    auto* line = new QFormLayout;
    line->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    line->addRow(QStringLiteral("Com Port"), port);
    line->addRow(QStringLiteral("Baud Rate"), C_BaudRate);
    line->addRow(QStringLiteral("Data Bits"), C_DataBits);
    line->addRow(QStringLiteral("Stop Bits"), C_StopBits);
    line->addRow(QStringLiteral("Parity"), C_Parity);

    auto* hw = new QGroupBox(QStringLiteral("Hardware Flow Control"), page);
    C_DtrControl = list({"Disabled", "Enabled", "Handshake"}, "C_DtrControl", hw);
    C_RtsControl = list({"Disabled", "Enabled", "Handshake", "Toggle"}, "C_RtsControl", hw);
    C_CtsFlow = check(QStringLiteral("CTS Flow"), "C_CtsFlow", hw);
    C_DsrFlow = check(QStringLiteral("DSR Flow"), "C_DsrFlow", hw);
    auto* hwLay = new QFormLayout(hw);
    hwLay->addRow(QStringLiteral("DTR"), C_DtrControl);
    hwLay->addRow(QStringLiteral("RTS"), C_RtsControl);
    hwLay->addRow(C_CtsFlow);
    hwLay->addRow(C_DsrFlow);

    auto* sw = new QGroupBox(QStringLiteral("Software Flow Control"), page);
    C_TxFlow = check(QStringLiteral("TX Flow"), "C_TxFlow", sw);
    C_RxFlow = check(QStringLiteral("RX Flow"), "C_RxFlow", sw);
    // The Xon and Xoff fields take up to two typed digits. setFlowCharText widens the limit when a
    // stored code has three digits.
    auto charField = [sw](const char* name) {
        auto* e = new QLineEdit(sw);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(2);
        e->setMaximumWidth(48);
        return e;
    };
    C_XonChar = charField("C_XonChar");
    C_XoffChar = charField("C_XoffChar");
    auto* swLay = new QFormLayout(sw);
    swLay->addRow(C_TxFlow);
    swLay->addRow(C_RxFlow);
    swLay->addRow(QStringLiteral("Xon Char"), C_XonChar);
    swLay->addRow(QStringLiteral("Xoff Char"), C_XoffChar);

    // Writes the page's current values as the system defaults for the port through
    // SetWindowsDefaults.
    C_SetWindowsDefaults = new QPushButton(QStringLiteral("Set Windows Defaults"), page);
    C_SetWindowsDefaults->setObjectName(QStringLiteral("C_SetWindowsDefaults"));
    C_SetWindowsDefaults->setToolTip(QStringLiteral("Set Windows default COM port settings"));
    C_SetWindowsDefaults->setAutoDefault(false);

    auto* flows = new QHBoxLayout;
    flows->addWidget(hw);
    flows->addWidget(sw);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(C_SetWindowsDefaults);
    auto* lay = new QVBoxLayout(page);
    lay->addLayout(line);
    lay->addLayout(flows);
    lay->addLayout(buttonRow);
    lay->addStretch(1);

    connect(C_BrowseComPorts, &QPushButton::clicked, this, &TConfigTerm::browseComPorts);
    connect(C_SetWindowsDefaults, &QPushButton::clicked, this, &TConfigTerm::SetWindowsDefaults);
    return page;
}

// Builds the Editor page: font, tab size, numeric base, a panel of sample labels coloured by the
// seven colour boxes, the highlighting switch and the extension and syntax radios.
QWidget* TConfigTerm::buildEditorPage()
{
    auto* page = new QWidget;
    C_EditFont = new QPushButton(QStringLiteral("Font"), page);
    C_EditFont->setObjectName(QStringLiteral("C_EditFont"));
    C_EditFont->setToolTip(QStringLiteral("Change editor font size and face"));
    C_EditFontSample = new QLabel(page);
    C_EditorTabSize = spinFor(kEditorSection, "EditorTabSize", "C_EditorTabSize", page);
    C_EditorMaxNumericBase = spinFor(kEditorSection, "EditorMaxNumericBase", "C_EditorMaxNumericBase", page);

    C_EditorSamplePanel = new QWidget(page);
    C_EditorSamplePanel->setObjectName(QStringLiteral("C_EditorSamplePanel"));
    // Without autoFillBackground the panel would not paint the Window colour that
    // updateEditorSamples puts in its palette.
    C_EditorSamplePanel->setAutoFillBackground(true);
    auto* samples = new QVBoxLayout(C_EditorSamplePanel);
    // Label i is coloured by colour box i in the array in updateEditorSamples, so these texts and
    // that array must stay in the same order.
    const char* sampleTexts[] = {"Base Kestra Words", "Compiled Words",    "Numeric Literals",
                                 "String Constants",  "Document Comments", "Other Symbols"};
    // Loops over C_EditorSamples.size() entries, which must not be more than the six texts above.
    for (size_t i = 0; i < C_EditorSamples.size(); ++i) {
        C_EditorSamples[i] = new QLabel(QString::fromLatin1(sampleTexts[i]), C_EditorSamplePanel);
        samples->addWidget(C_EditorSamples[i]);
    }

    auto colorBox = [page](const char* name) {
        auto* c = new TColorBox(page);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    C_EditorBgColor = colorBox("C_EditorBgColor");
    C_EditorBaseWordColor = colorBox("C_EditorBaseWordColor");
    C_EditorCompiledWordColor = colorBox("C_EditorCompiledWordColor");
    C_EditorNumericColor = colorBox("C_EditorNumericColor");
    C_EditorStringColor = colorBox("C_EditorStringColor");
    C_EditorCommentColor = colorBox("C_EditorCommentColor");
    C_EditorSymbolColor = colorBox("C_EditorSymbolColor");
    auto* colors = new QFormLayout;
    colors->addRow(QStringLiteral("Background:"), C_EditorBgColor);
    colors->addRow(QStringLiteral("Base Word:s:"), C_EditorBaseWordColor);
    colors->addRow(QStringLiteral("Compiled Words:"), C_EditorCompiledWordColor);
    colors->addRow(QStringLiteral("Numeric Literals"), C_EditorNumericColor);
    colors->addRow(QStringLiteral("Strings"), C_EditorStringColor);
    colors->addRow(QStringLiteral("Comments:"), C_EditorCommentColor);
    colors->addRow(QStringLiteral("Symbols"), C_EditorSymbolColor);

    C_EditorUseSyntaxHighlighting =
        check(QStringLiteral("Use Syntax Highlighting"), "C_EditorUseSyntaxHighlighting", page);
    QGroupBox* extBox = nullptr;
    QGroupBox* syntaxBox = nullptr;
    // Id 1 is ".f" and id 0 is ".forth". SetOptions and GetOptions map the extension string to and
    // from these ids.
    C_EditorDefaultFileExtn =
        radios(QStringLiteral("[ Default Forth File Extension ]"),
               {QStringLiteral(".forth"), QStringLiteral(".f")}, "C_EditorDefaultFileExtn", page, &extBox);
    C_EditorForthSyntax =
        radios(QStringLiteral("[ Forth Syntax ]"), {QStringLiteral("Kestra16"), QStringLiteral("Kestra32")},
               "C_EditorForthSyntax", page, &syntaxBox);

    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(C_EditFont);
    fontRow->addWidget(C_EditFontSample, 1);
    fontRow->addWidget(new QLabel(QStringLiteral("Tab Size:"), page));
    fontRow->addWidget(C_EditorTabSize);
    fontRow->addSpacing(12);
    fontRow->addWidget(new QLabel(QStringLiteral("Max Numeric Base"), page));
    fontRow->addWidget(C_EditorMaxNumericBase);
    auto* middle = new QHBoxLayout;
    middle->addWidget(C_EditorSamplePanel, 1);
    middle->addLayout(colors);
    auto* choices = new QHBoxLayout;
    choices->addWidget(extBox);
    choices->addWidget(syntaxBox);
    auto* lay = new QVBoxLayout(page);
    lay->addLayout(fontRow);
    lay->addLayout(middle);
    lay->addWidget(C_EditorUseSyntaxHighlighting);
    lay->addLayout(choices);
    lay->addStretch(1);

    // Each editor colour box redraws the whole sample panel when its colour changes.
    for (TColorBox* c :
         {C_EditorBgColor, C_EditorBaseWordColor, C_EditorCompiledWordColor, C_EditorNumericColor,
          C_EditorStringColor, C_EditorCommentColor, C_EditorSymbolColor})
        connect(c, &TColorBox::colorChanged, this, &TConfigTerm::updateEditorSamples);
    // Works on copies, as the terminal font button does, so cancelling the chooser changes
    // nothing.
    connect(C_EditFont, &QPushButton::clicked, this, [this] {
        QString face = fEditFontFace;
        int size = fEditFontSize;
        if (ChooseFont && ChooseFont(this, face, size)) {
            fEditFontFace = face;
            fEditFontSize = size;
            updateEditorSamples();
        }
    });
    return page;
}

// Builds the block file options. The caption radios have ids 0 to 3, which SetOptions and
// GetOptions use as the EditorCaptionBlocks value.
QWidget* TConfigTerm::buildBlockFilePage()
{
    auto* page = new QWidget;
    auto* gen = new QGroupBox(QStringLiteral("[ Generate Block File ]"), page);
    C_EditCompileStartsLine = check(QStringLiteral("Start compiled words on a new line in block file"),
                                    "C_EditCompileStartsLine", gen);
    C_EditWordWrapBlockFile = check(QStringLiteral("Word wrap block file"), "C_EditWordWrapBlockFile", gen);
    auto* genLay = new QVBoxLayout(gen);
    genLay->addWidget(C_EditCompileStartsLine);
    genLay->addWidget(C_EditWordWrapBlockFile);
    auto* sync = new QGroupBox(QStringLiteral("[ Synchronize To Code Editor ]"), page);
    C_EditSyncBlockEditor =
        check(QStringLiteral("Synchronize block editor to code editor"), "C_EditSyncBlockEditor", sync);
    C_EditSyncCodeEditorSaves =
        check(QStringLiteral("Save block file when code editor saves"), "C_EditSyncCodeEditorSaves", sync);
    auto* syncLay = new QVBoxLayout(sync);
    syncLay->addWidget(C_EditSyncBlockEditor);
    syncLay->addWidget(C_EditSyncCodeEditorSaves);
    QGroupBox* captions = nullptr;
    C_EditorCaptionBlocks = radios(QStringLiteral("[ Block File Captions ]"),
                                   {QStringLiteral("No block captions"),
                                    QStringLiteral("Printable comment at start of first block"),
                                    QStringLiteral("Comment at start of all blocks"),
                                    QStringLiteral("Printable comment at start of all blocks")},
                                   "C_EditorCaptionBlocks", page, &captions);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(gen);
    lay->addWidget(sync);
    lay->addWidget(captions);
    lay->addStretch(1);
    return page;
}

// Fills the skin list without duplicates, sorted case-insensitively. MatchFixedString compares
// without case, so "fusion" finds "Fusion". An unknown name gives index -1, which leaves no skin
// selected, and GetOptions then stores an empty StyleName.
void TConfigTerm::SetStyleNames(const QStringList& names, const QString& active)
{
    QStringList sorted = names;
    sorted.removeDuplicates();
    sorted.sort(Qt::CaseInsensitive);
    C_StyleName->clear();
    C_StyleName->addItems(sorted);
    C_StyleName->setCurrentIndex(C_StyleName->findText(active, Qt::MatchFixedString));
}

// Resets every Com Port widget to a fixed value. The port name goes through setPortName so that
// fShownPortName and fShownPortNumber stay consistent with the spin box.
void TConfigTerm::resetComPortPage()
{
    C_Parity->setCurrentIndex(Com_pNone);
    C_BaudRate->setCurrentIndex(Com_br1200);
    C_DataBits->setCurrentIndex(Com_dbEight);
    C_StopBits->setCurrentIndex(Com_sbOne);
    C_DtrControl->setCurrentIndex(Com_dtrDisabled);
    C_RtsControl->setCurrentIndex(Com_rtsDisabled);
    for (QCheckBox* c : {C_CtsFlow, C_DsrFlow, C_TxFlow, C_RxFlow})
        c->setChecked(false);
    C_XonChar->setText(QStringLiteral("19"));
    C_XoffChar->setText(QStringLiteral("17"));
    setPortName(QStringLiteral("COM2"));
}

// Remembers the name, and the number the spin box actually shows after clamping, so
// portNameFromPage can tell whether the user changed it. "/dev/ttyS3" parses to 0 and is shown as
// 1, and fShownPortNumber becomes 1.
void TConfigTerm::setPortName(const QString& name)
{
    C_ComPortNumber->setValue(PortNumberFromName(name)); // clamped to 1..256
    fShownPortName = name;
    fShownPortNumber = C_ComPortNumber->value();
}

// Returns a path-style name unchanged while the spin box still shows the number it had when the
// name was set. Otherwise it builds "COM" plus the number. After setPortName("/dev/ttyS3") an
// untouched page gives "/dev/ttyS3", and changing the number to 4 gives "COM4".
QString TConfigTerm::portNameFromPage() const
{
    const int number = C_ComPortNumber->value();
    if (number == fShownPortNumber && fShownPortName.startsWith(u'/'))
        return fShownPortName;
    return QStringLiteral("COM") + QString::number(number);
}

// Copies every option into its widget or font field, then redraws the samples. The font fields are
// assigned directly, so no signal redraws them.
void TConfigTerm::SetOptions(const TConfigTermOptions& o)
{
    // Terminal
    C_TextColor->SetSelected(o.TextColor);
    C_BGColor->SetSelected(o.BGColor);
    C_RedrawAfterBgColorChange->setChecked(o.RedrawAfterBgColorChange);
    fTermFontFace = o.FontFace;
    fTermFontSize = o.FontSize;
    C_DisplayColumns->setValue(o.DisplayColumns);
    C_DisplayRows->setValue(o.DisplayRows);
    C_DisplayTabSize->setValue(o.DisplayTabSize);
    C_LocalEcho->setChecked(o.LocalEcho);
    C_ParseBytesAsUtf8->setChecked(o.ParseBytesAsUtf8);
    C_ScrollbackLines->setValue(o.ScrollbackLines);
    C_ReconnectSerial->setChecked(o.ReconnectSerial);
    C_ReconnectTcp->setChecked(o.ReconnectTcp);
    C_AbortPasteOnForthError->setChecked(o.AbortPasteOnForthError);
    // The uint32_t value is capped before the int conversion, so a large stored value cannot wrap
    // to a negative number. The spin box then clamps it to its own range.
    C_PasteTextLineDelayMS->setValue(int(std::min<uint32_t>(o.PasteTextLineDelayMS, 1000)));
    C_PasteWaitForAnswer->setChecked(o.PasteWaitForAnswer);
    C_PasteAnswerLimitMS->setValue(int(std::min<uint32_t>(o.PasteAnswerLimitMS, 60000)));
    // Set directly because setChecked with an unchanged state emits no toggled signal.
    C_PasteAnswerLimitMS->setEnabled(o.PasteWaitForAnswer);
    // An EnterKeyMode beyond ekm_CRLF selects the first radio.
    checkRadio(C_EnterKeyMode, o.EnterKeyMode <= ekm_CRLF ? int(o.EnterKeyMode) : 0);
    // Command Codes
    for (int code = 0; code < 27; ++code)
        C_CtrlCodes[size_t(code)]->setChecked((o.AllowedCtrlCodes >> code) & 1u);
    // Bit n of AllowedCtrlCodes checks button n. Bits 27 and above are ignored here and are
    // dropped by GetOptions.
    C_CrIsNewLine->setChecked(o.CrIsNewLine);
    C_BackspaceErases->setChecked(o.BackspaceErases);
    // Com Port
    setPortName(o.ComPortName);
    const TComOptions& com = o.ComPortOptions;
    // Each enum value is used as the combo box index, so the list order in buildComPortPage must
    // follow the enum.
    C_BaudRate->setCurrentIndex(com.BaudRate());
    C_DataBits->setCurrentIndex(com.DataBits());
    C_StopBits->setCurrentIndex(com.StopBits());
    C_Parity->setCurrentIndex(com.Parity());
    const TComHardwareFlow hw = com.HardwareFlowValues();
    C_DtrControl->setCurrentIndex(hw.TxDtrState());
    C_RtsControl->setCurrentIndex(hw.RxRTSState());
    C_CtsFlow->setChecked(hw.TxUseCtsFlow());
    C_DsrFlow->setChecked(hw.TxUseDsrFlow());
    const TComSoftwareFlow sw = com.SoftwareFlowValues();
    C_TxFlow->setChecked(sw.TxFlow());
    C_RxFlow->setChecked(sw.RxFlow());
    // Uses setFlowCharText so that a three-digit code is shown whole and survives a round trip
    // through GetOptions.
    setFlowCharText(C_XonChar, sw.XonChar());
    setFlowCharText(C_XoffChar, sw.XoffChar());
    // Editor
    fEditFontFace = o.EditFontFace;
    fEditFontSize = o.EditFontSize;
    C_EditorTabSize->setValue(o.EditorTabSize);
    C_EditorMaxNumericBase->setValue(o.EditorMaxNumericBase);
    C_EditorBgColor->SetSelected(o.EditorBgColor);
    C_EditorBaseWordColor->SetSelected(o.EditorBaseWordColor);
    C_EditorCompiledWordColor->SetSelected(o.EditorCompiledWordColor);
    C_EditorNumericColor->SetSelected(o.EditorNumericColor);
    C_EditorStringColor->SetSelected(o.EditorStringColor);
    C_EditorCommentColor->SetSelected(o.EditorCommentColor);
    C_EditorSymbolColor->SetSelected(o.EditorSymbolColor);
    C_EditorUseSyntaxHighlighting->setChecked(o.EditorUseSyntaxHighlighting);
    // Any extension other than ".f" selects ".forth", and any syntax value other than 1 selects
    // the first radio.
    checkRadio(C_EditorDefaultFileExtn, o.EditorDefaultFileExtn == QLatin1String(".f") ? 1 : 0);
    checkRadio(C_EditorForthSyntax, o.EditorForthSyntax == 1 ? 1 : 0);
    // Block File
    C_EditCompileStartsLine->setChecked(o.EditCompileStartsLine);
    C_EditWordWrapBlockFile->setChecked(o.EditWordWrapBlockFile);
    C_EditSyncBlockEditor->setChecked(o.EditSyncBlockEditor);
    C_EditSyncCodeEditorSaves->setChecked(o.EditSyncCodeEditorSaves);
    // Masking keeps the value within the four radios: 6 selects id 2.
    checkRadio(C_EditorCaptionBlocks, o.EditorCaptionBlocks & 3);
    // Style: left as it is when the name is not in the list
    const int style = C_StyleName->findText(o.StyleName, Qt::MatchFixedString);
    if (style >= 0)
        C_StyleName->setCurrentIndex(style);

    // Redrawn at the end, after both colours and both fonts have been set.
    updateColorSample();
    updateTermFontSample();
    updateEditorSamples();
}

// Writes the line settings into com, casting each combo box index back to its enum. A flow
// character field that does not parse gives 19 for Xon and 17 for Xoff.
void TConfigTerm::readComPortPage(TComOptions& com) const
{
    com.SetBaudRate(TComBaudRate(C_BaudRate->currentIndex()));
    com.SetDataBits(TComDataBits(C_DataBits->currentIndex()));
    com.SetStopBits(TComStopBits(C_StopBits->currentIndex()));
    com.SetParity(TComParity(C_Parity->currentIndex()));
    TComHardwareFlow& hw = com.HardwareFlow();
    hw.SetTxDtrState(TComDtrState(C_DtrControl->currentIndex()));
    hw.SetRxRTSState(TComRtsState(C_RtsControl->currentIndex()));
    hw.SetTxUseCtsFlow(C_CtsFlow->isChecked());
    hw.SetTxUseDsrFlow(C_DsrFlow->isChecked());
    TComSoftwareFlow& sw = com.SoftwareFlow();
    sw.SetTxFlow(C_TxFlow->isChecked());
    sw.SetRxFlow(C_RxFlow->isChecked());
    sw.SetXonChar(flowChar(C_XonChar->text(), 19));
    sw.SetXoffChar(flowChar(C_XoffChar->text(), 17));
}

// Reads every widget and font field back into o. A radio group with nothing checked gives
// checkedId -1, which std::max turns into 0, the first choice.
void TConfigTerm::GetOptions(TConfigTermOptions& o) const
{
    o.TextColor = C_TextColor->Selected();
    o.BGColor = C_BGColor->Selected();
    o.RedrawAfterBgColorChange = C_RedrawAfterBgColorChange->isChecked();
    o.FontFace = fTermFontFace;
    o.FontSize = fTermFontSize;
    o.DisplayColumns = C_DisplayColumns->value();
    o.DisplayRows = C_DisplayRows->value();
    o.DisplayTabSize = C_DisplayTabSize->value();
    o.LocalEcho = C_LocalEcho->isChecked();
    o.ParseBytesAsUtf8 = C_ParseBytesAsUtf8->isChecked();
    o.ScrollbackLines = C_ScrollbackLines->value();
    o.ReconnectSerial = C_ReconnectSerial->isChecked();
    o.ReconnectTcp = C_ReconnectTcp->isChecked();
    o.AbortPasteOnForthError = C_AbortPasteOnForthError->isChecked();
    o.PasteTextLineDelayMS = uint32_t(C_PasteTextLineDelayMS->value());
    o.PasteWaitForAnswer = C_PasteWaitForAnswer->isChecked();
    o.PasteAnswerLimitMS = uint32_t(C_PasteAnswerLimitMS->value());
    o.EnterKeyMode = TConfigTermEnterKeyMode(std::max(0, C_EnterKeyMode->checkedId()));

    // Rebuilds the mask from the 27 buttons, so bits above 26 are always 0 in the result.
    TConfigTermCtrlCodes codes = 0;
    for (int code = 0; code < 27; ++code)
        if (C_CtrlCodes[size_t(code)]->isChecked())
            codes |= 1u << code;
    o.AllowedCtrlCodes = codes;
    o.CrIsNewLine = C_CrIsNewLine->isChecked();
    o.BackspaceErases = C_BackspaceErases->isChecked();

    // The line settings and the port name are read by the same helpers that SetWindowsDefaults
    // uses.
    readComPortPage(o.ComPortOptions);
    o.ComPortName = portNameFromPage();

    o.EditFontFace = fEditFontFace;
    o.EditFontSize = fEditFontSize;
    o.EditorTabSize = C_EditorTabSize->value();
    o.EditorMaxNumericBase = C_EditorMaxNumericBase->value();
    o.EditorBgColor = C_EditorBgColor->Selected();
    o.EditorBaseWordColor = C_EditorBaseWordColor->Selected();
    o.EditorCompiledWordColor = C_EditorCompiledWordColor->Selected();
    o.EditorNumericColor = C_EditorNumericColor->Selected();
    o.EditorStringColor = C_EditorStringColor->Selected();
    o.EditorCommentColor = C_EditorCommentColor->Selected();
    o.EditorSymbolColor = C_EditorSymbolColor->Selected();
    o.EditorUseSyntaxHighlighting = C_EditorUseSyntaxHighlighting->isChecked();
    // Any id other than 1, including -1 when nothing is checked, stores ".forth".
    o.EditorDefaultFileExtn =
        C_EditorDefaultFileExtn->checkedId() == 1 ? QStringLiteral(".f") : QStringLiteral(".forth");
    o.EditorForthSyntax = std::max(0, C_EditorForthSyntax->checkedId());

    o.EditCompileStartsLine = C_EditCompileStartsLine->isChecked();
    o.EditWordWrapBlockFile = C_EditWordWrapBlockFile->isChecked();
    o.EditSyncBlockEditor = C_EditSyncBlockEditor->isChecked();
    o.EditSyncCodeEditorSaves = C_EditSyncCodeEditorSaves->isChecked();
    o.EditorCaptionBlocks = std::max(0, C_EditorCaptionBlocks->checkedId());

    // An empty name is stored when no skin is selected, which happens when SetStyleNames could not
    // find the active name.
    o.StyleName = C_StyleName->currentIndex() >= 0 ? C_StyleName->currentText() : QString();
}

// Uses the values on the page now, not the ones given to SetOptions, so edits not yet confirmed
// with OK are the ones applied. The result of SetDefaultComOptions selects the message shown.
void TConfigTerm::SetWindowsDefaults()
{
    TComOptions options;
    readComPortPage(options);
    const QString name = portNameFromPage();
    if (options.SetDefaultComOptions(name))
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Windows default COM port settings for port ") + name +
                                     QStringLiteral(" are updated."),
                                 QMessageBox::Ok);
    else
        QMessageBox::critical(this, windowTitle(),
                              QStringLiteral("Unable to update Windows default COM port settings for port ") +
                                  name + QStringLiteral(" !"),
                              QMessageBox::Ok);
}

// Does nothing when no browse callback is set. The callback gets the current name and may change
// it, and only a true result puts the returned name on the page through setPortName.
void TConfigTerm::browseComPorts()
{
    if (!BrowseComPort)
        return;
    QString name = portNameFromPage();
    if (BrowseComPort(this, name))
        setPortName(name);
}

void TConfigTerm::updateColorSample()
{
    // Uses the selected text and background colours together, so a change to either box redraws
    // the sample.
    C_ColorSample->setStyleSheet(colorStyle(C_TextColor->Selected(), C_BGColor->Selected()));
    QFont f(fTermFontFace);
    f.setStyleHint(QFont::Monospace);
    // Sizes outside 6..30 are clamped for the preview only: 48 is drawn at 30. The stored size is
    // not changed.
    f.setPointSize(std::clamp(fTermFontSize, 6, 30));
    C_ColorSample->setFont(f);
}

// The stored face, and beside it the face drawn instead when that one is not installed.
static QString faceText(const QString& face, const QFont& font)
{
    // QFontInfo gives the family actually matched for the font. When it differs from the stored
    // face, ignoring case, the label shows both names, so a missing face is visible in the label.
    const QString used = QFontInfo(font).family();
    if (used.isEmpty() || used.compare(face, Qt::CaseInsensitive) == 0)
        return face;
    return QStringLiteral("%1 (not installed: shown in %2)").arg(face, used);
}

// Shows the stored face and size in the terminal font, naming the face drawn instead when the
// stored face is not installed.
void TConfigTerm::updateTermFontSample()
{
    // Looked up as the terminal display looks its font up, so the face named is the one it draws.
    QFont f(fTermFontFace);
    f.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    f.setFixedPitch(true);
    f.setPointSize(std::clamp(fTermFontSize, 6, 30));
    C_TermFontSample->setFont(f);
    // The size in the text is the stored one, even when the preview font is clamped.
    C_TermFontSample->setText(QStringLiteral("%1, %2").arg(faceText(fTermFontFace, f)).arg(fTermFontSize));
    // The colour sample also uses the terminal font, so it is redrawn here too.
    updateColorSample();
}

// Redraws the editor font label and the sample panel.
void TConfigTerm::updateEditorSamples()
{
    // An empty face uses the dialog's own font, and a size of zero or less keeps that font's size,
    // so the label shows "(default)".
    QFont f = fEditFontFace.isEmpty() ? font() : QFont(fEditFontFace);
    if (fEditFontSize > 0)
        f.setPointSize(std::clamp(fEditFontSize, 6, 30));
    C_EditFontSample->setFont(f);
    C_EditFontSample->setText(fEditFontFace.isEmpty()
                                  ? QStringLiteral("(default)")
                                  : QStringLiteral("%1, %2").arg(faceText(fEditFontFace, f)).arg(fEditFontSize));
    QPalette pal = C_EditorSamplePanel->palette();
    // The labels below have transparent backgrounds, so this Window colour is what appears behind
    // every sample.
    pal.setColor(QPalette::Window, qColorFromTColor(C_EditorBgColor->Selected()));
    C_EditorSamplePanel->setPalette(pal);
    // Colour box i colours label i, in the same order as the texts in buildEditorPage.
    const TColorBox* colors[] = {C_EditorBaseWordColor, C_EditorCompiledWordColor, C_EditorNumericColor,
                                 C_EditorStringColor,   C_EditorCommentColor,      C_EditorSymbolColor};
    for (size_t i = 0; i < C_EditorSamples.size(); ++i) {
        C_EditorSamples[i]->setFont(f);
        C_EditorSamples[i]->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                              .arg(qColorFromTColor(colors[i]->Selected()).name()));
    }
}

// Clears fIsFirstActivate before the base handler runs.
void TConfigTerm::showEvent(QShowEvent* e)
{
    // The command-code buttons' size rule of the first showing has no pictures to size here: the
    // buttons carry their captions instead.
    fIsFirstActivate = false;
    QDialog::showEvent(e);
}

// Reports whether two option sets would write different com port sections. Each set is stored into
// its own section list, and the two sections are compared.
bool ComPortSettingsDiffer(const TConfigTermOptions& before, const TConfigTermOptions& after)
{
    TNrKeyValueSections a, b;
    before.storeOptions(a);
    after.storeOptions(b);
    const TNrKeyValueList* sa = a.Sections(a.IndexOf(QString::fromLatin1(kComPortSection)));
    const TNrKeyValueList* sb = b.Sections(b.IndexOf(QString::fromLatin1(kComPortSection)));
    // If the section is missing from one set only, the result is true. If it is missing from both,
    // the result is false.
    if (!sa || !sb)
        return (sa == nullptr) != (sb == nullptr);
    if (sa->Count() != sb->Count())
        return true;
    // Values are compared by position, so this relies on storeOptions writing the keys of the
    // section in the same order for both option sets.
    for (int i = 0; i < sa->Count(); ++i)
        if (sa->Values(i) != sb->Values(i))
            return true;
    return false;
}

} // namespace kestra
