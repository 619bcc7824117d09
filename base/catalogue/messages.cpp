#include "base/catalogue/messages.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/text/text.h"

namespace {

struct BuiltinText {
    int id;
    const char* text;
};

}  // namespace

// The table and the program's own texts, generated from messages.txt.
#include "base/catalogue/messages_table.inc"

static_assert(kGeneratedCount == MessageCount, "messages.txt and MessageCount disagree");

namespace {

// The platform's string loader reads into a 256-byte buffer.
constexpr std::size_t kMaxText = 255;

std::string_view BuiltinResource(int id) {
    auto it = std::lower_bound(std::begin(kBuiltinTexts), std::end(kBuiltinTexts), id,
                               [](const BuiltinText& t, int wanted) { return t.id < wanted; });
    if (it == std::end(kBuiltinTexts) || it->id != id) return {};
    return it->text;
}

// The module binding and the program file. The lock is held only to copy or
// swap a pointer; a module itself is never changed once loaded.
std::mutex g_bindingMutex;
std::shared_ptr<const LanguageModule> g_module;
std::filesystem::path g_programFile;

std::filesystem::path RunningProgram() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

// The file itself, or a file of the same name in another letter case in the
// same folder (module names come from settings written for a case-blind
// file system). Empty when there is none.
std::filesystem::path FindFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return file;
    auto folder = file.parent_path();
    if (folder.empty()) folder = ".";
    const std::string wanted = file.filename().string();
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (platform::SameText(it->path().filename().string(), wanted)) return it->path();
    }
    return {};
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == '\\')) {
            out += s[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<const LanguageModule> LanguageModule::Load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return nullptr;
    std::shared_ptr<LanguageModule> module(new LanguageModule(file));
    module->Parse(content.view());
    return module;
}

void LanguageModule::Parse(std::string_view content) {
    while (!content.empty()) {
        auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view number = TrimBlanks(line.substr(0, eq));
        int id = 0;
        auto [ptr, err] = std::from_chars(number.data(), number.data() + number.size(), id);
        if (number.empty() || err != std::errc() || ptr != number.data() + number.size()) continue;

        std::string text = Unescape(line.substr(eq + 1));
        if (text.size() > kMaxText) text.resize(kMaxText);
        if (text.empty()) continue;
        texts_.emplace(id, std::move(text));  // the first line of an id wins
    }
}

std::string_view LanguageModule::Text(int id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string_view() : std::string_view(it->second);
}

std::string MessageText(std::string_view key) {
    for (std::size_t i = MessageCount; i-- > 0;) {
        const MessageEntry& e = MessageTable[i];
        if (key != e.key) continue;
        std::string text = LoadResourceText(e.id);
        return text.empty() ? std::string(e.text) : text;
    }
    return std::string(key);
}

std::string LoadResourceText(int id) {
    if (auto module = BoundLanguageModule()) {
        std::string_view text = module->Text(id);
        if (!text.empty()) return std::string(text);
    }
    return std::string(BuiltinResource(id));
}

std::filesystem::path LanguageModuleFile(const std::filesystem::path& program, std::string_view locale) {
    std::string name = program.filename().string();
    auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    name += '.';
    name += locale;
    return program.parent_path() / name;
}

void SelectLanguageModule(std::string_view locale) {
    // The locale names a file beside the program, never a path elsewhere.
    if (locale.empty() || locale.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return;
    auto program = CatalogueProgramFile();
    if (program.empty()) return;
    auto file = FindFile(LanguageModuleFile(program, locale));
    if (file.empty()) return;
    auto module = LanguageModule::Load(file);
    if (!module) return;
    std::shared_ptr<const LanguageModule> previous;
    {
        std::lock_guard lock(g_bindingMutex);
        previous = std::exchange(g_module, std::move(module));
    }
    // `previous` is freed here, outside the lock, once no lookup still holds it.
}

std::shared_ptr<const LanguageModule> BoundLanguageModule() {
    std::lock_guard lock(g_bindingMutex);
    return g_module;
}

void UnloadLanguageModule() {
    std::shared_ptr<const LanguageModule> previous;
    std::lock_guard lock(g_bindingMutex);
    previous.swap(g_module);
}

void SetCatalogueProgramFile(std::filesystem::path file) {
    std::lock_guard lock(g_bindingMutex);
    g_programFile = std::move(file);
}

std::filesystem::path CatalogueProgramFile() {
    {
        std::lock_guard lock(g_bindingMutex);
        if (!g_programFile.empty()) return g_programFile;
    }
    return RunningProgram();
}

