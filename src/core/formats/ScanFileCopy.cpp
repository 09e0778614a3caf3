/*
 * Copies one scan file to a new name, changing its compression only when the new name asks for
 * another. The decoder's first read settles how the source is packed, and CompressionForName says
 * how the target must be. If the two agree, the raw bytes are read again from the start; if not,
 * the decoded bytes pass through an optional encoder. Both ways end in the same WholeFileWriter,
 * whose Commit comes last, after each byte has been accepted.
 */
#include "ScanFileCopy.h"

#include "Compression.h"
#include "sys/UniqueFd.h"
#include "sys/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace formats {

namespace {

constexpr std::size_t kBuffer = 1 << 20;

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

bool CopyScanFile(const std::string& from, const std::string& to, std::string& error,
                  bool* missingSource)
{
    error.clear();
    if (missingSource)
        *missingSource = false;
    // Never held by a pipe put in the file's place: only a regular file is copied.
    platform::UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source) {
        if (missingSource)
            *missingSource = errno == ENOENT;
        error = from + ": " + ErrorText(errno);
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = from + ": not a regular file";
        return false;
    }
    platform::WholeFileWriter target;
    if (!target.Open(to, error)) {
        error = to + ": " + error;
        return false;
    }
    std::vector<char> buffer(kBuffer);
    // Kind() is asked only after this first read. The decoded bytes it leaves in buffer are used
    // only when the kinds differ.
    Decoder plain(source.get());
    const std::ptrdiff_t first = plain.Read(buffer.data(), buffer.size());
    if (first < 0) {
        error = from + ": " + plain.error();
        return false;
    }
    const Compression packing = CompressionForName(to);
    std::string piece;
    if (plain.Kind() == packing) {
        // Alike: the file's own bytes, from its start.
        for (off_t at = 0;;) {
            // pread takes its own offset, so the copy starts at byte 0 wherever the decoder's
            // reads left the descriptor.
            const ssize_t n = ::pread(source.get(), buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = from + ": " + ErrorText(errno);
                return false;
            }
            if (n == 0)
                break;
            at += n;
            if (!target.Write(std::string_view(buffer.data(), std::size_t(n)), error)) {
                error = to + ": " + error;
                return false;
            }
        }
    } else {
        // Stays null for an uncompressed target; put then writes the decoded bytes as they are.
        std::unique_ptr<Encoder> pack;
        if (packing != Compression::None)
            pack = std::make_unique<Encoder>(packing);
        const auto put = [&](std::string_view bytes) {
            if (pack) {
                // piece is reused for each buffer, so it is emptied first. bytes then views piece,
                // which stays unchanged until the write is done.
                piece.clear();
                if (!pack->Add(bytes, piece, error))
                    return false;
                bytes = piece;
            }
            if (target.Write(bytes, error))
                return true;
            error = to + ": " + error;
            return false;
        };
        // Starts with the bytes the first read already decoded. A source that decodes to nothing
        // skips the loop, yet a packed target still gets its Finish below.
        for (std::ptrdiff_t n = first; n != 0; n = plain.Read(buffer.data(), buffer.size())) {
            if (n < 0) {
                error = from + ": " + plain.error();
                return false;
            }
            if (!put(std::string_view(buffer.data(), std::size_t(n))))
                return false;
        }
        if (pack) {
            // Finish yields what the encoder still holds back; without it the compressed stream
            // would lack its end.
            piece.clear();
            if (!pack->Finish(piece, error) || !target.Write(piece, error)) {
                error = to + ": " + error;
                return false;
            }
        }
    }
    if (!target.Commit(error)) {
        error = to + ": " + error;
        return false;
    }
    return true;
}

}  // namespace formats
