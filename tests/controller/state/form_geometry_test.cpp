// Every form and frame that a command opens, opened by its command on the
// whole program, and the main window itself, measured on the screen it opens
// on: it lies within the screen, no key is below a touchable size, no two
// keys overlap, every key draws its caption in whole words (none cut short
// with "…"), and no label, column title or tab title is cut.
//
// The screen comes from the environment, so that one table runs on several
// screens (the test's CMakeLists registers each):
//   TILLANT_TEST_SCREEN=WxH   the offscreen platform with one screen of that
//                             size (800x600 when unset)
//   TILLANT_TEST_XVFB=1       an X server of that size started for the test,
//                             without any window manager; nothing but the
//                             program places its windows there
#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <cxxabi.h>
#include <typeinfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controller/commands/document_commands.h"
#include "controller/commands/document_editor.h"
#include "controller/commands/fuel_sale_commands.h"
#include "controller/commands/sale_commands.h"
#include "controller/commands/service_commands.h"
#include "data/tables/automat.h"
#include "devices/fiscal/forms/frame_fiscal_reports.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "screens/fuel/pump_strip.h"
#include "screens/fuel_sale/fuel_frames.h"
#include "screens/fuel/forms/form_pump_utils.h"
#include "screens/fuel/forms/pump_utils_strip.h"
#include "screens/documents/frame_document.h"
#include "data/tables/import_layouts.h"
#include "screens/add_codes/frame_add_code.h"
#include "screens/customers/select_rek_customer.h"
#include "screens/documents_list/frame_document_show.h"
#include "screens/goods_lookup/form_select_code.h"
#include "tests/controller/state/program_rig.h"
#include "tests/ui/widgets/caption_check.h"
#include "ui/widgets/clbuttonex.h"
#include "ui/widgets/screen_fit.h"

// The X platform's session bus client keeps a buffer to the end of the
// process; it is no leak of the program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// ---- the screen ------------------------------------------------------------------

QSize WantedScreen() {
    int w = 800, h = 600;
    if (const char* s = std::getenv("TILLANT_TEST_SCREEN")) std::sscanf(s, "%dx%d", &w, &h);
    return {w, h};
}

pid_t g_xserver = 0;

void StopXServer() {
    if (g_xserver > 0) {
        kill(g_xserver, SIGTERM);
        waitpid(g_xserver, nullptr, 0);
        g_xserver = 0;
    }
}

