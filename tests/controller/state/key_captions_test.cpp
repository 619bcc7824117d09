// Every key the cashier reads, in the main window at both screen sizes: for
// each shop profile every regim's function layout, the digit and department
// keys and every page of the demo's PLU pages. What each key draws is taken
// from its paint engine and measured with the font's metrics: no caption is
// broken inside a word, none runs past its key, and none is drawn smaller
// than the readable floor.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include <QCoreApplication>

#include "data/access/data_access.h"
#include "platform/ini/ini.h"
#include "tests/controller/state/program_rig.h"
#include "tests/ui/widgets/caption_check.h"
#include "ui/keyboards/builtin_layouts.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/keyboards/plu_keyboard.h"

extern char** environ;

namespace {

// The demo's goods tables and PLU pages, made once by the demo data generator.
const std::string& DemoStart() {
    static const std::string folder = [] {
        static TempFolder dir;
        std::vector<std::string> args = {std::string(TILLANT_BIN_DIR) + "/tillant-demo-data", dir.Path(),
                                         std::string(TILLANT_SOURCE_DIR) + "/demo/rules.xml"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&quiet);
        EXPECT_EQ(status, 0) << "the demo data generator failed";
        return dir.Path();
    }();
    return folder;
}

struct Place {
    std::string profile, size, what;
};

std::ostream& operator<<(std::ostream& out, const Place& p) { return out << p.profile << " " << p.size << " " << p.what; }

// One key: what it draws, against its caption.
void CheckKey(TClButtonEx& key, const Place& where) {
    for (const std::string& fault : captioncheck::CaptionFaults(key, captioncheck::Elision::Fault))
        ADD_FAILURE() << where << ": " << fault;
}

void CheckShownKeys(TFormMain& form, const Place& where) {
    QCoreApplication::processEvents();
    for (TClButtonEx* key : form.findChildren<TClButtonEx*>())
        if (key->isVisibleTo(&form)) CheckKey(*key, where);
}

struct Profile {
    int setting;
    const char* name;
};

}  // namespace

TEST(KeyCaptions, EveryLayoutOfEveryProfileAtBothScreenSizes) {
    const Profile profiles[] = {{0, "standard"}, {1, "fuel"}, {2, "tavrin"}, {3, "qzn"}, {4, "oskel"}};
    const std::string demo = DemoStart();
    platform::IniFile pages(demo + "/Plu.ini");
    std::vector<std::string> pageNames;
    for (const std::string& s : pages.ReadSections())
        if (s != "Plu") pageNames.push_back(s);
    ASSERT_GT(pageNames.size(), 10u);
    for (const Profile& profile : profiles) {
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
            o.extraIni = "[Profile]\nProfile=" + std::to_string(profile.setting) + "\n";
        }));
        for (const char* table : {"Code.dbf", "Barcode.dbf"})
            std::filesystem::copy_file(demo + "/Data/" + table, rig.dir.File(std::string("Data/") + table),
                                       std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(demo + "/Plu.ini", rig.dir.File("Plu.ini"),
                                   std::filesystem::copy_options::overwrite_existing);
        rig.Start();
        rig.form->show();
        TState& s = rig.S();
        // The goods keys are named once the goods lookup built behind the
        // start is whole: the worker hands that to this thread.
        ASSERT_TRUE(s.DataAccess->WaitForLookups());
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.PluKeyboard->NamesPending());
        EXPECT_EQ(platform::Cp1257ToUtf8(s.PluKeyboard->Buttons()[0]->Caption()), "Maize rudzu Lāči");
        for (QSize size : {QSize(1024, 768), QSize(800, 600)}) {
            rig.form->resize(size);
            const std::string sizeName = std::to_string(size.width()) + "x" + std::to_string(size.height());
            int layouts = 0;
            for (int regim = 0; regim < 256; ++regim) {
                if (!LayoutOfRegim(regim, s.Profile())) continue;
                ASSERT_TRUE(s.LoadRegimLayout(s.FuncKeyboard.get(), regim)) << regim;
                s.FuncKeyboard->Arrange();
                ++layouts;
                CheckShownKeys(*rig.form, {profile.name, sizeName, "regim " + std::to_string(regim) + " " +
                                                                     s.FuncKeyboard->CurrentPanel()->name});
            }
            EXPECT_GT(layouts, 40);
            for (const std::string& page : pageNames) {
                s.PluKeyboard->LoadPage(page);
                s.PluKeyboard->SetVisible(true);
                CheckShownKeys(*rig.form, {profile.name, sizeName, "PLU page " + platform::Cp1257ToUtf8(page)});
            }
        }
    }
}
