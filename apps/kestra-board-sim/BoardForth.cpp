#include "BoardForth.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kestra::boardsim {

namespace {

constexpr size_t kMaxLine = 255; // longest input line the board takes; the rest is refused
constexpr size_t kMaxStack = 64; // deeper stacks are a Forth error, as on the board
constexpr int kQueryTimeoutMs = 3000;
constexpr int64_t kMaxFlood = 1LL << 31;

// The console command codes the board emits (the terminal's side of them is its interpreter).
enum : uint8_t {
    kHome = 1,
    kGotoXy = 2,
    kBell = 7,
    kClEol = 11,
    kClEop = 12,
    kCls = 16,
    kCursorOn = 17,
    kCursorOff = 18,
    kGetXy = 19,
    kGetMaxXy = 20,
    kDefPen = 21,
    kDefPaper = 22,
    kPen = 23,
    kPaper = 24,
    kScrollUp = 25,
    kScrollDown = 26,
};

struct Colour {
    const char* name;
    int index;
};
const Colour kColours[] = {
    {"BLACK", 0}, {"NAVY", 1},     {"GREEN", 2},   {"TEAL", 3},   {"MAROON", 4},   {"PURPLE", 5},
    {"OLIVE", 6}, {"SILVER", 7},   {"GREY", 8},    {"BLUE", 9},   {"LIME", 10},    {"AQUA", 11},
    {"RED", 12},  {"FUCHSIA", 13}, {"YELLOW", 14}, {"WHITE", 15}, {"DEFAULT", 16},
};

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The next blank-delimited word from pos; empty at the end of the line.
std::string nextToken(const std::string& line, size_t& pos)
{
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// Text up to the delimiter (which is consumed); the rest of the line when it is missing.
std::string textUntil(const std::string& line, size_t& pos, char delimiter)
{
    if (pos < line.size() && isBlank(line[pos]))
        ++pos; // the one space that ends the word before the text
    size_t end = line.find(delimiter, pos);
    if (end == std::string::npos)
        end = line.size();
    std::string text = line.substr(pos, end - pos);
    pos = std::min(line.size(), end + 1);
    return text;
}

// Skips a comment that starts at this word: "(" up to ")", or "\\" to the end of the line.
// Comments read the same while interpreting and while compiling.
bool skipComment(const std::string& name, const std::string& line, size_t& pos)
{
    if (name == "(") {
        textUntil(line, pos, ')');
        return true;
    }
    if (name == "\\") {
        pos = line.size();
        return true;
    }
    return false;
}

} // namespace

BoardForth::BoardForth(BoardIo& io) : fIo(io) {}

const std::vector<BoardForth::Builtin>& BoardForth::builtins()
{
    static const std::vector<Builtin> table = {
        {"+", 2, &BoardForth::wAdd},
        {"-", 2, &BoardForth::wSub},
        {"*", 2, &BoardForth::wMul},
        {"/", 2, &BoardForth::wDiv},
        {"MOD", 2, &BoardForth::wMod},
        {".", 1, &BoardForth::wDot},
        {".S", 0, &BoardForth::wDotS},
        {"DUP", 1, &BoardForth::wDup},
        {"DROP", 1, &BoardForth::wDrop},
        {"SWAP", 2, &BoardForth::wSwap},
        {"OVER", 2, &BoardForth::wOver},
        {"ROT", 3, &BoardForth::wRot},
        {"EMIT", 1, &BoardForth::wEmit},
        {"CR", 0, &BoardForth::wCr},
        {"SPACE", 0, &BoardForth::wSpace},
        {"WORDS", 0, &BoardForth::wWords},
        {"HEX", 0, &BoardForth::wHex},
        {"DECIMAL", 0, &BoardForth::wDecimal},
        {"CLS", 0, &BoardForth::wCls},
        {"HOME", 0, &BoardForth::wHome},
        {"AT-XY", 2, &BoardForth::wAtXy},
        {"PEN", 1, &BoardForth::wPen},
        {"PAPER", 1, &BoardForth::wPaper},
        {"DEFPEN", 1, &BoardForth::wDefPen},
        {"DEFPAPER", 1, &BoardForth::wDefPaper},
        {"+CURSOR", 0, &BoardForth::wCursorOn},
        {"-CURSOR", 0, &BoardForth::wCursorOff},
        {"BELL", 0, &BoardForth::wBell},
        {"CLEOL", 0, &BoardForth::wClEol},
        {"CLEOP", 0, &BoardForth::wClEop},
        {"XY?", 0, &BoardForth::wXyQuery},
        {"MAXXY?", 0, &BoardForth::wMaxXyQuery},
        {"SCROLLUP", 3, &BoardForth::wScrollUp},
        {"SCROLLDOWN", 3, &BoardForth::wScrollDown},
        {"COLORS", 0, &BoardForth::wColors},
        {"FLOOD", 1, &BoardForth::wFlood},
    };
    return table;
}

// ---- the prompt ------------------------------------------------------------------------------

void BoardForth::input(uint8_t byte)
{
    bool wasCr = fLastWasCr;
    fLastWasCr = false;
    switch (byte) {
    case 13:
        fLastWasCr = true;
        [[fallthrough]];
    case 10:
        if (byte == 10 && wasCr)
            return; // the LF of a CR LF Enter: the line has been answered already
        {
            std::string line;
            line.swap(fLine);
            fIo.flush();
            fIo.lineDelay();
            answerLine(line);
            fIo.flush();
        }
        return;
    case 8:
    case 127:
        if (!fLine.empty()) {
            fLine.pop_back();
            out("\b \b");
        }
        return;
    default:
        break;
    }
    if (byte < 32)
        return; // other control bytes do nothing at the prompt
    if (fLine.size() >= kMaxLine) {
        sendCode({kBell});
        return;
    }
    fLine.push_back(static_cast<char>(byte));
    out(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

void BoardForth::resetLine()
{
    fLine.clear();
    fLastWasCr = false;
    fCompiling = false;
    fPending = {};
}

void BoardForth::banner()
{
    sendCode({kCls});
    sendCode({kPen, 14});
    out("Kestra32");
    sendCode({kPen, 16});
    out(" simulated board - type ");
    sendCode({kPen, 11});
    out("WORDS");
    sendCode({kPen, 16});
    out(" for its words\r\n");
    fIo.flush();
}

void BoardForth::interpretLine(const std::string& line)
{
    answerLine(line);
}

void BoardForth::answerLine(const std::string& line)
{
    fTrailingSpaces = 0;
    out(" "); // the answer follows the echoed line after one space
    try {
        size_t pos = 0;
        for (;;) {
            std::string token = nextToken(line, pos);
            if (token.empty())
                break;
            fCurrentWord = token;
            if (fCompiling)
                compileToken(token, line, pos);
            else
                runToken(token, line, pos);
        }
        // Every good line ends in two spaces and OK, whatever its output left at the end.
        out(std::string(static_cast<size_t>(std::max(0, 2 - fTrailingSpaces)), ' '));
        out("OK\r\n");
    } catch (const Error& e) {
        fStack.clear();
        fCompiling = false;
        fPending = {};
        if (fTrailingSpaces == 0)
            out(" ");
        out(e.word);
        if (!e.message.empty()) {
            out(" ");
            out(e.message);
        }
        out(" ?\r\n");
    }
}

// ---- interpreting and compiling -----------------------------------------------------------

void BoardForth::runToken(const std::string& token, const std::string& line, size_t& pos)
{
    std::string name = upper(token);
    if (name == ":") {
        std::string def = nextToken(line, pos);
        if (def.empty())
            throw Error{":", "name missing"};
        fPending = {upper(def), {}};
        fCompiling = true;
        return;
    }
    if (name == ";")
        throw Error{token, "not compiling"};
    if (skipComment(name, line, pos))
        return;
    if (name == ".\"") {
        out(textUntil(line, pos, '"'));
        return;
    }
    if (int d = findDefinition(name); d >= 0) {
        execute({Op::Call, d, {}});
        return;
    }
    if (int b = findBuiltin(name); b >= 0) {
        runBuiltin(b);
        return;
    }
    for (const Colour& c : kColours)
        if (name == c.name) {
            push(c.index);
            return;
        }
    if (auto n = parseNumber(token)) {
        push(*n);
        return;
    }
    throw Error{token, {}};
}

void BoardForth::compileToken(const std::string& token, const std::string& line, size_t& pos)
{
    std::string name = upper(token);
    if (name == ";") {
        fDefinitions.push_back(std::move(fPending));
        fPending = {};
        fCompiling = false;
        return;
    }
    if (name == ":")
        throw Error{token, "nested definition"};
    if (skipComment(name, line, pos))
        return;
    if (name == ".\"") {
        fPending.ops.push_back({Op::Text, 0, textUntil(line, pos, '"')});
        return;
    }
    if (int d = findDefinition(name); d >= 0) {
        fPending.ops.push_back({Op::Call, d, {}});
        return;
    }
    if (int b = findBuiltin(name); b >= 0) {
        fPending.ops.push_back({Op::Builtin, b, {}});
        return;
    }
    for (const Colour& c : kColours)
        if (name == c.name) {
            fPending.ops.push_back({Op::Literal, c.index, {}});
            return;
        }
    if (auto n = parseNumber(token)) {
        fPending.ops.push_back({Op::Literal, *n, {}});
        return;
    }
    throw Error{token, {}};
}

void BoardForth::execute(const Op& op)
{
    switch (op.kind) {
    case Op::Literal:
        push(op.value);
        break;
    case Op::Builtin:
        runBuiltin(op.value);
        break;
    case Op::Text:
        out(op.text);
        break;
    case Op::Call:
        // Calls only reach definitions made earlier, so there is no recursion.
        for (const Op& inner : fDefinitions[static_cast<size_t>(op.value)].ops)
            execute(inner);
        break;
    }
}

void BoardForth::runBuiltin(int index)
{
    const Builtin& b = builtins()[static_cast<size_t>(index)];
    if (static_cast<int>(fStack.size()) < b.needs)
        throw Error{fCurrentWord, "stack empty"};
    (this->*b.run)();
}

int BoardForth::findDefinition(const std::string& name) const
{
    for (int i = static_cast<int>(fDefinitions.size()) - 1; i >= 0; --i)
        if (fDefinitions[static_cast<size_t>(i)].name == name)
            return i;
    return -1;
}

int BoardForth::findBuiltin(const std::string& name) const
{
    const auto& table = builtins();
    for (size_t i = 0; i < table.size(); ++i)
        if (name == table[i].name)
            return static_cast<int>(i);
    return -1;
}

std::optional<int32_t> BoardForth::parseNumber(const std::string& token) const
{
    size_t i = 0;
    bool negative = false;
    int base = fBase;
    if (i < token.size() && token[i] == '-') {
        negative = true;
        ++i;
    }
    if (i < token.size()) {
        switch (token[i]) {
        case '$':
            base = 16;
            ++i;
            break;
        case '#':
            base = 10;
            ++i;
            break;
        case '%':
            base = 2;
            ++i;
            break;
        default:
            break;
        }
    }
    if (i >= token.size())
        return std::nullopt;
    uint32_t value = 0;
    for (; i < token.size(); ++i) {
        int c = std::toupper(static_cast<unsigned char>(token[i]));
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (digit >= base)
            return std::nullopt;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit); // wraps as on the board
    }
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

std::string BoardForth::formatNumber(int32_t n) const
{
    int64_t v = n;
    bool negative = v < 0;
    if (negative)
        v = -v;
    std::string digits;
    do {
        int d = static_cast<int>(v % fBase);
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        v /= fBase;
    } while (v > 0);
    return negative ? "-" + digits : digits;
}

// ---- output -----------------------------------------------------------------------------------

void BoardForth::out(std::string_view bytes)
{
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        if (u == ' ')
            ++fTrailingSpaces;
        else
            fTrailingSpaces = 0;
    }
    fIo.write(bytes);
}

void BoardForth::emitByte(int value)
{
    char c = static_cast<char>(value & 0xFF);
    out(std::string_view(&c, 1));
}

// A console command and its parameters: not text, so the "  OK" spacing does not see them.
void BoardForth::sendCode(std::initializer_list<int> bytes)
{
    for (int b : bytes) {
        char c = static_cast<char>(b & 0xFF);
        fIo.write(std::string_view(&c, 1));
    }
}

void BoardForth::push(int32_t v)
{
    if (fStack.size() >= kMaxStack)
        throw Error{fCurrentWord, "stack full"};
    fStack.push_back(v);
}

int32_t BoardForth::pop()
{
    if (fStack.empty())
        throw Error{fCurrentWord, "stack empty"};
    int32_t v = fStack.back();
    fStack.pop_back();
    return v;
}

// Sends a query code and waits for the terminal's three-byte reply: the code again and two values.
std::pair<int, int> BoardForth::query(uint8_t code)
{
    sendCode({code});
    fIo.flush();
    bool sawCode = false;
    int values[2];
    int got = 0;
    while (got < 2) {
        auto b = fIo.readByte(kQueryTimeoutMs);
        if (!b)
            throw Error{fCurrentWord, "no reply"};
        if (!sawCode) {
            sawCode = *b == code; // anything typed before the reply is dropped
            continue;
        }
        values[got++] = *b;
    }
    return {values[0], values[1]};
}

// ---- words ------------------------------------------------------------------------------------

void BoardForth::wAdd()
{
    int32_t b = pop(), a = pop();
    push(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}
void BoardForth::wSub()
{
    int32_t b = pop(), a = pop();
    push(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}
void BoardForth::wMul()
{
    int32_t b = pop(), a = pop();
    push(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
}
void BoardForth::wDiv()
{
    int32_t b = pop(), a = pop();
    if (b == 0)
        throw Error{fCurrentWord, "divide by zero"};
    push(static_cast<int32_t>(static_cast<int64_t>(a) / b));
}
void BoardForth::wMod()
{
    int32_t b = pop(), a = pop();
    if (b == 0)
        throw Error{fCurrentWord, "divide by zero"};
    push(static_cast<int32_t>(static_cast<int64_t>(a) % b));
}
void BoardForth::wDot()
{
    out(formatNumber(pop()) + " ");
}
void BoardForth::wDotS()
{
    for (int32_t v : fStack)
        out(formatNumber(v) + " ");
}
void BoardForth::wDup()
{
    push(fStack.back());
}
void BoardForth::wDrop()
{
    pop();
}
void BoardForth::wSwap()
{
    std::swap(fStack[fStack.size() - 1], fStack[fStack.size() - 2]);
}
void BoardForth::wOver()
{
    push(fStack[fStack.size() - 2]);
}
void BoardForth::wRot()
{
    int32_t c = pop(), b = pop(), a = pop();
    push(b);
    push(c);
    push(a);
}
void BoardForth::wEmit()
{
    emitByte(pop());
}
void BoardForth::wCr()
{
    out("\r\n");
}
void BoardForth::wSpace()
{
    out(" ");
}
void BoardForth::wWords()
{
    std::vector<std::string> names;
    for (auto it = fDefinitions.rbegin(); it != fDefinitions.rend(); ++it)
        names.push_back(it->name);
    for (const char* n : {":", ";", "(", "\\", ".\""})
        names.push_back(n);
    for (const Builtin& b : builtins())
        names.push_back(b.name);
    for (const Colour& c : kColours)
        names.push_back(c.name);
    size_t column = 0;
    for (const std::string& n : names) {
        if (column > 0 && column + n.size() > 64) {
            out("\r\n");
            column = 0;
        }
        out(n + " ");
        column += n.size() + 1;
    }
}
void BoardForth::wHex()
{
    fBase = 16;
}
void BoardForth::wDecimal()
{
    fBase = 10;
}
void BoardForth::wCls()
{
    sendCode({kCls});
}
void BoardForth::wHome()
{
    sendCode({kHome});
}
void BoardForth::wAtXy()
{
    int32_t row = pop(), col = pop();
    sendCode({kGotoXy, row, col}); // the terminal takes the row first
}
void BoardForth::wPen()
{
    sendCode({kPen, pop()});
}
void BoardForth::wPaper()
{
    sendCode({kPaper, pop()});
}
void BoardForth::wDefPen()
{
    sendCode({kDefPen, pop()});
}
void BoardForth::wDefPaper()
{
    sendCode({kDefPaper, pop()});
}
void BoardForth::wCursorOn()
{
    sendCode({kCursorOn});
}
void BoardForth::wCursorOff()
{
    sendCode({kCursorOff});
}
void BoardForth::wBell()
{
    sendCode({kBell});
}
void BoardForth::wClEol()
{
    sendCode({kClEol});
}
void BoardForth::wClEop()
{
    sendCode({kClEop});
}
void BoardForth::wXyQuery()
{
    auto [col, row] = query(kGetXy);
    push(col);
    push(row);
}
void BoardForth::wMaxXyQuery()
{
    auto [cols, rows] = query(kGetMaxXy);
    push(cols);
    push(rows);
}
void BoardForth::wScrollUp()
{
    int32_t n = pop(), last = pop(), first = pop();
    sendCode({kScrollUp, first, last, n});
}
void BoardForth::wScrollDown()
{
    int32_t n = pop(), last = pop(), first = pop();
    sendCode({kScrollDown, first, last, n});
}
void BoardForth::wColors()
{
    out("\r\n");
    for (const Colour& c : kColours) {
        if (c.index == 16)
            break;
        sendCode({kPaper, c.index});
        sendCode({kPen,
                  c.index == 7 || c.index == 10 || c.index == 11 || c.index == 14 || c.index == 15 ? 0 : 15});
        char cell[16];
        std::snprintf(cell, sizeof cell, " %-8s", c.name);
        out(cell);
        if (c.index % 4 == 3) {
            sendCode({kPaper, 16});
            sendCode({kPen, 16});
            out("\r\n");
        }
    }
    sendCode({kPaper, 16});
    sendCode({kPen, 16});
}

// n FLOOD sends exactly n bytes of numbered text lines (for measuring how fast a terminal keeps up).
void BoardForth::wFlood()
{
    int64_t n = pop();
    if (n < 0 || n > kMaxFlood)
        throw Error{fCurrentWord, "out of range"};
    out("\r\n");
    std::string chunk;
    chunk.reserve(1 << 16);
    uint32_t lineNo = 0;
    while (n > 0) {
        char buf[96];
        int len = std::snprintf(buf, sizeof buf,
                                "%08u The quick brown fox jumps over the lazy dog 0123456789\r\n", ++lineNo);
        size_t take = static_cast<size_t>(std::min<int64_t>(n, len));
        chunk.append(buf, take);
        n -= static_cast<int64_t>(take);
        if (chunk.size() >= (1 << 16) - 96) {
            fIo.write(chunk);
            chunk.clear();
        }
    }
    fIo.write(chunk);
    fTrailingSpaces = 0;
}

} // namespace kestra::boardsim
