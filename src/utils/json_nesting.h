#pragma once

#include "kovra/value.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace orlumo {

// How deeply the lists and objects of a JSON text nest, counted without parsing (strings and their
// escapes are skipped), stopping as soon as limit is passed: a reply can be refused before a parser
// or a copy of it recurses that deep.
int jsonNesting(const char *text, std::size_t size, int limit);

// The one depth every reply of a server is read within: no record nests deeper than the box engine
// takes, and an envelope puts a few levels around it. Copying, walking or writing out a value nested
// far deeper recurses until the stack runs out.
inline constexpr int kEnvelopeLevels = 4;
inline constexpr int kReplyNestingLimit = kovra::kMaxNesting + kEnvelopeLevels;

// A reply's text parsed as JSON once its nesting is known to be within kReplyNestingLimit. Throws
// std::runtime_error (words for the log, not for a person) on a deeper text and on text that is not JSON.
nlohmann::ordered_json parseReplyJson(std::string_view text);
// The same, giving a discarded value instead of throwing.
nlohmann::ordered_json parseReplyJsonOrDiscarded(std::string_view text);

} // namespace orlumo
