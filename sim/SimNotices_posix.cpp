// Plug notices of the simulated backend: a queue behind an eventfd, served
// together with an optional extra descriptor through one epoll descriptor, so
// that an event loop watches a single descriptor.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "common/Trace.h"
#include "sim/SimHidBackend.h"

namespace VTQ_SIM {

using USBHID_MGR::HID_NOTICE;

void CSimHidBackend::InitNotifyFds()
{
    m_nEventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_nEpollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_nEventFd < 0 || m_nEpollFd < 0) {
        VTQ_COMMON::Trace("sim: no notice descriptor; notices are dispatched on the owner's schedule");
        CloseNotifyFds();
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_nEventFd;
    if (epoll_ctl(m_nEpollFd, EPOLL_CTL_ADD, m_nEventFd, &ev) != 0)
        CloseNotifyFds();
}

void CSimHidBackend::CloseNotifyFds()
{
    if (m_nEpollFd >= 0)
        close(m_nEpollFd);
    if (m_nEventFd >= 0)
        close(m_nEventFd);
    m_nEpollFd = m_nEventFd = -1;
}

void CSimHidBackend::QueueNotices(const std::vector<std::string>& names, const std::string& place, bool arrival)
{
    for (const auto& name : names)
        m_dqNotices.push_back(HID_NOTICE{arrival, name, place});
    if (!names.empty() && m_nEventFd >= 0) {
        const uint64_t one = 1;
        // Only fails when the counter would overflow, which still leaves it readable.
        [[maybe_unused]] ssize_t n = write(m_nEventFd, &one, sizeof one);
    }
}

void CSimHidBackend::SetNoticeSink(std::function<void(const HID_NOTICE&)> sink)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_fnSink = std::move(sink);
}

int CSimHidBackend::NotifyFd()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nEpollFd;
}

void CSimHidBackend::SetNoticeSource(int fd, std::function<void()> onReadable, std::function<void()> onGone)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nEpollFd >= 0 && m_nSourceFd >= 0)
        epoll_ctl(m_nEpollFd, EPOLL_CTL_DEL, m_nSourceFd, nullptr);
    m_nSourceFd = -1;
    m_fnSourceReadable = std::move(onReadable);
    m_fnSourceGone = std::move(onGone);
    if (fd < 0)
        return;
    if (m_nEpollFd >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(m_nEpollFd, EPOLL_CTL_ADD, fd, &ev) != 0)
            VTQ_COMMON::Trace("sim: cannot watch notice source %d", fd);
    }
    m_nSourceFd = fd;
}

void CSimHidBackend::DispatchNotices()
{
    std::function<void()> source;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        source = m_fnSourceReadable;
    }
    // The source turns its events into plugs, which queue notices of their own.
    if (source)
        source();

    std::deque<HID_NOTICE> notices;
    std::function<void(const HID_NOTICE&)> sink;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        notices.swap(m_dqNotices);
        if (m_nEventFd >= 0) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = read(m_nEventFd, &count, sizeof count);
        }
        sink = m_fnSink;
    }
    // The sink may call back into the backend (it usually searches), so no lock here.
    if (!sink)
        return;
    for (const auto& notice : notices)
        sink(notice);
}

}  // namespace VTQ_SIM
