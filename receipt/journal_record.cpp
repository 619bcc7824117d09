#include "receipt/journal_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/logs/logs.h"
#include "data/journal/journal.h"
#include "platform/base/exception.h"

const platform::Variant* TJournalRow::Find(std::string_view name) const {
    for (const auto& [field, value] : fields)
        if (field == name) return &value;
    return nullptr;
}

std::string TJournalRecord::Guid() const {
    const platform::Variant* guid = head.Find("CheckGuid");
    return guid ? guid->AsString() : std::string();
}

int TJournalRecord::WriteTo(TZirJournal& journal) const {
    TZirJournalHead& h = *journal.Head;
    h.Append();
    for (const auto& [field, value] : head.fields) h.SetFieldValue(field, value);
    h.Post();
    const int id = h.GetFieldValue("Id").AsInteger();
    TZirJournalItems& items = *journal.Items;
    for (const TJournalRow& line : lines) {
        items.Append();
        items.SetFieldValue("CheckId", platform::Variant(id));
        for (const auto& [field, value] : line.fields) items.SetFieldValue(field, value);
        items.Post();
    }
    return id;
}

int TJournalRecord::Store(TZirJournal& journal) const {
    journal.OpenShift();
    int id = 0;
    try {
        id = WriteTo(journal);
    } catch (...) {
        journal.AbandonShift();
        throw;
    }
    journal.CloseShift();
    return id;
}

// ---------------------------------------------------------------------------
// Text form: a first line naming the format, one line per row ("H" the head,
// "L" a line) of tab-separated name, kind, value triples, and "END". Texts
// escape backslash, tab and line breaks; numbers keep every bit.

namespace {

constexpr std::string_view kMagic = "TILLANT-UNSTORED-RECEIPT 1";

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) throw platform::Exception("Broken escape in a waiting receipt");
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: throw platform::Exception("Broken escape in a waiting receipt");
        }
    }
    return out;
}

void WriteRow(std::string& out, char tag, const TJournalRow& row) {
    out += tag;
    for (const auto& [field, value] : row.fields) {
        out += '\t';
        out += Escape(field);
        char buffer[64];
        switch (value.type()) {
            case platform::Variant::Type::Null: out += "\tN\t"; break;
            case platform::Variant::Type::Bool:
            case platform::Variant::Type::Int: out += "\tI\t" + std::to_string(value.AsInt64()); break;
            case platform::Variant::Type::Double:
                std::snprintf(buffer, sizeof buffer, "%a", value.AsFloat());
                out += "\tD\t";
                out += buffer;
                break;
            case platform::Variant::Type::DateTime:
                std::snprintf(buffer, sizeof buffer, "%a", value.AsDateTime());
                out += "\tT\t";
                out += buffer;
                break;
            case platform::Variant::Type::String: out += "\tS\t" + Escape(value.AsString()); break;
            case platform::Variant::Type::Array: throw platform::Exception("A journal value cannot be a list");
        }
    }
    out += '\n';
}

double ParseDouble(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
        throw platform::Exception("Broken number in a waiting receipt");
    return d;
}

TJournalRow ParseRow(std::string_view line) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if ((parts.size() - 1) % 3 != 0) throw platform::Exception("Broken row in a waiting receipt");
    TJournalRow row;
    for (size_t i = 1; i < parts.size(); i += 3) {
        std::string name = Unescape(parts[i]);
        const std::string_view kind = parts[i + 1];
        const std::string value = std::string(parts[i + 2]);
        if (name.empty()) throw platform::Exception("Broken row in a waiting receipt");
        if (kind == "N") {
            row.Set(std::move(name), platform::Variant());
        } else if (kind == "I") {
            char* end = nullptr;
            errno = 0;
            const long long n = std::strtoll(value.c_str(), &end, 10);
            if (value.empty() || end != value.c_str() + value.size() || errno == ERANGE)
                throw platform::Exception("Broken number in a waiting receipt");
            row.Set(std::move(name), platform::Variant(n));
        } else if (kind == "D") {
            row.Set(std::move(name), platform::Variant(ParseDouble(value)));
        } else if (kind == "T") {
            row.Set(std::move(name), platform::Variant::DateTime(ParseDouble(value)));
        } else if (kind == "S") {
            row.Set(std::move(name), platform::Variant(Unescape(value)));
        } else {
            throw platform::Exception("Broken row in a waiting receipt");
        }
    }
    return row;
}

}  // namespace

