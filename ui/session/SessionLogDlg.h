// "Log to File": the log file, its format (text after the console codes, or raw bytes), and for
// text whether the bytes sent go in too (marked) and whether each line gets a timestamp.
#pragma once

#include "terminal/SessionLog.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace kestra {

class TSessionLogDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSessionLogDlg(QWidget* parent = nullptr);

    void SetLogOptions(const TSessionLogOptions& o);
    TSessionLogOptions LogOptions() const;

    QLineEdit* C_LogFile;
    QRadioButton* C_LogText;
    QRadioButton* C_LogRaw;
    QCheckBox* C_LogSent;
    QCheckBox* C_LogTimestamps;

private:
    void formatChanged();
};

} // namespace kestra
