// DecodingThread: the fill loop over the streams.

#include "stream/decoding_thread.h"

#include <algorithm>

DecodingThread::DecodingThread(Pace pace) : pace(pace), thread([this] { run(); }) {}

DecodingThread::~DecodingThread() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void DecodingThread::add(std::shared_ptr<StreamBuffer> stream) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Next in turn: a new sound waits for its first frames.
        const size_t at = streams_.empty() ? 0 : turn % streams_.size();
        streams_.insert(streams_.begin() + static_cast<std::ptrdiff_t>(at), std::move(stream));
        turn = at;
        added = true;
    }
    wake.notify_all();
}

void DecodingThread::remove(const StreamBuffer* stream) noexcept {
    std::lock_guard<std::mutex> lock(mutex);
    streams_.erase(std::remove_if(streams_.begin(), streams_.end(),
                                  [stream](const std::shared_ptr<StreamBuffer>& s) {
                                      return s.get() == stream;
                                  }),
                   streams_.end());
}

size_t DecodingThread::streams() const {
    std::lock_guard<std::mutex> lock(mutex);
    return streams_.size();
}

// With the lock held: the next stream after the last one served that has
// room for a piece, in turn; null when none has.
std::shared_ptr<StreamBuffer> DecodingThread::nextInTurn() {
    const size_t n = streams_.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t at = (turn + i) % n;
        if (streams_[at]->wantsFill(pace.piece)) {
            turn = at + 1;
            return streams_[at];
        }
    }
    return nullptr;
}

void DecodingThread::run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!quit) {
        std::shared_ptr<StreamBuffer> stream = nextInTurn();
        if (!stream) {
            // Everything is full (or finished): give back what the readers
            // have left behind, then nap.
            for (size_t i = 0; i < streams_.size(); ++i) {
                std::shared_ptr<StreamBuffer> s = streams_[i];
                lock.unlock();
                s->fill(0);
                s.reset();
                lock.lock();
            }
            if (quit) break;
            // A stream added while the lock was let go above is not
            // waited for.
            wake.wait_for(lock, pace.nap, [this] { return quit || added; });
            added = false;
            continue;
        }
        lock.unlock();
        // A turn fills the stream's window up, unless its reads are slow:
        // then the others get their turns in between.
        const auto until = std::chrono::steady_clock::now() + pace.turn;
        do
            stream->fill(pace.piece);
        while (stream->wantsFill(pace.piece) && std::chrono::steady_clock::now() < until);
        stream.reset(); // the last share of a removed stream goes here
        lock.lock();
    }
}
