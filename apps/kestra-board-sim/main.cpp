// kestra-board-sim: a simulated Kestra board for trying Kestra Terminal without hardware and for
// the tests and benchmarks. It serves one terminal at a time, either on a TCP port of 127.0.0.1
// or on a pseudo-terminal it creates (the serial path), and answers at the Forth prompt.
//
//   kestra-board-sim [--port N] [--pty] [--char-delay-us N] [--line-delay-ms N] [--no-banner]
//                    [--rx-log FILE] [--exit-on-stdin-eof]
//                    [--blocks N] [--block-file PATH] [--transfer-words] [--cr-only]
//                    [--fault bad-checksum|silent[=N]|wrong-answer[=N]|drop-after-frames=N|slow-line-ms=N]
//
// It prints "PORT n" (or "PTY /dev/pts/n") on standard output once it is ready.
#include "BoardForth.h"

#include "KestraVersion.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace kestra::boardsim;

namespace {

// Settings read from the command line. The fields in board go to BoardForth unchanged, and the
// remaining fields steer the I/O loop in this file.
struct Options {
    // With port 0 the system picks a free port; runTcp reads back the port actually bound and
    // prints it.
    int port = 0;
    bool pty = false;
    // When above zero, Link::write sends each byte by itself and sleeps this many microseconds
    // after it.
    int charDelayUs = 0;
    int lineDelayMs = 0;
    bool banner = true;
    std::string rxLog;
    // When set, descriptor 0 is polled as well, and the program ends once standard input reaches
    // end of file or fails.
    bool watchStdin = false;
    BoardOptions board;
};

// The text of --help, one line per option.
const char kUsage[] =
    "Usage: kestra-board-sim [OPTION]...\n"
    "A simulated Kestra board: a small Forth prompt for Kestra Terminal on a TCP port of\n"
    "127.0.0.1 or on a pseudo-terminal. It prints \"PORT n\" or \"PTY /dev/pts/n\" once ready.\n"
    "\n"
    "Options:\n"
    "  --port N             listen on TCP port N of 127.0.0.1 (default: a free port)\n"
    "  --pty                serve a pseudo-terminal instead of TCP\n"
    "  --char-delay-us N    wait N microseconds after each byte sent\n"
    "  --line-delay-ms N    wait N milliseconds before answering each line\n"
    "  --no-banner          send no greeting when a terminal connects\n"
    "  --rx-log FILE        append every byte received to FILE\n"
    "  --exit-on-stdin-eof  end when standard input closes\n"
    "  --blocks N           keep N blocks of 1024 bytes (default 64)\n"
    "  --block-file PATH    keep the blocks in the file PATH\n"
    "  --transfer-words     have load-blocks and send-blocks without typing them in\n"
    "  --cr-only            end lines with CR alone instead of CR LF\n"
    "  --fault MODE         bad-checksum, silent[=N], wrong-answer[=N], drop-after-frames=N\n"
    "                       or slow-line-ms=N: a misbehaving board for the tests\n"
    "  -h, --help           show this help and exit\n"
    "  -v, --version        show the version and exit\n";

// Prints the reason and the usage text on stderr and exits with status 2. It never returns, so
// callers use it in place of an error return.
[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr, "kestra-board-sim: %s\n%s", why, kUsage);
    std::exit(2);
}

// Advances i past the value, so the caller's loop skips it. Only a whole decimal from 0 to max is
// accepted. For example, "--port 70000" exceeds 65535 and "12abc" leaves end on 'a', and both exit
// through usage.
int numberArg(int& i, int argc, char** argv, int max)
{
    if (i + 1 >= argc)
        usage("a number is missing");
    char* end = nullptr;
    long v = std::strtol(argv[++i], &end, 10);
    if (*end != 0 || v < 0 || v > max)
        usage("bad number");
    return static_cast<int>(v);
}

