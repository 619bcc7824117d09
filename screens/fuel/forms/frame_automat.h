#pragma once
// Two small frames of the payment automats. TFrameAutomat is one automat's
// button on a pump strip: a picture of the automat's state and a red error
// mark. TAutomatFrameCurrent is the side panel of the automat selected on
// the strip: its number, the pump and fuel it serves and up to three of its
// error messages. Both only read the fuel model.
#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QLabel;
class TFuelSubsystem;

class TFrameAutomat : public QWidget {
public:
    static constexpr int kWidth = 61;
    static constexpr int kHeight = 105;

    explicit TFrameAutomat(QWidget* owner, int number = 0);

    // States 0, 1, 2, 4, 5 and 6 have a picture; any other keeps the one
    // shown. The error mark shows while the flag is not 0.
    void SetState(int state, int flag);
    // The selection frame of the strip.
    void SetSelected(bool on);

    std::string PictureFile() const { return picture_; }
    bool ErrorShown() const;

    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(class QMouseEvent* event) override;

private:
    void Paint();

    QLabel* image_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* error_ = nullptr;
    std::string picture_;
    int state_ = -1;
    bool selected_ = false;
};

class TAutomatFrameCurrent : public QWidget {
public:
    TAutomatFrameCurrent(QWidget* owner, TFuelSubsystem& model);

    // Fills the panel for the automat at index of the automat list; the
    // picture is the one its strip button shows. Nothing when not visible.
    void Show(bool visible, int automatIndex, const std::string& stripPicture);

    // What the panel shows (code page 1257).
    std::string NumberText() const;
    std::string PumpText() const;
    std::string FuelText() const;
    std::string PriceText() const;
    std::string PictureFile() const { return picture_; }
    // The error texts shown, in order.
    std::vector<std::string> Errors() const;

private:
    TFuelSubsystem& model_;
    QLabel* number_ = nullptr;
    QLabel* image_ = nullptr;
    QLabel* textNumber_ = nullptr;
    QLabel* textPumpNumber_ = nullptr;
    QLabel* nameOrder_ = nullptr;
    QLabel* price_ = nullptr;
    std::array<QLabel*, 3> errors_{};
    std::string picture_;
};

// The picture file of an automat state (states 0, 1, 2, 4, 5, 6); empty for
// the others.
std::string AutomatPictureFile(int state);
