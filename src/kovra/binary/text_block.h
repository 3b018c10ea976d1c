#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kovra {

// Few allocations for the texts of a decoded list or map. A record's texts (names, numbers, dates) are
// decoded side by side into shared text buffers, and each text points at its own part of one, holding
// a reference to it: no allocation per text, and no memory given to texts the size of their UTF-8 form
// (Arabic takes half as many units as bytes). A text changed later copies itself out, as any shared
// text does; a buffer is freed with the last text that points into it.
// A grown copy takes a buffer as large as its original's up to the end of the text, so the buffers are
// kept small: one buffer for a company's thousands of texts gave every grown copy of one of them that
// whole size.
class TextBlock {
public:
    TextBlock() = default;
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;

    // The units (terminators included) that the texts of the value body at bytes need, those kept by
    // the text store left out; nothing when the body holds a record, a record list, a registered type or
    // is cut short: such a body is decoded text by text. tag is the body's value tag (9, 10 or 11).
    static std::optional<std::size_t> unitsOfBody(int tag, const std::uint8_t *bytes, std::size_t size);

    // The most units of one buffer; a longer text gets one of its own.
    static constexpr std::size_t kBufferUnits = 512;

    bool isOpen() const { return _open; }
    // Texts of about units units in all (terminators included) are to come.
    void open(std::size_t units);
    // Drops this block's own hold on its buffer; the texts made from it keep it alive.
    void close();
    ~TextBlock() { close(); }

    enum class Result { Decoded, NoRoom, Malformed };
    // Decodes strict UTF-8 into the buffer and makes out point at it.
    Result decode(const std::uint8_t *bytes, std::size_t size, QString &out);

private:
    bool startBuffer(std::size_t units);

    bool _open = false;
    std::size_t _left = 0; // units still to come
    QStringPrivate _owner;
    char16_t *_next = nullptr;
    char16_t *_end = nullptr;
};

} // namespace kovra
