/*
 * Buffers sequential file access: the reader moves its unread bytes to the front and refills
 * behind them, the writer gathers bytes until a threshold.
 */
#include "kovra/io/buffered_file.h"

#include <cstring>

namespace kovra {

BufferedFileReader::BufferedFileReader(const FileHandle &file, std::size_t bufferSize)
    : _file(file), _buffer(bufferSize)
{
}

std::size_t BufferedFileReader::loadBytes(std::size_t n)
{
    const std::size_t remaining = _valid - _pos;
    if (remaining >= n)
        return remaining;
    if (_buffer.size() < n) {
        // With 10 bytes unread and n = 100000, a 100000-byte buffer takes those 10 and up to 99990
        // more; earlier peek pointers become invalid.
        std::vector<std::uint8_t> bigger(n);
        std::memcpy(bigger.data(), _buffer.data() + _pos, remaining);
        _buffer.swap(bigger);
    } else {
        std::memmove(_buffer.data(), _buffer.data() + _pos, remaining);
    }
    _pos = 0;
    _valid = remaining;
    const std::size_t got = _file.read(_buffer.data() + _valid, _buffer.size() - _valid);
    _valid += got;
    _fileRead += got;
    return _valid;
}

void BufferedFileWriter::write(const std::uint8_t *data, std::size_t n)
{
    // A remainder below the threshold needs a final flush.
    _pending.insert(_pending.end(), data, data + n);
    if (_pending.size() >= kThreshold)
        flush();
}

void BufferedFileWriter::flush()
{
    if (!_pending.empty()) {
        _file.writeAll(_pending.data(), _pending.size());
        _pending.clear();
    }
}

} // namespace kovra
