/*
 * Checks that ReceiptSettingsOf carries the receipt options over from a TConfiguration: flags set
 * on the object come back as set, fuelSubsystem follows the second argument, and oskelProfile
 * follows the profile that the configuration holds at the time of the call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "controller/config/configuration.h"
#include "controller/profile/profile.h"
#include "controller/state/state.h"
#include "receipt/receipt_links.h"

namespace {

TEST(ReceiptSettingsTest, TakenFromTheSettingsObject) {
    TState state;
    TConfiguration config(state, std::filesystem::temp_directory_path().string());
    config.PrintCode = true;
    config.CodeOnGrid = true;
    config.PrintInfoAddress = true;
    config.PrintInfoCard = false;
    TReceiptSettings s = ReceiptSettingsOf(config, true);
    EXPECT_TRUE(s.printCode);
    EXPECT_FALSE(s.printBarcode);
    EXPECT_TRUE(s.codeOnGrid);
    EXPECT_TRUE(s.printInfoAddress);
    EXPECT_FALSE(s.printInfoCard);
    EXPECT_TRUE(s.fuelSubsystem);
    EXPECT_FALSE(s.oskelProfile);
    EXPECT_EQ(s.bonusCheckFooter, "Bonusu");
    // The current profile is moved into the factory call, so the result has to go straight back
    // into config.Profile.
    config.Profile = CreateProfileByType(ProfileOskel, std::move(config.Profile));
    EXPECT_TRUE(ReceiptSettingsOf(config, false).oskelProfile);
}

}  // namespace
