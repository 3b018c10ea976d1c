#pragma once

#include "kovra/io/file_handle.h"

#include <vector>

namespace kovra {

// Sequential reads through a 64000-byte buffer (compaction only).
class BufferedFileReader {
public:
    static constexpr std::size_t kDefaultSize = 64000;
    explicit BufferedFileReader(const FileHandle &file, std::size_t bufferSize = kDefaultSize);

    // Tries to make at least n bytes available; returns the count available (below n only at the end).
    std::size_t loadBytes(std::size_t n);
    // Position in the file of the next byte handed out.
    std::uint64_t position() const { return _fileRead - (_valid - _pos); }
    std::size_t remainingInBuffer() const { return _valid - _pos; }
    const std::uint8_t *peek() const { return _buffer.data() + _pos; }
    void skip(std::size_t n) { _pos += n; }

private:
    const FileHandle &_file;
    std::vector<std::uint8_t> _buffer;
    std::size_t _valid = 0;
    std::size_t _pos = 0;
    std::uint64_t _fileRead = 0;
};

// Writes through an accumulator that reaches the file whenever it holds 64000 bytes or more.
class BufferedFileWriter {
public:
    static constexpr std::size_t kThreshold = 64000;
    explicit BufferedFileWriter(const FileHandle &file) : _file(file) { _pending.reserve(kThreshold * 2); }
    void write(const std::uint8_t *data, std::size_t n);
    void flush();

private:
    const FileHandle &_file;
    std::vector<std::uint8_t> _pending;
};

} // namespace kovra