// Starts Xvfb on a free display; the server writes the display's number to
// the pipe once it takes connections, so the test reads, never sleeps.
bool StartXServer(QSize size) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string screen = std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24";
    const std::string fd = std::to_string(fds[1]);
    g_xserver = fork();
    if (g_xserver == 0) {
        close(fds[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    if (g_xserver < 0 || display.empty()) return false;
    setenv("DISPLAY", (":" + display).c_str(), 1);
    std::atexit(StopXServer);
    return true;
}

// Runs before the test program makes its QApplication.
struct ScreenSetup {
    ScreenSetup() {
        const QSize size = WantedScreen();
        if (const char* x = std::getenv("TILLANT_TEST_XVFB"); x && std::string(x) == "1") {
            if (StartXServer(size)) {
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                return;
            }
            std::fprintf(stderr, "form geometry: no X server could be started\n");
            std::exit(1);
        }
        config = "/tmp/tillant-screen-" + std::to_string(getpid()) + ".json";
        std::ofstream(config) << "{\"screens\": [{\"name\": \"desk\", \"x\": 0, \"y\": 0, \"width\": " << size.width()
                              << ", \"height\": " << size.height()
                              << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    // Each test process writes its own screen file: it goes with the process.
    ~ScreenSetup() {
        if (!config.empty()) std::remove(config.c_str());
    }
    std::string config;
} const g_screenSetup;

// ---- what is measured ----------------------------------------------------------

constexpr int kTouchable = 40;

// The class of an object as its source names it.
std::string ClassOf(const QObject& o) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(o).name(), nullptr, nullptr, &status);
    std::string s = status == 0 && name ? name : typeid(o).name();
    std::free(name);
    return s;
}

std::string Name(const QWidget* w) {
    std::string s = ClassOf(*w);
    if (!w->objectName().isEmpty()) s += "#" + w->objectName().toStdString();
    if (auto* key = qobject_cast<const TClButtonEx*>(w)) s += " \"" + platform::Cp1257ToUtf8(key->Caption()) + "\"";
    if (auto* label = qobject_cast<const QLabel*>(w)) s += " \"" + label->text().toStdString() + "\"";
    return s;
}

std::string Text(QRect r) {
    std::ostringstream s;
    s << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
    return s.str();
}

QRect Global(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The part of a widget that shows: its rectangle cut by every parent up to `top`.
QRect Shown(const QWidget* w, const QWidget* top) {
    QRect r = Global(w);
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        r &= Global(p);
        if (p == top) break;
    }
    return r;
}

// Every fault of the geometry of `top` (a window, or a frame inside the main
// window) on `screen`: every key has a touchable size, shows whole, leaves the
// others free and draws every word of its caption whole (captioncheck); the
// texts of labels, fields, group boxes, column titles and tabs are not cut,
// and no tab hides behind its bar's scroll arrows.
std::vector<std::string> Faults(QWidget& top, QRect screen) {
    std::vector<std::string> faults;
    auto fault = [&](const QWidget* w, const std::string& what) { faults.push_back(Name(w) + ": " + what); };
    const QRect area = Global(&top);
    if (!screen.contains(area)) fault(&top, Text(area) + " is not within the screen " + Text(screen));

    std::vector<TClButtonEx*> keys;
    for (TClButtonEx* key : top.findChildren<TClButtonEx*>())
        if (key->isVisibleTo(&top)) keys.push_back(key);
    for (TClButtonEx* key : keys) {
        const QRect r = Global(key);
        if (r.width() < kTouchable || r.height() < kTouchable) fault(key, "a key of " + Text(r));
        if (Shown(key, &top) != r) fault(key, "cut off: only " + Text(Shown(key, &top)) + " of " + Text(r) + " shows");
        // The caption as the key draws it: whole words, none cut short.
        for (const std::string& f : captioncheck::CaptionFaults(*key, captioncheck::Elision::Fault)) fault(key, f);
    }
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j)
            if (Global(keys[i]).intersects(Global(keys[j])))
                fault(keys[i], "overlaps " + Name(keys[j]) + " (" + Text(Global(keys[i]) & Global(keys[j])) + ")");

    for (const QLabel* label : top.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&top) || label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
        const QRect inner = label->contentsRect();
        const QFontMetrics fm(label->font());
        const QRect need = label->wordWrap() ? fm.boundingRect(inner, Qt::TextWordWrap, label->text())
                                             : fm.boundingRect(label->text());
        if ((!label->wordWrap() && fm.horizontalAdvance(label->text()) > inner.width()) || fm.height() > inner.height() ||
            need.height() > inner.height())
            fault(label, "the text needs " + std::to_string(fm.horizontalAdvance(label->text())) + "x" +
                             std::to_string(need.height()) + " in " + Text(inner));
        if (Shown(label, &top) != Global(label)) fault(label, "cut off by its panel");
    }
    for (const QLineEdit* edit : top.findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(&top)) continue;
        const QFontMetrics fm(edit->font());
        if (edit->height() < fm.height() + 4) fault(edit, "a field " + std::to_string(edit->height()) + " px high");
        if (Shown(edit, &top) != Global(edit)) fault(edit, "cut off by its panel");
    }
    for (const QGroupBox* box : top.findChildren<QGroupBox*>()) {
        if (!box->isVisibleTo(&top) || box->title().isEmpty()) continue;
        if (QFontMetrics(box->font()).horizontalAdvance(box->title()) > box->width())
            fault(box, "the title \"" + box->title().toStdString() + "\" is wider than the box");
    }
    for (const QTabBar* bar : top.findChildren<QTabBar*>()) {
        if (!bar->isVisibleTo(&top)) continue;
        const QFontMetrics fm(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            const QString title = bar->tabText(i);
            if (!bar->isTabVisible(i) || title.isEmpty()) continue;
            // The room the tab bar's style leaves the title within its tab.
            QStyleOptionTab tab;
            tab.initFrom(bar);
            tab.rect = bar->tabRect(i);
            tab.text = title;
            tab.shape = bar->shape();
            const QRect label = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &tab, bar);
            if (fm.horizontalAdvance(ShownCaption(title)) > label.width())
                fault(bar, "the tab \"" + title.toStdString() + "\" is cut to " + std::to_string(label.width()) + " px");
            // Every tab in view, none behind the bar's scroll buttons.
            if (!QRect(QPoint(0, 0), bar->size()).contains(bar->tabRect(i)))
                fault(bar, "the tab \"" + title.toStdString() + "\" lies outside its bar");
        }
        for (const QAbstractButton* scroll : bar->findChildren<QAbstractButton*>())
            if (scroll->isVisibleTo(&top)) {
                fault(bar, "not every tab shows: the bar scrolls");
                break;
            }
    }
    for (const QTableView* grid : top.findChildren<QTableView*>()) {
        if (!grid->isVisibleTo(&top)) continue;
        if (Shown(grid, &top) != Global(grid)) fault(grid, "cut off by its panel");
        const QHeaderView* header = grid->horizontalHeader();
        if (!header->isVisibleTo(&top) || !grid->model()) continue;
        const QFontMetrics fm(header->font());
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            if (header->isSectionHidden(c)) continue;
            const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
            if (title.isEmpty()) continue;
            // The room the header's style leaves the title within its section.
            QStyleOptionHeader section;
            section.initFrom(header);
            section.rect = QRect(0, 0, header->sectionSize(c), header->height());
            section.section = c;
            section.text = title;
            section.orientation = Qt::Horizontal;
            const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &section, header);
            if (fm.horizontalAdvance(title) > label.width())
                fault(grid, "the column title \"" + title.toStdString() + "\" is cut to " +
                                std::to_string(header->sectionSize(c)) + " px");
        }
    }
    return faults;
}

