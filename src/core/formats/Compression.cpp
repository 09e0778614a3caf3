/*
 * Turns a descriptor's bytes into plain data and plain data into gzip, zstd or unchanged bytes. On
 * the reading side the first Read looks at the leading bytes to choose a format, and later calls
 * decode from one input buffer that is refilled when it has been used up. On the writing side the
 * format is given at construction, Add appends what the compressor releases to the caller's
 * string, and Finish must follow the last Add to write the end mark. File names play no part in
 * decoding; CompressionForName serves callers that must pick a format from a path.
 */
#include "formats/Compression.h"

#include <poll.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace formats {
namespace {

// Also the size from which an uncompressed read skips this buffer, see ReadPlain.
constexpr std::size_t kInputBytes = 256 * 1024;
constexpr std::size_t kOutputChunk = 64 * 1024;
// The longest a silent stream goes before fnWaiting is asked again, so a stop takes effect within
// about a tenth of a second.
constexpr int kWaitMs = 100;
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};

bool EndsWith(std::string_view s, std::string_view tail)
{
    // The name must be longer than its ending: "a.gz" matches, a bare ".gz" does not. Case counts,
    // so "a.GZ" does not match either.
    return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

template <std::size_t N>
bool StartsWith(const std::vector<char>& bytes, std::size_t size, const unsigned char (&magic)[N])
{
    // The size is that of the bytes read so far, not of the vector, which has its full length from
    // the start.
    return size >= N && std::memcmp(bytes.data(), magic, N) == 0;
}

}  // namespace

Compression CompressionForName(std::string_view path)
{
    if (EndsWith(path, ".gz"))
        return Compression::Gzip;
    if (EndsWith(path, ".zst"))
        return Compression::Zstd;
    return Compression::None;
}

// ---- Decoder

struct Decoder::Impl {
    int fd = -1;
    Compression kind = Compression::None;
    std::vector<char> input = std::vector<char>(kInputBytes);
    // The bytes from pos up to end are read but not yet consumed; pos == end means nothing is
    // buffered.
    std::size_t pos = 0;
    std::size_t end = 0;
    // Set when a read returns 0 bytes; buffered bytes may still be waiting then.
    bool eof = false;
    bool inStream = false;  // a member or frame begun and not yet ended
    // Counts bytes as they come from the descriptor, before decoding.
    std::uint64_t sourceBytes = 0;
    // Once set it stays, and each later Read returns -1.
    std::string error;
    z_stream zs{};
    bool zsOpen = false;
    ZSTD_DCtx* zstd = nullptr;
    std::function<bool()> fnWaiting;
    bool stopped = false;
    bool detected = false;

    ~Impl()
    {
        if (zsOpen)
            inflateEnd(&zs);
        ZSTD_freeDCtx(zstd);
    }

    // Reads at most want bytes behind those buffered; false on a failure.
    bool Refill(std::size_t want) { return Refill(end, input.data() + end, want); }
    // Reads at most want bytes to to; end becomes at plus what came.
    bool Refill(std::size_t at, char* to, std::size_t want)
    {
        // A stream may give nothing for long (a remote walk, a stalled link): whoever reads
        // is asked from time to time whether to wait on.
        while (fnWaiting) {
            // A hang-up or an error on the descriptor also makes poll return above 0, and the read
            // below then reports it. An interrupted poll goes round again without asking
            // fnWaiting.
            pollfd ready{fd, POLLIN, 0};
            const int r = ::poll(&ready, 1, kWaitMs);
            if (r > 0 || (r < 0 && errno != EINTR))
                break;
            if (r == 0 && !fnWaiting()) {
                stopped = true;
                error = "Cancelled";
                return false;
            }
        }
        for (;;) {
            const ssize_t n = ::read(fd, to, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = "cannot read the file (" + std::generic_category().message(errno) + ")";
                return false;
            }
            eof = n == 0;
            // Assigned rather than added to, so a read to the front of a buffer passes at as 0.
            end = at + std::size_t(n);
            sourceBytes += std::uint64_t(n);
            return true;
        }
    }

    // True does not promise data: at the end of the stream it returns true with pos == end, which
    // the callers test for themselves. Refilling waits until the buffer is used up, so the new
    // bytes can start at its front without moving any.
    bool Fill()
    {
        if (pos < end || eof)
            return true;
        pos = end = 0;
        return Refill(input.size());
    }

