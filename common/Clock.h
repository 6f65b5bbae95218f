// Millisecond clock and sleep, injected so that time-outs, pauses and the
// simulated EEPROM's write cycle can run on a fake clock in tests.
#pragma once

#include <cstdint>

namespace VTQ_COMMON {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start, monotonic.
    virtual uint64_t NowMs() = 0;
    // Microseconds since the same start; finer reading for the simulated latency.
    virtual uint64_t NowUs() = 0;
    // Blocks the calling thread; 0 returns at once.
    virtual void SleepMs(uint32_t ms) = 0;
    virtual void SleepUs(uint32_t us) = 0;
};

// The real monotonic clock.
class CSystemClock final : public IClock {
public:
    uint64_t NowMs() override;
    uint64_t NowUs() override;
    void SleepMs(uint32_t ms) override;
    void SleepUs(uint32_t us) override;
    static CSystemClock& Instance();
};

// A clock that only moves when told to or when someone sleeps on it.
class CFakeClock final : public IClock {
public:
    uint64_t NowMs() override { return m_qwUs / 1000; }
    uint64_t NowUs() override { return m_qwUs; }
    void SleepMs(uint32_t ms) override { m_qwUs += uint64_t(ms) * 1000; }
    void SleepUs(uint32_t us) override { m_qwUs += us; }
    void AdvanceMs(uint64_t ms) { m_qwUs += ms * 1000; }
    void AdvanceUs(uint64_t us) { m_qwUs += us; }

private:
    uint64_t m_qwUs = 0;
};

}  // namespace VTQ_COMMON
