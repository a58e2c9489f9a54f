// DecodingThread: the device's own thread that keeps every streamed sound
// decoded ahead of the mixer (stream/stream_buffer.h).
//
// The streams take turns: a turn fills one stream's window up, piece by
// piece, or ends after a few milliseconds when its reads are slow, so a
// slow file costs the other streams one read's wait per turn, which their
// windows cover; when every stream is full the thread naps, or until a
// stream is added. The mixer never
// wakes it: waking takes a system call, polling takes none on the audio
// thread.
//
// Script thread: add, remove, the constructor and the destructor (which
// stops and joins the thread). The lock guards the list of streams only;
// no stream is decoded while it is held, so add and remove wait at most
// for a list scan, never for a read.
#pragma once

#include "stream/stream_buffer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DecodingThread {
  public:
    // Frames decoded per piece, the time after which a turn ends, and the
    // longest sleep between looks.
    struct Pace {
        size_t piece = 4096;
        std::chrono::milliseconds turn{2};
        std::chrono::milliseconds nap{10};
    };
    // Starts the thread; throws std::system_error when it cannot.
    explicit DecodingThread(Pace pace);
    ~DecodingThread();
    DecodingThread(const DecodingThread&) = delete;
    DecodingThread& operator=(const DecodingThread&) = delete;

    // Takes a share of the stream and starts keeping it filled, next in
    // turn. May throw std::bad_alloc (then nothing changed).
    void add(std::shared_ptr<StreamBuffer> stream);
    // Stops filling the stream; a piece being decoded into it finishes on
    // the thread's own share, which it then drops.
    void remove(const StreamBuffer* stream) noexcept;
    // Streams being kept filled.
    size_t streams() const;

  private:
    void run();
    std::shared_ptr<StreamBuffer> nextInTurn();

    const Pace pace;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<StreamBuffer>> streams_;
    size_t turn = 0;
    bool quit = false;
    bool added = false;
    std::thread thread;
};
