#pragma once
// The message beeps. Each sound type has its own short tone, played on the
// default sound output through Qt Multimedia. A machine without a sound
// device stays silent: that is written once to Messages.log, and a failed
// playback to Error.log; neither ever stops the program.
#include <cstdint>
#include <memory>

class TBeeper {
public:
    virtual ~TBeeper() = default;
    virtual void Beep(uint8_t soundType) = 0;
};

struct TTone {
    int frequencyHz;
    int durationMs;
};
// The tone of a sound type (0 default, 0x10 error, 0x20 question, 0x30 warning,
// 0x40 information; any other value sounds as the default).
TTone ToneOf(uint8_t soundType);

// The beeper over the default sound output.
std::unique_ptr<TBeeper> CreateSoundBeeper();

// A beeper that never makes a sound.
class TSilentBeeper : public TBeeper {
public:
    void Beep(uint8_t) override {}
};
