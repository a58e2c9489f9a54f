// DecodingThread: the fill loop over the streams.

#include "device/decoding_thread.h"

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

// With the lock held: the stream that has room for a piece and the fewest
// frames ahead of its reader, relative to its window; null when none.
std::shared_ptr<StreamBuffer> DecodingThread::mostUrgent() const {
    std::shared_ptr<StreamBuffer> best;
    double bestShare = 0.0;
    for (const auto& s : m_streams) {
        if (!s->wantsFill(m_pace.piece)) continue;
        const double share = static_cast<double>(s->framesAhead()) /
                             static_cast<double>(std::max<uint32_t>(s->window().ahead, 1));
        if (!best || share < bestShare) {
            best = s;
            bestShare = share;
        }
    }
    return best;
}

void DecodingThread::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        std::shared_ptr<StreamBuffer> stream = mostUrgent();
        if (!stream) {
            // Everything is full (or finished): give back what the readers
            // have left behind, then nap.
            std::vector<std::shared_ptr<StreamBuffer>> all = m_streams;
            lock.unlock();
            for (auto& s : all)
                s->fill(0);
            all.clear();
            lock.lock();
            if (m_quit) break;
            m_wake.wait_for(lock, m_pace.nap);
            continue;
        }
        lock.unlock();
        stream->fill(m_pace.piece);
        stream.reset(); // the last share of a removed stream goes here
        lock.lock();
    }
}
