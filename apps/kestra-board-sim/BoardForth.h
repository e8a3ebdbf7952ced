// The Forth at the prompt of the simulated board. It sees the bytes the terminal sends one at a
// time, echoes them as a Kestra board does (backspace rubs out), and on the end of a line runs the
// line: numbers in the current base, a few arithmetic and stack words, colon definitions, output
// words, and words that emit the console command codes the terminal obeys (clear screen, cursor
// positioning, colours, the position and size queries). Each line is answered with its output and
// "  OK", or with the failing word followed by " ?", which is what a paste watches for.
//
// It also keeps a store of 1024-byte blocks and answers the block transfer: "blk-count", "'" with
// "." printing an execution token, and the transfer words "load-blocks" and "send-blocks", which
// exist once the transfer software has been typed in (their definitions are recognised by name and
// run natively) or from the start when asked. Fault modes make it answer badly on purpose.
//
// The machine owns no file descriptors: it talks through BoardIo, so the program can put it on a
// socket or a pty and a test can drive it from memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::boardsim {

class BoardIo {
public:
    virtual ~BoardIo() = default;
    // Bytes to the terminal (buffered by the implementation).
    virtual void write(std::string_view bytes) = 0;
    // Sends whatever is buffered.
    virtual void flush() = 0;
    // The next byte from the terminal, waiting up to timeoutMs; nothing on time-out or hang-up.
    virtual std::optional<uint8_t> readByte(int timeoutMs) = 0;
    // Pause before a line is answered (slow-line mode); the default does nothing.
    virtual void lineDelay() {}
    // Drops the connection to the terminal (a fault mode); the default does nothing.
    virtual void hangUp() {}
};

// How the board behaves beyond its prompt.
struct BoardOptions {
    enum Fault {
        NoFault,
        BadChecksum,     // frames sent carry a checksum one too high; every frame received is refused
        Silent,          // after faultCount answers, reads everything and says nothing, echo included
        WrongAnswer,     // answer number faultCount + 1 is an error line instead
        DropAfterFrames, // hangs up after faultCount frames (received or sent)
    };
    int blocks = 64;
    std::string blockFile;      // keeps the store in this file (created or resized to fit)
    bool transferWords = false; // load-blocks and send-blocks exist from the start
    bool crOnly = false;        // lines end with CR alone instead of CR LF
    Fault fault = NoFault;
    int faultCount = 0;
};

// The board's block store: in memory, or written through to a file.
class BlockStore {
public:
    explicit BlockStore(int blocks = 64, const std::string& file = {});
    ~BlockStore();
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    bool ok() const { return fOk; }
    int count() const { return fCount; }
    const uint8_t* block(int n) const { return fData.data() + static_cast<size_t>(n) * 1024; }
    void write(int n, const uint8_t* data);

private:
    int fCount;
    std::vector<uint8_t> fData;
    int fFd = -1;
    bool fOk = true;
};

class BoardForth {
public:
    explicit BoardForth(BoardIo& io, const BoardOptions& options = {});

    // One byte typed at the prompt.
    void input(uint8_t byte);

    // Forgets a half-typed line and an unfinished definition (a new connection). The dictionary,
    // the stack and the base stay, as they do on a board whose cable is plugged in again.
    void resetLine();

    // Runs one whole line as if it had been typed and ended with Enter (echo excluded).
    void interpretLine(const std::string& line);

    // The greeting sent when a terminal connects: clears the screen and names the board.
    void banner();

    const std::vector<int32_t>& stack() const { return fStack; }
    const BlockStore& blocks() const { return fBlocks; }
    // The line end the board prints.
    const char* eol() const { return fOptions.crOnly ? "\r" : "\r\n"; }

private:
    struct Op {
        enum Kind { Literal, Builtin, Call, Text, Native } kind;
        int32_t value = 0; // literal, builtin index or definition index
        std::string text;  // the string of ."
    };
    struct Definition {
        std::string name; // upper case
        std::vector<Op> ops;
    };
    struct Builtin {
        const char* name;
        int needs; // stack items the word takes
        void (BoardForth::*run)();
    };
    struct Error {
        std::string word;
        std::string message; // empty for an unknown word
    };

    static const std::vector<Builtin>& builtins();

    void answerLine(const std::string& line);
    void runToken(const std::string& token, const std::string& line, size_t& pos);
    void compileToken(const std::string& token, const std::string& line, size_t& pos);
    void execute(const Op& op);
    void runNative(int which);
    void answered();
    bool wrongNow() const;
    std::vector<uint8_t> readRaw(size_t count);
    void frameDone();
    void loadBlocks(int32_t first, int32_t last);
    void sendBlocks(int32_t first, int32_t last);
    bool isTransferName(const std::string& upper) const;
    void runBuiltin(int index);
    int findDefinition(const std::string& upper) const;
    int findBuiltin(const std::string& upper) const;
    std::optional<int32_t> parseNumber(const std::string& token) const;
    std::string formatNumber(int32_t n) const;
    void out(std::string_view bytes);
    void emitByte(int value);
    void sendCode(std::initializer_list<int> bytes);
    void push(int32_t v);
    int32_t pop();
    std::pair<int, int> query(uint8_t code);

    // Words.
    void wAdd();
    void wSub();
    void wMul();
    void wDiv();
    void wMod();
    void wDot();
    void wDotS();
    void wDup();
    void wDrop();
    void wSwap();
    void wOver();
    void wRot();
    void wEmit();
    void wCr();
    void wSpace();
    void wWords();
    void wHex();
    void wDecimal();
    void wCls();
    void wHome();
    void wAtXy();
    void wPen();
    void wPaper();
    void wDefPen();
    void wDefPaper();
    void wCursorOn();
    void wCursorOff();
    void wBell();
    void wClEol();
    void wClEop();
    void wXyQuery();
    void wMaxXyQuery();
    void wScrollUp();
    void wScrollDown();
    void wColors();
    void wFlood();
    void wNoise();
    void wUDot();
    void wBlkCount();

    BoardIo& fIo;
    BoardOptions fOptions;
    BlockStore fBlocks;
    int fAnswers = 0;
    int fFrames = 0;
    bool fMuted = false;
    bool fSkipBody = false; // compiling a transfer word: its body is taken as given
    std::vector<int32_t> fStack;
    std::vector<Definition> fDefinitions;
    int fBase = 10;
    std::string fLine;
    bool fLastWasCr = false;
    bool fCompiling = false;
    Definition fPending;
    std::string fCurrentWord;
    int fTrailingSpaces = 0;
};

} // namespace kestra::boardsim
