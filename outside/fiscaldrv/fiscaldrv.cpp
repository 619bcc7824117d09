// Stand-in for the outside fiscal-printer driver ([Fiscal] Dll=FiscalDrv.dll
// loads libFiscalDrv.so). There is no printer here: the driver keeps its
// fiscal memory in a state file, prints every document to a paper file and
// writes every call, with the bytes of the records it was handed, to a call
// log. All three live in one folder: TILLANT_FISCALDRV_DIR, else the folder
// the library sits in (the program folder).
//
//   fiscaldrv.state   tables with their counters, shift and receipt numbers,
//                     the stored Z reports (text, rewritten after each change)
//   fiscaldrv.paper   every document as it would come out of the printer
//   fiscaldrv.calls   one line per call: "Name args -> result"; a record is
//                     shown as hex of its bytes (pointer fields as zeros,
//                     their texts beside)
//
// Switches, read on every call:
//   TILLANT_FISCALDRV_FAIL   "Op=code[,Op=code...]": the operation answers
//                            the code and does nothing
//   TILLANT_FISCALDRV_LATE   "Op=ms[,...]": the operation answers that late
//                            (its call is in the log while it waits);
//                            "Op.commit=ms": its changes are written down in
//                            fiscaldrv.commit and wait that long to be made
//   TILLANT_FISCALDRV_PAPER  "out": everything that prints answers 161
//   TILLANT_FISCALDRV_SERIAL the serial number (up to 64 characters)
//
// Like a printer that commits a document as one step, the driver makes each
// call's changes at once: the new memory files and the paper it printed go
// first into fiscaldrv.commit (written whole under a temporary name, then
// renamed), and only then into place; a commit found at load is finished
// first. A process killed in the middle of a call leaves the memory, the
// tanks and the paper as they were before the call or as they are after it.
// Calls from several threads take turns, as commands to one printer do.
//
// Its own rules, as a fiscal printer keeps them: payments must cover the
// total (change is given in cash); a table row cannot change once the shift
// has receipts; money out cannot take more than the drawer holds.
#include "fiscaldrv.h"

#include "outside/fiscaldrv/driver_core.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Implements the printer's function table on top of one in-memory Driver, with helpers that keep
// its fiscal memory, paper and call log on disk. Table entries go through Call, apart from
// GetErrorText and GetPrinterState, which do their own locking and logging. A body checks its
// input, changes the State, then stages a new state text and printed lines in g_staged, which
// CommitStaged puts on disk after the body returns. CreateObject has to run before the other
// operations, since they reach their data through g_driver. The functions at the end lend the same
// machinery to the fuel view, whose staged files join the commit of the call that is running.
constexpr int TaxCount = 8;
// The table sizes also bound the indexes accepted from callers and read back from the state file,
// so lowering one makes Load skip rows that were saved with a higher index.
constexpr int DepartmentCount = 16;
// Card pay modes are numbered from 1 and the table from 0, so pay mode 1 is row 0 and pay mode 10
// is row 9.
constexpr int CardPayCount = 10;
// Currencies take pay modes from 20 up, so with three rows the modes are 20, 21 and 22.
constexpr int CurrencyCount = 3;
// Reported by GetLineWidth and used for the length of the ruled lines. Texts are not cut to it.
constexpr int LineWidth = 40;
// This and CommentWidth are reported to the caller and not enforced: AddLine and PrintComment take
// longer texts as they come.
constexpr int NameWidth = 30;
constexpr int CommentWidth = 24;

// These numbers are what the caller receives and what the call log shows, so changing one changes
// the driver's interface. A new code needs its text in ErrorTextOf and must not collide with the
// codes of the fuel view, which are looked up after these.
enum Error : int32_t {
    ErrNone = 0,
    ErrNotOpen = 2,
    ErrAlreadyOpen = 3,
    ErrBadTax = 4,
    ErrBadDepartment = 5,
    ErrBadPayMode = 6,
    ErrBadCurrency = 7,
    ErrUnderpaid = 8,
    ErrShiftHasTurnover = 9,
    ErrLowCash = 10,
    ErrNoReports = 11,
    ErrBadArgument = 12,
    ErrDocumentOpen = 13,
    ErrPaperOut = FISCALDRV_PAPER_OUT,
};

// Looks in the core's own codes first and hands the rest to the fuel view. ErrNone has no case
// here, so it takes the default path as well.
const char* ErrorTextOf(int32_t code) {
    switch (code) {
        case ErrNotOpen: return "Receipt is not open";
        case ErrAlreadyOpen: return "Receipt is already open";
        case ErrBadTax: return "No such tax group";
        case ErrBadDepartment: return "No such department";
        case ErrBadPayMode: return "No such pay mode";
        case ErrBadCurrency: return "No such currency";
        case ErrUnderpaid: return "Payments do not cover the total";
        case ErrShiftHasTurnover: return "Tables change only after a Z report";
        case ErrLowCash: return "Not enough cash in the drawer";
        case ErrNoReports: return "No Z reports in the range";
        case ErrBadArgument: return "Bad argument";
        case ErrDocumentOpen: return "A document is open";
        case ErrPaperOut: return "Paper out";
        default: return fiscaldrv::FuelErrorText(code);  // null: a code the driver has no text for
    }
}

// One row of the tax table. The rate is a percentage and outlives the shift; turnover and tax are
// sums of the current shift, set back to zero by a Z report. Turnover includes the tax.
struct Tax {
    double rate = 0;
    double turnover = 0;
    double tax = 0;
};
// The name stays from shift to shift, the two sums are cleared by a Z report. noTax is the
// turnover less the tax worked out line by line in CloseCheck.
struct Department {
    std::string name;
    double turnover = 0;
    double noTax = 0;
};
struct CardPay {
    std::string name;
    double turnover = 0;
};
// counters: 0 sales in the base currency, 1 sales in the currency, 2 money
// in, 3 money out, 4 change given back in the base currency.
struct Currency {
    // An empty code or a rate of zero switches the row off, see CurrencyEnabled.
    std::string code;
    // Base currency for one unit of this currency: 10 units at a rate of 1.1 pay 11.00.
    double rate = 0;
    double counters[5] = {};
};
// What remains of a closed shift. The periodic reports are built from these records alone, since
// the shift's sums are cleared once the record is stored.
struct ZRecord {
    int number = 0;
    double date = 0;
    double turnover = 0;
    int checks = 0;
};

// The fiscal memory as Save writes it and Load reads it. A field added here has to go into both
// functions, at the same place in its line, or it is lost at the next load.
struct State {
    Tax taxes[TaxCount];
    Department departments[DepartmentCount];
    CardPay cardPays[CardPayCount];
    Currency currencies[CurrencyCount];
    // Number of the last closed shift; the running one is lastShift + 1. With 4 here, reports
    // print shift 5 and the next Z record gets number 5.
    int lastShift = 0;
    // Number the next closed receipt will take. CloseCheck alone moves it on, so a cancelled
    // receipt uses up no number, and a Z report does not reset it.
    int nextCheck = 1;
    // Receipts closed since the last Z report. Above zero it locks the tax, currency, card and
    // department tables.
    int shiftChecks = 0;
    // The two grand totals run on through Z reports; turnover, turnoverTax and returnTotal belong
    // to the shift.
    double grandTotal = 0, grandTotalTax = 0, turnover = 0, turnoverTax = 0, returnTotal = 0;
    // checkCount runs on through Z reports, while cancelCount starts again at zero.
    int checkCount = 0, cancelCount = 0;
    // cash is the base-currency money in the drawer: closed receipts and Money move it, and a Z
    // report empties it. Foreign money is held under its pay mode in payModeTurnover instead.
    double cancelSumm = 0, exchange = 0, inkas1 = 0, inkas2 = 0, inkas3 = 0, cash = 0;
    uint8_t taxFlag = 0;
    // Keyed by pay mode: 0 cash, 1 to 10 cards, 20 to 22 currencies. Sums are in the mode's own
    // currency, so those from 20 up need the rate before they can be added to the others.
    std::map<int, double> payModeTurnover;
    std::vector<ZRecord> zReports;
};

// One sold line, kept until the receipt closes because the taxes and departments are booked only
// then. net is the amount after the line discount, negative for a line flagged
// FISCAL_ITEM_NEGATIVE.
struct OpenLine {
    std::string name;
    double net = 0;
    int department = 0;
    int tax = 0;
    std::string text;
};