// --fault NAME[=N]: the faults the transfer tests need. silent and wrong-answer count the answers
// given before the fault (0 when left out); an answer is a line answered or a frame taken or sent.
void faultArg(int& i, int argc, char** argv, Options& o)
{
    if (i + 1 >= argc)
        usage("--fault needs a mode");
    const std::string spec = argv[++i];
    // Without '=', eq is npos and substr keeps the whole spec as the name. For example, "silent=3"
    // gives the name "silent" and n 3.
    const size_t eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    int n = 0;
    if (eq != std::string::npos) {
        char* end = nullptr;
        long v = std::strtol(spec.c_str() + eq + 1, &end, 10);
        // The check end == start rejects a spec such as "silent=" with nothing after the sign.
        if (*end != 0 || end == spec.c_str() + eq + 1 || v < 0 || v > 1000000)
            usage("bad number in --fault");
        n = static_cast<int>(v);
    }
    const bool hasN = eq != std::string::npos;
    // bad-checksum must come without a number, while drop-after-frames and slow-line-ms need one.
    // silent and wrong-answer take either form, with n 0 when it is left out.
    if (name == "bad-checksum" && !hasN)
        o.board.fault = BoardOptions::BadChecksum;
    else if (name == "silent")
        o.board.fault = BoardOptions::Silent;
    else if (name == "wrong-answer")
        o.board.fault = BoardOptions::WrongAnswer;
    else if (name == "drop-after-frames" && hasN)
        o.board.fault = BoardOptions::DropAfterFrames;
    else if (name == "slow-line-ms" && hasN)
        o.lineDelayMs = n;
    else
        usage(("unknown fault " + spec).c_str());
    // Written for every accepted mode, so bad-checksum and slow-line-ms leave faultCount at 0 or
    // n.
    o.board.faultCount = n;
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    // Arguments are read left to right, and a repeated option overwrites the earlier value.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "-v" || a == "--version") {
            std::fputs("kestra-board-sim " KESTRA_VERSION "\n", stdout);
            std::exit(0);
        } else if (a == "--port")
            o.port = numberArg(i, argc, argv, 65535);
        else if (a == "--pty")
            o.pty = true;
        else if (a == "--char-delay-us")
            o.charDelayUs = numberArg(i, argc, argv, 1000000);
        else if (a == "--line-delay-ms")
            o.lineDelayMs = numberArg(i, argc, argv, 60000);
        else if (a == "--no-banner")
            o.banner = false;
        else if (a == "--rx-log" && i + 1 < argc)
            o.rxLog = argv[++i];
        else if (a == "--exit-on-stdin-eof")
            o.watchStdin = true;
        else if (a == "--blocks")
            o.board.blocks = std::max(1, numberArg(i, argc, argv, 65536));
        else if (a == "--block-file" && i + 1 < argc)
            o.board.blockFile = argv[++i];
        else if (a == "--transfer-words")
            o.board.transferWords = true;
        else if (a == "--cr-only")
            o.board.crOnly = true;
        else if (a == "--fault")
            faultArg(i, argc, argv, o);
        else
            usage(("unknown option " + a).c_str());
    }
    return o;
}

// One connected terminal: a socket or the pty master.
class Link : public BoardIo {
public:
    // Only a reference to the Options is kept, so they must outlive the Link. log may be null,
    // which means no receive log.
    Link(int fd, const Options& o, FILE* log) : fFd(fd), fOptions(o), fLog(log) {}

    // Set once the descriptor fails, reaches end of file or is hung up. serve stops serving the
    // link as soon as it is set.
    bool dead() const { return fDead; }

    // With a character delay, each byte is flushed alone and followed by a sleep, so a slow line
    // is imitated. Otherwise bytes collect in fOut and are flushed only at 65536 bytes (1 << 16)
    // or on an explicit flush.
    void write(std::string_view bytes) override
    {
        if (fOptions.charDelayUs > 0) {
            for (char c : bytes) {
                fOut.push_back(c);
                flush();
                std::this_thread::sleep_for(std::chrono::microseconds(fOptions.charDelayUs));
            }
            return;
        }
        fOut.append(bytes);
        if (fOut.size() >= (1 << 16))
            flush();
    }

