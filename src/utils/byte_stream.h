#pragma once
// Bytes handed from one thread (a network thread, as a reply arrives) to a reader on another, a little
// at a time: the reader sees an ordinary std::istream, and no more than a few megabytes wait between
// the two, so a reply of tens of megabytes is never held whole.

#include <QByteArray>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <streambuf>

class QObject;

namespace orlumo {

class ByteStream {
public:
    // More than roomBytes waiting and the writer is asked to hold back until half of it is read.
    explicit ByteStream(qsizetype roomBytes = 4 * 1024 * 1024);
    ByteStream(const ByteStream &) = delete;
    ByteStream &operator=(const ByteStream &) = delete;

    // ---- the writer's side (one thread)
    void push(QByteArray chunk);
    // No more bytes come; the reader sees the end after what waits.
    void close();
    bool hasRoom() const;
    // Called on context's thread once the reader made room after hasRoom() was false, or abandoned.
    void onRoom(QObject *context, std::function<void()> fn);
    // The reader stopped (it read all it wanted, or failed): bytes pushed from now on are dropped.
    bool abandoned() const;
    // Called on the writer's thread just before the first bytes go in (to start the reader only then).
    void onFirstPush(std::function<void()> fn) { _firstPush = std::move(fn); }

    // ---- the reader's side (any other thread)
    std::istream &reader() { return _in; }
    void abandon();

private:
    class Buffer final : public std::streambuf {
    public:
        explicit Buffer(ByteStream &owner) : _owner(owner) {}

    protected:
        int_type underflow() override;

    private:
        ByteStream &_owner;
        QByteArray _current;
    };
    // The next chunk, waiting for one; empty at the end.
    QByteArray take();

    const qsizetype _room;
    mutable std::mutex _mutex;
    std::condition_variable _arrived;
    std::deque<QByteArray> _waiting;
    qsizetype _waitingBytes = 0;
    bool _closed = false;
    bool _abandoned = false;
    bool _full = false;
    QPointer<QObject> _roomContext;
    std::function<void()> _roomFn;
    std::function<void()> _firstPush;
    Buffer _buffer{*this};
    std::istream _in{&_buffer};
};

} // namespace orlumo
