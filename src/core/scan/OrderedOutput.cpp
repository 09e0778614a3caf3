#include "OrderedOutput.h"

#include "sys/WholeFile.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>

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
// With a spill file, the records held in memory: enough for those the writer needs next.
constexpr std::size_t kHeldBesideSpill = 1 << 20;
// The spill file gives back its space in pieces of this size.
constexpr std::uint64_t kSpillChunk = 4 << 20;
// A walker keeps its buffer for the record it puts together up to this size.
constexpr std::size_t kKeptRecordBuffer = 16 * 1024;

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

void OrderedOutput::Pack(OrderNode& node, const std::string& text)
{
    std::unique_ptr<Packers::Packer> packer = m_packers->Take();
    if (!packer)
        return;
    const std::size_t bound = ZSTD_compressBound(text.size());
    std::string own;
    std::string& out = bound <= kPackerBuffer ? packer->out : own;
    if (out.size() < bound)
        out.resize(std::max(bound, std::min(kPackerBuffer, 2 * out.size())));
    const std::size_t size =
        ZSTD_compress2(packer->context.get(), out.data(), out.size(), text.data(), text.size());
    // Held plain unless packing gains an eighth at least.
    if (!ZSTD_isError(size) && size <= text.size() - text.size() / 8) {
        m_packed.fetch_add(1, std::memory_order_relaxed);
        m_packedFrom.fetch_add(text.size(), std::memory_order_relaxed);
        node.packedFrom = std::uint32_t(text.size());
        node.held = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(node.held.get(), out.data(), size);
        node.size = size;
    }
    m_packers->Give(std::move(packer));
}

void OrderedOutput::Complete(OrderNode& node, std::string& text)
{
    const auto raise = [](std::atomic<std::size_t>& peak, std::size_t now) {
        std::size_t was = peak.load(std::memory_order_relaxed);
        while (now > was && !peak.compare_exchange_weak(was, now, std::memory_order_relaxed)) {
        }
    };
    if (const std::size_t bytes = ChildrenBytes(node))
        raise(m_peakPlaces, m_places.fetch_add(bytes) + bytes);
    // Held at its size: what the budget counts is what it costs. The folder the writer waits
    // for goes out at once and is not packed; past the far share a record is spilled as made.
    const bool awaited = m_awaited.load() == &node;
    const bool spill = m_spill && !m_inline && !awaited && !text.empty() &&
                       m_held.load(std::memory_order_relaxed) + text.size() >
                           std::min(m_farShare, kHeldBesideSpill);
    if (!(spill && Spill(node, text))) {
        if (!m_inline && !m_plain && m_packers && text.size() >= kPackFrom &&
            text.size() <= std::numeric_limits<std::uint32_t>::max() && !awaited)
            Pack(node, text);
        if (!node.packedFrom && !text.empty()) {
            node.held = std::make_unique_for_overwrite<char[]>(text.size());
            std::memcpy(node.held.get(), text.data(), text.size());
            node.size = text.size();
        }
        raise(m_peak, m_held.fetch_add(node.size) + node.size);
    }
    text.clear();
    // The walker's buffer for the next record; one of a very large folder is not kept.
    if (text.capacity() > kKeptRecordBuffer)
        std::string().swap(text);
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
    return Load() <= (helping ? Limit() : FarLimit());
}

bool OrderedOutput::SpillTo(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No unnamed files there: a named one, gone from the folder at once.
        std::string name = folder + "/.tallymap-spill-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    m_spill.reset(fd);
    // The file it spills to must still find room: the spill takes at most a quarter of it.
    struct statvfs fs {};
    m_spillRoom = m_spill && ::fstatvfs(fd, &fs) == 0
                      ? std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize) / 4
                      : 0;
    return m_spill.valid();
}