// The object handed to the program together with what stands behind it. Only state goes to the
// state file; the header, the open document and its lines live in this process and are gone after
// a restart.
struct Driver {
    TFiscalInterface object{};
    State state;
    // Replaced whole by SetHeaderLines and copied to the top of a receipt when it opens, so a
    // change made later does not reach a receipt already open.
    std::vector<std::string> header;
    // At most one of the two flags is set: each open operation refuses while the other document is
    // open. That is what lets both kinds of document share receiptText.
    bool receiptOpen = false;
    bool nonFiscalOpen = false;
    std::vector<OpenLine> lines;
    // Text of the open document, gathered line by line and handed to Paper in one piece when the
    // document ends.
    std::vector<std::string> receiptText;
};

// Disposed of when the library is unloaded; the program never frees it.
std::unique_ptr<Driver> g_driver;

// ---------------------------------------------------------------------------
// Files

std::string Folder() {
    // An empty variable counts as not set.
    if (const char* dir = getenv("TILLANT_FISCALDRV_DIR"); dir && *dir) return dir;
    Dl_info info{};
    // The address of a function in this library lets dladdr name the file it was loaded from,
    // whatever the current directory is.
    if (dladdr(reinterpret_cast<void*>(&Folder), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) return path.substr(0, slash);
    }
    // Reached when the library's path is unknown or has no slash in it; files then go to the
    // current directory.
    return ".";
}

// The folder is worked out again on each use, so a changed TILLANT_FISCALDRV_DIR takes effect at
// once.
std::string FilePath(const char* name) { return Folder() + "/" + name; }

// Opens and closes the file for each piece, so the text has left this process's buffers on return
// and a kill later in the call does not lose it. A file that cannot be opened is passed over in
// silence.
void Append(const char* name, const std::string& text) {
    if (FILE* f = fopen(FilePath(name).c_str(), "ab")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

// A whole file replaced in one rename.
bool WriteWhole(const std::string& path, const std::string& text) {
    // The temporary file sits beside the target, hence on the same file system, which rename needs
    // to swap the two in one step. A reader sees the old text or the new one, not a half of
    // either.
    const std::string temp = path + ".new";
    {
        // The inner block closes the stream before the rename below. The flush is checked first,
        // so a failed write leaves the old file in place.
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f.flush()) return false;
    }
    return rename(temp.c_str(), path.c_str()) == 0;
}

// What the call running now changes: memory files (whole new texts) and the
// paper it prints, made on disk together when the call ends.
struct Staged {
    // Keyed by file name, so when one call stages a file twice the later text wins and is the only
    // one written.
    std::map<std::string, std::string> files;
    // Documents of the call in print order; Paper adds to the end.
    std::string paper;
};
// Filled by the body of the running call and emptied by CommitStaged. Code that stages must hold
// g_calls, or its changes would end up in another thread's commit.
Staged g_staged;
// One call at a time.
std::recursive_mutex g_calls;

constexpr const char* CommitFile = "fiscaldrv.commit";

// The commit: "file NAME LENGTH" and "paper OFFSET LENGTH" lines, each
// followed by its bytes and a newline, then "end".
struct Commit {
    std::vector<std::pair<std::string, std::string>> files;
    // Length of the paper file before this commit, the point to which a repeated Apply cuts it
    // back.
    long long paperAt = 0;
    std::string paper;
};

// A missing file counts as empty, so the first document ever printed is committed at offset 0.
long long FileSize(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Can be repeated for the same commit without harm: files are replaced by whole texts and the
// paper is cut back before it is added to. RollForward relies on this, as it cannot tell how far a
// killed process came.
void Apply(const Commit& c) {
    for (const auto& [name, text] : c.files) WriteWhole(FilePath(name.c_str()), text);
    if (c.paper.empty()) return;
    // The paper is cut back to where this commit began: printed once, even
    // when a commit is finished a second time.
    const std::string paper = FilePath("fiscaldrv.paper");
    // Say the paper was 100 bytes long and the commit adds 40. A process killed after 15 of them
    // leaves 115, so the file is cut to 100 and the 40 are written again, giving 140. If the cut
    // fails nothing is added, which avoids printing twice.
    if (FileSize(paper) > c.paperAt && ::truncate(paper.c_str(), c.paperAt) != 0) return;
    Append("fiscaldrv.paper", c.paper);
}

// A commit the file holds, or none when it is not a whole one.
std::optional<Commit> ReadCommit(const std::string& text) {
    Commit c;
    size_t at = 0;
    // Takes the text up to the next newline and moves past it. A last line without its newline
    // counts as missing.
    auto line = [&]() -> std::optional<std::string> {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) return std::nullopt;
        std::string l = text.substr(at, nl - at);
        at = nl + 1;
        return l;
    };
    // Takes n bytes and the newline that must follow them. The length is what delimits the block,
    // so a body may hold newlines of its own or even a line reading "end".
    auto bytes = [&](long long n) -> std::optional<std::string> {
        if (n < 0 || at + static_cast<size_t>(n) + 1 > text.size() || text[at + static_cast<size_t>(n)] != '\n')
            return std::nullopt;
        std::string b = text.substr(at, static_cast<size_t>(n));
        at += static_cast<size_t>(n) + 1;
        return b;
    };
    // The first line must match exactly; comparing optionals makes an empty file fail here too.
    if (line() != std::optional<std::string>("fiscaldrv commit")) return std::nullopt;
    for (;;) {
        const std::optional<std::string> l = line();
        if (!l) return std::nullopt;
        // Reaching "end" is the proof that the commit was written whole. Text after it is not
        // looked at.
        if (*l == "end") return c;
        std::istringstream in(*l);
        std::string key, name;
        long long a = 0, n = 0;
        if (!(in >> key)) return std::nullopt;
        // The name is read as one word, so a file name given to StageFile must not contain spaces.
        if (key == "file" && in >> name >> n) {
            std::optional<std::string> b = bytes(n);
            if (!b) return std::nullopt;
            c.files.emplace_back(name, *b);
        } else if (key == "paper" && in >> a >> n) {
            std::optional<std::string> b = bytes(n);
            if (!b) return std::nullopt;
            c.paperAt = a;
            c.paper = *b;
        } else {
            return std::nullopt;
        }
    }
}

// Finishes a commit a killed process left (before anything is read).
void RollForward() {
    // Load calls this before it opens the state file; otherwise it could read the old memory while
    // a finished commit lies waiting.
    const std::string path = FilePath(CommitFile);
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // A commit that cannot be read whole changes nothing. The file is removed in either case, so
    // it is not met again at the next load.
    if (const std::optional<Commit> c = ReadCommit(text.str())) Apply(*c);
    ::unlink(path.c_str());
}

// Declared ahead because CommitStaged waits between writing the commit and making it.
void Late(const char* op);

// The call's changes, on disk as one step.
void CommitStaged(const char* op) {
    // Calls that changed nothing, such as the Get operations or a refused one, leave no commit
    // file.
    if (g_staged.files.empty() && g_staged.paper.empty()) return;
    Commit c;
    for (auto& [name, text] : g_staged.files) c.files.emplace_back(name, std::move(text));
    c.paper = std::move(g_staged.paper);
    // Measured before the commit is written, while the paper still ends where the previous call
    // left it.
    c.paperAt = FileSize(FilePath("fiscaldrv.paper"));
    // Emptied before the writing starts, so nothing staged here can carry over into the next call.
    g_staged = Staged();
    std::string out = "fiscaldrv commit\n";
    for (const auto& [name, text] : c.files)
        out += "file " + name + " " + std::to_string(text.size()) + "\n" + text + "\n";
    if (!c.paper.empty())
        out += "paper " + std::to_string(c.paperAt) + " " + std::to_string(c.paper.size()) + "\n" + c.paper + "\n";
    out += "end\n";
    const std::string path = FilePath(CommitFile);
    // From the moment this rename succeeds the call counts as made: a process killed afterwards
    // has the changes finished by RollForward. Before it, the next load finds the old files
    // untouched.
    if (!WriteWhole(path, out)) return;
    // "Op.commit" in TILLANT_FISCALDRV_LATE: the changes are written down
    // and not yet made.
    Late((std::string(op) + ".commit").c_str());
    // The commit file goes only after everything is in place. Removed earlier, a kill during Apply
    // would leave some files new and others old with nothing to repair them from.
    Apply(c);
    ::unlink(path.c_str());
}

void StageFile(const char* name, std::string text) { g_staged.files[name] = std::move(text); }

// Keeps each logged text on one line of plain ASCII. Quotes, backslashes, control characters and
// bytes from 0x7F up become \xNN, so a newline shows as \x0A. A null pointer gives null without
// quotes, which tells it from an empty text.
std::string Escaped(const char* text) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    // Read as unsigned bytes, since a signed char above 0x7F would be negative and print as more
    // than two hex digits.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        }
    }
    return out + "\"";
}

