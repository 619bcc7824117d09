/*
 * Holds the role rules as an XML document in memory, loaded from an encrypted file and written
 * back after each successful edit. Load must succeed first: without a document, checks and edits
 * throw, while enumeration gives zero or empty text. Lookups compare names trimmed and in upper
 * case, and a permission check walks the role path from the top, letting deeper roles override the
 * operation's default. Each edit runs inside a Draft, which swaps in a copy of the document and
 * keeps it only once Save has replaced the file.
 */
#include "libs/roleward/rules_store.h"

#include "libs/roleward/rules_cipher.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace roleward {
namespace {

// A default parse drops the declaration, comments and processing instructions; they are kept so
// that a save writes them back.
constexpr auto kParseFlags =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

// The document is held in UTF-8, the file and every caller speak code page
// 1257. The twelve bytes the code page leaves undefined stand for the C1
// control or Latin-1 character of the same number, which no defined byte
// maps to, so that every byte a caller or the file gives comes back as it
// was through a save.
class CodePage {
public:
    CodePage() {
        for (int b = 0x80; b < 0x100; ++b) {
            std::string utf8 = platform::Cp1257ToUtf8(std::string(1, static_cast<char>(b)));
            // U+FFFD or an empty result marks a byte without a character. Byte 0x81 then becomes
            // C2 81: 0xC0 | 2, followed by 0x80 | 1.
            if (utf8 == "\xEF\xBF\xBD" || utf8.empty())
                utf8 = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
            toUtf8_[b - 0x80] = utf8;
            fromUtf8_.emplace(utf8, static_cast<char>(b));
        }
    }
    std::string ToUtf8(std::string_view cp1257) const {
        std::string out;
        out.reserve(cp1257.size());
        for (char c : cp1257) {
            auto b = static_cast<unsigned char>(c);
            if (b < 0x80) out += c;
            else out += toUtf8_[b - 0x80];
        }
        return out;
    }
    // Characters outside the code page (only a character reference in a
    // file written by another tool can bring one) become '?'.
    std::string FromUtf8(std::string_view utf8) const {
        std::string out;
        out.reserve(utf8.size());
        for (size_t i = 0; i < utf8.size();) {
            auto lead = static_cast<unsigned char>(utf8[i]);
            if (lead < 0x80) {
                out += utf8[i++];
                continue;
            }
            // The lead byte gives the sequence length: E2 82 AC, the euro sign, is read as three
            // bytes and found as 0x80. A stray continuation byte counts as one, and the min below
            // keeps a truncated sequence inside the text.
            size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            n = std::min(n, utf8.size() - i);
            auto found = fromUtf8_.find(std::string(utf8.substr(i, n)));
            out += found != fromUtf8_.end() ? found->second : '?';
            i += n;
        }
        return out;
    }

private:
    std::array<std::string, 128> toUtf8_;
    std::map<std::string, char, std::less<>> fromUtf8_;
};

const CodePage& Cp1257() {
    static const CodePage codePage;
    return codePage;
}
std::string ToUtf8(std::string_view cp1257) { return Cp1257().ToUtf8(cp1257); }
std::string FromUtf8(std::string_view utf8) { return Cp1257().FromUtf8(utf8); }

// The form in which names and keyword values are compared.
std::string Key(std::string_view cp1257) { return platform::UpperCase(platform::Trim(cp1257)); }
// Document text is UTF-8, so it goes back to the code page before it is put in compared form.
std::string KeyOfUtf8(const char* utf8) { return Key(FromUtf8(utf8)); }

// `upperName` is already in compared form.
bool NameIs(const pugi::xml_node& node, std::string_view upperName) {
    // The type check keeps comments and text nodes from matching.
    return node.type() == pugi::node_element && KeyOfUtf8(node.name()) == upperName;
}

pugi::xml_attribute Attr(const pugi::xml_node& node, std::string_view upperName) {
    // The first match wins. Without one the result is a null attribute, whose value() is an empty
    // string, so callers may chain on it.
    for (pugi::xml_attribute a : node.attributes())
        if (KeyOfUtf8(a.name()) == upperName) return a;
    return {};
}

// A missing attribute and an empty one give the same result.
std::string AttrText(const pugi::xml_node& node, std::string_view upperName) {
    pugi::xml_attribute a = Attr(node, upperName);
    return a ? FromUtf8(a.value()) : std::string();
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view upperName) {
    for (pugi::xml_node c : node.children())
        if (NameIs(c, upperName)) return c;
    return {};
}

// The child element `element` (ROLE or OPERATION) whose name attribute is `key`.
pugi::xml_node Named(const pugi::xml_node& node, std::string_view element, std::string_view key) {
    // Among elements with the same name the first is found. An element without a name attribute
    // compares as one with an empty name.
    for (pugi::xml_node c : node.children())
        if (NameIs(c, element) && KeyOfUtf8(Attr(c, "NAME").value()) == key) return c;
    return {};
}

// The `index`-th (1-based) child element `element`.
pugi::xml_node Nth(const pugi::xml_node& node, std::string_view element, int index) {
    if (index < 1) return {};
    // Only matching elements use up the index: for 2, the first match lowers it to 1 and the
    // second to 0, which is returned. An index past the end gives a null node.
    for (pugi::xml_node c : node.children())
        if (NameIs(c, element) && --index == 0) return c;
    return {};
}

int CountOf(const pugi::xml_node& node, std::string_view element) {
    int n = 0;
    for (pugi::xml_node c : node.children())
        if (NameIs(c, element)) ++n;
    return n;
}

// The elements of a role path in compared form, up to the end or the first
// empty element ("A..B" walks only A).
std::vector<std::string> Steps(std::string_view rolePath) {
    // The path is only cut here, so the caller has to pass it through Key first. "A.B" gives A and
    // B, "A." gives A, and an empty path gives no steps.
    std::vector<std::string> steps;
    std::string_view rest = rolePath;
    while (true) {
        size_t dot = rest.find('.');
        std::string_view step = rest.substr(0, dot);
        if (step.empty()) break;
        steps.emplace_back(step);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return steps;
}

// Takes the error as a number because a cleanup call made before the message is built could change
// errno.
std::string SystemError(const char* what, const std::string& path, int error) {
    return std::string(what) + " \"" + path + "\". " + std::strerror(error);
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        // write may accept only part of the data, so the loop continues with the rest. A result of
        // zero is reported as EIO, otherwise the loop could spin forever.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw RulesError(SystemError("Cannot write file", path, n < 0 ? errno : EIO));
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// Writes a new file beside the old one and puts it in its place only when it
// is whole on disk: a crash during a save keeps the old rules.
void ReplaceFile(const std::string& path, std::string_view data) {
    // The temporary file shares the directory of the target, since rename replaces a file
    // atomically only within one file system. mkstemp writes the real name over the X's.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw RulesError(SystemError("Cannot create file", path, errno));
    try {
        struct stat old{};
        // mkstemp creates the file with owner-only access, so the permission bits of the old file
        // are carried over; a first save uses 0644.
        mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        ::fchmod(fd, mode);
        WriteAll(fd, data, path);
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (::fsync(fd) != 0) throw RulesError(SystemError("Cannot write file", path, errno));
        if (::close(fd) != 0) {
            // After a failed close the descriptor must not be closed again, because its number may
            // already belong to another file. -1 tells the handler to skip it.
            fd = -1;
            throw RulesError(SystemError("Cannot write file", path, errno));
        }
        fd = -1;
        if (::rename(temp.c_str(), path.c_str()) != 0)
            throw RulesError(SystemError("Cannot create file", path, errno));
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // Syncing the directory makes the rename itself durable. The new file is already in place by
    // then, so a failure here is not reported. A bare file name has no parent path and uses ".".
    std::string dir = std::filesystem::path(path).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

std::string ReadFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RulesError(SystemError("Cannot open file", path, errno));
    std::string data;
    char buf[8192];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may set errno itself.
            int error = errno;
            ::close(fd);
            throw RulesError(SystemError("Cannot read file", path, error));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// Collects the saved XML in memory, so that it can be converted and encrypted as a whole before
// the disk is touched.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string RulesPassphrase() {
    const char* set = std::getenv("TILLANT_RULES_PASSPHRASE");
    // An environment variable that is set but empty counts as unset, and the built-in value
    // applies.
    return set && *set ? set : TILLANT_RULES_PASSPHRASE;
}

RulesStore::RulesStore(std::string passphrase) : passphrase_(std::move(passphrase)) {}
RulesStore::~RulesStore() = default;

void RulesStore::Load(const std::string& path) {
    // The old rules go first: after a failed load the store holds no document instead of rules
    // from another file.
    doc_.reset();
    // Settings write the path with '\' and in any letter case.
    path_ = platform::ResolveCase(platform::ToNativePath(path));
    std::string text = ToUtf8(DecryptRules(passphrase_, ReadFile(path_)));
    auto doc = std::make_unique<pugi::xml_document>();
    // The text has already been converted, so UTF-8 is forced whatever encoding the XML
    // declaration names.
    pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
    if (!parsed) throw RulesError(std::string("XML: ") + parsed.description());
    if (!NameIs(doc->document_element(), "RULES")) throw RulesError("XML: Object area <RULES> not found.");
    // Reached only when the text parsed and has the right root, so a non-null doc_ always came
    // through both checks.
    doc_ = std::move(doc);
}

pugi::xml_node RulesStore::RequireDocument() const {
    // Used where missing rules must be an error: by Resolve and by each Draft.
    if (!doc_) throw RulesError("Object not initialized.");
    return doc_->document_element();
}

pugi::xml_node RulesStore::Section(const char* name) const {
    // Gives a null node instead of throwing when nothing is loaded. Null nodes have no children or
    // attributes, so enumeration ends up with zero or empty text.
    return doc_ ? Child(doc_->document_element(), name) : pugi::xml_node();
}

pugi::xml_node RulesStore::FindRole(std::string_view rolePath) const {
    // The walk starts at the ROLES section, and an empty path returns that section itself. This is
    // how RoleCount("") counts the top-level roles and AddRole("") adds one.
    pugi::xml_node node = Section("ROLES");
    for (const std::string& step : Steps(Key(rolePath))) {
        if (!node) break;
        node = Named(node, "ROLE", step);
    }
    return node;
}

// Finds the element whose value applies. For the path "A.B.C" an override in C beats one in A, one
// in A alone applies to all three, and with none the definition under OPERATIONS is used. Missing
// rules, an unknown operation, a wrong type and an unknown role throw, checked in that order.
pugi::xml_node RulesStore::Resolve(std::string_view operation, std::string_view rolePath,
                                   std::string_view type) const {
    pugi::xml_node rules = RequireDocument();
    const std::string name = Key(operation);
    pugi::xml_node op = Named(Child(rules, "OPERATIONS"), "OPERATION", name);
    if (!op) throw RulesError("Operation " + name + " not defined.");
    // The type is taken from the definition alone; a type on an override is not looked at.
    if (Key(AttrText(op, "TYPE")) != Key(type)) throw RulesError("Operation type is not " + std::string(type) + ".");

    const std::string path = Key(rolePath);
    // role ends up null when the path is empty, the ROLES section is missing or a step is not
    // found, and each of these leads to the same error below. found survives from an upper step
    // but is not used in that case.
    pugi::xml_node role, found;
    pugi::xml_node node = Child(rules, "ROLES");
    if (!path.empty() && node) {
        for (const std::string& step : Steps(path)) {
            role = Named(node, "ROLE", step);
            if (!role) break;
            // Later steps lie deeper in the tree, so overwriting found lets the nearest override
            // win.
            if (pugi::xml_node over = Named(role, "OPERATION", name)) found = over;
            node = role;
        }
    }
    if (!role) throw RulesError("Role " + path + " not found.");
    return found ? found : op;
}

bool RulesStore::Validate(std::string_view operation, std::string_view rolePath) const {
    // " true " counts as TRUE. Any other text, an empty or missing value included, throws instead
    // of counting as a refusal.
    std::string value = Key(AttrText(Resolve(operation, rolePath, "bool"), "VALUE"));
    if (value == "TRUE") return true;
    if (value == "FALSE") return false;
    throw RulesError("Incorrect operation's type.");
}

std::string RulesStore::Value(std::string_view operation, std::string_view rolePath) const {
    // The value comes back in compared form: a stored "Abc" is returned as "ABC".
    return Key(AttrText(Resolve(operation, rolePath, "string"), "VALUE"));
}

int RulesStore::OperationCount() const {
    pugi::xml_node ops = Section("OPERATIONS");
    // Counts every child node, comments included. OperationAttribute steps over the same nodes, so
    // the two must change together for indexes to stay in line with the count.
    return static_cast<int>(std::distance(ops.begin(), ops.end()));
}

std::string RulesStore::OperationAttribute(int index, const char* attribute) const {
    if (index < 0) return {};
    pugi::xml_node node = Section("OPERATIONS").first_child();
    // Index 0 is the first node. Past the end the node becomes null and the result is empty, as it
    // is for a node that has no such attribute.
    for (; node && index > 0; --index) node = node.next_sibling();
    return AttrText(node, attribute);
}

int RulesStore::RoleCount(std::string_view rolePath) const { return CountOf(FindRole(rolePath), "ROLE"); }

std::string RulesStore::RoleName(std::string_view rolePath, int index) const {
    return AttrText(Nth(FindRole(rolePath), "ROLE", index), "NAME");
}

int RulesStore::RoleOperationCount(std::string_view rolePath) const {
    return CountOf(FindRole(rolePath), "OPERATION");
}

std::string RulesStore::RoleOperationAttribute(std::string_view rolePath, int index, const char* attribute) const {
    return AttrText(Nth(FindRole(rolePath), "OPERATION", index), attribute);
}

// An edit works on a copy of the rules, and only a save that succeeded puts
// the copy in their place: after a failed save the rules in memory are still
// those of the file.
class RulesStore::Draft {
public:
    // The copy is complete before it is swapped in, so a failure here leaves the store as it was.
    // Nodes to be edited must be looked up after this point; earlier handles belong to the
    // original document.
    explicit Draft(RulesStore& store) : store_(store) {
        store.RequireDocument();
        auto copy = std::make_unique<pugi::xml_document>();
        copy->reset(*store.doc_);
        original_ = std::exchange(store.doc_, std::move(copy));
    }
    ~Draft() {
        // Without a commit, whether through an early return or an exception, the original document
        // comes back and the edited copy is dropped.
        if (original_) store_.doc_ = std::move(original_);
    }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    void Commit() {
        // When Save throws, original_ is still set and the destructor restores it. Clearing it
        // afterwards is what makes the edit final.
        store_.Save();
        original_.reset();
    }

private:
    RulesStore& store_;
    std::unique_ptr<pugi::xml_document> original_;
};

void RulesStore::AddOperation(std::string_view name, std::string_view type, std::string_view value) {
    Draft draft(*this);
    pugi::xml_node ops = Section("OPERATIONS");
    // A missing section ends the edit without an error and without a save. The other edits treat a
    // missing target the same way.
    if (!ops) return;
    pugi::xml_node op = ops.append_child("operation");
    // Texts are stored as given, neither trimmed nor put in upper case; only comparisons do that.
    // The name is not checked against existing ones, and lookups find the earlier of two equals.
    op.append_attribute("name") = ToUtf8(name).c_str();
    op.append_attribute("type") = ToUtf8(type).c_str();
    op.append_attribute("value") = ToUtf8(value).c_str();
    draft.Commit();
}

void RulesStore::EditOperation(std::string_view name, std::string_view newName, std::string_view type,
                               std::string_view value) {
    Draft draft(*this);
    pugi::xml_node op = Named(Section("OPERATIONS"), "OPERATION", Key(name));
    if (!op) return;
    bool changed = false;
    const std::pair<const char*, std::string_view> edits[] = {{"NAME", newName}, {"TYPE", type}, {"VALUE", value}};
    for (auto [attribute, text] : edits) {
        // Only attributes already present are changed; a missing one is not added. When none is
        // present, the file is not rewritten.
        if (pugi::xml_attribute a = Attr(op, attribute)) {
            a.set_value(ToUtf8(text).c_str());
            changed = true;
        }
    }
    if (changed) draft.Commit();
}

namespace {
// Removes the overrides of `name` from a role and every role below it.
bool RemoveOverrides(pugi::xml_node role, const std::string& name) {
    bool changed = false;
    for (pugi::xml_node c = role.first_child(); c;) {
        // Taken before the removal, which destroys the node and its link to the next one.
        pugi::xml_node next = c.next_sibling();
        if (NameIs(c, "OPERATION") && KeyOfUtf8(Attr(c, "NAME").value()) == name) {
            role.remove_child(c);
            changed = true;
        } else if (NameIs(c, "ROLE")) {
            // The call stands on the right of |=, so it runs even when changed is already true; a
            // short-circuiting || would skip the remaining roles.
            changed |= RemoveOverrides(c, name);
        }
        c = next;
    }
    return changed;
}
}  // namespace

void RulesStore::DeleteOperation(std::string_view name) {
    Draft draft(*this);
    const std::string key = Key(name);
    pugi::xml_node ops = Section("OPERATIONS");
    bool changed = false;
    if (pugi::xml_node op = Named(ops, "OPERATION", key)) changed = ops.remove_child(op);
    // The overrides are removed even when no definition was found. Both removals share one save,
    // so the file never holds just one of them.
    if (pugi::xml_node roles = Section("ROLES")) changed |= RemoveOverrides(roles, key);
    if (changed) draft.Commit();
}

void RulesStore::AddOpRole(std::string_view rolePath, std::string_view operation, std::string_view value) {
    Draft draft(*this);
    pugi::xml_node role = FindRole(rolePath);
    if (!role) return;
    // The override carries no type and its name is not checked against the definitions; Resolve
    // looks for the definition when the operation is used.
    pugi::xml_node op = role.append_child("operation");
    op.append_attribute("name") = ToUtf8(operation).c_str();
    op.append_attribute("value") = ToUtf8(value).c_str();
    draft.Commit();
}

void RulesStore::EditOpRole(std::string_view rolePath, std::string_view operation, std::string_view value) {
    Draft draft(*this);
    // A missing role, override or attribute each passes a null handle on, so the single check
    // below covers all three.
    pugi::xml_attribute a = Attr(Named(FindRole(rolePath), "OPERATION", Key(operation)), "VALUE");
    if (!a) return;
    a.set_value(ToUtf8(value).c_str());
    draft.Commit();
}

void RulesStore::DeleteOpRole(std::string_view rolePath, std::string_view operation) {
    Draft draft(*this);
    pugi::xml_node role = FindRole(rolePath);
    // Searching a null role finds nothing, so checking op also covers an unknown role.
    pugi::xml_node op = Named(role, "OPERATION", Key(operation));
    if (!op) return;
    role.remove_child(op);
    draft.Commit();
}

void RulesStore::AddRole(std::string_view parentPath, std::string_view name) {
    Draft draft(*this);
    pugi::xml_node parent = FindRole(parentPath);
    if (!parent) return;
    // Parent "A" and name "B" make the role reachable as "A.B". A name containing a dot could not
    // be reached, because paths are cut at dots.
    parent.append_child("role").append_attribute("name") = ToUtf8(name).c_str();
    draft.Commit();
}

void RulesStore::EditRole(std::string_view rolePath, std::string_view newName) {
    Draft draft(*this);
    pugi::xml_attribute a = Attr(FindRole(rolePath), "NAME");
    if (!a) return;
    // Child roles stay inside the element, so renaming A to X turns the path "A.B" into "X.B".
    a.set_value(ToUtf8(newName).c_str());
    draft.Commit();
}

void RulesStore::DeleteRole(std::string_view rolePath) {
    Draft draft(*this);
    pugi::xml_node role = FindRole(rolePath);
    if (!role) return;
    // Removal goes through the parent and takes the role's overrides and all roles below it along.
    role.parent().remove_child(role);
    draft.Commit();
}

void RulesStore::Save() const {
    // Reverses the steps of Load: serialise, convert to the code page, encrypt, write. It needs a
    // loaded document, which the Draft constructor has checked.
    StringWriter writer;
    doc_->save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    ReplaceFile(path_, EncryptRules(passphrase_, FromUtf8(writer.text)));
}

}  // namespace roleward
