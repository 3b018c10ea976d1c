#pragma once

#include <cstddef>

namespace orlumo {

// How deeply the lists and objects of a JSON text nest, counted without parsing (strings and their
// escapes are skipped), stopping as soon as limit is passed: a reply can be refused before a parser
// or a copy of it recurses that deep.
int jsonNesting(const char *text, std::size_t size, int limit);

} // namespace orlumo
