/*
 * Plays a short synthesized tone for each sound type. Beep picks a device and a format, has
 * Synthesize render the whole tone into buffer_, and starts a sink that reads from that buffer
 * while the caller goes on. The buffer and the sink are members because playback continues after
 * Beep returns, and Release must stop the sink before the buffer is touched again.
 */
#include "base/dialogs/sound.h"

#include <cmath>
#include <cstring>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>

#include "base/logs/logs.h"

TTone ToneOf(uint8_t soundType) {
    switch (soundType) {
    case 0x10: return {330, 350};   // error: low and long
    case 0x20: return {660, 150};   // question
    case 0x30: return {440, 250};   // warning
    case 0x40: return {880, 150};   // information
    default: return {750, 120};
    }
}

namespace {

// One tone as PCM in the device's format, faded in and out so it does not click.
QByteArray Synthesize(const QAudioFormat& fmt, TTone tone) {
    const int rate = fmt.sampleRate(), channels = fmt.channelCount();
    // At 22050 Hz a 350 ms tone gives 7717 frames, the fraction dropped.
    const int frames = rate * tone.durationMs / 1000;
    // A 200th of a second, 5 ms: 110 frames at 22050 Hz. The minimum of 1 keeps the divisions
    // below valid.
    const int fade = std::max(1, rate / 200);
    QByteArray pcm;
    pcm.resize(qsizetype(frames) * fmt.bytesPerFrame());
    char* out = pcm.data();
    for (int i = 0; i < frames; ++i) {
        // The peak is 0.4 of full scale, so the conversions below cannot overflow their sample
        // types.
        double v = 0.4 * std::sin(2 * M_PI * tone.frequencyHz * i / rate);
        if (i < fade) v *= double(i) / fade;
        // Mirrors the fade-in: with a fade of 110, the last frame is scaled by 1/110.
        if (frames - i < fade) v *= double(frames - i) / fade;
        for (int c = 0; c < channels; ++c) {
            switch (fmt.sampleFormat()) {
            // Unsigned samples have their silence at 128, not 0.
            case QAudioFormat::UInt8: *reinterpret_cast<uint8_t*>(out) = uint8_t(128 + v * 127); break;
            case QAudioFormat::Int16: {
                const int16_t s = int16_t(v * 32767);
                std::memcpy(out, &s, sizeof s);
                break;
            }
            case QAudioFormat::Int32: {
                const int32_t s = int32_t(v * 2147483647.0);
                std::memcpy(out, &s, sizeof s);
                break;
            }
            case QAudioFormat::Float: {
                const float s = float(v);
                std::memcpy(out, &s, sizeof s);
                break;
            }
            default: break;
            }
            out += fmt.bytesPerSample();
        }
    }
    return pcm;
}

class TSoundBeeper : public TBeeper {
public:
    void Beep(uint8_t soundType) override {
        // Looked up for each beep, so a change of the default output takes effect with the next
        // one.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            if (!reportedMissing_) ProgramLogs().WriteErrorLog("SignalBeep", "No sound device: beeps are silent", LogError);
            reportedMissing_ = true;
            return;
        }
        QAudioFormat fmt;
        fmt.setSampleRate(22050);
        fmt.setChannelCount(1);
        fmt.setSampleFormat(QAudioFormat::Int16);
        // The preferred format may differ in rate, channels and sample type, which is why
        // Synthesize handles several.
        if (!device.isFormatSupported(fmt)) fmt = device.preferredFormat();
        // Cuts off a tone still playing. The sink has to go first as it reads from buffer_, and
        // the buffer must be closed because QBuffer ignores setData while open.
        Release();
        buffer_.close();
        buffer_.setData(Synthesize(fmt, ToneOf(soundType)));
        buffer_.open(QIODevice::ReadOnly);
        // Owned by the application too, so a beeper that outlives it never
        // touches a sound backend that is already gone.
        sink_ = new QAudioSink(device, fmt, QCoreApplication::instance());
        sink_->start(&buffer_);
        if (sink_->error() != QAudio::NoError)
            ProgramLogs().WriteErrorLog("SignalBeep", "Sound playback failed", LogError,
                                        std::to_string(int(sink_->error())));
    }
    ~TSoundBeeper() override { Release(); }

private:
    void Release() {
        // The QPointer turns null when the sink is deleted, here or by the application, so a
        // repeated Release does nothing.
        if (!sink_) return;
        sink_->stop();
        delete sink_.data();
    }
    bool reportedMissing_ = false;
    QBuffer buffer_;
    QPointer<QAudioSink> sink_;
};

}  // namespace

std::unique_ptr<TBeeper> CreateSoundBeeper() { return std::make_unique<TSoundBeeper>(); }
