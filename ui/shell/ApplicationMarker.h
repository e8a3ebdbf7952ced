// The system-wide mark that the application is running, "OrvalinApplicationActive": an abstract
// Unix socket of that name, held for as long as this object lives. Nothing waits on it; its
// existence is the mark. A second running copy finds the name taken and keeps trying to take it
// over, so the mark stays while any copy runs.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace kestra {

class TApplicationActiveMarker : public QObject {
    Q_OBJECT
public:
    explicit TApplicationActiveMarker(const QString& name = QStringLiteral("OrvalinApplicationActive"),
                                      QObject* parent = nullptr);
    ~TApplicationActiveMarker() override;

    // This process holds the name.
    bool IsHeld() const { return fFd >= 0; }
    // Some process holds the name.
    static bool Exists(const QString& name = QStringLiteral("OrvalinApplicationActive"));

private:
    bool tryHold();

    QString fName;
    int fFd = -1;
    QTimer fRetry;
};

} // namespace kestra
