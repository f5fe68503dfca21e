#pragma once

#include <filesystem>
#include <memory>

struct ca_context;

namespace quibnet {

// Plays WAV files through the desktop's sound service (libcanberra: PulseAudio or PipeWire, ALSA
// as a last resort). Playback is asynchronous: play() hands the file over and returns. Without a
// sound service or device, or with a file that cannot be played, nothing is heard and nothing is
// reported. The connection is made at the first sound, not at start, so a silent run never opens
// one. GUI thread only.
class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    void play(const std::filesystem::path& wavFile);

    // Whether the last play() was accepted by the sound service (for diagnostics and tests).
    bool lastAccepted() const { return lastAccepted_; }

private:
    struct ContextDeleter {
        void operator()(ca_context* context) const;
    };
    bool open();

    std::unique_ptr<ca_context, ContextDeleter> context_;
    bool openFailed_ = false;
    bool lastAccepted_ = false;
};

}  // namespace quibnet