    // What the stream is, from its first bytes; on the first read, so that a stream that
    // is slow to begin can be stopped.
    void Detect()
    {
        // Set before reading, so a failed detection is not tried again; Read finds the error
        // instead.
        detected = true;
        // The first bytes say what the file is; a pipe may hand them over one at a time.
        while (end < sizeof kZstdMagic && !eof)
            if (!Refill(sizeof kZstdMagic - end))
                return;
        // A file shorter than the magic has already met its end here. The flag is cleared and the
        // next refill, after the buffered bytes are used, finds the end again.
        eof = false;
        // The magic stays in the buffer, since the decoder needs the whole header and a plain file
        // needs its first bytes.
        if (StartsWith(input, end, kGzipMagic)) {
            kind = Compression::Gzip;
            // 16 + 15: a gzip header, a window of the largest size.
            if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
                error = "not enough memory";
                return;
            }
            zsOpen = true;
            // inflateInit2 has prepared the first member, so ReadGzip must not take it for a
            // following one. It also makes a file that stops within its header count as cut short.
            inStream = true;
        } else if (StartsWith(input, end, kZstdMagic)) {
            kind = Compression::Zstd;
            zstd = ZSTD_createDCtx();
            if (!zstd)
                error = "not enough memory";
            inStream = true;
        }
    }

    std::ptrdiff_t ReadPlain(char* buffer, std::size_t size)
    {
        if (pos == end && !eof && size >= input.size()) {
            // Nothing buffered: straight into the caller's buffer.
            pos = 0;
            if (!Refill(0, buffer, size))
                return -1;
            const std::size_t n = end;
            // Refill set end to a count of bytes in the caller's buffer. Left at, say, 1000, it
            // would make the next call hand out 1000 stale bytes of input.
            end = 0;
            return std::ptrdiff_t(n);
        }
        if (!Fill())
            return -1;
        const std::size_t n = std::min(size, end - pos);
        std::memcpy(buffer, input.data() + pos, n);
        pos += n;
        return std::ptrdiff_t(n);
    }

    std::ptrdiff_t Truncated()
    {
        error = "the compressed data ends before its end mark: the file is cut short";
        return -1;
    }

    // Loops until at least one byte is made, because a header or trailer can use up input without
    // giving output and a return of 0 would mean the end.
    std::ptrdiff_t ReadGzip(char* buffer, std::size_t size)
    {
        for (;;) {
            if (!Fill())
                return -1;
            if (pos == end && eof)
                return inStream ? Truncated() : 0;
            if (!inStream) {
                // Another member follows the last, as concatenated gzip files do.
                inflateReset(&zs);
                inStream = true;
            }
            zs.next_in = reinterpret_cast<Bytef*>(input.data() + pos);
            zs.avail_in = uInt(end - pos);
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = uInt(size);
            const int r = inflate(&zs, Z_NO_FLUSH);
            // What inflate left over stays buffered: with end at 1000 and 300 bytes not taken, pos
            // becomes 700.
            pos = end - zs.avail_in;
            if (r == Z_STREAM_END)
                inStream = false;
            else if (r != Z_OK && r != Z_BUF_ERROR) {
                error = std::string("the compressed data is damaged (") +
                        (zs.msg ? zs.msg : "gzip") + ")";
                return -1;
            }
            if (const std::size_t made = size - zs.avail_out; made > 0)
                return std::ptrdiff_t(made);
        }
    }

    // Unlike ReadGzip, this calls the decoder even with no input left while a frame is open, since
    // it may still hold output that did not fit the caller's buffer. The file counts as cut short
    // when such a call gives nothing.
    std::ptrdiff_t ReadZstd(char* buffer, std::size_t size)
    {
        for (;;) {
            if (!Fill())
                return -1;
            if (pos == end && eof && !inStream)
                return 0;
            ZSTD_inBuffer in{input.data() + pos, end - pos, 0};
            ZSTD_outBuffer out{buffer, size, 0};
            const std::size_t r = ZSTD_decompressStream(zstd, &out, &in);
            pos += in.pos;
            if (ZSTD_isError(r)) {
                // Told apart from damage, because such a file is intact and merely needs a larger
                // window than the decoder accepts.
                error = ZSTD_getErrorCode(r) == ZSTD_error_frameParameter_windowTooLarge
                            ? std::string("it was compressed with a window of more than 128 MB "
                                          "(zstd --long=28 or above), more memory than a read "
                                          "may take")
                            : std::string("the compressed data is damaged (") +
                                  ZSTD_getErrorName(r) + ")";
                return -1;
            }
            // 0 means the frame is decoded and handed over in full. Bytes after it begin another
            // frame, for which the context needs no reset.
            inStream = r != 0;
            if (out.pos > 0)
                return std::ptrdiff_t(out.pos);
            if (pos == end && eof && inStream)
                return Truncated();
        }
    }
};

// Nothing is read yet, and the descriptor is not closed by Impl, so it stays the caller's to
// close.
Decoder::Decoder(int fd) : m_pImpl(std::make_unique<Impl>()) { m_pImpl->fd = fd; }

Decoder::~Decoder() = default;

// Returns the number of plain bytes, 0 at the end, or -1 with the reason in error(). Fewer bytes
// than asked for do not mean the end.
std::ptrdiff_t Decoder::Read(char* buffer, std::size_t size)
{
    Impl& d = *m_pImpl;
    if (!d.detected)
        d.Detect();
    if (!d.error.empty())
        return -1;
    switch (d.kind) {
    case Compression::Gzip:
        return d.ReadGzip(buffer, size);
    case Compression::Zstd:
        return d.ReadZstd(buffer, size);
    case Compression::None:
        break;
    }
    return d.ReadPlain(buffer, size);
}