// ---- the rows --------------------------------------------------------------------

// Every modal form of the commands is measured where it is shown, then
// cancelled; nothing waits on a window.
struct Measure {
    Measure() {
        auto run = [this](QDialog& form) {
            form.show();
            QCoreApplication::processEvents();
            shown.push_back(ClassOf(form));
            Keep(form);
            const std::vector<std::string> f = Faults(form, Screen());
            faults.insert(faults.end(), f.begin(), f.end());
            form.hide();
            return int(QDialog::Rejected);
        };
        previousForms = SetModalFormRunner(run);
        previousService = SetServiceModalRunner(run);
        SetSaleFormRunners(
            [run](TFormSelectCode& form) {
                run(form);
                return std::string();
            },
            nullptr);
    }
    ~Measure() {
        SetModalFormRunner(previousForms);
        SetServiceModalRunner(previousService);
        SetSaleFormRunners(nullptr, nullptr);
    }
    static QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // TILLANT_SCREENSHOTS names a folder that gets a picture of what was measured.
    static void Keep(QWidget& window) {
        const char* folder = std::getenv("TILLANT_SCREENSHOTS");
        if (!folder) return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        window.grab().save(QString("%1/%2-%3x%4.png")
                               .arg(folder, QString(test->name()).section('/', -1))
                               .arg(Screen().width())
                               .arg(Screen().height()));
    }
    // A frame inside the main window: measured as a window is, and it covers
    // no key or grid of the window in part.
    void Frame(QWidget* frame) {
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->isVisible());
        QCoreApplication::processEvents();
        shown.push_back(ClassOf(*frame));
        Keep(*frame->window());
        std::vector<std::string> f = Faults(*frame, Screen());
        QWidget* window = frame->window();
        if (Shown(frame, window) != Global(frame))
            f.push_back(Name(frame) + ": only " + Text(Shown(frame, window)) + " of " + Text(Global(frame)) +
                        " shows in its window");
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible() || w == frame || frame->isAncestorOf(w) || w->isAncestorOf(frame)) continue;
            if (!qobject_cast<TClButtonEx*>(w) && !qobject_cast<QTableView*>(w)) continue;
            // What the frame covers whole is what it stands in for; a part
            // of a panel under it is a panel cut.
            if (Global(w).intersects(Global(frame)) && !Global(frame).contains(Global(w)))
                f.push_back(Name(frame) + ": lies over " + Name(w) + " (" + Text(Global(w) & Global(frame)) + ")");
        }
        faults.insert(faults.end(), f.begin(), f.end());
    }

    std::vector<std::string> shown, faults;
    TModalFormRunner previousForms;
    TModalRunner previousService;
};

