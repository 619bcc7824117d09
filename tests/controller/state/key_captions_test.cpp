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
#include "tests/ui/widgets/text_recorder.h"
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

std::string Utf8(const QString& s) { return s.toStdString(); }

// The lines one colour of the caption was drawn in, top to bottom, each
// with the box its glyph runs cover.
struct DrawnLine {
    QString text;
    QRectF box;
    QFont font;
};
std::map<QRgb, std::vector<DrawnLine>> LinesByColour(const std::vector<TDrawnText>& items) {
    std::map<QRgb, std::map<double, std::vector<const TDrawnText*>>> runs;
    for (const TDrawnText& t : items) runs[t.pen.rgba()][t.baseline.y()].push_back(&t);
    std::map<QRgb, std::vector<DrawnLine>> out;
    for (auto& [colour, byLine] : runs)
        for (auto& [y, parts] : byLine) {
            std::sort(parts.begin(), parts.end(), [](auto* a, auto* b) { return a->baseline.x() < b->baseline.x(); });
            DrawnLine line;
            line.font = parts.front()->font;
            for (const TDrawnText* t : parts) {
                line.text += t->text;
                line.box = line.box.isNull() ? t->Box() : line.box.united(t->Box());
            }
            out[colour].push_back(line);
        }
    return out;
}

// One key: what it draws, against its caption.
void CheckKey(TClButtonEx& key, const Place& where) {
    const QString caption = ShownCaption(QString::fromStdString(platform::Cp1257ToUtf8(key.Caption())));
    const QStringList words = caption.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || !key.isEnabled()) return;
    const std::vector<TDrawnText> items = RecordDrawnText(key);
    ASSERT_FALSE(items.empty()) << where << ": \"" << Utf8(caption) << "\" is not drawn";
    const QRectF inside(0, 0, key.width(), key.height());
    const double floor = std::min(key.font().pointSizeF(), kCaptionFloorPoints);
    const QString ellipsis(QChar(0x2026));
    for (auto& [colour, lines] : LinesByColour(items)) {
        std::ostringstream drawn;
        for (const DrawnLine& l : lines) drawn << "[" << Utf8(l.text) << "]";
        const std::string shown = "\"" + Utf8(caption) + "\" on a key of " + std::to_string(key.width()) + "x" +
                                  std::to_string(key.height()) + " drawn as " + drawn.str();
        qsizetype next = 0;
        bool elided = false;
        for (size_t i = 0; i < lines.size() && !elided; ++i) {
            const DrawnLine& line = lines[i];
            EXPECT_TRUE(inside.adjusted(-0.5, -0.5, 0.5, 0.5).contains(line.box))
                << where << ": " << shown << " is clipped (line box " << line.box.x() << "," << line.box.y() << " "
                << line.box.width() << "x" << line.box.height() << ")";
            EXPECT_GE(line.font.pointSizeF(), floor - 0.01) << where << ": " << shown << " is below the floor";
            const QStringList tokens = line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (qsizetype t = 0; t < tokens.size(); ++t) {
                QString token = tokens[t];
                if (t == tokens.size() - 1 && token.endsWith(ellipsis)) {
                    // Elided: what stands before "…" is the start of the next word.
                    token.chop(1);
                    EXPECT_TRUE(next < words.size() && words[next].startsWith(token))
                        << where << ": " << shown << " elides inside a wrong word";
                    elided = true;
                    break;
                }
                ASSERT_TRUE(next < words.size() && token == words[next])
                    << where << ": " << shown << " breaks inside a word or drops one";
                ++next;
            }
        }
        if (!elided) {
            EXPECT_EQ(next, words.size()) << where << ": " << shown << " loses words without \"…\"";
        }
    }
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
