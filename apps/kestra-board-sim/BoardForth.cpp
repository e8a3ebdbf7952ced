/*
 * Simulates a board's Forth prompt over a BoardIo byte channel. Typed bytes pass through input,
 * which echoes them and, on Enter, hands the line to answerLine. answerLine splits the line into
 * words and either runs each one (runToken) or appends it to the pending definition
 * (compileToken), then prints "  OK" or the failing word with " ?". Definitions are lists of Ops
 * run by execute, which reaches builtins by their index in one static table and the block transfer
 * through runNative. The counters bumped by answered and frameDone decide when a fault mode mutes
 * the board, answers wrongly or hangs up, and BlockStore holds the blocks that loadBlocks fills
 * and sendBlocks reads.
 */
#include "BoardForth.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestra::boardsim {

namespace {

constexpr size_t kMaxLine = 255; // longest input line the board takes; the rest is refused
constexpr size_t kMaxStack = 64; // deeper stacks are a Forth error, as on the board
// Wait for each byte of a position or size query's reply before the word fails with "no reply".
constexpr int kQueryTimeoutMs = 3000;
// Upper bound on the byte count that FLOOD and NOISE accept.
constexpr int64_t kMaxFlood = 1LL << 31;
constexpr int kFrameTimeoutMs = 10000; // a transfer word waits this long for the terminal's bytes
// One transfer frame: 1024 data bytes followed by a two-byte checksum, low byte first.
constexpr int kFrameSize = 1026;
// Upper clamp on the store size, so the largest store is 65536 blocks of 1024 bytes.
constexpr int kMaxBlocks = 65536;
// Execution tokens that "'" gives: builtins and definitions in two ranges, as on the board.
constexpr int32_t kBuiltinXt = 0x0100;
constexpr int32_t kDefinitionXt = 0x4000;

// Adds the 1024 data bytes, takes the ones' complement of the low 16 bits and maps a result of 0
// to 0xFFFF, so a checksum is never zero. For example, a block of all spaces sums to 1024 * 32 =
// 0x8000, giving 0xFFFF - 0x8000 = 0x7FFF.
uint16_t frameChecksum(const uint8_t* data)
{
    uint32_t sum = 0;
    for (int i = 0; i < 1024; ++i)
        sum += data[i];
    uint16_t c = static_cast<uint16_t>(0xFFFF - (sum & 0xFFFF));
    return c == 0 ? 0xFFFF : c;
}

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
    // The two query codes: the terminal answers each with the code again and two value bytes,
    // which query reads.
    kGetXy = 19,
    kGetMaxXy = 20,
    kDefPen = 21,
    kDefPaper = 22,
    kPen = 23,
    kPaper = 24,
    kScrollUp = 25,
    kScrollDown = 26,
};

// index is the number the colour's name pushes and what PEN and PAPER send, and 16 (DEFAULT) is
// what wColors and banner use to restore the normal pen and paper.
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
    // Only one blank is skipped, so in `."  hi"` the second space stays part of the text.
    if (pos < line.size() && isBlank(line[pos]))
        ++pos; // the one space that ends the word before the text
    size_t end = line.find(delimiter, pos);
    if (end == std::string::npos)
        end = line.size();
    std::string text = line.substr(pos, end - pos);
    // pos moves past the delimiter, or to the line end when there is none, so a "(" with no ")"
    // swallows the rest of the line.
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

