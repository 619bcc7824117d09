#pragma once
// The cashiers' access rules: operations with a type and a default value, and
// a tree of roles whose operation elements override the values for the role
// and everything below it. Held as an XML document read from the encrypted
// rules file; every edit is saved at once, and an edit whose save fails
// leaves the rules as they were.
//
// Texts in and out are code page 1257. Element, attribute, operation and role
// names, types and the values "true"/"false" compare trimmed and without
// regard to case.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace roleward {

// A failure that the catching exports record as the last error.
class RulesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The passphrase of the rules file: TILLANT_RULES_PASSPHRASE from the
// environment when set, else the value the library was built with.
std::string RulesPassphrase();

class RulesStore {
public:
    explicit RulesStore(std::string passphrase);
    ~RulesStore();

    // Reads and decrypts the file; on failure no rules are held.
    void Load(const std::string& path);
    bool Loaded() const { return doc_ != nullptr; }

    bool Validate(std::string_view operation, std::string_view rolePath) const;
    std::string Value(std::string_view operation, std::string_view rolePath) const;

    // Enumeration: attribute texts as stored; "" or 0 where nothing is found.
    int OperationCount() const;
    std::string OperationAttribute(int index, const char* attribute) const;  // 0-based
    int RoleCount(std::string_view rolePath) const;
    std::string RoleName(std::string_view rolePath, int index) const;  // 1-based
    int RoleOperationCount(std::string_view rolePath) const;
    std::string RoleOperationAttribute(std::string_view rolePath, int index, const char* attribute) const;

    // Edits; each saves the file when it changed the document. Without rules
    // they raise "Object not initialized."; a failed save raises its error.
    void AddOperation(std::string_view name, std::string_view type, std::string_view value);
    void EditOperation(std::string_view name, std::string_view newName, std::string_view type,
                       std::string_view value);
    void DeleteOperation(std::string_view name);
    void AddOpRole(std::string_view rolePath, std::string_view operation, std::string_view value);
    void EditOpRole(std::string_view rolePath, std::string_view operation, std::string_view value);
    void DeleteOpRole(std::string_view rolePath, std::string_view operation);
    void AddRole(std::string_view parentPath, std::string_view name);
    void EditRole(std::string_view rolePath, std::string_view newName);
    void DeleteRole(std::string_view rolePath);

private:
    class Draft;
    pugi::xml_node Resolve(std::string_view operation, std::string_view rolePath, std::string_view type) const;
    pugi::xml_node Section(const char* name) const;
    pugi::xml_node FindRole(std::string_view rolePath) const;
    pugi::xml_node RequireDocument() const;
    void Save() const;

    std::string passphrase_;
    std::string path_;
    std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace roleward