template <class T>
T* ShownChild(QWidget* window) {
    for (QWidget* child : window->findChildren<QWidget*>())
        if (auto* shown = dynamic_cast<T*>(child); shown && child->isVisible()) return shown;
    return nullptr;
}

struct Row {
    const char* form;
    const char* opened;   // the class the command opens
    std::function<void(ProgramRig&, Measure&)> open;
    bool prepaidClient = false;   // the prepaid payments client is loaded
    // A fuel station's screen: the station's screen is 1024x768 (the pump
    // strip's width); on a smaller one the row is skipped.
    bool station = false;
    bool service = false;         // logged in as the service login (99), not as a cashier
    std::function<void(ProgramRig&)> before = nullptr;   // the start folder made ready before the program starts
};

void ToPayment(ProgramRig& rig) {
    TState& s = rig.S();
    s.Check->NewReceipt(1);
    s.Check->state = CheckPayment;
    s.SetRegim(regPay);
}

// The stock document editor, over the main window.
void OpenDocument(ProgramRig& rig, Measure& m, int command) {
    rig.Key(12);
    rig.answerer->answers = {true};   // a new inventory: yes
    rig.Key(command);
    ASSERT_EQ(rig.S().Regim, regDocument);
    m.Frame(&DocumentEditorOf(rig.S())->Frame());
}

// ---- the fuel station's side panel --------------------------------------------------

FuelSubsystem::TPump& PumpOf(ProgramRig& rig, int number) {
    return *FuelSubsystem::FindPumpByNumber(rig.S().FuelSubsystem->Pumps(), number);
}

// A finished filling of pump 2 kept unpaid (prepaid: ordered more than was poured).
void UnpaidFilling(ProgramRig& rig, bool prepaid) {
    TQuantity ordered, done;
    TSumm orderedSum, doneSum;
    done.SetText("20.000");
    doneSum.SetText("33.18");
    if (prepaid) {
        ordered.SetText("30.000");
        orderedSum.SetText("49.77");
    }
    ASSERT_NE(PumpOf(rig, 2).Fillings().AddFilling(prepaid ? 1 : 0, 1, ordered, done, orderedSum, doneSum,
                                                    prepaid ? 7 : 0),
              nullptr);
    FuelTick(rig.S());
}

// The cashier touches a pump on the strip.
void TouchPump(ProgramRig& rig, int place) {
    rig.S().PumpStrip->Touch(place);
    QCoreApplication::processEvents();
}

// The cashier turns the side panel to one of its pages by its tab.
void TurnToPage(ProgramRig& rig, int page) {
    QWidget* panel = rig.form->findChild<QWidget*>("FuelSidePanel");
    ASSERT_TRUE(panel);
    auto* tabs = panel->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    emit tabs->tabBarClicked(page);
    QCoreApplication::processEvents();
}

// A key of a frame as the cashier touches it.
void TouchKey(QWidget* frame, const char* name) {
    auto* key = frame->findChild<TClButtonEx*>(name);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->OnClick);
    key->OnClick();
    QCoreApplication::processEvents();
}

