#include "OrderedOutput.h"

#include <zstd.h>

#include <algorithm>
#include <limits>

namespace platform {
namespace {

constexpr std::size_t kFlushAt = 1 << 20;
// Only a guard: every change a waiter waits for is also signalled.
constexpr std::chrono::milliseconds kRecheck{10};

// Shorter records gain too little from packing to pay for it.
constexpr std::size_t kPackFrom = 256;
// The fastest levels: packing costs the walkers little, unpacking the writer less.
constexpr int kPackLevel = -1;
// A small window and table: a record's repeats lie a few lines apart, and a context's
// buffers, which grow to the window, stay near 0.1 MiB however long a record (0.6 MiB at
// the default window), for the same gain.
constexpr int kPackWindowLog = 14;
constexpr int kPackHashLog = 13;
// A packer keeps its output buffer up to this size; a longer record gets one of its own.
constexpr std::size_t kPackerBuffer = 64 * 1024;

struct FreeCCtx {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

// Contexts for packing, one per walker packing at the time, kept for the output's life;
// and the writer's context for unpacking.
class OrderedOutput::Packers {
public:
    struct Packer {
        std::unique_ptr<ZSTD_CCtx, FreeCCtx> context;
        std::string out;
    };

    std::unique_ptr<ZSTD_DCtx, FreeDCtx> unpack{ZSTD_createDCtx()};

    std::unique_ptr<Packer> Take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                std::unique_ptr<Packer> packer = std::move(m_free.back());
                m_free.pop_back();
                return packer;
            }
        }
        auto packer = std::make_unique<Packer>();
        packer->context.reset(ZSTD_createCCtx());
        if (!packer->context ||
            ZSTD_isError(ZSTD_CCtx_setParameter(packer->context.get(), ZSTD_c_compressionLevel,
                                                kPackLevel)) ||
            ZSTD_isError(
                ZSTD_CCtx_setParameter(packer->context.get(), ZSTD_c_windowLog, kPackWindowLog)) ||
            ZSTD_isError(
                ZSTD_CCtx_setParameter(packer->context.get(), ZSTD_c_hashLog, kPackHashLog)))
            return nullptr;
        return packer;
    }
    void Give(std::unique_ptr<Packer> packer)
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(packer));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Packer>> m_free;
};

OrderedOutput::OrderedOutput(OrderedFormat& format, std::string rootPath, std::size_t budget)
    : m_format(format), m_budget(budget), m_farShare(budget / kFarShare),
      m_packers(std::make_unique<Packers>()), m_path(std::move(rootPath))
{
    m_buffer.reserve(kFlushAt + 64 * 1024);
    if (!m_packers->unpack)
        m_packers.reset();  // records are then held plain
}

OrderedOutput::~OrderedOutput() = default;

void OrderedOutput::Pack(OrderNode& node)
{
    std::unique_ptr<Packers::Packer> packer = m_packers->Take();
    if (!packer)
        return;
    const std::size_t bound = ZSTD_compressBound(node.text.size());
    std::string own;
    std::string& out = bound <= kPackerBuffer ? packer->out : own;
    if (out.size() < bound)
        out.resize(std::max(bound, std::min(kPackerBuffer, 2 * out.size())));
    const std::size_t size = ZSTD_compress2(packer->context.get(), out.data(), out.size(),
                                            node.text.data(), node.text.size());
    // Held plain unless packing gains an eighth at least.
    if (!ZSTD_isError(size) && size <= node.text.size() - node.text.size() / 8) {
        m_packed.fetch_add(1, std::memory_order_relaxed);
        m_packedFrom.fetch_add(node.text.size(), std::memory_order_relaxed);
        node.packedFrom = std::uint32_t(node.text.size());
        std::string(out.data(), size).swap(node.text);
    }
    m_packers->Give(std::move(packer));
}

void OrderedOutput::Complete(OrderNode& node)
{
    // Held at its size: what the budget counts is what it costs. The folder the writer waits
    // for goes out at once and is not packed.
    if (!m_inline && !m_plain && m_packers && node.text.size() >= kPackFrom &&
        node.text.size() <= std::numeric_limits<std::uint32_t>::max() && m_awaited.load() != &node)
        Pack(node);
    if (!m_inline && !node.packedFrom &&
        node.text.capacity() > node.text.size() + node.text.size() / 8)
        node.text.shrink_to_fit();
    const std::size_t held = m_held.fetch_add(node.text.size()) + node.text.size();
    std::size_t peak = m_peak.load(std::memory_order_relaxed);
    while (held > peak && !m_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
    node.done.store(true);
    if (m_inline) {
        Drain();
        return;
    }
    if (m_writerWaits.load() && m_awaited.load() == &node) {
        std::lock_guard lock(m_mutex);
        m_ready.notify_one();
    }
}

bool OrderedOutput::MayRead(const OrderNode& next, bool helping) const
{
    if (m_inline || (m_stop && m_stop->load(std::memory_order_relaxed)) ||
        m_awaited.load() == &next)
        return true;
    return m_held.load(std::memory_order_relaxed) <= (helping ? m_budget : m_farShare);
}

void OrderedOutput::WaitTurn(const OrderNode& next, bool helping)
{
    if (MayRead(next, helping))
        return;
    NoteHeld();
    while (!Wait(next, helping, kRecheck)) {
    }
}

bool OrderedOutput::WaitTurnFor(const OrderNode& next, bool helping,
                                std::chrono::milliseconds timeout)
{
    if (MayRead(next, helping))
        return true;
    NoteHeld();
    return Wait(next, helping, timeout);
}

bool OrderedOutput::Wait(const OrderNode& next, bool helping, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_waiting.fetch_add(1);
    const bool may = m_turn.wait_for(lock, timeout, [&] { return MayRead(next, helping); });
    m_waiting.fetch_sub(1);
    return may;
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
    if (node.packedFrom) {
        const std::size_t at = m_buffer.size();
        m_buffer.resize(at + node.packedFrom);
        const std::size_t size =
            ZSTD_decompressDCtx(m_packers->unpack.get(), m_buffer.data() + at, node.packedFrom,
                                node.text.data(), node.text.size());
        if (size != node.packedFrom) {  // an error too: no such size
            Fail();
            return false;
        }
    } else {
        m_buffer += node.text;
    }
    const std::size_t size = node.text.size();
    std::string().swap(node.text);
    // Walkers wait for the records held to come down to one of the two limits.
    const std::size_t before = m_held.fetch_sub(size), held = before - size;
    const auto crossed = [&](std::size_t limit) { return before > limit && held <= limit; };
    if ((crossed(m_farShare) || crossed(m_budget)) && m_waiting.load() > 0) {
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
