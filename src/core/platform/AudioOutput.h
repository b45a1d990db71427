#pragma once

#include <qcorotask.h>

#include <QString>

#include <memory>

namespace platform {

// The state of the system's sound output.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Whether the default output is muted; false whenever that cannot be told.
    [[nodiscard]] virtual QCoro::Task<bool> isMuted() = 0;
};

// Asks PulseAudio (or PipeWire's Pulse server) through `pactl get-sink-mute @DEFAULT_SINK@`.
// `program` empty: `pactl` found on PATH at each question.
[[nodiscard]] std::unique_ptr<AudioOutput> makePactlAudioOutput(QString program = {});

}  // namespace platform