const Row kRows[] = {
    {"goods lookup (5 without a code)", "TFormSelectCode",
     [](ProgramRig& rig, Measure&) { rig.Key(5, ""); }},
    {"customer selection (8)", "TFormSelectCustomer",
     [](ProgramRig& rig, Measure&) {
         ToPayment(rig);
         rig.Key(8);
     }},
    {"customer requisites (8, with the prepaid client)", "TFormSelectCustomer2",
     [](ProgramRig& rig, Measure&) {
         ToPayment(rig);
         rig.Key(8);
     },
     true},
    {"customer in card (129)", "TFormSelectCustomer",
     [](ProgramRig& rig, Measure&) {
         ToPayment(rig);
         rig.Key(129);
     }},
    {"customer list (219)", "TFormSelectCustomer", [](ProgramRig& rig, Measure&) { rig.Key(219); }},
    {"requisites register (149, in the customer regim)", "TFrameSelectRekCustomer",
     [](ProgramRig& rig, Measure& m) {
         rig.S().SetRegim(regCustomer);
         rig.Key(149);
         m.Frame(ShownChild<TFrameSelectRekCustomer>(rig.form.get()));
     }},
    {"invoice buyer (143 with a receipt number)", "TFormSelectRekCustomer",
     [](ProgramRig& rig, Measure&) {
         rig.S().SetRegim(regSpecReports);
         rig.Key(143, "1");
     }},
    {"currency rates (198)", "TCurrRate",
     [](ProgramRig& rig, Measure&) {
         rig.S().SetRegim(regReports);
         rig.Key(198);
     }},
    {"cards list (121)", "TFormShowCards", [](ProgramRig& rig, Measure&) { rig.Key(121); }},
    {"about (80)", "TFormAbout", [](ProgramRig& rig, Measure&) { rig.Key(80); }},
    {"messages (83, then 118)", "TFormMessages",
     [](ProgramRig& rig, Measure&) {
         const std::string folder = rig.S().MessagesFolder();
         mkdir(folder.c_str(), 0755);
         std::ofstream(folder + "/a.rtf") << "{\\rtf1 Sveiki}";
         rig.S().SetRegim(regSpecReports);
         rig.Key(118);
     }},
    {"linked goods (a goods sold that has them)", "TFrameAddCode",
     [](ProgramRig& rig, Measure& m) {
         rig.Key(5, "1001");
         ASSERT_EQ(rig.S().Regim, regLinkedGoods);
         m.Frame(ShownChild<TFrameAddCode>(rig.form.get()));
     },
     false, false, false,
     [](ProgramRig& rig) {
         auto rewrite = [&](const std::string& file, const demo::TRows& rows) {
             for (const TTableLayout& layout : ImportLayouts())
                 if (layout.fileName == file) demo::WriteTable(rig.dir.File("Data"), layout, rows);
         };
         auto goods = [](int id, const char* code, const char* name, double price) {
             return demo::TRow{{"id", platform::Variant(id)},           {"code", platform::Variant(code)},
                               {"name", platform::Variant(name)},       {"price_sale", platform::Variant(price)},
                               {"tax", platform::Variant(1)},           {"tax_pcnt", platform::Variant(21.0)}};
         };
         rewrite("Code.dbf", {goods(1, "1001", "Maize", 0.85), goods(2, "1002", "Maisins", 0.10)});
         rewrite("AddCode.dbf", {{{"code_main", platform::Variant("1001")}, {"code_add", platform::Variant("1002")},
                                  {"quantity", platform::Variant(1.0)}, {"price", platform::Variant(0.10)},
                                  {"use_price", platform::Variant(1)}}});
     }},
    {"document list (12, then 53)", "TFrameDocumentShow",
     [](ProgramRig& rig, Measure& m) {
         rig.Key(12);
         rig.Key(53);
         m.Frame(ShownChild<TFrameDocumentShow>(rig.form.get()));
     }},
    {"periodic report frame (83, then 43)", "TFrameFiscalReports",
     [](ProgramRig& rig, Measure& m) {
         rig.S().SetRegim(regReports);
         rig.Key(83);
         rig.Key(43);
         ASSERT_EQ(rig.S().Regim, regFiscalReports);
         m.Frame(ShownChild<TFrameFiscalReports>(rig.form.get()));
     }},
    {"goods receipt (12, then 49)", "TFrameDocument", [](ProgramRig& rig, Measure& m) { OpenDocument(rig, m, 49); }},
    {"return to supplier (12, then 50)", "TFrameDocument",
     [](ProgramRig& rig, Measure& m) { OpenDocument(rig, m, 50); }},
    {"inventory (12, then 51)", "TFrameDocument", [](ProgramRig& rig, Measure& m) { OpenDocument(rig, m, 51); }},
    {"transfer (12, then 52)", "TFrameDocument", [](ProgramRig& rig, Measure& m) { OpenDocument(rig, m, 52); }},
    {"unpaid fillings (a pump touched)", "TFrameFuelPay",
     [](ProgramRig& rig, Measure& m) {
         UnpaidFilling(rig, false);
         TouchPump(rig, 1);
         m.Frame(FuelScreensOf(rig.S()).pay);
     },
     false, true},
    {"unpaid prepaid filling (a pump touched)", "TFrameFuelPay",
     [](ProgramRig& rig, Measure& m) {
         UnpaidFilling(rig, true);
         TouchPump(rig, 1);
         m.Frame(FuelScreensOf(rig.S()).pay);
     },
     false, true},
    {"current filling (its page of a touched pump)", "TFrameFuelCurrent",
     [](ProgramRig& rig, Measure& m) {
         TouchPump(rig, 2);
         TurnToPage(rig, 2);
         m.Frame(FuelScreensOf(rig.S()).current);
     },
     false, true},
    {"dose order (a nozzle of the current filling)", "TFrameFuelPayOrder",
     [](ProgramRig& rig, Measure& m) {
         TouchPump(rig, 2);
         TurnToPage(rig, 2);
         TouchKey(FuelScreensOf(rig.S()).current, "ButtonNum1");
         ASSERT_EQ(rig.S().Regim, regFuelPayOrder);
         m.Frame(FuelScreensOf(rig.S()).order);
     },
     false, true},
    {"split (163)", "TFrameSplit",
     [](ProgramRig& rig, Measure& m) {
         UnpaidFilling(rig, false);
         TouchPump(rig, 1);
         rig.Key(163, "1");
         ASSERT_EQ(rig.S().Regim, regRegimSplit);
         m.Frame(FuelScreensOf(rig.S()).split);
     },
     false, true},
    {"the station's main window (a pump touched)", "TFormMain",
     [](ProgramRig& rig, Measure& m) {
         UnpaidFilling(rig, false);
         TouchPump(rig, 1);
         m.Frame(rig.form.get());
     },
     false, true},
    {"pump utilities (177)", "TFormPumpUtils", [](ProgramRig& rig, Measure&) { rig.Key(177); }, false, true},
    {"pump utilities, automat page (177)", "TFormPumpUtils",
     [](ProgramRig& rig, Measure&) {
         // The automat chosen on the strip before the screen is measured.
         TModalFormRunner measure = SetModalFormRunner(nullptr);
         SetModalFormRunner([&](QDialog& dialog) {
             if (auto* form = dynamic_cast<TFormPumpUtils*>(&dialog)) form->Strip().SelectAutomat(0);
             return measure(dialog);
         });
         rig.Key(177);
         SetModalFormRunner(measure);
     },
     false, true},
    {"tanks (1020)", "TFormTank", [](ProgramRig& rig, Measure&) { rig.Key(1020); }, false, true},
    {"fuel prices (1021)", "TFormFuel", [](ProgramRig& rig, Measure&) { rig.Key(1021); }, false, true},
    {"day and night (161)", "TFormDayNight", [](ProgramRig& rig, Measure&) { rig.Key(161); }, false, true},
    {"fuel configuration (1000)", "TFormFuelConfig", [](ProgramRig& rig, Measure&) { rig.Key(1000); }, false, true, true},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.form; }

