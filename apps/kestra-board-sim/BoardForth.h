// The Forth at the prompt of the simulated board. It sees the bytes the terminal sends one at a
// time, echoes them as a Kestra board does (backspace rubs out), and on the end of a line runs the
// line: numbers in the current base, a few arithmetic and stack words, colon definitions, output
// words, and words that emit the console command codes the terminal obeys (clear screen, cursor
// positioning, colours, the position and size queries). Each line is answered with its output and
// "  OK", or with the failing word followed by " ?", which is what a paste watches for.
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
};

class BoardForth {
public:
    explicit BoardForth(BoardIo& io);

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

private:
    struct Op {
        enum Kind { Literal, Builtin, Call, Text } kind;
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

    BoardIo& fIo;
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
