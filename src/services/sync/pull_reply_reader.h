#pragma once
// A pull reply of a large office is tens of megabytes of rows. Read as one tree it is held three times
// over (bytes, tree, records); this reader hands each row on as soon as it is read and keeps only the
// small rest of the envelope.

#include <nlohmann/json.hpp>

#include <functional>
#include <istream>
#include <string_view>

namespace orlumo {

// Reads body as JSON. Each element of the list at data.<rowsKey> goes to onRow when complete and is
// not kept; everything else is returned as read (that list left empty). Throws std::runtime_error on
// text that is not JSON and on nesting deeper than deepest levels, before going any deeper.
nlohmann::ordered_json readPullReply(std::string_view body, std::string_view rowsKey, int deepest,
                                     const std::function<void(nlohmann::ordered_json &&row)> &onRow);
// The same, reading the body as it comes (to its end).
nlohmann::ordered_json readPullReply(std::istream &body, std::string_view rowsKey, int deepest,
                                     const std::function<void(nlohmann::ordered_json &&row)> &onRow);

} // namespace orlumo
