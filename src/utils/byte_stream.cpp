/*
 * A bounded queue of chunks between a writer thread and a reader that sees a std::istream. push()
 * appends and wakes the reader, whose stream buffer calls take() whenever its current chunk is
 * used up. One mutex guards the queue and its flags; the writer is never blocked, only told
 * through hasRoom() and the room callback when to pause and go on.
 */
#include "utils/byte_stream.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace orlumo {

ByteStream::ByteStream(qsizetype roomBytes) : _room(roomBytes) {}

void ByteStream::push(QByteArray chunk)
{
    if (chunk.isEmpty())
        return;
    // Emptied as it is called, so it runs once, and before the lock is taken, so it may use the
    // stream itself.
    if (_firstPush)
        std::exchange(_firstPush, {})();
    {
        const std::lock_guard lock(_mutex);
        if (_abandoned || _closed)
            return;
        _waitingBytes += chunk.size();
        _waiting.push_back(std::move(chunk));
        // The chunk that passes the limit is still kept. With 4 MiB of room, _full turns on above
        // 4 MiB and off at 2 MiB or less, so the writer does not stop and start around a single
        // threshold.
        if (_waitingBytes > _room)
            _full = true;
    }
    _arrived.notify_one();
}

void ByteStream::close()
{
    {
        const std::lock_guard lock(_mutex);
        _closed = true;
    }
    _arrived.notify_all();
}

bool ByteStream::hasRoom() const
{
    const std::lock_guard lock(_mutex);
    return !_full || _abandoned;
}

void ByteStream::onRoom(QObject *context, std::function<void()> fn)
{
    const std::lock_guard lock(_mutex);
    _roomContext = context;
    _roomFn = std::move(fn);
}

bool ByteStream::abandoned() const
{
    const std::lock_guard lock(_mutex);
    return _abandoned;
}

void ByteStream::abandon()
{
    {
        const std::lock_guard lock(_mutex);
        _abandoned = true;
        _waiting.clear();
        _waitingBytes = 0;
        // A writer held back would otherwise wait for room that never comes: it learns the reader is gone.
        if (std::exchange(_full, false) && _roomContext && _roomFn)
            QMetaObject::invokeMethod(_roomContext.data(), _roomFn, Qt::QueuedConnection);
    }
    _arrived.notify_all();
}

QByteArray ByteStream::take()
{
    std::unique_lock lock(_mutex);
    _arrived.wait(lock, [this] { return !_waiting.empty() || _closed || _abandoned; });
    // An empty array means the end to underflow(), which is why push() drops empty chunks.
    if (_waiting.empty() || _abandoned)
        return {};
    QByteArray chunk = std::move(_waiting.front());
    _waiting.pop_front();
    _waitingBytes -= chunk.size();
    if (_full && _waitingBytes <= _room / 2) {
        _full = false;
        // Queued, so the callback runs from its context's event loop and not under this lock,
        // which hasRoom() takes again.
        if (_roomContext && _roomFn)
            QMetaObject::invokeMethod(_roomContext.data(), _roomFn, Qt::QueuedConnection);
    }
    return chunk;
}

ByteStream::Buffer::int_type ByteStream::Buffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    _current = _owner.take();
    if (_current.isEmpty())
        return traits_type::eof();
    char *begin = _current.data();
    setg(begin, begin, begin + _current.size());
    return traits_type::to_int_type(*gptr());
}

} // namespace orlumo
