#pragma once
// The shop-type profile: the one object that holds what differs between an
// ordinary shop, a fuel station and the shops with owner-specific behaviour.
// Only the choice of the kind is here so far; what each kind does arrives
// with the profile work.
#include <memory>

namespace platform {
class IniFile;
}

enum : int { ProfileStandard = 0, ProfileOil = 1, ProfileTavrin = 2, ProfileQZN = 3, ProfileOskel = 4 };

class TConfigurationProfile {
public:
    virtual ~TConfigurationProfile() = default;
    virtual int TypeId() const = 0;
};

// Frees the old profile and creates the kind named by [Profile] Profile
// (0 standard, 1 fuel station, 2 Tavrin, 3 QZN, 4 Oskel; any other: standard).
std::unique_ptr<TConfigurationProfile> CreateProfileFromIni(platform::IniFile& ini,
                                                            std::unique_ptr<TConfigurationProfile> old);
// The same for a given type number.
std::unique_ptr<TConfigurationProfile> CreateProfileByType(int type, std::unique_ptr<TConfigurationProfile> old);

bool IsOilProfile(const TConfigurationProfile* profile);
bool IsTavrinProfile(const TConfigurationProfile* profile);
bool IsOskelProfile(const TConfigurationProfile* profile);
