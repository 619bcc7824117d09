/*
 * Chooses the profile kind from a number or from the settings and answers questions about the kind
 * held. A profile made here carries only its type number, which the Is... checks compare.
 */
#include "core/profile/profile.h"

#include "platform/ini/ini.h"

namespace {

// A profile of the chosen kind that answers only its type so far.
class TProfileOfKind : public TConfigurationProfile {
public:
    explicit TProfileOfKind(int type) : type_(type) {}
    int TypeId() const override { return type_; }

private:
    int type_;
};

}  // namespace

std::unique_ptr<TConfigurationProfile> CreateProfileByType(int type, std::unique_ptr<TConfigurationProfile> old) {
    // The old profile is gone before the new one exists, so the two never live side by side.
    old.reset();
    // Both -1 and 5 become 0, the standard kind, while 2 stays 2.
    if (type < ProfileStandard || type > ProfileOskel) type = ProfileStandard;
    return std::make_unique<TProfileOfKind>(type);
}

std::unique_ptr<TConfigurationProfile> CreateProfileFromIni(platform::IniFile& ini,
                                                            std::unique_ptr<TConfigurationProfile> old) {
    return CreateProfileByType(ini.ReadInteger("Profile", "Profile", ProfileStandard), std::move(old));
}

// A null profile is of no special kind, so the check answers false.
bool IsOilProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileOil; }
bool IsTavrinProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileTavrin; }
bool IsOskelProfile(const TConfigurationProfile* p) { return p && p->TypeId() == ProfileOskel; }
