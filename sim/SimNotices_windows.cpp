// Plug notices of the simulated backend on Windows: a queue with no descriptor,
// so NotifyFd is -1 and the owner calls DispatchNotices on its own schedule; the
// bench's rescan runs at every dispatch.
#include "sim/SimHidBackend.h"

namespace VTQ_SIM {

using USBHID_MGR::HID_NOTICE;

void CSimHidBackend::InitNotifyFds() {}

void CSimHidBackend::CloseNotifyFds() {}

void CSimHidBackend::QueueNotices(const std::vector<std::string>& names, const std::string& place, bool arrival)
{
    for (const auto& name : names)
        m_dqNotices.push_back(HID_NOTICE{arrival, name, place});
}

void CSimHidBackend::SetNoticeSink(std::function<void(const HID_NOTICE&)> sink)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_fnSink = std::move(sink);
}

int CSimHidBackend::NotifyFd() { return -1; }

void CSimHidBackend::SetNoticeSource(int fd, std::function<void()> onReadable, std::function<void()> onGone)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nSourceFd = fd;
    m_fnSourceReadable = std::move(onReadable);
    m_fnSourceGone = std::move(onGone);
}

void CSimHidBackend::DispatchNotices()
{
    std::function<void()> source;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        source = m_fnSourceReadable;
    }
    if (source)
        source();
    std::deque<HID_NOTICE> notices;
    std::function<void(const HID_NOTICE&)> sink;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        notices.swap(m_dqNotices);
        sink = m_fnSink;
    }
    if (!sink)
        return;
    for (const auto& notice : notices)
        sink(notice);
}

}  // namespace VTQ_SIM
