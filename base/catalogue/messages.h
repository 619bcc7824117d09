#pragma once
// The message catalogue: every text a cashier sees is looked up by a key.
//
// Each key has a string resource id and an English default. The text of an id
// comes from the language module when one is selected, else from the
// program's own (Latvian) texts; when neither has it, the English default is
// shown. All texts are code page 1257. Callers format them themselves.
//
// Language module
// ---------------
// A plain data file beside the program, named like the program file with its
// extension replaced by "." + locale ("/opt/tillant/tillant" or
// "/opt/tillant/tillant.exe" with locale ENG gives "/opt/tillant/tillant.ENG").
// When no file of exactly that name exists, a file of the same name in
// another letter case is taken. The file is code page 1257 text, one entry a
// line:
//
//     154=Maximum sum exceeded.
//
//   - the id is a decimal number, blanks around it are allowed; the text is
//     everything after the first '=' up to the end of the line, blanks kept;
//   - a line break inside a text is written as the two characters \n, a
//     backslash as \\ (any other backslash stays as it is);
//   - a text longer than 255 bytes is cut to 255 bytes;
//   - lines end with LF or CRLF; a line that does not start with an id and
//     '=' is ignored (so ";" comments may be used); an empty text counts as
//     no text; when an id stands twice, the first line wins.
// An id the module lacks is answered by the program's own text.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>


struct MessageEntry {
    const char* key;   // compared exactly: case-sensitive, byte for byte
    const char* text;  // English default; may hold format placeholders
    int id;            // string resource id
};

constexpr std::size_t MessageCount = 519;

// The catalogue in table order. Lookups search it from the last entry.
extern const MessageEntry MessageTable[MessageCount];

// Text of a key: the resource text of its id, else its English default. A key
// that is not in the table comes back unchanged.
std::string MessageText(std::string_view key);

// Text of a string resource: the language module's, else the program's own;
// empty when neither has one.
std::string LoadResourceText(int id);

// Binds the language module of `locale` for all later lookups and frees the
// module bound before. An empty locale, a locale holding a path separator, or
// a module file that is missing or unreadable changes nothing.
void SelectLanguageModule(std::string_view locale);

// A loaded language module: its file and its texts. Immutable once loaded, so
// lookups on other threads may keep using a module while a new one is bound.
class LanguageModule {
public:
    // Reads a module file; nullptr when it cannot be read.
    static std::shared_ptr<const LanguageModule> Load(const std::filesystem::path& file);

    const std::filesystem::path& File() const { return file_; }
    std::string_view Text(int id) const;  // empty when the module lacks the id
    std::size_t Size() const { return texts_.size(); }

private:
    explicit LanguageModule(std::filesystem::path file) : file_(std::move(file)) {}
    void Parse(std::string_view content);

    std::filesystem::path file_;
    std::unordered_map<int, std::string> texts_;
};

// The module bound now; nullptr while the program's own texts answer.
std::shared_ptr<const LanguageModule> BoundLanguageModule();

// Drops the bound module: the program's own texts answer again.
void UnloadLanguageModule();

// The program file whose name the language module follows. By default the
// running executable; a non-empty path replaces it (tests), an empty one
// restores the default.
void SetCatalogueProgramFile(std::filesystem::path file);
std::filesystem::path CatalogueProgramFile();

// Name of the language module of `locale` for a program file: the file
// name's extension (if any) replaced by "." + locale.
std::filesystem::path LanguageModuleFile(const std::filesystem::path& program, std::string_view locale);

