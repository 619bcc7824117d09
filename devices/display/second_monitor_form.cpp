/*
 * Builds the buyer's window from Qt widgets and plays clips into it. The receipt list and the
 * total are kept as vectors of strings, and a changed pane is rewritten whole from its vector.
 * Video takes a longer way: QMediaPlayer delivers frames to the sink of the video area, which
 * keeps the latest as an image and paints it scaled, while the player's signals become
 * TPlayerEvent reports to the handler. The player draws into a widget of the window, so it must be
 * destroyed before the window.
 */
#include "devices/display/second_monitor_form.h"

#include <QAudioOutput>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

#include "ui/widgets/colors.h"
#include "platform/text/text.h"

namespace {

// Receipt text arrives in code page 1257 and Qt needs Unicode. File names do not come this way;
// they are decoded with QFile::decodeName.
QString Q(const std::string& cp1257) { return QString::fromStdString(platform::Cp1257ToUtf8(cp1257)); }

// The settings may name a system colour the old way (0x80000000 + index).
QColor SettingColor(uint32_t value) {
    // The top byte tells the two forms apart: 0x8000000F has 0x80 there, so its low byte, 15, is a
    // system colour index. Other values are taken as a colour directly.
    if ((value & 0xFF000000u) == 0x80000000u) return ToQColor(SystemColor(static_cast<int>(value & 0xFFu)));
    return ToQColor(static_cast<TColor>(value));
}

}  // namespace

TVideoArea::TVideoArea(QWidget* parent) : QWidget(parent), sink_(new QVideoSink(this)) {
    // Only the latest frame is kept. update() merely schedules a repaint, so frames arriving
    // faster than the window paints are skipped.
    QObject::connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
        frame_ = f.toImage();
        update();
    });
}

void TVideoArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black first, so the bars beside or above a clip of other proportions are filled, as is the
    // whole area before the first frame.
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    if (auto r = FitPicture(frame_.width(), frame_.height(), width(), height()))
        p.drawImage(QRect(r->left, r->top, r->width, r->height), frame_);
}

// The window has no parent, so its holder must delete it; the widgets made below are its
// descendants and Qt deletes them with it.
TSecondMonitor::TSecondMonitor(const TSecondMonitorLayout& layout) : QWidget(nullptr, Qt::FramelessWindowHint) {
    setWindowTitle("SecondMonitor");
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* displayPanel = new QWidget(this);
    displayPanel->setFixedHeight(200);
    auto* dl = new QVBoxLayout(displayPanel);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(0);
    QFont big("Arial");
    big.setPixelSize(80);
    textOut1_ = new QLabel(displayPanel);
    textOut2_ = new QLabel(displayPanel);
    // Two labels of 100 pixels fill the panel's fixed 200 exactly.
    for (QLabel* l : {textOut1_, textOut2_}) {
        l->setFixedHeight(100);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(big);
        dl->addWidget(l);
    }
    // Left out of the layout and created after the two labels, so it lies on top of them in the
    // corner and takes no space from the text.
    clipName_ = new QLabel(displayPanel);
    clipName_->move(4, 4);
    outer->addWidget(displayPanel);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    panelLeft_ = new QWidget(this);
    panelLeft_->setFixedWidth(layout.memoWidth);
    auto* ll = new QVBoxLayout(panelLeft_);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    QPalette memoPalette;
    memoPalette.setColor(QPalette::Base, SettingColor(layout.memoColor));
    memo_ = new QPlainTextEdit(panelLeft_);
    memo_->setReadOnly(true);
    QFont memoFont = memo_->font();
    memoFont.setBold(true);
    // Qt accepts only point sizes above 0, so a setting of 0 or less falls back to 12.
    memoFont.setPointSize(layout.memoFont > 0 ? layout.memoFont : 12);
    memo_->setFont(memoFont);
    memo_->setPalette(memoPalette);
    ll->addWidget(memo_, 1);
    auto* panelDetail = new QWidget(panelLeft_);
    panelDetail->setFixedHeight(155);
    auto* pl = new QVBoxLayout(panelDetail);
    pl->setContentsMargins(0, 0, 0, 0);
    memoDetail_ = new QPlainTextEdit(panelDetail);
    memoDetail_->setReadOnly(true);
    memoDetail_->setFixedWidth(layout.memoWidth);
    memoDetail_->setPalette(memoPalette);
    pl->addWidget(memoDetail_);
    ll->addWidget(panelDetail);
    // A hidden widget takes no room in its layout, so without the memo the media panel gets the
    // full width.
    panelLeft_->setVisible(layout.memoActive);
    body->addWidget(panelLeft_);

    mediaPanel_ = new QWidget(this);
    body->addWidget(mediaPanel_, 1);
    auto* ml = new QVBoxLayout(mediaPanel_);
    ml->setContentsMargins(0, 0, 0, 0);
    video_ = new TVideoArea(mediaPanel_);
    ml->addWidget(video_);
    // Also outside the layout: it covers the video area rather than sharing the panel with it, and
    // ShowPicture gives it its size.
    fotoImage_ = new QLabel(mediaPanel_);
    fotoImage_->hide();

    setGeometry(layout.left, layout.top, layout.width, layout.height);
    show();
}

