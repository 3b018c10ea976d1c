#pragma once

#include "kovra/util/value.h"

#include <QString>

#include <compare>
#include <concepts>

namespace kovra {

// A box key: an unsigned 32-bit integer or a text of at most 255 UTF-8 bytes. A Key may hold an
// integer outside that range or a longer text; validate() refuses it before anything is written.
class Key {
public:
    static constexpr qint64 kMaxInt = 4294967295LL;
    static constexpr int kMaxTextBytes = 255;

    template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>) Key(T v) : _int(fromIntegral(v)), _isInt(true) {}
    Key(const QString &text) : _text(text) {}
    Key(QStringView text) : _text(text.toString()) {}
    Key(const char *utf8) : _text(QString::fromUtf8(utf8)) {}

    // A text or integer value as a key; any other kind is a TypeError.
    static Key fromValue(const Value &value);

    bool isInt() const { return _isInt; }
    bool isString() const { return !_isInt; }
    qint64 toInt() const { return _int; }
    const QString &toString() const { return _text; }
    // The key as shown in messages: the number, or the text itself.
    QString toText() const { return _isInt ? QString::number(_int) : _text; }
    Value toValue() const { return _isInt ? Value(_int) : Value(_text); }

    // Throws KovraError when the key cannot be written whole.
    void validate() const;

    friend bool operator==(const Key &a, const Key &b)
    {
        return a._isInt == b._isInt && (a._isInt ? a._int == b._int : a._text == b._text);
    }

private:
    template <typename T> static qint64 fromIntegral(T v)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (v > T(kMaxInt))
                return -1; // refused by validate()
        }
        return qint64(v);
    }

    qint64 _int = 0;
    QString _text;
    bool _isInt = false;
};

// Every integer key sorts before every text key; texts compare by UTF-16 code units.
int defaultKeyComparator(const Key &a, const Key &b);

struct KeyLess {
    bool operator()(const Key &a, const Key &b) const { return defaultKeyComparator(a, b) < 0; }
};

} // namespace kovra