bool OrderedOutput::Spill(OrderNode& node, const std::string& text)
{
    if (m_spillFailed.load(std::memory_order_relaxed))
        return false;
    const std::uint64_t at = m_spillEnd.fetch_add(text.size(), std::memory_order_relaxed);
    if (at + text.size() > m_spillRoom) {
        m_spillFailed.store(true, std::memory_order_relaxed);
        return false;
    }
    if (off_t offset = off_t(at); !WriteAll(m_spill.get(), text, offset)) {
        // A full disk: what cannot go there waits in memory, as without the file.
        m_spillFailed.store(true, std::memory_order_relaxed);
        return false;
    }
    m_spilled.fetch_add(text.size(), std::memory_order_relaxed);
    CountSpill(at, text.size(), true);
    node.spillAt = at;
    node.size = text.size();
    node.spilled = true;
    return true;
}

void OrderedOutput::CountSpill(std::uint64_t at, std::uint64_t size, bool written)
{
    std::lock_guard lock(m_chunksMutex);
    for (std::uint64_t end = at + size; at < end;) {
        const std::uint64_t chunk = at / kSpillChunk, chunkEnd = (chunk + 1) * kSpillChunk;
        const std::uint64_t part = std::min(end, chunkEnd) - at;
        if (m_chunks.size() <= chunk)
            m_chunks.resize(chunk + 1);
        SpillChunk& c = m_chunks[chunk];
        (written ? c.written : c.read) += part;
        // A file system that cannot punch holes keeps the space until the file is closed.
        if (!written && c.read == kSpillChunk && c.written == kSpillChunk)
            ::fallocate(m_spill.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                        off_t(chunk * kSpillChunk), off_t(kSpillChunk));
        at += part;
    }
}

bool OrderedOutput::Unspill(const OrderNode& node)
{
    const std::size_t start = m_buffer.size();
    m_buffer.resize(start + node.size);
    for (std::size_t done = 0; done < node.size;) {
        const ssize_t n = ::pread(m_spill.get(), m_buffer.data() + start + done, node.size - done,
                                  off_t(node.spillAt + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        done += std::size_t(n);
    }
    CountSpill(node.spillAt, node.size, false);
    return true;
}

void OrderedOutput::Released(std::size_t freed)
{
    // Walkers wait for what is held to come down to one of the two limits.
    const std::size_t after = Load(), before = after + freed;
    const auto crossed = [&](std::size_t limit) { return before > limit && after <= limit; };
    if ((crossed(FarLimit()) || crossed(Limit())) && m_waiting.load() > 0) {
        std::lock_guard lock(m_mutex);
        m_turn.notify_all();
    }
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
        if (top.next == top.node->childCount) {
            m_format.EndFolder(m_buffer);
            if (const std::size_t bytes = ChildrenBytes(*top.node)) {
                top.node->children.reset();
                top.node->childNames.reset();
                m_places.fetch_sub(bytes);
                Released(bytes);
            }
            m_open.pop_back();
            continue;
        }
        OrderNode& child = top.node->children[top.next];
        if (!child.done.load())
            return awaiting(child);
        ++top.next;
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
    if (node.spilled) {
        if (!Unspill(node)) {
            Fail("its temporary file could not be read back: " +
                 (errno ? std::generic_category().message(errno) : std::string("cut short")));
            return false;
        }
    } else if (node.packedFrom) {
        const std::size_t at = m_buffer.size();
        m_buffer.resize(at + node.packedFrom);
        const std::size_t size = ZSTD_decompressDCtx(m_packers->unpack.get(), m_buffer.data() + at,
                                                     node.packedFrom, node.held.get(), node.size);
        if (size != node.packedFrom) {  // an error too: no such size
            Fail("a record held packed could not be unpacked");
            return false;
        }
    } else {
        if (node.size)
            m_buffer.append(node.held.get(), node.size);
    }
    node.held.reset();
    if (!node.spilled) {
        m_held.fetch_sub(node.size);
        Released(node.size);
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
    if (!m_buffer.empty() && !m_format.Write(m_buffer)) {
        Fail();
        return false;
    }
    m_buffer.clear();
    return true;
}

void OrderedOutput::Fail(std::string reason)
{
    m_failed = true;
    m_failure = std::move(reason);
    if (m_stop)
        m_stop->store(true);
    std::lock_guard lock(m_mutex);
    m_turn.notify_all();
}

}  // namespace platform
