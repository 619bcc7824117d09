#pragma once
// Libraries that the settings name, loaded at run time. The settings were
// written for another system and name a library as "Name.dll" (or "Name"):
// it is looked for as libName.so, then Name.so, in the given folder (the
// program's folder unless told otherwise), without regard to case; a name
// that already ends in ".so" is looked for as it stands. An absolute path is
// used as it is. Nothing is searched anywhere else, so a library the settings
// name can never be picked up from the system's library path.
//
// A library is loaded with its symbols kept to itself: plug-ins export the
// same names (Initialize, GetLastError ...) and must not see each other's.
#include <string>
#include <string_view>

namespace platform {

// The file a configured library name stands for; "" when there is none.
std::string FindLibrary(std::string_view name, std::string_view folder);

class DynLib {
public:
    DynLib() = default;
    ~DynLib();
    DynLib(DynLib&& other) noexcept;
    DynLib& operator=(DynLib&& other) noexcept;
    DynLib(const DynLib&) = delete;
    DynLib& operator=(const DynLib&) = delete;

    // Loads the library a configured name stands for, unloading any library
    // held before. False with Error() set when there is no such file or it
    // cannot be loaded.
    bool Load(std::string_view name);
    bool Load(std::string_view name, std::string_view folder);
    // Frees the library; a failure of the system to free it is ignored.
    void Unload();

    bool IsLoaded() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

    // The address of an export, null when the library lacks it.
    void* Symbol(const char* name) const;
    template <typename Fn>
    Fn Function(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace platform