// Out-of-range sizes are clamped: 0 blocks gives 1, and 100000 gives 65536. Every block starts as
// 1024 spaces. fOk turns false when the file cannot be opened or cannot be resized and rewritten.
BlockStore::BlockStore(int blocks, const std::string& file)
    : fCount(std::clamp(blocks, 1, kMaxBlocks)), fData(static_cast<size_t>(fCount) * 1024, ' ')
{
    if (file.empty())
        return;
    fFd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fFd < 0) {
        fOk = false;
        return;
    }
    // What the file holds is the store's start; the rest stays blank, and the file is made to fit.
    size_t got = 0;
    // Reads the file's existing contents until the store is full or pread reports end of file or
    // an error. A file longer than the store is cut to its size by the ftruncate below, and a
    // shorter one is extended with the blank bytes just written.
    while (got < fData.size()) {
        ssize_t n = ::pread(fFd, fData.data() + got, fData.size() - got, static_cast<off_t>(got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    fOk = ::ftruncate(fFd, static_cast<off_t>(fData.size())) == 0 &&
          ::pwrite(fFd, fData.data(), fData.size(), 0) == static_cast<ssize_t>(fData.size());
}

BlockStore::~BlockStore()
{
    if (fFd >= 0)
        ::close(fFd);
}

// n must already be in 0..count()-1, which runNative checks before any transfer. The memory copy
// is always made. A failed write to the file only clears fOk, and it stays false afterwards.
void BlockStore::write(int n, const uint8_t* data)
{
    std::memcpy(fData.data() + static_cast<size_t>(n) * 1024, data, 1024);
    if (fFd >= 0 && ::pwrite(fFd, data, 1024, static_cast<off_t>(n) * 1024) != 1024)
        fOk = false;
}

BoardForth::BoardForth(BoardIo& io, const BoardOptions& options)
    : fIo(io), fOptions(options), fBlocks(options.blocks, options.blockFile)
{
    // With Silent and a count of zero or less, the board is mute from the start and never echoes
    // or answers.
    fMuted = fOptions.fault == BoardOptions::Silent && fOptions.faultCount <= 0;
    if (fOptions.transferWords) {
        // The values 0 and 1 are the selectors runNative uses for loading and sending. Defined
        // here, the two words need no typed-in transfer software.
        fDefinitions.push_back({"LOAD-BLOCKS", {{Op::Native, 0, {}}}});
        fDefinitions.push_back({"SEND-BLOCKS", {{Op::Native, 1, {}}}});
    }
}

const std::vector<BoardForth::Builtin>& BoardForth::builtins()
{
    // A builtin's position in this table is what compiled Builtin ops and the "'" token hold, and
    // it is the order WORDS lists them in. needs is checked by runBuiltin before the word runs.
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
        {"NOISE", 1, &BoardForth::wNoise},
        {"U.", 1, &BoardForth::wUDot},
        {"BLK-COUNT", 0, &BoardForth::wBlkCount},
    };
    return table;
}

// ---- the prompt ------------------------------------------------------------------------------

void BoardForth::input(uint8_t byte)
{
    if (fMuted)
        return; // a silent board (fault mode) takes everything and says nothing
    // fLastWasCr lives for exactly one byte, so only an LF that comes directly after a CR is
    // dropped. A lone LF ends a line like CR does.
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
            // Flushes the echo before the optional slow-line pause, so the terminal sees the typed
            // line before its answer arrives.
            fIo.flush();
            fIo.lineDelay();
            answerLine(line);
            fIo.flush();
        }
        return;
    case 8:
    // Backspace and DEL both rub out the last character on screen with backspace, space,
    // backspace. On an empty line they do nothing.
    case 127:
        if (!fLine.empty()) {
            fLine.pop_back();
            out("\b \b");
        }
        return;
    default:
        break;
    }
    // Bytes of 128 and above are accepted and echoed like printable text.
    if (byte < 32)
        return; // other control bytes do nothing at the prompt
    // Past 255 characters the byte is refused with a bell and the line keeps what it has.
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
    // Clears the half-finished definition too, so a definition begun on one connection does not
    // swallow the next connection's lines.
    fCompiling = false;
    fSkipBody = false;
    fPending = {};
}

void BoardForth::banner()
{
    sendCode({kCls});
    // The pen values are kColours indices: 14 YELLOW, 11 AQUA, 16 DEFAULT.
    sendCode({kPen, 14});
    out("Kestra32");
    sendCode({kPen, 16});
    out(" simulated board - type ");
    sendCode({kPen, 11});
    out("WORDS");
    sendCode({kPen, 16});
    out(" for its words");
    out(eol());
    fIo.flush();
}

void BoardForth::interpretLine(const std::string& line)
{
    // Unlike Enter in input, this neither flushes before answering nor calls lineDelay.
    answerLine(line);
}

void BoardForth::answerLine(const std::string& line)
{
    // Reset here so that the spacing before OK depends only on this line's output, including the
    // space printed just below.
    fTrailingSpaces = 0;
    out(" "); // the answer follows the echoed line after one space
    // In WrongAnswer mode, exactly one answer (the one after faultCount answers) is replaced by
    // "what ?". That answer still counts, so the following lines are normal again.
    if (wrongNow()) {
        out("what ?");
        out(eol());
        answered();
        return;
    }
    try {
        size_t pos = 0;
        // Compilation can span lines, since fCompiling survives from one line to the next; a ":"
        // on one line keeps later lines compiling until ";".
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
        out("OK");
        out(eol());
    } catch (const Error& e) {
        // Any error empties the stack and drops the unfinished definition. Definitions completed
        // earlier in the same line are kept.
        fStack.clear();
        fCompiling = false;
        fSkipBody = false;
        fPending = {};
        // The error line always has a space before the word. When the failing word's output ended
        // in a space, no second one is added.
        if (fTrailingSpaces == 0)
            out(" ");
        out(e.word);
        if (!e.message.empty()) {
            out(" ");
            out(e.message);
        }
        out(" ?");
        out(eol());
    }
    answered();
}

