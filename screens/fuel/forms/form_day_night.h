#pragma once
// The operator's screen of the pumps' day and night regimes. For each of the
// two pump types and for day and night: the pumps' mode (no order, automat,
// full tank, dose order) and the sound signal of each, and the times at
// which day and night begin; below, every pump with its type and whether it
// is fixed to day or night or follows the times.
//
// Regime and time edits stay in the screen until "Save all" writes them to
// the fuel settings (service user only). A pump's own changes and the keys
// that put all pumps into day or night are written to the pump at once.
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QWidget;
class TClButtonEx;
class TFuelSubsystem;
class TFuncKeyboard;
class TRegimLayoutSource;

class TFormDayNight : public QDialog {
public:
    static constexpr int kColumns = 8;    // pump columns of a page
    static constexpr int kPumps = 16;     // pumps the screen shows
    // Regimes in the order of the grid codes: type 1 day, type 2 day,
    // type 1 night, type 2 night.
    static constexpr int kRegims = 4;

    TFormDayNight(TFuelSubsystem& model, TRegimLayoutSource* layouts, std::function<bool()> isServiceUser,
                  QWidget* owner = nullptr);
    ~TFormDayNight() override;

    // Every showing: regimes, pumps and times from the model.
    void Activate();
    // A function key or grid button: 42 Cancel, 173 OK, 1033/1034 all pumps
    // day or night, 1031 the selected pump's type, 10000..10031 the grids.
    // An action's error is shown; the screen stays.
    void OnKey(int command, const std::string& text);
    // The buttons beside the grids and the pump columns.
    void SaveAll();
    void ShowTypePage(int type);   // 0 or 1
    void SetTime(int edit, const std::string& entry);   // 0 DayTime, 1 NightTime, 2 DayTime2, 3 NightTime2
    void ClearTime(int edit);
    void MoveRow(int step);
    void SelectRow(int row);
    void ColumnAutoClick(int column);       // a column of the page shown
    void ColumnDayNightClick(int column);
    void ColumnSelectClick(int column);
    void ShowPumpPage(int page);             // 0 "1-8", 1 "9-16"

    int SelectedRow() const { return selectedRow_; }
    int32_t Modes(int regim) const { return modes_[static_cast<size_t>(regim)]; }
    int32_t Sounds(int regim) const { return sounds_[static_cast<size_t>(regim)]; }
    bool SaveAllShown() const;
    bool SecondPageOffered() const;
    std::string TimeText(int edit) const;
    // What pump column i (0..15) shows: "Auto"/"", number, "Tips1"/"Tips2",
    // the picture file; a hidden column answers empty texts.
    bool PumpShown(int pump) const;
    std::string PumpAuto(int pump) const;
    std::string PumpType(int pump) const;
    std::string PumpPicture(int pump) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildRegimGrid(int regim, const char* caption);
    void LoadRegimes();
    void DrawRegimes();
    void FillPumps();
    void LoadTimes();
    void ShowSaveAll(bool show);
    void SetModeRow(int regim, int row);
    void ToggleSound(int regim, int row);
    void ToggleAutomatic(int row);
    void ToggleDayNight(int row);
    void SetAllDayNight(uint8_t selector);
    void SetPumpType(const std::string& text);
    void WritePump(int index, uint8_t type, uint8_t selector);
    int PumpCount() const;
    void CloseScreen(bool ok);

    TFuelSubsystem& model_;
    std::function<bool()> isServiceUser_;
    std::array<int32_t, kRegims> modes_{};
    std::array<int32_t, kRegims> sounds_{};
    int selectedRow_ = 0;
    int pumpPage_ = 0;
    int typePage_ = 0;

    struct PumpRow {
        std::string autoText, typeText, picture;
        int number = 0;
        bool shown = false;
    };
    std::array<PumpRow, kPumps> pumps_{};

    std::array<std::array<TClButtonEx*, 4>, kRegims> modeButtons_{};
    std::array<std::array<TClButtonEx*, 4>, kRegims> soundButtons_{};
    std::array<QWidget*, kRegims> grids_{};
    std::array<QLineEdit*, 4> times_{};
    std::array<QWidget*, 2> timePages_{};
    std::array<TClButtonEx*, kColumns> autoKeys_{}, numberKeys_{}, typeKeys_{}, modeKeys_{};
    TClButtonEx* secondPage_ = nullptr;
    TClButtonEx* saveAll_ = nullptr;
    QLineEdit* display_ = nullptr;
    std::unique_ptr<TFuncKeyboard> digitKeyboard_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_;
};
