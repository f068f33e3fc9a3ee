/*
 * Turns letter feedback and game status into text, for log output and for JSON. Both status forms
 * take the name from one table by the variant's index, and only a won game carries more than that
 * name.
 */
#include "features/wordle/records.h"

#include <array>

#include <fmt/format.h>

namespace wordle {
namespace {

// Indexed by the enumerator's value, so it must keep the order of LetterFeedback.
constexpr std::array<std::string_view, 3> kFeedbackNames = {"Correct", "Present", "Absent"};
// In the order of the alternatives of GameStatus.
constexpr std::array<std::string_view, 4> kStatusNames = {"NotStarted", "InProgress", "Won", "Lost"};

}  // namespace

std::string debug_text(const GameStatus& status) {
  if (const auto* won = std::get_if<Won>(&status)) {
    std::string quoted;
    for (char c : won->winner) {
      // A winner called a"b is printed as a\"b, which keeps the closing quote recognisable.
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return fmt::format("Won {{ winner: \"{}\" }}", quoted);
  }
  return std::string(kStatusNames[status.index()]);
}

}  // namespace wordle

using core::json::Json;

Json core::json::Codec<wordle::LetterFeedback>::write(wordle::LetterFeedback v) {
  return std::string(wordle::kFeedbackNames[static_cast<std::size_t>(v)]);
}

Json core::json::Codec<wordle::GameStatus>::write(const wordle::GameStatus& v) {
  const std::string name(wordle::kStatusNames[v.index()]);
  if (const auto* won = std::get_if<wordle::Won>(&v)) return Json::object({{name, core::json::write(*won)}});
  return name;
}