std::string TJournalRecord::Serialize() const {
    std::string out(kMagic);
    out += '\n';
    WriteRow(out, 'H', head);
    for (const TJournalRow& line : lines) WriteRow(out, 'L', line);
    out += "END\n";
    return out;
}

TJournalRecord TJournalRecord::Parse(std::string_view text) {
    TJournalRecord record;
    bool sawHead = false, sawEnd = false, first = true;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) throw platform::Exception("A waiting receipt is cut short");
        const std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        if (sawEnd) throw platform::Exception("Text after the end of a waiting receipt");
        if (first) {
            if (line != kMagic) throw platform::Exception("Not a waiting receipt");
            first = false;
        } else if (line == "END") {
            sawEnd = true;
        } else if (!line.empty() && line[0] == 'H' && !sawHead) {
            record.head = ParseRow(line);
            sawHead = true;
        } else if (!line.empty() && line[0] == 'L' && sawHead) {
            record.lines.push_back(ParseRow(line));
        } else {
            throw platform::Exception("Broken row in a waiting receipt");
        }
    }
    if (!sawEnd || !sawHead) throw platform::Exception("A waiting receipt is cut short");
    return record;
}

// ---------------------------------------------------------------------------

namespace unstored {

namespace {

constexpr const char* kPrefix = "Unstored_";
constexpr const char* kExtension = ".rcp";

std::string FileOf(const std::string& folder, const std::string& guid) {
    return (std::filesystem::path(folder) / (kPrefix + guid + kExtension)).string();
}

void Log(const std::string& text) { ProgramLogs().WriteErrorLog("CheckComplete", text, LogError); }

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// True when the shift's journal has a live head with the guid.
bool JournalHolds(TZirJournal& journal, const std::string& guid) {
    journal.OpenShift();
    bool found = false;
    try {
        platform::dbf::Table& head = journal.Head->Table();
        for (head.First(); !head.Eof() && !found; head.Next()) found = head.Get("CheckGuid").AsString() == guid;
    } catch (...) {
        journal.AbandonShift();
        throw;
    }
    journal.CloseShift();
    return found;
}

}  // namespace

bool Keep(const std::string& folder, const TJournalRecord& record) {
    const std::string guid = record.Guid();
    const std::string path = FileOf(folder, guid);
    const std::string temp = path + ".tmp";
    std::string text;
    try {
        text = record.Serialize();
    } catch (const std::exception& e) {
        Log(std::string("The receipt cannot be kept for the next start: ") + e.what());
        return false;
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (ok) {
        const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    ::unlink(temp.c_str());
    Log("The receipt " + guid + " cannot be kept for the next start: " + std::strerror(error ? error : EIO));
    return false;
}

void Drop(const std::string& folder, const std::string& guid) {
    std::error_code ec;
    std::filesystem::remove(FileOf(folder, guid), ec);
}

std::vector<std::string> Waiting(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) == 0 && entry.path().extension() == kExtension) out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

int Replay(const std::string& folder, TZirJournal& journal) {
    int stored = 0;
    for (const std::string& path : Waiting(folder)) {
        try {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const TJournalRecord record = TJournalRecord::Parse(text.str());
            // A store that went through just before a crash took the file
            // with it is not made twice.
            if (!JournalHolds(journal, record.Guid())) {
                record.Store(journal);
                ++stored;
            }
            std::error_code ec;
            std::filesystem::remove(path, ec);
        } catch (const std::exception& e) {
            Log("The waiting receipt " + path + " cannot be stored: " + e.what());
        }
    }
    return stored;
}

}  // namespace unstored
