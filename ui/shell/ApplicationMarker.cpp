/*
 * Marks a running application by holding a name in Linux's abstract Unix socket namespace, and
 * lets other code test whether that name is held. The marker binds the name in its constructor;
 * while another process holds it, the marker retries every second until it succeeds. The socket
 * stays open, and the name stays held, until the destructor closes it.
 */
#include "ApplicationMarker.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestra {

namespace {

socklen_t abstractAddress(const QString& name, sockaddr_un& a)
{
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    // Cut to leave one byte for the leading NUL, so the name fits in sun_path.
    const QByteArray n = name.toUtf8().left(int(sizeof a.sun_path) - 1);
    std::memcpy(a.sun_path + 1, n.constData(), size_t(n.size())); // leading NUL: abstract name
    // The length counts only the bytes used, because an abstract name is that exact byte string
    // with no trailing NUL.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n.size()));
}

} // namespace

TApplicationActiveMarker::TApplicationActiveMarker(const QString& name, QObject* parent)
    : QObject(parent), fName(name)
{
    fRetry.setInterval(1000);
    // The retry timer stops once the name is held; until then it keeps trying every second.
    connect(&fRetry, &QTimer::timeout, this, [this] {
        if (tryHold())
            fRetry.stop();
    });
    if (!tryHold())
        fRetry.start();
}

TApplicationActiveMarker::~TApplicationActiveMarker()
{
    if (fFd >= 0)
        ::close(fFd);
}

bool TApplicationActiveMarker::tryHold()
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un a;
    const socklen_t len = abstractAddress(fName, a);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) < 0) {
        ::close(fd);
        return false;
    }
    // Kept open, because closing it would release the name.
    fFd = fd;
    return true;
}

bool TApplicationActiveMarker::Exists(const QString& name)
{
    // Binding fails exactly when the name is held; a successful probe is released at once.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un a;
    const socklen_t len = abstractAddress(name, a);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) < 0;
    ::close(fd);
    return taken;
}

} // namespace kestra