void TSecondMonitor::ShowTextLines(const std::string& line1, const std::string& line2) {
    textOut1_->setText(Q(line1));
    textOut2_->setText(Q(line2));
}

void TSecondMonitor::KeepPlace(int left, int top) {
    if (x() != left || y() != top) move(left, top);
}

void TSecondMonitor::ShowClipName(const std::string& name) {
    clipName_->setText(QFile::decodeName(QByteArray::fromStdString(name)));
    // No layout sizes this label, so without this call a longer name would be cut at the old
    // width.
    clipName_->adjustSize();
}

void TSecondMonitor::Fill(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& l : lines) out << Q(l);
    memo->setPlainText(out.join('\n'));
}

void TSecondMonitor::SetListLine(int index, const std::string& text) {
    if (index < 0 || index >= ListLineCount()) return;
    list_[static_cast<std::size_t>(index)] = text;
    Fill(memo_, list_);
}

void TSecondMonitor::AppendListLine(const std::string& text) {
    list_.push_back(text);
    Fill(memo_, list_);
}

void TSecondMonitor::ClearList() {
    list_.clear();
    memo_->clear();
}

void TSecondMonitor::AppendTotalLine(const std::string& text) {
    total_.push_back(text);
    Fill(memoDetail_, total_);
}

void TSecondMonitor::ClearTotal() {
    total_.clear();
    memoDetail_->clear();
}

void TSecondMonitor::ShowPicture(const std::string& path) {
    QSize panel = mediaPanel_->size();
    QPixmap canvas(panel.width() > 0 ? panel : QSize(1, 1));
    canvas.fill(palette().color(QPalette::Button));
    QImage picture(QFile::decodeName(QByteArray::fromStdString(path)));
    // An unreadable file gives an image of size 0 and FitPicture answers empty, so the plain
    // canvas is shown instead of a picture.
    if (auto r = FitPicture(picture.width(), picture.height(), panel.width(), panel.height())) {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(r->left, r->top, r->width, r->height), picture);
    }
    fotoImage_->setGeometry(0, 0, panel.width(), panel.height());
    fotoImage_->setPixmap(canvas);
    fotoImage_->show();
    // Puts the picture above the video area, which is still visible when the slideshow began
    // without detaching the player.
    fotoImage_->raise();
}

void TSecondMonitor::HidePicture() { fotoImage_->hide(); }

TQtMediaPlayer::TQtMediaPlayer(TVideoArea* area) : area_(area), player_(new QMediaPlayer(area)) {
    player_->setVideoSink(area_->Sink());
    QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, area_, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia && !quiet_) Report(TPlayerEvent::EndOfClip, {});
        if (s == QMediaPlayer::InvalidMedia && !quiet_) Report(TPlayerEvent::FileError, "invalid media");
    });
    QObject::connect(player_, &QMediaPlayer::errorOccurred, area_, [this](QMediaPlayer::Error e, const QString& text) {
        if (quiet_) return;
        std::string t = platform::Utf8ToCp1257(text.toStdString());
        // Only these two errors blame the file itself. The difference matters, because
        // TSecondMonitorMedia renames the clip on a FileError and leaves it alone on an
        // OtherError.
        bool fileFault = e == QMediaPlayer::ResourceError || e == QMediaPlayer::FormatError;
        Report(fileFault ? TPlayerEvent::FileError : TPlayerEvent::OtherError, t);
    });
}

TQtMediaPlayer::~TQtMediaPlayer() {
    // Handler and signals are cut off before the deletion, so nothing the dying player emits is
    // reported. The explicit delete also takes it out of its parent's child list, so Qt does not
    // delete it twice.
    handler_ = nullptr;
    QObject::disconnect(player_, nullptr, area_, nullptr);
    delete player_;
}

void TQtMediaPlayer::Report(TPlayerEvent event, const std::string& text) {
    if (handler_) handler_(event, text);
}

void TQtMediaPlayer::Play(const std::string& path) {
    if (!player_->isAvailable()) {
        // This report reaches the handler before Play returns, so the caller's state may already
        // have changed by then.
        Report(TPlayerEvent::NoBackend, "no media backend: clips are not played");
        return;
    }
    // Stopping and changing the source can emit status signals for the old clip; unmuted, they
    // could pass for events of the new one. play() comes after the flag is cleared, so its errors
    // do count.
    quiet_ = true;
    player_->stop();
    player_->setSource(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
    quiet_ = false;
    player_->play();
}

void TQtMediaPlayer::Close() {
    quiet_ = true;
    player_->stop();
    // An empty source makes the player let go of the clip's file.
    player_->setSource(QUrl());
    quiet_ = false;
}

void TQtMediaPlayer::Attach(bool attached) { area_->setVisible(attached); }

std::unique_ptr<TSecondMonitorView> MakeSecondMonitorWindow(const TSecondMonitorLayout& layout) {
    return std::make_unique<TSecondMonitor>(layout);
}

std::unique_ptr<TMediaPlayer> MakeSecondMonitorPlayer(TSecondMonitorView& view) {
    // Only the Qt window has a video area to play into. For another kind of view the answer is
    // null, and Step then goes on without clips.
    auto* window = dynamic_cast<TSecondMonitor*>(&view);
    if (window == nullptr) return nullptr;
    return std::make_unique<TQtMediaPlayer>(window->VideoArea());
}