std::uint64_t Decoder::SourceBytes() const { return m_pImpl->sourceBytes; }
// None until the first Read has looked at the stream.
Compression Decoder::Kind() const { return m_pImpl->kind; }
const std::string& Decoder::error() const { return m_pImpl->error; }

// Set it before the first Read to have detection covered too; without a function, reads simply
// block.
void Decoder::SetWaiting(std::function<bool()> fnWaiting)
{
    m_pImpl->fnWaiting = std::move(fnWaiting);
}
// Tells a stop asked for by fnWaiting from a real failure, as both make Read return -1.
bool Decoder::Stopped() const { return m_pImpl->stopped; }

// ---- Encoder

struct Encoder::Impl {
    Compression kind = Compression::None;
    z_stream zs{};
    bool zsOpen = false;
    ZSTD_CCtx* zstd = nullptr;

    ~Impl()
    {
        if (zsOpen)
            deflateEnd(&zs);
        ZSTD_freeCCtx(zstd);
    }

    // Appends to out in chunks, growing it by 64 KB and cutting off what deflate did not fill.
    bool Gzip(std::string_view plain, int flush, std::string& out, std::string& error)
    {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        zs.avail_in = uInt(plain.size());
        for (;;) {
            const std::size_t at = out.size();
            out.resize(at + kOutputChunk);
            zs.next_out = reinterpret_cast<Bytef*>(out.data() + at);
            zs.avail_out = uInt(kOutputChunk);
            const int r = deflate(&zs, flush);
            out.resize(out.size() - zs.avail_out);
            if (r == Z_STREAM_ERROR) {
                error = "cannot compress the file";
                return false;
            }
            // When finishing, the stream's end mark decides. Otherwise the input must be taken and
            // the chunk not full, since a full chunk may mean more output is waiting.
            if (flush == Z_FINISH ? r == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out > 0)
                return true;
        }
    }

    bool Zstd(std::string_view plain, ZSTD_EndDirective how, std::string& out, std::string& error)
    {
        ZSTD_inBuffer in{plain.data(), plain.size(), 0};
        for (;;) {
            const std::size_t at = out.size();
            out.resize(at + kOutputChunk);
            ZSTD_outBuffer buf{out.data() + at, kOutputChunk, 0};
            const std::size_t left = ZSTD_compressStream2(zstd, &buf, &in, how);
            out.resize(at + buf.pos);
            if (ZSTD_isError(left)) {
                error = std::string("cannot compress the file (") + ZSTD_getErrorName(left) + ")";
                return false;
            }
            // Without ZSTD_e_end, taken input is enough: the context may keep data back for a
            // later call. At the end, left must reach 0, or the tail of the frame would be lost.
            if (how == ZSTD_e_end ? left == 0 : in.pos == in.size)
                return true;
        }
    }
};

// A failed set-up is not reported here; it leaves zsOpen false or zstd null, and Add and Finish
// then fail with "not enough memory".
Encoder::Encoder(Compression kind, Packing packing) : m_pImpl(std::make_unique<Impl>())
{
    Impl& e = *m_pImpl;
    e.kind = kind;
    if (kind == Compression::Gzip) {
        e.zsOpen = deflateInit2(&e.zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY) == Z_OK;
    } else if (kind == Compression::Zstd) {
        e.zstd = ZSTD_createCCtx();
        // A checksum, so a damaged file is told from a whole one when read.
        if (e.zstd)
            ZSTD_CCtx_setParameter(e.zstd, ZSTD_c_checksumFlag, 1);
        // A library built without threads refuses workers and compresses on the caller's.
        if (e.zstd && packing.level != 0)
            ZSTD_CCtx_setParameter(e.zstd, ZSTD_c_compressionLevel, packing.level);
        if (e.zstd && packing.workers > 0)
            ZSTD_CCtx_setParameter(e.zstd, ZSTD_c_nbWorkers, packing.workers);
    }
}

Encoder::~Encoder() = default;

// Appends to out without clearing it, and may add nothing when the compressor holds the data back.
// The caller empties out between calls if it writes piece by piece.
bool Encoder::Add(std::string_view plain, std::string& out, std::string& error)
{
    Impl& e = *m_pImpl;
    switch (e.kind) {
    case Compression::Gzip:
        return e.zsOpen ? e.Gzip(plain, Z_NO_FLUSH, out, error)
                        : (error = "not enough memory", false);
    case Compression::Zstd:
        return e.zstd ? e.Zstd(plain, ZSTD_e_continue, out, error)
                      : (error = "not enough memory", false);
    case Compression::None:
        break;
    }
    out.append(plain);
    return true;
}

// Adds what the compressor still holds and the end mark, without which the Decoder reports the
// file as cut short. Uncompressed output needs neither.
bool Encoder::Finish(std::string& out, std::string& error)
{
    Impl& e = *m_pImpl;
    switch (e.kind) {
    case Compression::Gzip:
        return e.zsOpen ? e.Gzip({}, Z_FINISH, out, error) : (error = "not enough memory", false);
    case Compression::Zstd:
        return e.zstd ? e.Zstd({}, ZSTD_e_end, out, error) : (error = "not enough memory", false);
    case Compression::None:
        break;
    }
    return true;
}

}  // namespace formats
