/*
 * Translates piece types, colours and game statuses between C++ values and JSON, and gives colours
 * and statuses a text form for messages. Name tables drive both directions: writing indexes a
 * table by the enum value or the variant's index, and reading searches the same table and turns
 * the position found back into a value. A status that carries data nests its fields under its
 * name; the others are written as a bare name.
 */
#include "features/chess/records.h"

#include <span>

#include <fmt/format.h>

namespace chess {
namespace {

using core::json::Json;

// Positions must match the enumerators' values: "Bishop" at index 3 is read as the value 3 and
// written from it. Changing a name also makes saved games that use the old one unreadable.
constexpr std::array<std::string_view, 6> kPieceTypeNames = {"King", "Queen", "Rook", "Bishop", "Knight", "Pawn"};
constexpr std::array<std::string_view, 2> kColorNames = {"White", "Black"};
// In the order of the alternatives of ChessGameStatus.
constexpr std::array<std::string_view, 6> kStatusNames = {"NotStarted", "InProgress", "Check",
                                                          "Checkmate",  "Stalemate",  "Draw"};

// The index of a variant name in `names`.
core::Result<std::size_t> variantIndex(std::string_view name, std::span<const std::string_view> names) {
  // The match is exact, case included: "white" is not "White".
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return core::fail(core::json::unknownVariant(name, names));
}

template <class E, std::size_t N>
core::Result<E> readNamed(const Json& v, const std::array<std::string_view, N>& names) {
  if (!v.is_string()) return core::fail(core::json::invalidType(v, "variant identifier"));
  auto index = variantIndex(v.get_ref<const std::string&>(), names);
  if (!index) return core::fail(index.error());
  return static_cast<E>(*index);
}

// A status variant that carries fields; `fields` is null when only the name was given.
template <class T>
core::Result<ChessGameStatus> readWithFields(std::string_view name, const Json* fields) {
  // A bare "Check" lacks its colour and is refused here, while {"Check": null} goes on to the
  // reader of the fields.
  if (!fields)
    return core::fail(fmt::format("invalid type: unit variant, expected struct variant ChessGameStatus::{}", name));
  auto read = core::json::read<T>(*fields);
  if (!read) return core::fail(read.error());
  return std::move(*read);
}

// A user name inside a diagnostic text: in double quotes, with quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::string debug_text(PieceColor color) { return std::string(kColorNames[static_cast<std::size_t>(color)]); }

// Doubled braces are fmt's escape for a single one, so a check on White reads: Check { color:
// White }.
std::string debug_text(const ChessGameStatus& status) {
  if (const auto* check = std::get_if<Check>(&status))
    return fmt::format("Check {{ color: {} }}", debug_text(check->color));
  if (const auto* mate = std::get_if<Checkmate>(&status))
    return fmt::format("Checkmate {{ winner: {}, winning_user: {} }}", debug_text(mate->winner),
                       quoted(mate->winning_user));
  return std::string(kStatusNames[status.index()]);
}

}  // namespace chess

using core::json::Json;

core::Result<chess::PieceType> core::json::Codec<chess::PieceType>::read(const Json& v) {
  return chess::readNamed<chess::PieceType>(v, chess::kPieceTypeNames);
}
Json core::json::Codec<chess::PieceType>::write(chess::PieceType v) {
  return std::string(chess::kPieceTypeNames[static_cast<std::size_t>(v)]);
}

core::Result<chess::PieceColor> core::json::Codec<chess::PieceColor>::read(const Json& v) {
  return chess::readNamed<chess::PieceColor>(v, chess::kColorNames);
}
// Saved colours use the same text that chat and logs show, so rewording debug_text changes the
// file format.
Json core::json::Codec<chess::PieceColor>::write(chess::PieceColor v) { return chess::debug_text(v); }

core::Result<chess::ChessGameStatus> core::json::Codec<chess::ChessGameStatus>::read(const Json& v) {
  using namespace chess;
  // A variant without data is its name, or {"Name": null}; one with data is {"Name": fields}.
  static const Json kNoFields;
  const bool nameOnly = v.is_string();
  // Exactly one key is required, which also makes begin() below valid.
  if (!nameOnly && (!v.is_object() || v.size() != 1)) return core::fail(invalidType(v, expected()));
  const std::string& name = nameOnly ? v.get_ref<const std::string&>() : v.begin().key();
  // A bare name gets a null here, so both forms of a variant without data pass the null check
  // below.
  const Json& fields = nameOnly ? kNoFields : v.begin().value();
  auto index = variantIndex(name, kStatusNames);
  if (!index) return core::fail(index.error());

  // Turns the run-time index into an alternative, so the order must be that of kStatusNames. The
  // default Check and Checkmate only select a branch; their fields are then read from the JSON.
  const std::array<ChessGameStatus, 6> variants = {NotStarted{}, InProgress{}, Check{},
                                                   Checkmate{},  Stalemate{},  Draw{}};
  ChessGameStatus status = variants[*index];
  if (std::holds_alternative<Check>(status)) return readWithFields<Check>(name, nameOnly ? nullptr : &fields);
  if (std::holds_alternative<Checkmate>(status)) return readWithFields<Checkmate>(name, nameOnly ? nullptr : &fields);
  // {"Draw": null} is accepted, {"Draw": {}} is not.
  if (!fields.is_null()) return core::fail(invalidType(fields, "unit variant"));
  return status;
}

Json core::json::Codec<chess::ChessGameStatus>::write(const chess::ChessGameStatus& v) {
  using namespace chess;
  const std::string name(kStatusNames[v.index()]);
  if (const auto* check = std::get_if<Check>(&v)) return Json::object({{name, core::json::write(*check)}});
  if (const auto* mate = std::get_if<Checkmate>(&v)) return Json::object({{name, core::json::write(*mate)}});
  return name;
}
