// Wave playback over Qt Multimedia for the sound thread. The thread waits in
// a local event loop of its own until the effect has played or failed.
#include <QCoreApplication>
#include <QAudioDevice>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <atomic>

#include "base/logs/logs.h"
#include "fuel/model/play_sound.h"
#include "platform/text/text.h"

namespace FuelSubsystem {

namespace {

// Plays one wave file per call and holds the caller until it ends. PlayWave checks for an
// application, an output device and the file, then lets the effect's signals or a timer end a
// local loop. The first two failures share one flag, so only the first of them is logged per
// player; a missing file is logged at every call.
class TQtWavePlayer : public TSoundPlayer {
public:
    void PlayWave(const std::string& file) override {
        if (!QCoreApplication::instance()) {
            LogOnce("no Qt application: sounds are not played");
            return;
        }
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            LogOnce("no sound device: fuel sounds are silent");
            return;
        }
        const QString path = QString::fromStdString(platform::Cp1257ToUtf8(file));
        if (!QFileInfo(path).isFile()) {
            ProgramLogs().WriteErrorLog("TPlaySound", "cannot play " + file + ": no such file", LogError);
            return;
        }
        QEventLoop loop;
        QSoundEffect effect;
        bool started = false;
        QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
            if (effect.status() == QSoundEffect::Error) {
                ProgramLogs().WriteErrorLog("TPlaySound", "cannot play " + file, LogError);
                loop.quit();
            } else if (effect.status() == QSoundEffect::Ready && !started) {
                started = true;
                effect.play();
            }
        });
        // This signal also comes when playing begins, so only a stop after the start ends the
        // wait.
        QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
            if (!effect.isPlaying() && started) loop.quit();
        });
        // A device that never answers must not hold the queue for ever.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(60000);
        effect.setSource(QUrl::fromLocalFile(path));
        // Loading may already have finished inside setSource; started keeps the handler and this
        // branch from both playing the file.
        if (effect.status() == QSoundEffect::Ready && !started) {
            started = true;
            effect.play();
        }
        // A quit sent before exec is lost, so after an error raised inside setSource the loop
        // would wait the full 60 seconds.
        if (effect.status() != QSoundEffect::Error) loop.exec();
    }

private:
    void LogOnce(const char* text) {
        if (!logged_.exchange(true)) ProgramLogs().WriteErrorLog("TPlaySound", text, LogError);
    }
    std::atomic<bool> logged_{false};
};

}  // namespace

std::unique_ptr<TSoundPlayer> CreateWavePlayer() { return std::make_unique<TQtWavePlayer>(); }

}  // namespace FuelSubsystem
