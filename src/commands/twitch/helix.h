#pragma once
// Helix, the Twitch REST API: how its answers are read.
//
// Answer records are declared once with core::json::Record<T> (the same declaration writes them)
// and read from an answer's text with these rules:
// - keys match exactly; keys a record does not list are skipped, whatever their value, even when
//   repeated; a listed key given twice fails with "duplicate field `{}`";
// - a required key that is absent fails with "missing field `{}`"; `withDefault` keys keep the
//   record's default when absent (but still refuse a null); std::optional members may be absent
//   or null;
// - texts take strings only, integers must fit their width, no fraction or exponent;
// - a JSON array in a record's place gives the fields in declared order, `withDefault` ones may
//   be left off the end ("invalid length 2, expected struct X with 4 elements");
// - anything else in a record's place fails as "invalid type: ..., expected struct X".
// A core::json::Json member keeps its value as it came.
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace twitch::helix {

inline constexpr core::json::ReadPolicy kAnswers{core::json::ArrayForm::TrailingDefaults,
                                                 core::json::RepeatedKeys::Listed};

// Parses and reads one answer.
template <class T>
core::Result<T> read(std::string_view text) {
  return core::json::readText<T>(text, kAnswers);
}

}  // namespace twitch::helix