class FormGeometry : public ::testing::TestWithParam<Row> {};

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string s;
    for (char c : std::string(info.param.form).substr(0, std::string(info.param.form).find(" (")))
        s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

// The demo station's tables and its stand-in driver's fuel view, with the
// fuels as goods.
void SetUpStation(ProgramRig& rig) {
    const std::string setUp = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data --station-driver " +
                              TILLANT_BIN_DIR + "/libFiscalDrv.so " + rig.dir.Path() + " >/dev/null";
    ASSERT_EQ(std::system(setUp.c_str()), 0);
    auto goods = [](int id, const char* code, const char* name, double price) {
        return std::map<std::string, platform::Variant>{
            {"id", platform::Variant(id)},           {"code", platform::Variant(code)},
            {"name", platform::Variant(name)},       {"check_name", platform::Variant(name)},
            {"price_sale", platform::Variant(price)}, {"tax", platform::Variant(1)},
            {"tax_pcnt", platform::Variant(21.0)},    {"type", platform::Variant(5)}};
    };
    demo::WriteTables(rig.dir.File("Data"),
                      {{"Sman.dbf", {demo::Cashier("1", "77", "Anna", "")}},
                       {"Code.dbf", {goods(2, "9501", "95", 1.659), goods(3, "9801", "98", 1.759),
                                     goods(4, "9901", "DD", 1.599)}},
                       {"Tax.dbf", {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)},
                                     {"order", platform::Variant(1)}}}}});
    setenv("TILLANT_FISCALDRV_DIR", rig.dir.Path().c_str(), 1);
}


