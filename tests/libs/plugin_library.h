#pragma once
// Loads one of our shared libraries from the build folder for a test, with
// state of its own. A library that cannot be unloaded (one that registered a
// thread-local destructor stays mapped after dlclose) would carry its state
// into the next test, so every load is of a private copy of the file.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& file) {
        namespace fs = std::filesystem;
        char dirTemplate[] = "/tmp/plugin-copy-XXXXXX";
        if (!mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
        fs::path copy = fs::path(dirTemplate) / file;
        fs::copy_file(fs::path(TILLANT_BIN_DIR) / file, copy);
        handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        std::string error = handle_ ? "" : dlerror();
        fs::remove_all(dirTemplate);   // the mapping stays
        if (!handle_) throw std::runtime_error("cannot load " + file + ": " + error);
    }
    ~PluginLibrary() { dlclose(handle_); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    template <typename Fn>
    Fn Get(const char* name) const {
        void* p = dlsym(handle_, name);
        if (!p) throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<Fn>(p);
    }

private:
    void* handle_;
};
