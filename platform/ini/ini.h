#pragma once
// Settings files read and written by the rules of the Windows profile API, on
// which the settings were first written:
// - section and key names match without regard to case (code page 1257 letters
//   included), and the names asked for are trimmed of blanks first, so a key
//   asked for as "DepartsEnabled " finds "DepartsEnabled";
// - names and values in the file are trimmed; a value wholly enclosed in one
//   kind of quote (' or ") loses the quotes;
// - the first of duplicate sections and the first of duplicate keys win;
// - lines starting with ';' are comments; a line without '=' is a key with an
//   empty value.
// Text is code page 1257, as the file holds it. The file is read once when the
// object is made; writes go to disk at once (written whole to a temporary file
// and renamed over the old one), keeping comments and the order of lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& FileName() const { return path_; }
    bool Exists() const { return exists_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    // "1"/"0" and any number (non-zero is true), as the Windows reader of booleans does.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    double ReadFloat(std::string_view section, std::string_view key, double def) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Key names of the section in file order, each once (the first spelling).
    std::vector<std::string> ReadSection(std::string_view section) const;
    // name=value pairs of the section as ReadString answers them, in file order, each name once.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;
    std::vector<std::string> ReadSections() const;

    // Raise platform::Exception naming the file when it cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

    // Re-reads the file from disk.
    void Reload();

private:
    struct Line {
        std::string raw;       // the line as it stands in the file
        int kind = 0;          // 0 other, 1 section header, 2 key
        std::string name;      // section or key name, trimmed
        std::string value;     // value, trimmed, quotes kept
    };
    int FindSection(std::string_view section) const;                 // index of header or -1
    int FindKey(int sectionLine, std::string_view key) const;         // index of key line or -1
    int SectionEnd(int sectionLine) const;                            // first line after the section
    void Save();

    std::string path_;
    bool exists_ = false;
    std::vector<Line> lines_;
};

}  // namespace platform
