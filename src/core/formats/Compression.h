#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Scan files may be compressed with gzip or zstd. A file read is known by its first bytes,
// whatever its name; a file written is compressed when its name asks for it. Both directions
// stream through fixed buffers: memory does not grow with the file.
namespace formats {

enum class Compression { None, Gzip, Zstd };

// ".gz" or ".zst" at the end of the name; None otherwise.
Compression CompressionForName(std::string_view path);

// The plain bytes of a descriptor that may hold a compressed stream, read a buffer at a
// time. Reading stops at the first failure, which error() describes.
class Decoder {
public:
    explicit Decoder(int fd);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Up to size plain bytes into buffer: 0 at the end of the stream, -1 on failure.
    std::ptrdiff_t Read(char* buffer, std::size_t size);
    // Bytes taken from the descriptor so far (compressed ones for a compressed file).
    std::uint64_t SourceBytes() const;
    Compression Kind() const;
    const std::string& error() const;
    // Called while a stream has had nothing to give for a moment; false ends the read, which
    // then fails with Stopped() true.
    void SetWaiting(std::function<bool()> fnWaiting);
    bool Stopped() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

// How a zstd stream is compressed: its level (0: zstd's default), and the threads of its own
// that compress while the caller goes on (0: none, all on the caller's thread).
struct Packing {
    int level = 0;
    int workers = 0;
};

// Compresses what is added into out, a piece at a time; Finish ends the stream.
class Encoder {
public:
    explicit Encoder(Compression kind, Packing packing = {});
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool Add(std::string_view plain, std::string& out, std::string& error);
    bool Finish(std::string& out, std::string& error);

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace formats
