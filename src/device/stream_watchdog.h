// StreamWatchdog: tells an output stream whose audio server has gone from
// one that is only late, so that the callback can ask the library to abort
// the first and keep playing the second.
//
// A server that goes away under an open stream leaves the library's
// callback thread running: every later write fails at once and is
// reported through the error callback, in a tight loop. A device that is
// only late (an underrun on a busy machine) reports a failure now and then,
// and even failing every buffer it takes about a buffer's duration for
// each. The watchdog gives a stream up after a run of failing buffers that
// took less than half the time they would take to play.
//
// The library's error callback carries no user data, so the reports it
// counts and the text of the first one are the only state outside the
// object: file-static, for the one stream that is open at a time.
#pragma once

#include <rtaudio/RtAudio.h>

#include <chrono>
#include <string>

class StreamWatchdog {
  public:
    // Script thread, before the stream is opened: forgets the reports of
    // any earlier stream and watches one of rate frames per second.
    void reset(unsigned rate) noexcept;

    // Audio thread, at the start of every buffer of frames frames: whether
    // the stream is to be given up. Once it is, it stays so, and the first
    // report's text has been written to standard error. Allocates nothing,
    // takes no lock.
    bool streamLost(unsigned frames) noexcept;

    // The error callback to hand to openStream. Any thread; counts the
    // report and keeps the text of the first one of a run of failures.
    static void reportError(RtAudioError::Type type, const std::string& text);

    // Script thread, after a failed start: writes the kept report's text
    // unless it has been written; whether there was one.
    static bool printPendingReport() noexcept;

  private:
    // Reports seen at the previous buffer.
    unsigned seenReports = 0;
    // The current run of failing buffers: how many, their frames, and when
    // it began.
    unsigned failedBuffers = 0;
    unsigned long long failedFrames = 0;
    std::chrono::steady_clock::time_point failedSince;
    unsigned rate = 0;
    bool lost = false;
};