    // Repeats until all of fOut is sent or the link dies. On EAGAIN or EINTR it waits up to one
    // second for room and retries. A zero return or any other error marks the link dead. fOut is
    // cleared in every case, so bytes not yet sent on a dead link are dropped.
    void flush() override
    {
        size_t done = 0;
        while (!fDead && done < fOut.size()) {
            // On a pty master send fails with ENOTSOCK and the next line falls back to write.
            // MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
            ssize_t n = ::send(fFd, fOut.data() + done, fOut.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK)
                n = ::write(fFd, fOut.data() + done, fOut.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fFd, POLLOUT, 0};
                ::poll(&p, 1, 1000);
            } else {
                fDead = true;
            }
        }
        fOut.clear();
    }

    // Pending output is flushed first, so the terminal sees what was sent before the board waits.
    // The loop then polls until a byte is buffered, the link dies or timeoutMs runs out. For
    // example, with timeoutMs 0 it returns nullopt at once unless a byte was already buffered.
    std::optional<uint8_t> readByte(int timeoutMs) override
    {
        flush();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fIn.empty() && !fDead) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{fFd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) > 0)
                fill();
        }
        return next();
    }

    // Both --line-delay-ms and --fault slow-line-ms feed this delay.
    void lineDelay() override
    {
        if (fOptions.lineDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fOptions.lineDelayMs));
    }

    // Setting fDead makes serve return after the byte now being handled, and makes flush and
    // readByte stop.
    void hangUp() override
    {
        ::shutdown(fFd, SHUT_RDWR); // a pty master is no socket: it just stops being served
        fDead = true;
    }

    // Reads what has arrived; false when the terminal has gone.
    bool fill()
    {
        char buf[4096];
        // Reads at most 4096 bytes per call. Each chunk is appended to the log and flushed at
        // once, so the log is complete even if the program is killed.
        ssize_t n = ::read(fFd, buf, sizeof buf);
        if (n > 0) {
            fIn.insert(fIn.end(), buf, buf + n);
            if (fLog) {
                std::fwrite(buf, 1, static_cast<size_t>(n), fLog);
                std::fflush(fLog);
            }
            return true;
        }
        // EAGAIN and EINTR keep the link alive with nothing new. End of file (0) or any other
        // error marks it dead.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        fDead = true;
        return false;
    }

    // Hands out buffered bytes oldest first, and nullopt when none is left; it never reads the
    // descriptor.
    std::optional<uint8_t> next()
    {
        if (fIn.empty())
            return std::nullopt;
        uint8_t b = fIn.front();
        fIn.pop_front();
        return b;
    }

private:
    int fFd;
    const Options& fOptions;
    FILE* fLog;
    std::string fOut;
    std::deque<uint8_t> fIn;
    bool fDead = false;
};