// Two upper-case digits a byte in memory order, so a number in a logged record shows its bytes as
// the machine stores them.
std::string Hex(const void* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string Number(double v) {
    char text[40];
    snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Fixed fields hold no terminator when full.
std::string FieldText(const char* field, size_t n) {
    size_t len = 0;
    while (len < n && field[len]) ++len;
    return std::string(field, len);
}

// Clears the field first, so no bytes of an earlier value remain behind a shorter text. A longer
// text is cut at n and then has no terminator.
void FieldSet(char* field, size_t n, const std::string& text) {
    memset(field, 0, n);
    memcpy(field, text.data(), std::min(n, text.size()));
}

// One value a line, "key value"; texts hex-encoded so that any byte survives.
void Save(const State& s) {
    std::ostringstream out;
    // 17 significant digits bring a double back exactly, so sums do not drift through repeated
    // saving and loading.
    out.precision(17);
    for (int i = 0; i < TaxCount; ++i)
        out << "tax " << i << ' ' << s.taxes[i].rate << ' ' << s.taxes[i].turnover << ' ' << s.taxes[i].tax << '\n';
    for (int i = 0; i < DepartmentCount; ++i)
        out << "department " << i << " x" << Hex(s.departments[i].name.data(), s.departments[i].name.size()) << ' '
            << s.departments[i].turnover << ' ' << s.departments[i].noTax << '\n';
    for (int i = 0; i < CardPayCount; ++i)
        out << "cardpay " << i << " x" << Hex(s.cardPays[i].name.data(), s.cardPays[i].name.size()) << ' '
            << s.cardPays[i].turnover << '\n';
    for (int i = 0; i < CurrencyCount; ++i) {
        // The x before the hex keeps an empty code visible as a word. Without it the reader would
        // take the rate that follows for the code. Department and card names are written the same
        // way.
        const Currency& c = s.currencies[i];
        out << "currency " << i << " x" << Hex(c.code.data(), c.code.size()) << ' ' << c.rate;
        for (double v : c.counters) out << ' ' << v;
        out << '\n';
    }
    // The order of values on this line and the next is the order Load reads them in.
    out << "shift " << s.lastShift << ' ' << s.nextCheck << ' ' << s.shiftChecks << '\n';
    out << "totals " << s.grandTotal << ' ' << s.grandTotalTax << ' ' << s.turnover << ' ' << s.turnoverTax << ' '
        << s.returnTotal << ' ' << s.checkCount << ' ' << s.cancelCount << ' ' << s.cancelSumm << ' ' << s.exchange
        << ' ' << s.inkas1 << ' ' << s.inkas2 << ' ' << s.inkas3 << ' ' << s.cash << ' ' << int(s.taxFlag) << '\n';
    for (const auto& [mode, sum] : s.payModeTurnover) out << "paymode " << mode << ' ' << sum << '\n';
    for (const auto& z : s.zReports)
        out << "z " << z.number << ' ' << z.date << ' ' << z.turnover << ' ' << z.checks << '\n';
    // Only stages the text. The state file changes when the running call ends, so Save belongs
    // inside a body run by Call.
    StageFile("fiscaldrv.state", out.str());
}

// Starts at 1 to step over the x. "x4142" gives "AB" and a bare "x" gives an empty text; digits
// that are not hex make stoi throw, which Load catches.
std::string Unhex(const std::string& word) {
    std::string out;
    for (size_t i = 1; i + 1 < word.size(); i += 2)
        out += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
    return out;
}

// The memory of a driver that has no state file yet. Load starts from it too, so rows absent from
// the file keep these values.
State Fresh() {
    State s;
    const double rates[TaxCount] = {21, 12, 5, 0, 0, 0, 0, 0};
    for (int i = 0; i < TaxCount; ++i) s.taxes[i].rate = rates[i];
    return s;
}

// A file this driver wrote; a line it cannot read is skipped.
State Load() {
    RollForward();
    State s = Fresh();
    std::ifstream f(FilePath("fiscaldrv.state"));
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        // Unhex can throw on a damaged name. Catching it for each line lets the rest of the file
        // still load.
        try {
            int i = -1;
            // The index is checked before it is used, so a row number outside the table falls
            // through and the line is ignored.
            if (key == "tax" && in >> i && i >= 0 && i < TaxCount) {
                in >> s.taxes[i].rate >> s.taxes[i].turnover >> s.taxes[i].tax;
            } else if (key == "department" && in >> i && i >= 0 && i < DepartmentCount) {
                std::string name;
                in >> name >> s.departments[i].turnover >> s.departments[i].noTax;
                s.departments[i].name = Unhex(name);
            } else if (key == "cardpay" && in >> i && i >= 0 && i < CardPayCount) {
                std::string name;
                in >> name >> s.cardPays[i].turnover;
                s.cardPays[i].name = Unhex(name);
            } else if (key == "currency" && in >> i && i >= 0 && i < CurrencyCount) {
                std::string code;
                in >> code >> s.currencies[i].rate;
                for (double& v : s.currencies[i].counters) in >> v;
                s.currencies[i].code = Unhex(code);
            } else if (key == "shift") {
                in >> s.lastShift >> s.nextCheck >> s.shiftChecks;
            } else if (key == "totals") {
                // Read through an int because reading straight into a uint8_t would take one
                // character, not a number.
                int flag = 0;
                in >> s.grandTotal >> s.grandTotalTax >> s.turnover >> s.turnoverTax >> s.returnTotal >>
                    s.checkCount >> s.cancelCount >> s.cancelSumm >> s.exchange >> s.inkas1 >> s.inkas2 >> s.inkas3 >>
                    s.cash >> flag;
                s.taxFlag = static_cast<uint8_t>(flag);
            } else if (key == "paymode" && in >> i) {
                in >> s.payModeTurnover[i];
            } else if (key == "z") {
                ZRecord z;
                // Stored only when all four values were read, so a cut line adds no half-filled
                // report.
                if (in >> z.number >> z.date >> z.turnover >> z.checks) s.zReports.push_back(z);
            }
        } catch (const std::exception&) {
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// Switches

// The value the switch variable gives for an operation, or -1.
long SwitchFor(const char* variable, const char* op) {
    const char* text = getenv(variable);
    if (text == nullptr) return -1;
    std::string list = text;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        const size_t eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == op) return strtol(item.c_str() + eq + 1, nullptr, 10);
        // For the last item end is the length of the list, so start passes it and the loop stops.
        start = end + 1;
    }
    return -1;
}

bool PaperOut() {
    const char* paper = getenv("TILLANT_FISCALDRV_PAPER");
    return paper && strcmp(paper, "out") == 0;
}

// A late answer: the operation has not begun while it waits.
void Late(const char* op) {
    const long late = SwitchFor("TILLANT_FISCALDRV_LATE", op);
    if (late > 0) std::this_thread::sleep_for(std::chrono::milliseconds(late));
}

// Writes the call to the log and answers what the switches say: -1 for "go on".
int32_t Enter(const char* op, const std::string& args, bool prints) {
    const long fail = SwitchFor("TILLANT_FISCALDRV_FAIL", op);
    int32_t answer = -1;
    // FAIL goes before the paper switch. A code of 0 counts as set too: the operation then reports
    // success without having run.
    if (fail >= 0) answer = static_cast<int32_t>(fail);
    else if (prints && PaperOut()) answer = ErrPaperOut;
    Append("fiscaldrv.calls", std::string(op) + (args.empty() ? "" : " ") + args);
    return answer;
}

int32_t Leave(int32_t result) {
    Append("fiscaldrv.calls", " -> " + std::to_string(result) + "\n");
    return result;
}

// Runs one operation: its turn, log, switches (a late one holds the printer
// while it waits, its call already in the log), body, its changes made at
// once, result.
template <typename Body>
int32_t Call(const char* op, const std::string& args, bool prints, Body body) {
    // Held from the first log entry to the last, so lines of two threads do not mix and g_staged
    // belongs to one call. The mutex is recursive, so a body may enter another call on the same
    // thread.
    std::lock_guard<std::recursive_mutex> turn(g_calls);
    const int32_t early = Enter(op, args, prints);
    Late(op);
    // Leaves before the body, so a forced answer changes neither memory nor paper.
    if (early >= 0) return Leave(early);
    const int32_t result = body();
    // Done before the result is logged: a result in the log means the commit step is already over.
    // It runs after a refused body too, so a body has to make its checks before it stages or
    // changes anything.
    CommitStaged(op);
    return Leave(result);
}

// Gives the count as passed and each line with its attribute in brackets. A null array is shown by
// its count alone.
std::string Lines(const FiscalTextList* list) {
    if (list == nullptr) return "lines=null";
    std::string out = "lines=" + std::to_string(list->count);
    for (int32_t i = 0; i < list->count && list->lines; ++i)
        out += " [" + std::to_string(list->lines[i].attribute) + "]" + Escaped(list->lines[i].text);
    return out;
}

double Now() {
    const time_t t = time(nullptr);
    struct tm local{};
    localtime_r(&t, &local);
    const time_t asUtc = timegm(&local);
    // Days as a real number, with the time of day as the fraction, in local time. The local fields
    // are put through timegm so that the wall clock survives: noon local time on 1 January 1970
    // gives 25569.5.
    return static_cast<double>(asUtc) / 86400.0 + 25569.0;
}

// Rounds to hundredths, halves away from zero. Amounts are rounded where they arise so that the
// comparisons in CloseCheck work on whole cents.
double Round2(double v) { return std::round(v * 100.0) / 100.0; }

// Ends each document with a ruled line and adds it to the staged paper. Nothing reaches the paper
// file until the call commits.
void Paper(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    text += std::string(LineWidth, '=') + "\n";
    g_staged.paper += text;
}

// The caller may pass null when it wants no answer. The valid flags are set along with the values
// they vouch for.
void Reply(FiscalReplyRecord* reply, int number) {
    if (reply == nullptr) return;
    reply->number = number;
    reply->numberValid = 1;
    reply->time = Now();
    reply->timeValid = 1;
}

// n counts from 1, so pay mode 20 is asked about as mode - 19 and its row is mode - 20. The range
// test comes first and guards the lookup that follows.
bool CurrencyEnabled(const State& s, int n) {
    return n >= 1 && n <= CurrencyCount && !s.currencies[n - 1].code.empty() && s.currencies[n - 1].rate > 0;
}

// ---------------------------------------------------------------------------
// Operations

// The one object this driver hands out.
Driver& D(TFiscalInterface*) { return *g_driver; }

int32_t GetVersion(TFiscalInterface*, int32_t* version) {
    return Call("GetVersion", "", false, [&] {
        if (version) *version = FISCALDRV_VERSION;
        return 0;
    });
}

int32_t Initialize(TFiscalInterface* self, const char* settings) {
    return Call("Initialize", Escaped(settings), false, [&] {
        // Reads the memory from disk again, finishing a waiting commit on the way. The header and
        // an open document are left as they are.
        D(self).state = Load();
        return 0;
    });
}

int32_t SetDate(TFiscalInterface*, double value) {
    // Dates and times set by the program are logged and not kept; documents are stamped with the
    // computer's clock through Now.
    return Call("SetDate", "value=" + Hex(&value, 8), false, [] { return 0; });
}

int32_t SetTime(TFiscalInterface*, double value) {
    return Call("SetTime", "value=" + Hex(&value, 8), false, [] { return 0; });
}

int32_t SetHeaderLines(TFiscalInterface* self, const FiscalTextList* list) {
    return Call("SetHeaderLines", Lines(list), false, [&] {
        // Clears even for a null list, so passing null removes the header. It is not part of the
        // saved state and must be set again after a restart.
        D(self).header.clear();
        for (int32_t i = 0; list && i < list->count; ++i)
            D(self).header.push_back(list->lines[i].text ? list->lines[i].text : "");
        return 0;
    });
}

// The four Set operations on tables share this order: range of the index, then the shift lock,
// then change and Save. The record is read for the log before the body runs, so it must not be
// null.
int32_t SetTax(TFiscalInterface* self, FiscalTaxRecord* r) {
    return Call("SetTax", "bytes=" + Hex(r, sizeof *r), false, [&]() -> int32_t {
        State& s = D(self).state;
        const int32_t i = r->index;
        if (i < 0 || i >= TaxCount) return ErrBadTax;
        // Sums already booked in the shift were worked out with the old row, so a change has to
        // wait until ZReport sets shiftChecks back to zero.
        if (s.shiftChecks > 0) return ErrShiftHasTurnover;
        s.taxes[i].rate = r->rate;
        Save(s);
        return 0;
    });
}

int32_t GetTax(TFiscalInterface* self, FiscalTaxRecord* r) {
    return Call("GetTax", "index=" + std::to_string(r->index), false, [&]() -> int32_t {
        const int32_t i = r->index;
        if (i < 0 || i >= TaxCount) return ErrBadTax;
        const Tax& t = D(self).state.taxes[i];
        r->rate = t.rate;
        r->turnover = t.turnover;
        r->tax = t.tax;
        return 0;
    });
}

int32_t SetCurrency(TFiscalInterface* self, FiscalCurrencyRecord* r) {
    return Call("SetCurrency", "bytes=" + Hex(r, sizeof *r), false, [&]() -> int32_t {
        State& s = D(self).state;
        const int32_t i = r->index;
        if (i < 0 || i >= CurrencyCount) return ErrBadCurrency;
        if (s.shiftChecks > 0) return ErrShiftHasTurnover;
        // The record's field may be full with no terminator, so it is read by its size and not as
        // a C string.
        s.currencies[i].code = FieldText(r->code, sizeof r->code);
        s.currencies[i].rate = r->rate;
        Save(s);
        return 0;
    });
}

int32_t GetCurrency(TFiscalInterface* self, FiscalCurrencyRecord* r) {
    return Call("GetCurrency", "index=" + std::to_string(r->index), false, [&]() -> int32_t {
        const int32_t i = r->index;
        if (i < 0 || i >= CurrencyCount) return ErrBadCurrency;
        const Currency& c = D(self).state.currencies[i];
        FieldSet(r->code, sizeof r->code, c.code);
        r->rate = c.rate;
        // The record's counters sit unaligned: copied in, never pointed at.
        memcpy(reinterpret_cast<char*>(r) + offsetof(FiscalCurrencyRecord, counters), c.counters, sizeof c.counters);
        return 0;
    });
}

int32_t SetCardPay(TFiscalInterface* self, FiscalCardPayRecord* r) {
    return Call("SetCardPay", "bytes=" + Hex(r, sizeof *r), false, [&]() -> int32_t {
        State& s = D(self).state;
        const int32_t i = r->index;
        if (i < 0 || i >= CardPayCount) return ErrBadPayMode;
        if (s.shiftChecks > 0) return ErrShiftHasTurnover;
        s.cardPays[i].name = FieldText(r->name, sizeof r->name);
        Save(s);
        return 0;
    });
}

int32_t GetCardPay(TFiscalInterface* self, FiscalCardPayRecord* r) {
    return Call("GetCardPay", "index=" + std::to_string(r->index), false, [&]() -> int32_t {
        const int32_t i = r->index;
        if (i < 0 || i >= CardPayCount) return ErrBadPayMode;
        FieldSet(r->name, sizeof r->name, D(self).state.cardPays[i].name);
        r->turnover = D(self).state.cardPays[i].turnover;
        return 0;
    });
}

int32_t SetDepartment(TFiscalInterface* self, FiscalDepartmentRecord* r) {
    return Call("SetDepartment", "bytes=" + Hex(r, sizeof *r), false, [&]() -> int32_t {
        State& s = D(self).state;
        const int32_t i = r->index;
        if (i < 0 || i >= DepartmentCount) return ErrBadDepartment;
        if (s.shiftChecks > 0) return ErrShiftHasTurnover;
        s.departments[i].name = FieldText(r->name, sizeof r->name);
        Save(s);
        return 0;
    });
}

int32_t GetDepartment(TFiscalInterface* self, FiscalDepartmentRecord* r) {
    return Call("GetDepartment", "index=" + std::to_string(r->index), false, [&]() -> int32_t {
        const int32_t i = r->index;
        if (i < 0 || i >= DepartmentCount) return ErrBadDepartment;
        const Department& d = D(self).state.departments[i];
        FieldSet(r->name, sizeof r->name, d.name);
        r->turnover = d.turnover;
        r->turnoverNoTax = d.noTax;
        return 0;
    });
}

int32_t GetCheckNumber(TFiscalInterface* self, int32_t* n) {
    return Call("GetCheckNumber", "", false, [&] {
        *n = D(self).state.nextCheck;
        return 0;
    });
}

int32_t GetShiftNumber(TFiscalInterface* self, int32_t* n) {
    return Call("GetShiftNumber", "", false, [&] {
        *n = D(self).state.lastShift;
        return 0;
    });
}

int32_t GetCardPayCount(TFiscalInterface*) { return Call("GetCardPayCount", "", false, [] { return CardPayCount; }); }
int32_t GetCurrencyCount(TFiscalInterface*) {
    return Call("GetCurrencyCount", "", false, [] { return CurrencyCount; });
}

// Shares receiptText with receipts and starts it over, which is allowed only because nothing else
// is open at this point.
int32_t OpenNonFiscal(TFiscalInterface* self) {
    return Call("OpenNonFiscal", "", true, [&]() -> int32_t {
        if (D(self).receiptOpen || D(self).nonFiscalOpen) return ErrDocumentOpen;
        D(self).nonFiscalOpen = true;
        D(self).receiptText = {"NEFISKALS DOKUMENTS"};
        return 0;
    });
}

int32_t PrintNonFiscalLines(TFiscalInterface* self, const FiscalTextList* list) {
    return Call("PrintNonFiscalLines", Lines(list), true, [&]() -> int32_t {
        if (!D(self).nonFiscalOpen) return ErrNotOpen;
        for (int32_t i = 0; list && i < list->count; ++i)
            D(self).receiptText.push_back(list->lines[i].text ? list->lines[i].text : "");
        return 0;
    });
}

int32_t CloseNonFiscal(TFiscalInterface* self, FiscalReplyRecord* reply) {
    return Call("CloseNonFiscal", "", true, [&]() -> int32_t {
        if (!D(self).nonFiscalOpen) return ErrNotOpen;
        D(self).nonFiscalOpen = false;
        Paper(D(self).receiptText);
        // Answers with the number the next receipt will get and does not use it up.
        Reply(reply, D(self).state.nextCheck);
        return 0;
    });
}

int32_t GetLineWidth(TFiscalInterface*) { return Call("GetLineWidth", "", false, [] { return LineWidth; }); }

int32_t ShowOnDisplay(TFiscalInterface*, const char* a, const char* b) {
    return Call("ShowOnDisplay", Escaped(a) + " " + Escaped(b), false, [] { return 0; });
}

int32_t OpenCheck(TFiscalInterface* self) {
    return Call("OpenCheck", "", true, [&]() -> int32_t {
        Driver& d = D(self);
        // The other kind of document is tested first and has its own code, so the caller can tell
        // "a document is open" from "this receipt is already open".
        if (d.nonFiscalOpen) return ErrDocumentOpen;
        if (d.receiptOpen) return ErrAlreadyOpen;
        d.receiptOpen = true;
        d.lines.clear();
        // Clears fuel lines still waiting from before, so they cannot be booked with the new
        // receipt.
        fiscaldrv::FuelReceiptDropped();
        d.receiptText = d.header;
        d.receiptText.push_back("KVITS Nr. " + std::to_string(d.state.nextCheck));
        return 0;
    });
}

// The record as logged: its bytes with the pointer fields as zeros.
std::string ItemArgs(const FiscalItem* item) {
    FiscalItem copy;
    memcpy(&copy, item, sizeof copy);
    copy.name = nullptr;
    copy.unitName = nullptr;
    return "bytes=" + Hex(&copy, sizeof copy) + " name=" + Escaped(item->name) + " unit=" + Escaped(item->unitName);
}

// A line into the open receipt (AddItem, and the fuel view's AddFuelItem).
int32_t AddLine(Driver& d, const FiscalItem* item) {
    if (!d.receiptOpen) return ErrNotOpen;
    if (item->tax < 0 || item->tax >= TaxCount) return ErrBadTax;
    if (item->department < 0 || item->department >= DepartmentCount) return ErrBadDepartment;
    if (item->quantity < 0 || item->price < 0) return ErrBadArgument;
    // A negative line is told by its flag, since a negative quantity or price is refused above.
    const double sign = (item->flags & FISCAL_ITEM_NEGATIVE) ? -1.0 : 1.0;
    const double gross = Round2(item->quantity * item->price);
    // The sign of discountAmount does not matter. 3 x 2.50 with a discount of 0.50 gives 7.50
    // gross and 7.00 net, or -7.00 when the line is flagged negative.
    const double net = sign * (gross - std::fabs(item->discountAmount));
    const std::string name = item->name ? item->name : "";
    d.lines.push_back({name, net, item->department, item->tax, ""});
    char text[160];
    // Prints the amount before the discount, which gets a line of its own below. The tax group
    // becomes a letter, 0 as A and 7 as H. A very long name is cut with the line at 159
    // characters, while d.lines keeps it whole.
    snprintf(text, sizeof text, "%s %.3f x %.2f = %.2f %c", name.c_str(), item->quantity, item->price, sign * gross,
             'A' + item->tax);
    d.receiptText.push_back(text);
    if (item->discountAmount != 0) d.receiptText.push_back("  Atlaide " + Number(-std::fabs(item->discountAmount)));
    return 0;
}

int32_t AddItem(TFiscalInterface* self, const FiscalItem* item) {
    return Call("AddItem", ItemArgs(item), true, [&]() -> int32_t { return AddLine(D(self), item); });
}

int32_t PrintComment(TFiscalInterface* self, const FiscalTextList* list) {
    return Call("PrintComment", Lines(list), true, [&]() -> int32_t {
        if (!D(self).receiptOpen) return ErrNotOpen;
        for (int32_t i = 0; list && i < list->count; ++i)
            D(self).receiptText.push_back(list->lines[i].text ? list->lines[i].text : "");
        return 0;
    });
}

// Logs the record with its pointers zeroed, then the bytes of the groups and payments they pointed
// to. An empty or null array leaves its part blank.
std::string CloseArgs(const FiscalCloseRecord* r, int32_t returnFlag) {
    FiscalCloseRecord copy;
    memcpy(&copy, r, sizeof copy);
    copy.groups = nullptr;
    copy.pays = nullptr;
    std::string out = "return=" + std::to_string(returnFlag) + " bytes=" + Hex(&copy, sizeof copy) + " groups=";
    if (r->groups && r->groupCount > 0) out += Hex(r->groups, sizeof(FiscalDiscountGroup) * r->groupCount);
    out += " pays=";
    if (r->pays && r->payCount > 0) out += Hex(r->pays, sizeof(FiscalPayItem) * r->payCount);
    return out;
}

// Works in two halves: first the total and the payments are checked, then the sums are booked. The
// refusals all lie in the first half, so after one the receipt is still open and the caller can
// close it again with other payments.
int32_t CloseCheck(TFiscalInterface* self, const FiscalCloseRecord* r, int32_t returnFlag, FiscalReplyRecord* reply) {
    return Call("CloseCheck", CloseArgs(r, returnFlag), true, [&]() -> int32_t {
        Driver& d = D(self);
        State& s = d.state;
        if (!d.receiptOpen) return ErrNotOpen;
        double total = 0;
        for (const auto& l : d.lines) total += l.net;
        double groupDiscount = 0;
        for (int32_t i = 0; r->groups && i < r->groupCount; ++i) groupDiscount += r->groups[i].amount;
        // fabs makes the total positive when the lines add up to a negative sum. Lines of 10.00
        // and 5.50 with a group discount of 0.50 give 15.00.
        total = Round2(std::fabs(total) - groupDiscount);
        double paid = 0, cashPaid = 0;
        for (int32_t i = 0; r->pays && i < r->payCount; ++i) {
            const int mode = r->pays[i].payMode;
            const double sum = r->pays[i].sum;
            if (mode == 0) {
                cashPaid += sum;
                paid += sum;
            } else if (mode >= 1 && mode <= CardPayCount) {
                // Card payments count towards the total but not towards cashPaid, because they
                // bring no money into the drawer to give change from.
                paid += sum;
            } else if (CurrencyEnabled(s, mode - 19)) {
                // Each currency payment is turned into base currency and rounded by itself before
                // it is added.
                paid += Round2(sum * s.currencies[mode - 20].rate);
            } else {
                return ErrBadPayMode;
            }
        }
        // The 0.001 takes up the error of binary fractions and is well below one cent, so a
        // payment short by 0.01 is still refused.
        if (Round2(paid) + 0.001 < total) return ErrUnderpaid;
        const double change = Round2(paid - total);
        // Change may come from the cash just paid and from what the drawer held. With 2.00 in the
        // drawer, a 15.00 receipt paid by a 20.00 card payment needs 5.00 and is refused. Returns
        // skip this test.
        if (change > cashPaid + s.cash + 0.001 && returnFlag == 0) return ErrLowCash;

        // A return books the same amounts with the opposite sign.
        const double sign = returnFlag ? -1.0 : 1.0;
        for (const auto& l : d.lines) {
            Tax& t = s.taxes[l.tax];
            const double net = std::fabs(l.net);
            // The price includes the tax, so the tax is taken out of it: 12.10 at 21 percent is
            // 12.10 * 21 / 121 = 2.10, leaving 10.00 without tax.
            const double tax = Round2(net * t.rate / (100.0 + t.rate));
            t.turnover += sign * net;
            t.tax += sign * tax;
            s.departments[l.department].turnover += sign * net;
            s.departments[l.department].noTax += sign * (net - tax);
            s.turnoverTax += sign * tax;
            s.grandTotalTax += sign * tax;
        }
        for (int32_t i = 0; r->pays && i < r->payCount; ++i) {
            const int mode = r->pays[i].payMode;
            const double sum = r->pays[i].sum;
            // Booked in the money that was paid, not in base currency. Change is taken off mode 0
            // further down.
            s.payModeTurnover[mode] += sign * sum;
            if (mode >= 1 && mode <= CardPayCount) s.cardPays[mode - 1].turnover += sign * sum;
            // Needs no upper limit, because the first loop has already refused modes that are not
            // an enabled currency.
            if (mode >= 20) {
                Currency& c = s.currencies[mode - 20];
                c.counters[0] += sign * Round2(sum * c.rate);
                c.counters[1] += sign * sum;
            }
        }
        // Only what stays in the drawer is added: 20.00 paid on 15.00 adds 15.00. If a currency
        // was paid, the change still leaves as base cash, so the sum may be negative.
        s.cash += sign * (cashPaid - change);
        s.payModeTurnover[0] -= sign * change;
        s.turnover += sign * total;
        s.grandTotal += total;
        if (returnFlag) s.returnTotal += total;
        // Taken and moved on before Save, so the stored memory already holds the next number.
        const int number = s.nextCheck++;
        ++s.checkCount;
        ++s.shiftChecks;
        Save(s);

        d.receiptText.push_back(std::string(LineWidth, '-'));
        d.receiptText.push_back((returnFlag ? "ATGRIEZTS " : "KOPA ") + Number(total));
        for (int32_t i = 0; r->pays && i < r->payCount; ++i)
            d.receiptText.push_back("Maksajums " + std::to_string(r->pays[i].payMode) + " " + Number(r->pays[i].sum));
        d.receiptText.push_back("Atlikums " + Number(change));
        Paper(d.receiptText);
        d.receiptOpen = false;
        d.lines.clear();
        // Called inside the same body, so files the fuel view stages are committed in one step
        // with the receipt.
        fiscaldrv::FuelReceiptClosed(returnFlag != 0);
        // Uses the number kept from above, since nextCheck already points to the following
        // receipt.
        Reply(reply, number);
        return 0;
    });
}

int32_t GetNameWidth(TFiscalInterface*) { return Call("GetNameWidth", "", false, [] { return NameWidth; }); }
int32_t GetCommentWidth(TFiscalInterface*) { return Call("GetCommentWidth", "", false, [] { return CommentWidth; }); }

[[maybe_unused]] int32_t PrintCopy(TFiscalInterface*) {
    return Call("PrintCopy", "", true, [] {
        Paper({"KOPIJA"});
        return 0;
    });
}

int32_t CancelCheck(TFiscalInterface* self) {
    // Declared as not printing, so the paper switch does not stop a cancel, although an open
    // receipt does put its text on the paper.
    return Call("CancelCheck", "", false, [&] {
        Driver& d = D(self);
        // With nothing open the call still succeeds. An open non-fiscal document is dropped
        // without being printed or counted.
        if (d.receiptOpen) {
            double total = 0;
            for (const auto& l : d.lines) total += l.net;
            ++d.state.cancelCount;
            d.state.cancelSumm += std::fabs(total);
            Save(d.state);
            d.receiptText.push_back("ANULETS");
            Paper(d.receiptText);
        }
        d.receiptOpen = false;
        d.nonFiscalOpen = false;
        d.lines.clear();
        fiscaldrv::FuelReceiptDropped();
        return 0;
    });
}

int32_t PrintHeader(TFiscalInterface* self) {
    return Call("PrintHeader", "", true, [&] {
        Paper(D(self).header);
        return 0;
    });
}

// Money codes: 0 cash, 10 cash paid out, 20.. currency 1..
int32_t Money(TFiscalInterface* self, bool in, int32_t code, int32_t flag, double amount, FiscalReplyRecord* reply) {
    const std::string args = "code=" + std::to_string(code) + " flag=" + std::to_string(flag) +
                             " amount=" + Hex(&amount, 8);
    return Call(in ? "MoneyIn" : "MoneyOut", args, true, [&]() -> int32_t {
        Driver& d = D(self);
        State& s = d.state;
        if (d.receiptOpen || d.nonFiscalOpen) return ErrDocumentOpen;
        // Written as a negation so that a NaN is refused along with zero and negative amounts.
        if (!(amount > 0)) return ErrBadArgument;
        if (code == 0 || code == 10) {
            // With 50.00 in the drawer, 50.00 may go out and 50.01 may not.
            if (!in && amount > s.cash + 0.001) return ErrLowCash;
            s.cash += in ? amount : -amount;
            if (in) s.exchange += amount;
            else if (code == 0) s.inkas1 += amount;
            else s.inkas2 += amount;
        } else if (code >= 20 && code < 20 + CurrencyCount) {
            if (!CurrencyEnabled(s, code - 19)) return ErrBadCurrency;
            Currency& c = s.currencies[code - 20];
            // Foreign money in the drawer is whatever stands under its pay mode, in units of that
            // currency.
            const double held = s.payModeTurnover[code];
            if (!in && amount > held + 0.001) return ErrLowCash;
            c.counters[in ? 2 : 3] += amount;
            s.payModeTurnover[code] += in ? amount : -amount;
        } else {
            return ErrBadArgument;
        }
        Save(s);
        Paper({in ? "IEMAKSA" : "IZMAKSA", "Kods " + std::to_string(code) + " " + Number(amount)});
        Reply(reply, s.nextCheck);
        return 0;
    });
}

int32_t MoneyIn(TFiscalInterface* self, int32_t code, int32_t flag, double amount, FiscalReplyRecord* reply) {
    return Money(self, true, code, flag, amount, reply);
}
int32_t MoneyOut(TFiscalInterface* self, int32_t code, int32_t flag, double amount, FiscalReplyRecord* reply) {
    return Money(self, false, code, flag, amount, reply);
}

std::vector<std::string> ReportLines(const State& s, const char* title) {
    // The running shift has no stored number yet, so the next one is printed. ZReport relies on
    // this by printing before it raises lastShift.
    std::vector<std::string> out = {title, "Maina " + std::to_string(s.lastShift + 1),
                                    "Apgrozijums " + Number(s.turnover), "Kvitis " + std::to_string(s.shiftChecks),
                                    "Kase " + Number(s.cash)};
    for (int i = 0; i < TaxCount; ++i)
        if (s.taxes[i].turnover != 0)
            out.push_back(std::string(1, static_cast<char>('A' + i)) + " " + Number(s.taxes[i].turnover));
    return out;
}

// Prints the running shift and leaves its sums alone, so it can be repeated.
int32_t XReport(TFiscalInterface* self, FiscalReplyRecord* reply) {
    return Call("XReport", "", true, [&]() -> int32_t {
        if (D(self).receiptOpen || D(self).nonFiscalOpen) return ErrDocumentOpen;
        Paper(ReportLines(D(self).state, "X-ATSKAITE"));
        Reply(reply, D(self).state.nextCheck);
        return 0;
    });
}

int32_t ZReport(TFiscalInterface* self, FiscalReplyRecord* reply) {
    return Call("ZReport", "", true, [&]() -> int32_t {
        Driver& d = D(self);
        State& s = d.state;
        if (d.receiptOpen || d.nonFiscalOpen) return ErrDocumentOpen;
        // The report and the stored record are made from the sums, so both come before the
        // clearing below.
        Paper(ReportLines(s, "Z-ATSKAITE"));
        s.zReports.push_back({s.lastShift + 1, Now(), s.turnover, s.shiftChecks});
        ++s.lastShift;
        // Rates, names and currency codes stay; just the shift's sums go.
        for (auto& t : s.taxes) t.turnover = t.tax = 0;
        for (auto& dep : s.departments) dep.turnover = dep.noTax = 0;
        for (auto& c : s.cardPays) c.turnover = 0;
        for (auto& c : s.currencies)
            for (double& v : c.counters) v = 0;
        // This also drops the foreign money held under modes 20 and up, so MoneyOut cannot take it
        // in the new shift.
        s.payModeTurnover.clear();
        s.turnover = s.turnoverTax = s.returnTotal = s.cancelSumm = s.exchange = 0;
        s.inkas1 = s.inkas2 = s.inkas3 = s.cash = 0;
        s.cancelCount = 0;
        // Unlocks the tables for changes until the next receipt closes.
        s.shiftChecks = 0;
        Save(s);
        // Gets the number and the time of the record just stored, so both sides date the shift
        // alike. Files it stages go into the same commit as the cleared memory.
        fiscaldrv::FuelShiftClosed(s.lastShift, s.zReports.back().date);
        Reply(reply, s.lastShift);
        return 0;
    });
}

template <typename Match>
int32_t Periodic(TFiscalInterface* self, const char* title, FiscalReplyRecord* reply, Match match) {
    Driver& d = D(self);
    if (d.receiptOpen || d.nonFiscalOpen) return ErrDocumentOpen;
    std::vector<std::string> out = {title};
    double total = 0;
    for (const auto& z : d.state.zReports)
        if (match(z)) {
            out.push_back("Z " + std::to_string(z.number) + " " + Number(z.turnover));
            total += z.turnover;
        }
    // A size of 1 means there is nothing but the title, so an empty range is refused before
    // anything is printed.
    if (out.size() == 1) return ErrNoReports;
    out.push_back("Kopa " + Number(total));
    Paper(out);
    Reply(reply, d.state.nextCheck);
    return 0;
}

int32_t ReportByDates(TFiscalInterface* self, const char* op, const char* title, double from, double to,
                      FiscalReplyRecord* reply) {
    // op is the name used by the log and the switches, title the first line on the paper.
    return Call(op, "from=" + Hex(&from, 8) + " to=" + Hex(&to, 8), true, [&] {
        return Periodic(self, title, reply, [&](const ZRecord& z) {
            // Whole days are compared and both ends count. A report dated 45001.7 is found with
            // from = 45000.9 and to = 45001.0, since 45001 lies between 45000 and 45001.
            return std::floor(z.date) >= std::floor(from) && std::floor(z.date) <= std::floor(to);
        });
    });
}

int32_t ReportByNumbers(TFiscalInterface* self, const char* op, const char* title, int32_t from, int32_t to,
                        FiscalReplyRecord* reply) {
    return Call(op, "from=" + std::to_string(from) + " to=" + std::to_string(to), true, [&] {
        return Periodic(self, title, reply, [&](const ZRecord& z) { return z.number >= from && z.number <= to; });
    });
}

int32_t ShortReportByDates(TFiscalInterface* self, double from, double to, FiscalReplyRecord* reply) {
    return ReportByDates(self, "ShortReportByDates", "IZSAKTA ATSKAITE", from, to, reply);
}
int32_t ShortReportByNumbers(TFiscalInterface* self, int32_t from, int32_t to, FiscalReplyRecord* reply) {
    return ReportByNumbers(self, "ShortReportByNumbers", "IZSAKTA ATSKAITE", from, to, reply);
}
int32_t FullReportByDates(TFiscalInterface* self, double from, double to, FiscalReplyRecord* reply) {
    return ReportByDates(self, "FullReportByDates", "PILNA ATSKAITE", from, to, reply);
}
int32_t FullReportByNumbers(TFiscalInterface* self, int32_t from, int32_t to, FiscalReplyRecord* reply) {
    return ReportByNumbers(self, "FullReportByNumbers", "PILNA ATSKAITE", from, to, reply);
}

int32_t GetTaxFlag(TFiscalInterface* self, uint8_t* flag) {
    return Call("GetTaxFlag", "", false, [&] {
        *flag = D(self).state.taxFlag;
        return 0;
    });
}

int32_t SetTaxFlag(TFiscalInterface* self, uint8_t flag) {
    // Not locked by receipts in the shift, unlike the tables.
    return Call("SetTaxFlag", "flag=" + std::to_string(flag), false, [&] {
        D(self).state.taxFlag = flag;
        Save(D(self).state);
        return 0;
    });
}

// Fills the whole 64-byte field; a 64-character text leaves no terminator.
int32_t Identity(const char* op, char* buffer, const std::string& text) {
    return Call(op, "", false, [&] {
        FieldSet(buffer, 64, text);
        return 0;
    });
}

int32_t GetSerialNumber(TFiscalInterface*, char* buffer) {
    // Read anew at each call, so the number can be changed while the program runs.
    const char* serial = getenv("TILLANT_FISCALDRV_SERIAL");
    return Identity("GetSerialNumber", buffer, serial ? serial : "LV0012345678");
}
int32_t GetChassisNumber(TFiscalInterface*, char* buffer) { return Identity("GetChassisNumber", buffer, "CH-000042"); }
int32_t GetIdentityCode(TFiscalInterface*, char* buffer) { return Identity("GetIdentityCode", buffer, "LV40003000001"); }

// Takes the field as a pointer to member, so one function serves the plain money sums of State.
int32_t Amount(const char* op, TFiscalInterface* self, double State::*field, double* out) {
    return Call(op, "", false, [&] {
        *out = D(self).state.*field;
        return 0;
    });
}

// Makes a table entry out of a field. The lambda captures nothing, so it turns into a plain
// function pointer, and the name is passed as text for the log and the switches.
#define AMOUNT(Name, field) \
    [](TFiscalInterface* self, double* out) { return Amount(#Name, self, &State::field, out); }

int32_t GetCheckCount(TFiscalInterface* self, int32_t* n) {
    return Call("GetCheckCount", "", false, [&] {
        *n = D(self).state.checkCount;
        return 0;
    });
}

int32_t GetCancelCount(TFiscalInterface* self, int32_t* n) {
    return Call("GetCancelCount", "", false, [&] {
        *n = D(self).state.cancelCount;
        return 0;
    });
}

int32_t GetPayModeTurnover(TFiscalInterface* self, int32_t mode, double* out) {
    return Call("GetPayModeTurnover", "mode=" + std::to_string(mode), false, [&] {
        auto& m = D(self).state.payModeTurnover;
        // Looked up with find, because the index operator would add an empty entry that Save would
        // then write out.
        auto it = m.find(mode);
        *out = it == m.end() ? 0.0 : it->second;
        return 0;
    });
}

int32_t GetPayModeTurnoverInBase(TFiscalInterface* self, int32_t mode, double* out) {
    return Call("GetPayModeTurnoverInBase", "mode=" + std::to_string(mode), false, [&] {
        State& s = D(self).state;
        auto it = s.payModeTurnover.find(mode);
        double v = it == s.payModeTurnover.end() ? 0.0 : it->second;
        // Uses the rate now in the table. Cash and card modes are in base currency already and
        // pass through unchanged.
        if (mode >= 20 && mode < 20 + CurrencyCount) v = Round2(v * s.currencies[mode - 20].rate);
        *out = v;
        return 0;
    });
}

int32_t PrintCashierChange(TFiscalInterface*, const char* text) {
    return Call("PrintCashierChange", Escaped(text), true, [&] {
        Paper({"KASIERIS", text ? text : ""});
        return 0;
    });
}

int32_t PrintCashierLine(TFiscalInterface* self, const FiscalTextList* list) {
    return Call("PrintCashierLine", Lines(list), true, [&]() -> int32_t {
        // Goes into the text of the open receipt, so it comes out when the receipt closes and not
        // at once.
        if (!D(self).receiptOpen) return ErrNotOpen;
        for (int32_t i = 0; list && i < list->count; ++i)
            D(self).receiptText.push_back(list->lines[i].text ? list->lines[i].text : "");
        return 0;
    });
}

// Does not go through Call, as it answers a text and not a code. It is logged as one whole line
// and the FAIL and LATE switches do not apply.
const char* GetErrorText(TFiscalInterface*, int32_t code) {
    std::lock_guard<std::recursive_mutex> turn(g_calls);
    Append("fiscaldrv.calls", "GetErrorText code=" + std::to_string(code) + "\n");
    return ErrorTextOf(code);
}

uint8_t GetPrinterState(TFiscalInterface*, int32_t) {
    std::lock_guard<std::recursive_mutex> turn(g_calls);
    const int32_t early = Enter("GetPrinterState", "", true);
    Late("GetPrinterState");
    // The answer is cut to one byte, so a FAIL code above 255 arrives changed: 261 becomes 5,
    // while the log shows 261.
    return static_cast<uint8_t>(Leave(early >= 0 ? early : 0));
}

// Built once when the library loads and shared by the object for as long as it stays loaded.
const TFiscalInterfaceTable Table = [] {
    // Starts with empty entries, so a function left out below is a null pointer and the caller has
    // to test for it.
    TFiscalInterfaceTable t{};
    t.GetVersion = GetVersion;
    t.Initialize = Initialize;
    t.SetDate = SetDate;
    t.SetTime = SetTime;
    t.SetHeaderLines = SetHeaderLines;
    t.SetTax = SetTax;
    t.GetTax = GetTax;
    t.SetCurrency = SetCurrency;
    t.GetCurrency = GetCurrency;
    t.SetCardPay = SetCardPay;
    t.GetCardPay = GetCardPay;
    t.SetDepartment = SetDepartment;
    t.GetDepartment = GetDepartment;
    t.GetCheckNumber = GetCheckNumber;
    t.GetShiftNumber = GetShiftNumber;
    t.GetCardPayCount = GetCardPayCount;
    t.GetCurrencyCount = GetCurrencyCount;
    t.OpenNonFiscal = OpenNonFiscal;
    t.PrintNonFiscalLines = PrintNonFiscalLines;
    t.CloseNonFiscal = CloseNonFiscal;
    t.GetLineWidth = GetLineWidth;
    t.ShowOnDisplay = ShowOnDisplay;
    t.OpenCheck = OpenCheck;
    t.AddItem = AddItem;
    t.PrintComment = PrintComment;
    t.CloseCheck = CloseCheck;
    t.GetNameWidth = GetNameWidth;
    t.GetCommentWidth = GetCommentWidth;
#ifndef FISCALDRV_OMIT_PRINTCOPY
    t.PrintCopy = PrintCopy;
#endif
    t.CancelCheck = CancelCheck;
    t.PrintHeader = PrintHeader;
    t.MoneyIn = MoneyIn;
    t.MoneyOut = MoneyOut;
    t.ZReport = ZReport;
    t.XReport = XReport;
    t.ShortReportByDates = ShortReportByDates;
    t.ShortReportByNumbers = ShortReportByNumbers;
    t.FullReportByDates = FullReportByDates;
    t.FullReportByNumbers = FullReportByNumbers;
    t.GetTaxFlag = GetTaxFlag;
    t.SetTaxFlag = SetTaxFlag;
    t.GetSerialNumber = GetSerialNumber;
    t.GetChassisNumber = GetChassisNumber;
    t.GetIdentityCode = GetIdentityCode;
    t.GetGrandTotal = AMOUNT(GetGrandTotal, grandTotal);
    t.GetGrandTotalTax = AMOUNT(GetGrandTotalTax, grandTotalTax);
    t.GetTurnover = AMOUNT(GetTurnover, turnover);
    t.GetTurnoverTax = AMOUNT(GetTurnoverTax, turnoverTax);
    // Written out because this sum is derived and has no field of its own that AMOUNT could name.
    t.GetTurnoverNoTax = [](TFiscalInterface* self, double* out) {
        return Call("GetTurnoverNoTax", "", false, [&] {
            *out = D(self).state.turnover - D(self).state.turnoverTax;
            return 0;
        });
    };
    t.GetReturnTotal = AMOUNT(GetReturnTotal, returnTotal);
    t.GetCheckCount = GetCheckCount;
    t.GetCancelCount = GetCancelCount;
    t.GetCancelSumm = AMOUNT(GetCancelSumm, cancelSumm);
    t.GetExchange = AMOUNT(GetExchange, exchange);
    t.GetInkas1 = AMOUNT(GetInkas1, inkas1);
    t.GetInkas2 = AMOUNT(GetInkas2, inkas2);
    t.GetInkas3 = AMOUNT(GetInkas3, inkas3);
    t.GetCurrentCash = AMOUNT(GetCurrentCash, cash);
    t.GetPayModeTurnover = GetPayModeTurnover;
    t.GetPayModeTurnoverInBase = GetPayModeTurnoverInBase;
    t.PrintCashierChange = PrintCashierChange;
    t.PrintCashierLine = PrintCashierLine;
    t.GetErrorText = GetErrorText;
    t.GetPrinterState = GetPrinterState;
    return t;
}();

}  // namespace

extern "C" {

// One object per process; a second call starts it afresh from the state file.
FISCALDRV_EXPORT TFiscalInterface* CreateObject(void) {
    std::lock_guard<std::recursive_mutex> turn(g_calls);
    // Done before FuelView is called, so a waiting commit is in place first. Load checks again and
    // normally finds nothing left.
    RollForward();
    // Destroys the previous Driver, so a pointer from an earlier CreateObject must no longer be
    // used.
    g_driver = std::make_unique<Driver>();
    g_driver->object.table = &Table;
#ifdef FISCALDRV_OMIT_FUEL
    g_driver->object.fuel = nullptr;  // a shop's driver: no fuel view
#else
    g_driver->object.fuel = fiscaldrv::FuelView();
#endif
    g_driver->state = Load();
    Append("fiscaldrv.calls", "CreateObject\n");
    return &g_driver->object;
}

}

// ---------------------------------------------------------------------------
// The core's services to the fuel view (driver_core.h)

namespace fiscaldrv {

// Call is a template private to this file; std::function gives the fuel view a plain function to
// link against. Its operations thereby get the same lock, log, switches and commit.
int32_t RunCall(const char* op, const std::string& args, bool prints, const std::function<int32_t()>& body) {
    return Call(op, args, prints, body);
}
std::string HexText(const void* data, size_t size) { return Hex(data, size); }
std::string QuotedText(const char* text) { return Escaped(text); }
std::string MoneyText(double value) { return Number(value); }
std::string DriverFile(const char* name) { return FilePath(name); }
// Takes effect when the running call commits, so it has to be used inside a body given to RunCall.
void SaveFile(const char* name, std::string text) { StageFile(name, std::move(text)); }
void PrintDocument(const std::vector<std::string>& lines) { Paper(lines); }
// Gives number 0 if no object has been created yet.
void ReplyNow(FiscalReplyRecord* reply) { Reply(reply, g_driver ? g_driver->state.nextCheck : 0); }
double NowDate() { return Now(); }
// Takes no lock and writes no log, so it belongs inside RunCall as well. Without an object there
// can be no open receipt, hence the same answer as for a closed one.
int32_t AddReceiptLine(const FiscalItem* item) { return g_driver ? AddLine(*g_driver, item) : ErrNotOpen; }

}  // namespace fiscaldrv
