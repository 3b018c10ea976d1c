/*
 * Turns a dynamic value into a box key, checks a key's limits separately from building it, and
 * gives the three-way order that KeyLess sorts by.
 */
#include "kovra/util/key.h"

#include "kovra/util/errors.h"
#include "kovra/util/utf8.h"

namespace kovra {

Key Key::fromValue(const Value &value)
{
    if (value.isInt())
        return Key(value.toInt());
    if (value.isString())
        return Key(value.toString());
    throw TypeError(QStringLiteral("A key must be an integer or a text, not %1.").arg(value.typeName()));
}

void Key::validate() const
{
    // A Key built from a huge unsigned number holds -1, so the message then shows -1.
    if (_isInt) {
        if (_int < 0 || _int > kMaxInt)
            throw KovraError(QStringLiteral("Integer keys need to be in the range 0 - 4294967295 (got %1).").arg(_int));
    } else if (utf8::encodedSize(_text) > std::size_t(kMaxTextBytes)) {
        throw KovraError(QStringLiteral("Text keys can be at most 255 bytes long in UTF-8 (got %1 bytes).")
                             .arg(utf8::encodedSize(_text)));
    }
}

int defaultKeyComparator(const Key &a, const Key &b)
{
    if (a.isInt()) {
        if (!b.isInt())
            return -1;
        return a.toInt() < b.toInt() ? -1 : (a.toInt() > b.toInt() ? 1 : 0);
    }
    if (b.isInt())
        return 1;
    // By code units U+10000 (first unit D800) sorts before U+FFFD, unlike in UTF-8 byte order.
    const int c = QStringView(a.toString()).compare(QStringView(b.toString()), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace kovra
