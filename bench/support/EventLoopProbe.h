#pragma once

// Measuring what the UI thread does: wall and CPU clocks, an event-loop latency probe, and
// running the event loop for a while or until something holds.
#include <algorithm>
#include <ctime>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace tessaly::bench {

inline double msSince(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest gap between two ticks of a 1 ms timer, less the millisecond it waits: in wall
// time, which on a loaded machine includes waiting for a core, and in the UI thread's own CPU
// time, which is the work that blocked the event loop.
class LatencyProbe {
public:
    LatencyProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = msSince(m_clock);
            const double cpu = threadCpuMs();
            m_longest = std::max(m_longest, now - m_last - 1.0);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuMs();
        m_longest = 0;
        m_longestCpu = 0;
        m_timer.start();
    }
    double longest() const { return m_longest; }
    double longestCpu() const { return m_longestCpu; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_lastCpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
};

inline void runEventsFor(double ms) {
    QElapsedTimer clock;
    clock.start();
    while (msSince(clock) < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

template <class Done>
bool runEventsUntil(Done done, double timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (msSince(clock) > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

}  // namespace tessaly::bench
