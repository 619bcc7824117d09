#pragma once
// Loads one of our shared libraries from the build folder for a test, with
// its own process-wide state: the library is unloaded again at the end, so
// the next test starts from a fresh load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& file) {
        std::string path = std::string(TILLANT_BIN_DIR) + "/" + file;
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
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
