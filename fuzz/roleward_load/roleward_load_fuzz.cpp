// A rules file from outside. The input is the decrypted text (encrypting it
// here lets the search work on the XML rather than on cipher noise; the
// cipher itself maps every file to some text). Load, walk every operation
// and role, and make one edit: what the store saved must load again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch.h"
#include "libs/roleward/rules_cipher.h"
#include "libs/roleward/rules_store.h"

namespace {

const fuzz::Scratch scratch;
constexpr const char* kPassphrase = "fuzz passphrase";

void Walk(const roleward::RulesStore& store, const std::string& path, int depth, std::vector<std::string>& names)
{
    for (int i = 1; i <= store.RoleOperationCount(path); ++i) {
        store.RoleOperationAttribute(path, i, "NAME");
        store.RoleOperationAttribute(path, i, "VALUE");
    }
    if (depth > 8)
        return;
    for (int i = 1; i <= store.RoleCount(path) && i <= 16; ++i) {
        std::string child = store.RoleName(path, i);
        child = path.empty() ? child : path + "." + child;
        names.push_back(child);
        Walk(store, child, depth + 1, names);
    }
}

void Ask(const roleward::RulesStore& store, const std::string& operation, const std::string& role)
{
    try {
        store.Validate(operation, role);
    } catch (const roleward::RulesError&) {
    }
    try {
        store.Value(operation, role);
    } catch (const roleward::RulesError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string cipher = roleward::EncryptRules(kPassphrase, text);
    const std::string path =
        scratch.Write("Rules.dat", reinterpret_cast<const std::uint8_t*>(cipher.data()), cipher.size());

    roleward::RulesStore store(kPassphrase);
    try {
        store.Load(path);
    } catch (const roleward::RulesError&) {
        return 0;
    }
    std::vector<std::string> operations;
    for (int i = 0; i < store.OperationCount() && i < 64; ++i) {
        operations.push_back(store.OperationAttribute(i, "NAME"));
        store.OperationAttribute(i, "TYPE");
        store.OperationAttribute(i, "VALUE");
    }
    std::vector<std::string> roles;
    Walk(store, "", 0, roles);
    for (const std::string& operation : operations)
        for (std::size_t r = 0; r < roles.size() && r < 16; ++r)
            Ask(store, operation, roles[r]);

    try {
        store.AddRole("", "Fuzz role");
    } catch (const roleward::RulesError&) {
        return 0;
    }
    roleward::RulesStore again(kPassphrase);
    try {
        again.Load(path);
    } catch (const roleward::RulesError&) {
        std::abort();   // the store saved a file it cannot read
    }
    if (again.RoleCount("") != store.RoleCount("") || again.OperationCount() != store.OperationCount())
        std::abort();   // the saved file says something else than memory
    return 0;
}