TEST_P(FormGeometry, FitsTheScreen) {
    const Row& row = GetParam();
    if (row.station && (Measure::Screen().width() < 1024 || Measure::Screen().height() < 768))
        GTEST_SKIP() << "a station's screen is 1024x768";
    // The customer list rather than the requisites form of the prepaid
    // client; goods sold from the till's first screen.
    ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
        if (!row.prepaidClient) o.extraIni = "[VornPaid]\nActive=0\n";
        const std::string allowed = "name=\"nopaypanel\" type=\"bool\" value=\"true\"";
        o.rulesXml.replace(o.rulesXml.find(allowed), allowed.size(), "name=\"nopaypanel\" type=\"bool\" value=\"false\"");
        if (row.station) {
            o.builtInFiscal = true;
            o.general = "System=2\nFuelType=5\n[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
            o.rulesXml = ServiceLoginRules(o.rulesXml);
        }
    }));
    if (row.before) row.before(rig);
    if (row.station) {
        SetUpStation(rig);
        TZirAutomat table;
        demo::WriteTable(rig.dir.File("Data"), {"Automats.dbf", table.GetFieldDefs(), table.GetFieldDefCount()},
                         {{{"Number", platform::Variant(1)}, {"Name", platform::Variant("Automats 1")},
                           {"Active", platform::Variant(1)}, {"Channel", platform::Variant(5)}}});
    }
    ASSERT_FALSE(HasFatalFailure());
    rig.Start();
    ShowMaximised(*rig.form);
    QCoreApplication::processEvents();
    if (row.station) {
        rig.Key(3, row.service ? "99" : "1");
        rig.Key(62, row.service ? "9" : "77");
        // The controller link has polled every pump: all idle.
        for (int n = 1; n <= 4; ++n) {
            PumpOf(rig, n).Status().Update(0, 0, TQuantity(), TSumm());
            FuelTick(rig.S());
        }
    } else {
        rig.Key(3, "2");
    }
    if (row.service)
        ASSERT_TRUE(rig.S().Sman && rig.S().Sman->IsLoggedIn());
    else
        ASSERT_EQ(rig.S().Regim, regStartCheck);
    struct Unset {
        ~Unset() { unsetenv("TILLANT_FISCALDRV_DIR"); }
    } const unset;
    Measure m;
    row.open(rig, m);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m.shown, std::vector<std::string>({row.opened}));
    std::string all;
    for (const std::string& f : m.faults) all += "\n  " + f;
    EXPECT_TRUE(m.faults.empty()) << row.form << " on " << Text(Measure::Screen()) << ":" << all;
    if (row.station) unsetenv("TILLANT_FISCALDRV_DIR");
}

INSTANTIATE_TEST_SUITE_P(Commands, FormGeometry, ::testing::ValuesIn(kRows), RowName);

// The program's own windows take the screen as the program places them:
// there may be no window manager to do it. The main window is measured as the
// forms are, in the regims a sale passes.
TEST(FormGeometry, TheMainWindowTakesTheScreen) {
    ProgramRig rig;
    rig.Start();
    ShowMaximised(*rig.form);
    QCoreApplication::processEvents();
    EXPECT_EQ(Global(rig.form.get()), Measure::Screen());
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"before the login", [] {}},
        {"goods entry", [&] { rig.Key(3, "2"); }},
        {"a line sold", [&] { rig.Key(5, "1001"); }},
        {"the payment", [&] { rig.Key(23); }},
    };
    for (const auto& step : steps) {
        step.step();
        QCoreApplication::processEvents();
        std::string all;
        for (const std::string& f : Faults(*rig.form, Measure::Screen())) all += "\n  " + f;
        EXPECT_TRUE(all.empty()) << step.name << " on " << Text(Measure::Screen()) << ":" << all;
    }
}

}  // namespace
