#pragma once
// Similarity of two texts as the catalogue matchers were tuned on it: the names are compared by
// the same ratio that Python's difflib gives, so the thresholds keep their meaning.
#include <string_view>

namespace core::testo {

// difflib.SequenceMatcher(None, a, b).ratio() on code points: the same longest-match tie-breaks,
// the popular characters of b dropped once b holds 200 or more, 1.0 for two empty texts. The
// order of the arguments matters, as it does there.
double ratio(std::string_view a, std::string_view b);

}  // namespace core::testo
