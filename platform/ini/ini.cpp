/*
 * Holds a settings file as a list of lines, each with its raw text beside the kind, name and value
 * parsed from it. Lookups walk the list anew at every call, so a line index is good only until the
 * next insertion or erasure. Writers change the list and then have Save write the raw texts back,
 * so a changed line needs raw and the parsed parts set together, or the file and later reads would
 * disagree.
 */
#include "platform/ini/ini.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/base/exception.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"

namespace platform {
namespace {

std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) { Reload(); }

void IniFile::Reload() {
    lines_.clear();
    std::ifstream in(path_, std::ios::binary);
    // A file that cannot be opened is no error here: the object is then empty and reads give their
    // defaults.
    exists_ = static_cast<bool>(in);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    size_t pos = 0;
    // A newline at the very end starts no further line, so saving again does not add an empty one.
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        std::string raw = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? all.size() : nl + 1;
        // Dropped because Save ends each line with "\r\n"; a file with bare "\n" gets these line
        // ends at its first write.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        Line l;
        l.raw = raw;
        std::string t = Trim(raw);
        if (t.empty() || t[0] == ';') {
            l.kind = 0;
        } else if (t[0] == '[') {
            size_t close = t.find(']');
            l.kind = 1;
            // Without a ']' the rest of the line is the name; text after a ']' stays in raw alone.
            // "[Main] x" has close = 5, so four characters are taken, "Main".
            l.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else {
            size_t eq = t.find('=');
            l.kind = 2;
            // The first '=' divides: "a=b=c" is key a with the value "b=c". A key above the first
            // header is kept, but no lookup reaches it.
            l.name = Trim(t.substr(0, eq));
            l.value = eq == std::string::npos ? "" : Trim(t.substr(eq + 1));
        }
        lines_.push_back(std::move(l));
    }
}

int IniFile::FindSection(std::string_view section) const {
    std::string s = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == 1 && SameText(lines_[i].name, s)) return static_cast<int>(i);
    return -1;
}

int IniFile::SectionEnd(int sectionLine) const {
    size_t i = sectionLine + 1;
    while (i < lines_.size() && lines_[i].kind != 1) ++i;
    return static_cast<int>(i);
}

int IniFile::FindKey(int sectionLine, std::string_view key) const {
    // Lets callers pass FindSection's -1 straight in.
    if (sectionLine < 0) return -1;
    std::string k = Trim(key);
    int end = SectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i)
        if (lines_[i].kind == 2 && SameText(lines_[i].name, k)) return i;
    return -1;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    int k = FindKey(FindSection(section), key);
    // The default is for a missing key alone; a key with an empty value gives "".
    if (k < 0) return std::string(def);
    return Unquote(lines_[k].value);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    std::string v = ReadString(section, key, "");
    int32_t r;
    return TryStrToInt(v, r) ? r : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
    std::string v = ReadString(section, key, "");
    double r;
    return TryStrToFloat(v, r) ? r : def;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) >= 0; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindKey(FindSection(section), key) >= 0;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> names;
    for (auto& p : ReadSectionValues(section)) names.push_back(p.first);
    return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    int s = FindSection(section);
    if (s < 0) return out;
    int end = SectionEnd(s);
    for (int i = s + 1; i < end; ++i) {
        if (lines_[i].kind != 2) continue;
        bool seen = false;
        for (auto& p : out)
            if (SameText(p.first, lines_[i].name)) seen = true;
        if (!seen) out.emplace_back(lines_[i].name, Unquote(lines_[i].value));
    }
    return out;
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> out;
    for (auto& l : lines_) {
        if (l.kind != 1) continue;
        bool seen = false;
        for (auto& s : out)
            if (SameText(s, l.name)) seen = true;
        if (!seen) out.push_back(l.name);
    }
    return out;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    int s = FindSection(section);
    std::string k = Trim(key);
    Line kl;
    kl.kind = 2;
    kl.name = k;
    kl.value = Trim(value);
    kl.raw = k + "=" + std::string(value);
    if (s < 0) {
        Line sl;
        sl.kind = 1;
        sl.name = Trim(section);
        sl.raw = "[" + sl.name + "]";
        lines_.push_back(sl);
        lines_.push_back(kl);
    } else {
        int i = FindKey(s, k);
        if (i >= 0) {
            kl.name = lines_[i].name;  // keep the file's spelling
            // The line is built anew, so blanks around '=' are not kept: "Port = 5" set to 6
            // becomes "Port=6".
            kl.raw = kl.name + "=" + std::string(value);
            lines_[i] = kl;
        } else {
            // After the last non-empty line of the section.
            int end = SectionEnd(s);
            // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, the
            // new key goes to 2, ahead of the blank. The walk never passes above the header.
            int at = end;
            while (at > s + 1 && Trim(lines_[at - 1].raw).empty()) --at;
            lines_.insert(lines_.begin() + at, kl);
        }
    }
    Save();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, IntToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    int i = FindKey(FindSection(section), key);
    if (i < 0) return;
    lines_.erase(lines_.begin() + i);
    Save();
}

void IniFile::EraseSection(std::string_view section) {
    int s = FindSection(section);
    if (s < 0) return;
    // Runs up to the next header, so comments and blank lines in between go too.
    lines_.erase(lines_.begin() + s, lines_.begin() + SectionEnd(s));
    Save();
}

void IniFile::Save() {
    std::string text;
    for (auto& l : lines_) text += l.raw + "\r\n";
    std::string tmp = path_ + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw Exception("Cannot write the settings file " + path_);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The call stands before "&& ok" so that it runs even after a failure; for fclose below, this
    // is what releases the handle.
    ok = std::fflush(f) == 0 && ok;
    // The data must be on disk before the rename, or a crash could leave the settings name on an
    // incomplete file.
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // The rename is tried only when each step before it succeeded, so a failed write leaves the
    // old file as it was. The temporary file lies in the same folder, which lets the rename
    // replace the old one in one step.
    if (!ok || std::rename(tmp.c_str(), path_.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw Exception("Cannot write the settings file " + path_);
    }
    exists_ = true;
}

}  // namespace platform
