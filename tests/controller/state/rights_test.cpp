// Rights over the real roles module, and what is left without it.
#include <gtest/gtest.h>

#include "ui/keyboards/plu_keyboard.h"

#include "ui/keyboards/func_keyboard.h"
#include "tests/controller/state/program_rig.h"

namespace {

bool HasKey(TState& s, int command) {
    TFuncPanel* panel = s.FuncKeyboard->CurrentPanel();
    for (int i = 0; i < panel->buttons.Count(); ++i)
        if (panel->buttons[i]->Code == command) return true;
    return false;
}

TEST(Rights, FollowTheRoleOfTheCashierLoggedIn) {
    ProgramRig rig;
    rig.Start();
    TState& s = rig.S();
    EXPECT_EQ(s.Sman->RolePath(), "startup");
    EXPECT_TRUE(s.IsOperationAllowed("exit"));
    EXPECT_FALSE(s.IsOperationAllowed("report_z"));
    EXPECT_FALSE(s.IsOperationAllowed("no_such_operation"));
    rig.Key(3, "2");
    EXPECT_EQ(s.Sman->RolePath(), "boss");
    EXPECT_TRUE(s.IsOperationAllowed("report_z"));
    EXPECT_TRUE(IsOperationAllowed("report_z"));   // the program-wide question asks the same controller
    rig.Key(10);
    EXPECT_TRUE(HasKey(s, 41));
    rig.Key(42);
    rig.Key(3, "");
    rig.Key(3, "1");
    rig.Key(62, "77");
    EXPECT_EQ(s.Sman->RolePath(), "sman");
    rig.Key(10);
    EXPECT_FALSE(HasKey(s, 41));   // the Z report key is left out for a plain cashier
    EXPECT_TRUE(HasKey(s, 40));
}

TEST(Rights, WithoutTheRolesModuleOnlyTheWayOutStaysOpen) {
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) { o.rules = false; }));
    rig.Start();
    TState& s = rig.S();
    EXPECT_TRUE(s.IsOperationAllowed("exit"));
    EXPECT_FALSE(s.IsOperationAllowed("report_z"));
    EXPECT_EQ(s.RoleValue("exit_password"), "");
    EXPECT_FALSE(s.RoleValueMatches("unlock_code", ""));
    EXPECT_TRUE(HasKey(s, 1));
    // The module's failure was shown while the settings were read.
    EXPECT_GE(rig.answerer->Count("info"), 1);
    // An empty unlock code never locks the keyboard.
    rig.Key(117);
    EXPECT_NE(s.Regim, regKeyboardLock);
}

TEST(Rights, AnEmptyServiceCodeIsNoServiceLogin) {
    ProgramRig rig;
    rig.Start();
    TState& s = rig.S();
    s.Sman->SetCode("");
    EXPECT_FALSE(s.Sman->LoginByPassword(""));
    EXPECT_EQ(s.Sman->Role, "");
}

TEST(Rights, ServiceLoginNeedsItsPasswordAndTheSetting) {
    ProgramRig::Options o;
    o.rulesXml = std::string(kRulesXml);
    auto set = [&](const std::string& name, const std::string& value) {
        const std::string from = "name=\"" + name + "\" type=\"string\" value=\"\"";
        o.rulesXml.replace(o.rulesXml.find(from), from.size(),
                           "name=\"" + name + "\" type=\"string\" value=\"" + value + "\"");
    };
    set("servis_code", "999");
    set("servis_password", "S1");
    ProgramRig rig(o);
    rig.Start();
    TSman& sman = *rig.S().Sman;
    sman.SetCode("999");
    EXPECT_FALSE(sman.LoginByPassword("s2"));
    sman.SetCode("999");
    EXPECT_TRUE(sman.LoginByPassword("S1"));
    EXPECT_EQ(sman.RolePath(), "servis");
    // The status line names the service login, not the desk before it.
    EXPECT_EQ(sman.Name, "servis");
    EXPECT_EQ(sman.MaxDiscount, "100");
    sman.Logout();
    EXPECT_EQ(sman.RolePath(), "startup");
    EXPECT_EQ(sman.MaxDiscount, "0");
}

}  // namespace
