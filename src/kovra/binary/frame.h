#pragma once

#include "kovra/util/key.h"
#include "kovra/util/value.h"

#include <memory>

namespace kovra {

// One log record of a box file: a key with a value, or a deletion mark.
struct Frame {
    Key key;
    Value value;
    bool deleted = false;
    qint64 length = 0;  // whole size in the file, length field and checksum included
    qint64 offset = -1; // position in the box file; -1 until written

    Frame(Key k, Value v) : key(std::move(k)), value(std::move(v)) {}
    static std::shared_ptr<Frame> deletion(Key k)
    {
        auto f = std::make_shared<Frame>(std::move(k), Value());
        f->deleted = true;
        return f;
    }

    // Diagnostics only; never logged, since values carry passwords.
    QString toString() const;
    friend bool operator==(const Frame &a, const Frame &b)
    {
        return a.key == b.key && a.value == b.value && a.length == b.length && a.deleted == b.deleted;
    }
};

using FramePtr = std::shared_ptr<Frame>;

} // namespace kovra
