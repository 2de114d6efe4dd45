#pragma once
// Plays through a device that may keep its caller waiting (an audio server that does not
// answer, or hangs, or dies): the device is opened on a thread of its own, watched, and
// opened again once lost, while the mix goes on at the pace of the wall clock whenever the
// device does not take it. So the frame thread never waits on the server, sounds still end
// and streams still refill, and a server that comes back gives sound again by itself.
//
// While nothing plays, its threads sleep until a sound starts: the device is tried again, and
// watched for a loss, only while sounds play.
//
// Each outage gets one log line (the first of: the device is slow to open, cannot be
// opened, was lost), and a note when the sound is back. A lost device leaves the mix where
// it is: the music goes on from where the silent pace has brought it.
#include <cstdint>
#include <memory>
#include <thread>

#include "SOUND/Platform/IAudioOutput.h"

namespace kestrin {

class ReopeningAudioOutput : public IAudioOutput {
public:
    explicit ReopeningAudioOutput(std::unique_ptr<IAudioOutput> device);
    ~ReopeningAudioOutput() override { Close(); }
    ReopeningAudioOutput(const ReopeningAudioOutput&) = delete;
    ReopeningAudioOutput& operator=(const ReopeningAudioOutput&) = delete;

    // Returns at once and never fails. The mixer must be held by a shared_ptr: the threads
    // keep it while they run.
    bool Open(AudioMixer& mixer, std::string& error) override;
    // Waits for the device to close for half a second (up to three while the machine is plainly
    // busy); one that takes longer (its server hangs) is left to its thread, with a log line,
    // so that the process can end.
    void Close() override;

    // For tests: how many of its two threads wait with no time limit (on a sound's start, a
    // change of the device or the close) and have not been woken since, and how often they
    // have woken in all.
    struct SRest {
        int resting = 0;
        uint64_t wakes = 0;
    };
    SRest GetRest() const;

    struct SShared;

private:
    // Shared with the threads, which may outlive this object when left behind.
    std::shared_ptr<IAudioOutput> m_device;
    std::shared_ptr<SShared> m_shared;
    bool m_leftBehind = false;
    std::thread m_opener;
    std::thread m_pacer;
};

}  // namespace kestrin