// Returns true only when stdin is watched and poll flagged it. Whatever is read is discarded, and
// only end of file or a real error counts as closed.
bool stdinClosed(const Options& o, const pollfd& p)
{
    if (!o.watchStdin || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
        return false;
    char buf[256];
    ssize_t n = ::read(0, buf, sizeof buf);
    return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
}

// Serves one link until it goes away; false when the program should end (stdin closed).
bool serve(int fd, BoardForth& forth, Link& link, const Options& o)
{
    for (;;) {
        // When stdin is not watched, the second entry has descriptor -1, which poll skips. The
        // timeout -1 waits with no limit.
        pollfd p[2] = {{fd, POLLIN, 0}, {o.watchStdin ? 0 : -1, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (stdinClosed(o, p[1]))
            return false;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!link.fill())
                return true;
            // Bytes are fed to the board one at a time. If the board hangs up midway, the bytes
            // still buffered are left unread.
            while (auto b = link.next()) {
                forth.input(*b);
                if (link.dead())
                    return true;
            }
            // Answers shorter than 64 KiB sit in fOut until this flush after each batch of input.
            link.flush();
        }
        if (link.dead())
            return true;
    }
}

// Binds only the loopback address. SO_REUSEADDR lets a new run bind the same port right after an
// earlier one. Returns -1 when socket, bind or listen fails.
int listenOn(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never reachable from outside this machine
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, 4) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int runTcp(const Options& o, FILE* log)
{
    int lfd = listenOn(o.port);
    if (lfd < 0) {
        std::fprintf(stderr, "kestra-board-sim: cannot listen on 127.0.0.1:%d: %s\n", o.port,
                     std::strerror(errno));
        return 1;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    // Printed after listen succeeds, so a process that reads this line can connect at once.
    std::printf("PORT %d\n", ntohs(a.sin_port));
    std::fflush(stdout);

    // One board for the whole run: its dictionary outlives a connection, as a real one's does.
    std::unique_ptr<Link> link;
    BoardIo* current = nullptr;
    // Each call is forwarded to *target. The board is built once around this forwarder, and
    // pointing current at each newly accepted Link redirects it without rebuilding the board.
    struct Forwarder : BoardIo {
        BoardIo** target;
        void write(std::string_view b) override { (*target)->write(b); }
        void flush() override { (*target)->flush(); }
        std::optional<uint8_t> readByte(int t) override { return (*target)->readByte(t); }
        void lineDelay() override { (*target)->lineDelay(); }
        void hangUp() override { (*target)->hangUp(); }
    } forward;
    forward.target = &current;
    BoardForth forth(forward, o.board);
    // Checked before the port is served; errno from the failed block-file work is reported.
    if (!forth.blocks().ok()) {
        std::fprintf(stderr, "kestra-board-sim: cannot keep blocks in %s: %s\n", o.board.blockFile.c_str(),
                     std::strerror(errno));
        return 1;
    }

    for (;;) {
        pollfd p[2] = {{lfd, POLLIN, 0}, {o.watchStdin ? 0 : -1, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (stdinClosed(o, p[1]))
            return 0;
        // Anything other than a pending connection on the listening socket just loops back to
        // poll.
        if (!(p[0].revents & POLLIN))
            continue;
        int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The previous Link is destroyed here; its socket was already closed after serve returned.
        link = std::make_unique<Link>(fd, o, log);
        current = link.get();
        forth.resetLine();
        if (o.banner)
            forth.banner();
        bool goOn = serve(fd, forth, *link, o);
        ::close(fd);
        // serve returns false only when standard input has closed. A terminal that disconnects
        // just lets the next one be accepted.
        if (!goOn)
            return 0;
    }
}

int runPty(const Options& o, FILE* log)
{
    // posix_openpt, grantpt and unlockpt are the standard steps before the slave side can be
    // opened.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0) {
        std::fprintf(stderr, "kestra-board-sim: cannot create a pty: %s\n", std::strerror(errno));
        return 1;
    }
    const char* name = ::ptsname(master);
    // Holding the slave open ourselves keeps the master from hanging up between two terminals,
    // and lets us put the line in raw mode so that no echo or newline mapping gets in the way.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::fprintf(stderr, "kestra-board-sim: cannot open %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    // Printed only after the slave is in raw mode, so a terminal opening the path finds it ready.
    std::printf("PTY %s\n", name);
    std::fflush(stdout);

    Link link(master, o, log);
    BoardForth forth(link, o.board);
    if (!forth.blocks().ok()) {
        std::fprintf(stderr, "kestra-board-sim: cannot keep blocks in %s: %s\n", o.board.blockFile.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Only one serve pass is made here: the return value is ignored and the program exits 0 once
    // serve returns.
    serve(master, forth, link, o);
    ::close(slave);
    ::close(master);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // SIGPIPE is ignored so that a write to a closed peer fails with an error instead of ending
    // the process; the pty path uses plain write, which has no MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    Options o = parseOptions(argc, argv);
    FILE* log = nullptr;
    if (!o.rxLog.empty()) {
        // Mode "ab" appends raw bytes, so the log keeps what earlier runs received.
        log = std::fopen(o.rxLog.c_str(), "ab");
        if (!log) {
            std::fprintf(stderr, "kestra-board-sim: cannot open %s\n", o.rxLog.c_str());
            return 1;
        }
    }
    return o.pty ? runPty(o, log) : runTcp(o, log);
}
