/*
 * Turns a configured library name into a file on disk and holds the opened library behind a
 * move-only handle. Load first frees what was held, then opens the path that FindLibrary returns,
 * and Symbol reads exports through that handle until Unload. A failed Load leaves no handle and an
 * empty path, with the reason in the error text.
 */
#include "platform/dynlib/dynlib.h"

#include "platform/paths/paths.h"
#include "platform/text/text.h"

#include <dlfcn.h>

#include <utility>
#include <vector>

namespace platform {
namespace {

bool EndsWithText(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && SameText(text.substr(text.size() - end.size()), end);
}

}  // namespace

std::string FindLibrary(std::string_view nameIn, std::string_view folder) {
    std::string name = ToNativePath(Trim(nameIn));
    if (name.empty()) return {};
    if (IsAbsolutePath(name)) return FileExists(name) ? name : std::string();

    if (folder.empty()) return {};
    // A relative name may carry a subfolder: "sub/Driver.dll" is tried as sub/libDriver.so under
    // the folder, since the "lib" prefix belongs to the file name alone.
    std::string sub = ExtractFileDir(name);
    std::string file = ExtractFileName(name);
    std::vector<std::string> candidates;
    if (EndsWithText(file, ".so")) {
        candidates.push_back(file);
    } else {
        std::string stem = EndsWithText(file, ".dll") ? file.substr(0, file.size() - 4) : file;
        candidates.push_back("lib" + stem + ".so");
        candidates.push_back(stem + ".so");
    }
    std::string base = sub.empty() ? std::string(folder) : JoinPath(folder, sub);
    for (const std::string& candidate : candidates) {
        std::string path = ResolveCase(JoinPath(base, candidate));
        if (FileExists(path)) return path;
    }
    return {};
}

DynLib::~DynLib() { Unload(); }

// The source is left with a null handle, so one destructor alone closes the library.
DynLib::DynLib(DynLib&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)), error_(std::move(other.error_)) {}

DynLib& DynLib::operator=(DynLib&& other) noexcept {
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynLib::Load(std::string_view name) { return Load(name, ProgramFolder()); }

bool DynLib::Load(std::string_view name, std::string_view folder) {
    Unload();
    error_.clear();
    std::string path = FindLibrary(name, folder);
    if (path.empty()) {
        error_ = "no library file for \"" + std::string(name) + "\" in " + std::string(folder);
        return false;
    }
    // A path with a '/' is never searched for by the system loader.
    if (path.find('/') == std::string::npos) path = "./" + path;
    // RTLD_NOW resolves undefined symbols here, so a library lacking a function it needs fails in
    // Load and not in the middle of a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "cannot load " + path;
        return false;
    }
    path_ = path;
    return true;
}

// Addresses obtained through Symbol must not be used after this.
void DynLib::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

void* DynLib::Symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return dlsym(handle_, name);
}

}  // namespace platform
