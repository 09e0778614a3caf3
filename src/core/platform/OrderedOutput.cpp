/*
 * Sends folder records out depth first although walkers complete them in any order, and slows the
 * walkers when too many bytes wait. Complete counts a record as held and marks it done; Drain
 * follows the m_open stack, moves done records into m_buffer through Emit, and stops at the first
 * one not done, which becomes m_awaited. WaitTurn lets the walker of that folder pass even over
 * the budget. The stack, path and buffer have no lock, so draining belongs to one thread at a
 * time.
 */
#include "OrderedOutput.h"

namespace platform {
namespace {

constexpr std::size_t kFlushAt = 1 << 20;
// Only a guard: every change a waiter waits for is also signalled.
constexpr std::chrono::milliseconds kRecheck{10};

}  // namespace

OrderedOutput::OrderedOutput(OrderedFormat& format, std::string rootPath, std::size_t budget)
    : m_format(format), m_budget(budget), m_path(std::move(rootPath))
{
    // Room past the flush mark, so that a record crossing it seldom makes the buffer grow.
    m_buffer.reserve(kFlushAt + 64 * 1024);
}

void OrderedOutput::Complete(OrderNode& node)
{
    // Held at its size: what the budget counts is what it costs.
    if (!m_inline && node.text.capacity() > node.text.size() + node.text.size() / 8)
        node.text.shrink_to_fit();
    // Counted before done is set; otherwise the writer could subtract the size first and wrap the
    // unsigned total.
    const std::size_t held = m_held.fetch_add(node.text.size()) + node.text.size();
    std::size_t peak = m_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // one.
    while (held > peak && !m_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
    node.done.store(true);
    if (m_inline) {
        Drain();
        return;
    }
    // The writer sets m_writerWaits before it checks done, and here done is set before the flag is
    // read, so one side sees the other.
    if (m_writerWaits.load() && m_awaited.load() == &node) {
        std::lock_guard lock(m_mutex);
        m_ready.notify_one();
    }
}

void OrderedOutput::WaitTurn(const OrderNode& next)
{
    if (m_inline || !OverBudget() || m_awaited.load() == &next)
        return;
    std::unique_lock lock(m_mutex);
    // Raised before the conditions are checked again, as the writer skips its signal while this is
    // zero.
    m_waiting.fetch_add(1);
    m_waits.fetch_add(1, std::memory_order_relaxed);
    while (OverBudget() && m_awaited.load() != &next && !(m_stop && m_stop->load()))
        m_turn.wait_for(lock, kRecheck);
    m_waiting.fetch_sub(1);
}

bool OrderedOutput::AwaitAndDrain(std::chrono::milliseconds timeout)
{
    // Before the first Drain nothing is awaited, so the wait is skipped and Drain sets m_awaited.
    if (const OrderNode* awaited = m_awaited.load(); awaited && !m_finished && !m_failed) {
        std::unique_lock lock(m_mutex);
        m_writerWaits.store(true);
        m_ready.wait_for(lock, timeout, [&] { return awaited->done.load(); });
        m_writerWaits.store(false);
    }
    return Drain();
}

bool OrderedOutput::Drain()
{
    if (m_failed)
        return false;
    const auto awaiting = [&](const OrderNode& node) {
        if (m_awaited.exchange(&node) != &node && m_waiting.load() > 0) {
            std::lock_guard lock(m_mutex);
            m_turn.notify_all();
        }
        return m_buffer.size() < kFlushAt || Flush();
    };
    if (!m_started) {
        if (!m_root.done.load())
            return awaiting(m_root);
        m_started = true;
        m_open.push_back({&m_root, 0, m_path.size()});
        if (!Emit(m_root))
            return false;
    }
    while (!m_open.empty()) {
        Open& top = m_open.back();
        // All children are out, so the folder is closed and their nodes are freed.
        if (top.next == top.node->childCount) {
            m_format.EndFolder(m_buffer);
            top.node->children.reset();
            m_open.pop_back();
            continue;
        }
        OrderNode& child = top.node->children[top.next];
        if (!child.done.load())
            return awaiting(child);
        // Advanced before the push_back below, which may move m_open and leave top dangling.
        ++top.next;
        // Cuts the path back to the parent: with "/a" open, "/a/b/c" becomes "/a" and then "/a/d".
        m_path.resize(top.pathLength);
        m_path += '/';
        m_path += child.name;
        m_open.push_back({&child, 0, m_path.size()});
        if (!Emit(child))
            return false;
    }
    m_finished = true;
    m_awaited.store(nullptr);
    return Flush();
}

bool OrderedOutput::Emit(OrderNode& node)
{
    m_buffer += node.text;
    const std::size_t size = node.text.size();
    // Swapping frees the memory, where clear() would keep the capacity.
    std::string().swap(node.text);
    const std::size_t held = m_held.fetch_sub(size) - size;
    if (held <= m_budget && m_waiting.load() > 0) {
        std::lock_guard lock(m_mutex);
        m_turn.notify_all();
    }
    ++m_folders;
    m_files += node.files;
    m_unreadable += node.unreadable ? 1 : 0;
    if (m_buffer.size() >= kFlushAt && !Flush())
        return false;
    if (!m_format.FolderWritten(m_path, m_folders, m_files)) {
        Fail();
        return false;
    }
    return true;
}

bool OrderedOutput::Flush()
{
    if (m_failed)
        return false;
    // A failure is final: later calls return false without writing.
    if (!m_buffer.empty() && !m_format.Write(m_buffer)) {
        Fail();
        return false;
    }
    m_buffer.clear();
    return true;
}

void OrderedOutput::Fail()
{
    m_failed = true;
    if (m_stop)
        m_stop->store(true);
    // Taking the mutex keeps the signal from falling between a walker's check of the stop and its
    // sleep.
    std::lock_guard lock(m_mutex);
    m_turn.notify_all();
}

}  // namespace platform
