#include "app/ui/SoundPlayer.h"

#include <canberra.h>

#include <cstdint>

namespace quibnet {
namespace {

constexpr const char* kApplicationName = "Quibnet";
// Every sound uses the same id, so a new one may replace a sound still playing.
constexpr std::uint32_t kSoundId = 1;

}  // namespace

void SoundPlayer::ContextDeleter::operator()(ca_context* context) const {
    ca_context_destroy(context);
}

SoundPlayer::SoundPlayer() = default;
SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::open() {
    if (context_) {
        return true;
    }
    if (openFailed_) {
        return false;  // tried once: no sound service this run, stay silent without retrying
    }
    ca_context* context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS || context == nullptr) {
        openFailed_ = true;
        return false;
    }
    context_.reset(context);
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, kApplicationName, nullptr);
    return true;
}

void SoundPlayer::play(const std::filesystem::path& wavFile) {
    lastAccepted_ = false;
    if (wavFile.empty() || !open()) {
        return;
    }
    // Returns once the request is queued; the service reads and plays the file on its own.
    lastAccepted_ =
        ca_context_play(context_.get(), kSoundId, CA_PROP_MEDIA_FILENAME, wavFile.c_str(), nullptr) == CA_SUCCESS;
}

}  // namespace quibnet