// ---- interpreting and compiling -----------------------------------------------------------

void BoardForth::runToken(const std::string& token, const std::string& line, size_t& pos)
{
    std::string name = upper(token);
    if (name == ":") {
        std::string def = nextToken(line, pos);
        if (def.empty())
            throw Error{":", "name missing"};
        // Names are stored in upper case, so lookups are case-blind.
        fPending = {upper(def), {}};
        fCompiling = true;
        // A transfer word's body is not compiled; compileToken skips it up to ";".
        fSkipBody = isTransferName(fPending.name);
        return;
    }
    if (name == ";")
        throw Error{token, "not compiling"};
    if (name == "'") {
        std::string target = nextToken(line, pos);
        std::string upperTarget = upper(target);
        // Definitions are searched before builtins, and the tokens come from two ranges. The third
        // definition (index 2) gives 0x4000 + 2 * 4 = 0x4008, and "." (builtin index 5) gives
        // 0x0100 + 5 * 2 = 0x010A.
        if (int d = findDefinition(upperTarget); d >= 0)
            push(kDefinitionXt + d * 4);
        else if (int b = findBuiltin(upperTarget); b >= 0)
            push(kBuiltinXt + b * 2);
        else
            throw Error{target.empty() ? token : target, {}};
        return;
    }
    if (skipComment(name, line, pos))
        return;
    if (name == ".\"") {
        out(textUntil(line, pos, '"'));
        return;
    }
    // Lookup order: definitions, then builtins, then colour names, then numbers. A redefinition
    // therefore shadows a builtin of the same name, and a colour name is never read as a number
    // even in HEX.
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
    // An unknown word reports itself with no message, which prints as "word ?".
    throw Error{token, {}};
}

void BoardForth::compileToken(const std::string& token, const std::string& line, size_t& pos)
{
    std::string name = upper(token);
    if (name == ";") {
        // The typed-in body was ignored. LOAD-BLOCKS and SEND-BLOCKS get a single Native op, and
        // the helper transfer names end up as definitions with no ops.
        if (fSkipBody) {
            // The transfer software: its words are taken as given and run natively.
            fPending.ops.clear();
            if (fPending.name == "LOAD-BLOCKS")
                fPending.ops.push_back({Op::Native, 0, {}});
            else if (fPending.name == "SEND-BLOCKS")
                fPending.ops.push_back({Op::Native, 1, {}});
            fSkipBody = false;
        }
        // The name becomes findable only now, so a definition cannot call itself. Redefining a
        // name adds a new entry, and findDefinition returns the newest one.
        fDefinitions.push_back(std::move(fPending));
        fPending = {};
        fCompiling = false;
        return;
    }
    // While skipping a body, comments and ." or ABORT" strings are consumed whole, so a ";" inside
    // their text cannot end the definition early. Every other word is ignored.
    if (fSkipBody) {
        if (!skipComment(name, line, pos) && (name == ".\"" || name == "ABORT\""))
            textUntil(line, pos, '"');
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
        // Calls are bound by index when compiled, so a later redefinition of the callee does not
        // change this definition.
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
    // Calls only reach definitions made earlier, so they cannot loop; but a chain of definitions
    // can be as deep as the dictionary is long, so calls keep their return points in a list of
    // their own instead of on the machine's stack.
    struct Frame {
        const std::vector<Op>* ops;
        size_t next;
    };
    // Each frame is a definition's op list and the index of its next op. An empty definition
    // pushes a frame that the loop below pops at once.
    std::vector<Frame> frames;
    const Op* current = &op;
    for (;;) {
        switch (current->kind) {
        case Op::Literal:
            push(current->value);
            break;
        case Op::Builtin:
            runBuiltin(current->value);
            break;
        case Op::Text:
            out(current->text);
            break;
        case Op::Native:
            runNative(current->value);
            break;
        case Op::Call:
            frames.push_back({&fDefinitions[static_cast<size_t>(current->value)].ops, 0});
            break;
        }
        // Finished frames are popped before the next op is fetched, so returning from a nested
        // call resumes the caller at its next op.
        while (!frames.empty() && frames.back().next >= frames.back().ops->size())
            frames.pop_back();
        if (frames.empty())
            return;
        current = &(*frames.back().ops)[frames.back().next++];
    }
}

void BoardForth::runBuiltin(int index)
{
    const Builtin& b = builtins()[static_cast<size_t>(index)];
    // Because the depth is checked here, words such as DUP, SWAP and OVER can index fStack
    // directly without popping.
    if (static_cast<int>(fStack.size()) < b.needs)
        throw Error{fCurrentWord, "stack empty"};
    (this->*b.run)();
}

int BoardForth::findDefinition(const std::string& name) const
{
    // Searches from newest to oldest, so the latest definition of a name wins.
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

// An optional leading "-" is followed by an optional base prefix: "$" for 16, "#" for 10, "%" for
// 2. "-$FF" gives -255. A sign or prefix with no digits ("-" or "$") is not a number.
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
        // 99 marks a character that is no digit in any base, so the check below rejects it.
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (digit >= base)
            return std::nullopt;
        // Overflow wraps modulo 2^32; in decimal, 4294967297 reads as 1.
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit); // wraps as on the board
    }
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

