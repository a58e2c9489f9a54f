// DecodingThread: the fill loop over the streams.

#include "stream/decoding_thread.h"

#include <algorithm>

DecodingThread::DecodingThread(Pace pace) : m_pace(pace), m_thread([this] { run(); }) {}

DecodingThread::~DecodingThread() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void DecodingThread::add(std::shared_ptr<StreamBuffer> stream) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streams.push_back(std::move(stream));
    }
    m_wake.notify_all();
}

void DecodingThread::remove(const StreamBuffer* stream) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.erase(std::remove_if(m_streams.begin(), m_streams.end(),
                                   [stream](const std::shared_ptr<StreamBuffer>& s) {
                                       return s.get() == stream;
                                   }),
                    m_streams.end());
}

size_t DecodingThread::streams() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streams.size();
}

// With the lock held: the next stream after the last one served that has
// room for a piece, in turn; null when none has.
std::shared_ptr<StreamBuffer> DecodingThread::nextInTurn() {
    const size_t n = m_streams.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t at = (m_turn + i) % n;
        if (m_streams[at]->wantsFill(m_pace.piece)) {
            m_turn = at + 1;
            return m_streams[at];
        }
    }
    return nullptr;
}

void DecodingThread::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        std::shared_ptr<StreamBuffer> stream = nextInTurn();
        if (!stream) {
            // Everything is full (or finished): give back what the readers
            // have left behind, then nap.
            for (size_t i = 0; i < m_streams.size(); ++i) {
                std::shared_ptr<StreamBuffer> s = m_streams[i];
                lock.unlock();
                s->fill(0);
                s.reset();
                lock.lock();
            }
            if (m_quit) break;
            m_wake.wait_for(lock, m_pace.nap);
            continue;
        }
        lock.unlock();
        // A turn fills the stream's window up, unless its reads are slow:
        // then the others get their turns in between.
        const auto until = std::chrono::steady_clock::now() + m_pace.turn;
        do
            stream->fill(m_pace.piece);
        while (stream->wantsFill(m_pace.piece) && std::chrono::steady_clock::now() < until);
        stream.reset(); // the last share of a removed stream goes here
        lock.lock();
    }
}
