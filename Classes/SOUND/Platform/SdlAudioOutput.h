#pragma once
// The sound device through SDL2: its callback thread renders the mix. Open and Close may
// wait on the audio server (for good, when it hangs): the caller keeps them off the frame
// thread (ReopeningAudioOutput does).
#include <atomic>
#include <chrono>
#include <cstdint>

#include "SOUND/Platform/IAudioOutput.h"

namespace kestrin {

class SdlAudioOutput : public IAudioOutput {
public:
    SdlAudioOutput() = default;
    ~SdlAudioOutput() override { Close(); }
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    bool Open(AudioMixer& mixer, std::string& error) override;
    void Close() override;
    // Lost when SDL says the device went away, or when its callback has not run for 2 s of
    // polls (a server that stopped answering holds SDL's audio thread).
    bool IsLost(std::string& why) override;

private:
    static void Callback(void* user, uint8_t* stream, int length);

    AudioMixer* m_mixer = nullptr;
    uint32_t m_device = 0;
    bool m_tried = false;
    // Counted by the callback; IsLost watches it move.
    std::atomic<uint64_t> m_callbacks{0};
    // Once the device is given up, a callback still to come renders silence: the mix has
    // moved on to the silent pace.
    std::atomic<bool> m_givenUp{false};
    uint64_t m_seenCallbacks = 0;
    int m_stillPolls = 0;
    std::chrono::steady_clock::time_point m_stillSince;
};

}  // namespace kestrin