std::string BoardForth::formatNumber(int32_t n) const
{
    // Widening to 64 bits lets -2147483648 be negated without overflow. Digits come out most
    // significant first, with upper-case letters above 9: -255 in HEX prints "-FF".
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
    if (fMuted)
        return;
    // Counts the spaces at the end of all text written so far in the answer; any other byte resets
    // the count to zero.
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
    // Only the low byte is sent: 321 EMIT sends 65, an "A".
    char c = static_cast<char>(value & 0xFF);
    out(std::string_view(&c, 1));
}

// A console command and its parameters: not text, so the "  OK" spacing does not see them.
void BoardForth::sendCode(std::initializer_list<int> bytes)
{
    if (fMuted)
        return;
    for (int b : bytes) {
        char c = static_cast<char>(b & 0xFF);
        fIo.write(std::string_view(&c, 1));
    }
}

void BoardForth::push(int32_t v)
{
    // The stack holds at most 64 items; the 65th push fails with "stack full".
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
    // Bytes before the echoed code are dropped. Once the code has been seen, the next two bytes
    // are the values whatever they are, and each byte may take up to three seconds.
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
    // The arithmetic is done in unsigned 32 bits so overflow wraps instead of being undefined:
    // 2147483647 1 + gives -2147483648.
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
    // The 64-bit division avoids the overflow of -2147483648 / -1. Division truncates toward zero,
    // so -7 2 / gives -3.
    push(static_cast<int32_t>(static_cast<int64_t>(a) / b));
}
void BoardForth::wMod()
{
    int32_t b = pop(), a = pop();
    if (b == 0)
        throw Error{fCurrentWord, "divide by zero"};
    // The remainder takes the dividend's sign: -7 2 MOD gives -1.
    push(static_cast<int32_t>(static_cast<int64_t>(a) % b));
}
void BoardForth::wDot()
{
    out(formatNumber(pop()) + " ");
}
void BoardForth::wDotS()
{
    // Prints the whole stack from bottom to top without changing it.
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
    // a b c becomes b c a.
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
    out(eol());
}
void BoardForth::wSpace()
{
    out(" ");
}
void BoardForth::wWords()
{
    std::vector<std::string> names;
    // Lists the newest definitions first, then the words the compiler handles itself, the builtins
    // and the colour names.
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
        // Starts a new line before a name that would run past 64 columns. At column 60, "DECIMAL"
        // (7 characters) would end at 67, so it moves to the next line.
        if (column > 0 && column + n.size() > 64) {
            out(eol());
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
    // The stack holds "col row" with row on top, but the code sends row before col.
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
    // The reply's first value is pushed first, so the second ends on top.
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
    // The stack is "first last n" with n on top; the code sends them in that order.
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
    out(eol());
    for (const Colour& c : kColours) {
        // Stops at DEFAULT (16), so only the sixteen real colours are shown, four to a line
        // (indices 3, 7, 11 and 15 end a line).
        if (c.index == 16)
            break;
        sendCode({kPaper, c.index});
        sendCode({kPen,
                  c.index == 7 || c.index == 10 || c.index == 11 || c.index == 14 || c.index == 15 ? 0 : 15});
        char cell[16];
        // Each cell is a space followed by the name padded to 8 characters, so every cell is 9
        // columns wide.
        std::snprintf(cell, sizeof cell, " %-8s", c.name);
        out(cell);
        if (c.index % 4 == 3) {
            // Default paper and pen are restored before each line end.
            sendCode({kPaper, 16});
            sendCode({kPen, 16});
            out(eol());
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
    out(eol());
    std::string chunk;
    chunk.reserve(1 << 16);
    uint32_t lineNo = 0;
    while (n > 0) {
        char buf[96];
        // Each line is 65 bytes: an 8-digit line number and 57 bytes of text ending in CR LF. So
        // 130 FLOOD sends two whole lines, and 100 FLOOD sends one line and the first 35 bytes of
        // the next.
        int len = std::snprintf(buf, sizeof buf,
                                "%08u The quick brown fox jumps over the lazy dog 0123456789\r\n", ++lineNo);
        size_t take = static_cast<size_t>(std::min<int64_t>(n, len));
        chunk.append(buf, take);
        n -= static_cast<int64_t>(take);
        // Output is written in chunks of just under 64 KiB, so large counts do not build one huge
        // string.
        if (chunk.size() >= (1 << 16) - 96) {
            fIo.write(chunk);
            chunk.clear();
        }
    }
    fIo.write(chunk);
    // The bytes go straight to fIo, bypassing out, so the trailing-space count is reset to make
    // the line end with "  OK" after it.
    fTrailingSpaces = 0;
}

// n NOISE sends exactly n bytes of noise, every value 0..255 alike, as a line at the wrong baud
// rate shows (for measuring how fast a terminal draws what is mostly console codes). The sequence
// is the same on every run.
void BoardForth::wNoise()
{
    int64_t n = pop();
    if (n < 0 || n > kMaxFlood)
        throw Error{fCurrentWord, "out of range"};
    out(eol());
    std::string chunk;
    chunk.reserve(1 << 16);
    // A fixed seed makes every run send the same bytes.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    while (n > 0) {
        // xorshift64*: one step gives eight bytes.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        uint64_t bits = state * 0x2545F4914F6CDD1Dull;
        // Takes the eight bytes lowest first, and stops partway through a step when n runs out.
        for (int i = 0; i < 8 && n > 0; ++i, --n, bits >>= 8)
            chunk.push_back(static_cast<char>(bits & 0xFF));
        if (chunk.size() >= (1 << 16) - 8) {
            fIo.write(chunk);
            chunk.clear();
        }
    }
    fIo.write(chunk);
    fTrailingSpaces = 0;
}

} // namespace kestra::boardsim

namespace kestra::boardsim {

void BoardForth::wUDot()
{
    // Prints as unsigned 32 bits in the current base: -1 prints 4294967295 in DECIMAL and FFFFFFFF
    // in HEX.
    const uint32_t v = static_cast<uint32_t>(pop());
    std::string digits;
    uint32_t n = v;
    do {
        uint32_t d = n % static_cast<uint32_t>(fBase);
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        n /= static_cast<uint32_t>(fBase);
    } while (n > 0);
    out(digits + " ");
}

void BoardForth::wBlkCount()
{
    push(fBlocks.count());
}

// ---- block transfer ------------------------------------------------------------------------------

bool BoardForth::isTransferName(const std::string& name) const
{
    // Definitions with any of these names have their bodies skipped by compileToken. Only the
    // first two get a native op.
    static const char* const names[] = {"LOAD-BLOCKS", "SEND-BLOCKS", "BLK-SUM", "BLK-RX",
                                        "BLK-WORD",    "BLK-WAIT",    "BLK-TX"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Counts answers: every line answer, every ">" or "<" transfer prompt and every frame sent. In
// Silent mode the board mutes once faultCount of them have been given.
void BoardForth::answered()
{
    ++fAnswers;
    if (fOptions.fault == BoardOptions::Silent && fAnswers >= fOptions.faultCount)
        fMuted = true;
}

bool BoardForth::wrongNow() const
{
    // True for exactly one answer: the one given after faultCount answers.
    return fOptions.fault == BoardOptions::WrongAnswer && fAnswers == fOptions.faultCount;
}

std::vector<uint8_t> BoardForth::readRaw(size_t count)
{
    // Flushes first so the terminal sees the prompt it is answering. Each byte may take up to ten
    // seconds; on a time-out fewer than count bytes come back.
    fIo.flush();
    std::vector<uint8_t> bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
        auto b = fIo.readByte(kFrameTimeoutMs);
        if (!b)
            break;
        bytes.push_back(*b);
    }
    // The bytes read here bypass input, so a CR seen at the prompt before them no longer pairs
    // with a later LF.
    fLastWasCr = false;
    return bytes;
}

void BoardForth::frameDone()
{
    ++fFrames;
    // Counts frames in both directions. At faultCount the board flushes, hangs up and mutes, and
    // because fMuted is already set, the error thrown next prints nothing.
    if (fOptions.fault == BoardOptions::DropAfterFrames && fFrames >= fOptions.faultCount) {
        fIo.flush();
        fIo.hangUp();
        fMuted = true;
        throw Error{"", "hung up"};
    }
}

void BoardForth::runNative(int which)
{
    // The stack is "first last" with last on top. The range must satisfy 0 <= first <= last <
    // count: with 64 blocks, "0 63" is accepted and "0 64" is refused.
    int32_t last = pop(), first = pop();
    if (first < 0 || last >= fBlocks.count() || first > last)
        throw Error{fCurrentWord, "bad block range"};
    if (which == 0)
        loadBlocks(first, last);
    else
        sendBlocks(first, last);
}

// ">" before each frame; each frame is checked and stored; the line's OK follows the last one.
void BoardForth::loadBlocks(int32_t first, int32_t last)
{
    for (int32_t b = first; b <= last; ++b) {
        // In WrongAnswer mode, "what ?" can replace the prompt for any frame after the first, or
        // the final OK below. Blocks stored before that stay written.
        if (b != first && wrongNow())
            throw Error{"what", {}};
        out(">");
        out(eol());
        fIo.flush();
        // Each ">" prompt counts as an answer, so a Silent fault can begin in the middle of a
        // transfer and end it without a word.
        answered();
        if (fMuted)
            return;
        std::vector<uint8_t> frame = readRaw(kFrameSize);
        // A short frame means the terminal stopped sending for ten seconds; blocks already stored
        // are kept.
        if (frame.size() < static_cast<size_t>(kFrameSize))
            throw Error{fCurrentWord, "frame timed out"};
        frameDone();
        // The checksum is read low byte first. In BadChecksum mode every frame is refused whatever
        // it carries.
        const uint16_t received = static_cast<uint16_t>(frame[1024] | frame[1025] << 8);
        if (fOptions.fault == BoardOptions::BadChecksum || received != frameChecksum(frame.data()))
            throw Error{fCurrentWord, "checksum error in block " + std::to_string(b)};
        fBlocks.write(b, frame.data());
    }
    if (wrongNow())
        throw Error{"what", {}};
}

// "<", then one frame for each ">" and CR the terminal sends.
void BoardForth::sendBlocks(int32_t first, int32_t last)
{
    // "<" is sent once. After that, each block waits for its own request.
    out("<");
    out(eol());
    fIo.flush();
    answered();
    for (int32_t b = first; b <= last && !fMuted; ++b) {
        bool sawPrompt = false;
        // Waits for a ">" followed later by a CR. Other bytes, and any CR before a ">", are
        // ignored.
        for (;;) {
            std::vector<uint8_t> one = readRaw(1);
            if (one.empty())
                throw Error{fCurrentWord, "no frame request"};
            if (one[0] == '>')
                sawPrompt = true;
            else if (one[0] == 13 && sawPrompt)
                break;
        }
        uint8_t frame[kFrameSize];
        std::memcpy(frame, fBlocks.block(b), 1024);
        uint16_t sum = frameChecksum(frame);
        // In BadChecksum mode the checksum is one too high, and 0xFFFF wraps to 0.
        if (fOptions.fault == BoardOptions::BadChecksum)
            ++sum;
        frame[1024] = static_cast<uint8_t>(sum & 0xFF);
        frame[1025] = static_cast<uint8_t>(sum >> 8);
        fIo.write(std::string_view(reinterpret_cast<const char*>(frame), kFrameSize));
        fIo.flush();
        frameDone();
        answered();
    }
    // The frames went straight to fIo, so the trailing-space count is reset, giving the line's OK
    // its two spaces.
    fTrailingSpaces = 0;
}

} // namespace kestra::boardsim
