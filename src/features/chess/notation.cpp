// The move readers and writer. Case mapping and trimming follow Unicode (through QString);
// lengths are counted in UTF-8 bytes, so a coordinate move is exactly four or five one-byte
// characters.
#include "features/chess/notation.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace chess {
namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string lowered(std::string_view text) { return qtext(text).toLower().toStdString(); }

// The piece letters of standard notation, upper case only, with the names the help uses.
struct PieceLetter {
  char letter;
  PieceType piece;
  const char* name;
};
constexpr PieceLetter kPieceLetters[] = {{'B', PieceType::Bishop, "bishop"},
                                         {'K', PieceType::King, "king"},
                                         {'N', PieceType::Knight, "knight"},
                                         {'Q', PieceType::Queen, "queen"},
                                         {'R', PieceType::Rook, "rook"}};

// Case matters: 'B' is a bishop, while 'b' gives null and is left to be read as a file.
const PieceLetter* pieceOfLetter(char letter) {
  for (const auto& known : kPieceLetters)
    if (known.letter == letter) return &known;
  return nullptr;
}

// The pieces a pawn may become, by their lower-case letter.
constexpr std::pair<char, PieceType> kPromotionLetters[] = {
    {'q', PieceType::Queen}, {'r', PieceType::Rook}, {'b', PieceType::Bishop}, {'n', PieceType::Knight}};

// Expects lower case, so callers lower the letter first. King and pawn are not in the table and
// give nullopt.
std::optional<PieceType> promotionOfLetter(char letter) {
  for (auto [known, piece] : kPromotionLetters)
    if (known == letter) return piece;
  return std::nullopt;
}

// Castling as typed in either case, with zeros for the letter O.
QString castlingForm(const QString& text) {
  QString form = text.toUpper();
  form.replace(QChar('0'), QChar('O'));
  return form;
}

bool isFileLetter(char c) { return c >= 'a' && c <= 'h'; }
bool isRankDigit(char c) { return c >= '1' && c <= '8'; }

// Castling is expressed as the king's own move from the e-file, two files to g (6) or c (2), on
// rank index 0 for White and 7 for Black. Nothing is checked here; submit_chess_move passes the
// result to make_move, which can still refuse it.
ChessMove castling(const ChessState& state, bool kingside, std::string_view user_name) {
  const std::uint8_t rank = state.current_turn == PieceColor::White ? 0 : 7;
  return ChessMove{Square{4, rank}, Square{std::uint8_t(kingside ? 6 : 2), rank}, std::nullopt, std::string(user_name)};
}

}  // namespace

// Indexes count from zero: "E4" gives file 4, rank 3.
std::optional<Square> Square::from_algebraic(std::string_view text) {
  const std::string square = lowered(text);
  if (square.size() != 2 || !isFileLetter(square[0]) || !isRankDigit(square[1])) return std::nullopt;
  return Square{std::uint8_t(square[0] - 'a'), std::uint8_t(square[1] - '1')};
}

// Writes the form parse_move reads: file 4, rank 6 to file 4, rank 7 with a queen gives "e7e8q".
// An empty promotion equals none of the table's pieces, so no letter is added.
std::string ChessMove::to_notation() const {
  std::string text{char('a' + from.file), char('1' + from.rank), char('a' + to.file), char('1' + to.rank)};
  for (auto [letter, piece] : kPromotionLetters)
    if (promotion == piece) text += letter;
  return text;
}

std::optional<ChessMove> parse_move(std::string_view text, std::string_view user_name) {
  QString compact = qtext(text).toLower();
  compact.remove(QChar(' '));
  compact.remove(QChar('-'));
  const std::string move = compact.toStdString();
  // "Nf3" stops here with three bytes; "exd5" has four but fails below because "ex" is no square.
  // Both are then left to the standard reader.
  if (move.size() != 4 && move.size() != 5) return std::nullopt;
  std::optional<PieceType> promotion;
  if (move.size() == 5) {
    // The last byte of a longer character is never an ASCII letter.
    promotion = promotionOfLetter(move[4]);
    if (!promotion) return std::nullopt;
  }
  const auto from = Square::from_algebraic(std::string_view(move).substr(0, 2));
  const auto to = Square::from_algebraic(std::string_view(move).substr(2, 2));
  if (!from || !to) return std::nullopt;
  return ChessMove{*from, *to, promotion, std::string(user_name)};
}

// Works in stages: drop check marks, try castling, take off the piece letter, the x and the
// promotion, then treat the last two characters as the destination and what precedes them as
// hints. The board is then searched for the one piece that fits.
std::optional<ChessMove> parse_algebraic_notation(std::string_view text, std::string_view user_name,
                                                  const ChessState& state) {
  QString trimmed = qtext(text).trimmed();
  while (trimmed.endsWith(QChar('+')) || trimmed.endsWith(QChar('#'))) trimmed.chop(1);

  const QString castlingText = castlingForm(trimmed);
  // Castling must be tried before the piece letters: 'O' is an upper-case letter that names no
  // piece and would be refused below.
  if (castlingText == "OO" || castlingText == "O-O") return castling(state, true, user_name);
  if (castlingText == "OOO" || castlingText == "O-O-O") return castling(state, false, user_name);

  const std::string typed = trimmed.toStdString();
  if (typed.empty()) return std::nullopt;
  PieceType piece = PieceType::Pawn;
  std::string rest = typed;
  if (const auto* named = pieceOfLetter(typed[0])) {
    piece = named->piece;
    rest.erase(0, 1);
  } else if (QChar::isUpper(trimmed.toUcs4().front())) {
    // An upper-case letter that names no piece is refused, so "E4" is not read as a pawn move
    // though "e4" is.
    return std::nullopt;
  }
  // "exd5" becomes "ed5", so both spellings are read alike.
  std::erase(rest, 'x');

  std::optional<PieceType> promotion;
  std::string squarePart = rest;
  if (const auto equals = rest.find('='); equals != std::string::npos) {
    const std::string letter = rest.substr(equals + 1);
    if (letter.size() != 1) return std::nullopt;  // also a second "="
    promotion = promotionOfLetter(char(std::tolower(static_cast<unsigned char>(letter[0]))));
    if (!promotion) return std::nullopt;
    squarePart.resize(equals);
  } else if (rest.size() >= 3 && std::string_view("BNQR").find(rest.back()) != std::string_view::npos) {
    // Handles "e8Q", without the equals sign. Only upper case counts, since a lower-case b could
    // be a file; the minimum length of three leaves two characters for the square.
    promotion = pieceOfLetter(rest.back())->piece;
    squarePart.pop_back();
  }

  const std::string squares = lowered(squarePart);
  if (squares.size() < 2) return std::nullopt;
  // "Nbd2" has become "bd2" by now: "d2" is the destination, and the leading b sets the file hint
  // to 1.
  const auto to = Square::from_algebraic(std::string_view(squares).substr(squares.size() - 2));
  if (!to) return std::nullopt;
  std::optional<std::uint8_t> fileHint, rankHint;
  for (char c : std::string_view(squares).substr(0, squares.size() - 2)) {
    // The first file letter and the first rank digit count; other characters are passed over.
    if (!fileHint && isFileLetter(c)) fileHint = std::uint8_t(c - 'a');
    if (!rankHint && isRankDigit(c)) rankHint = std::uint8_t(c - '1');
  }

  std::vector<ChessMove> accepted;
  for (std::uint8_t rank = 0; rank < 8; ++rank) {
    if (rankHint && rank != *rankHint) continue;
    for (std::uint8_t file = 0; file < 8; ++file) {
      if (fileHint && file != *fileHint) continue;
      // The board is indexed rank first, while Square takes the file first.
      const auto& there = state.board[rank][file];
      if (!there || there->piece_type != piece || there->color != state.current_turn) continue;
      ChessMove candidate{Square{file, rank}, *to, promotion, std::string(user_name)};
      // With knights on b1 and f3 both able to reach d2, "Nd2" collects two moves and is not read;
      // "Nbd2" keeps only the one from b1.
      if (state.is_valid_move(candidate)) accepted.push_back(std::move(candidate));
    }
  }
  // Without enough hints to tell two pieces apart the move is not read.
  if (accepted.size() != 1) return std::nullopt;
  return std::move(accepted.front());
}

// The first test that matches wins, so their order matters: "Bxe5" gets the bishop sentence, not
// the capture one.
std::string unreadable_move_help(std::string_view text) {
  const QString received = qtext(text);
  const std::string tidy = received.trimmed().toLower().toStdString();
  if (Square::from_algebraic(tidy))
    return fmt::format(
        "No pawn can move to {}. Either specify the full move (e.g., 'd7d5') or make sure a pawn can legally reach "
        "that square.",
        text);
  // Looks at the text as typed, since lower-casing would lose the piece letter; the empty test
  // guards text[0].
  if (const auto* named = text.empty() ? nullptr : pieceOfLetter(text[0]))
    return fmt::format(
        "No {} can legally move there. Check if the path is clear or if it would put your king in check. You can "
        "also use coordinates like 'g1f3'.",
        named->name);
  if (tidy.find('x') != std::string::npos)
    return "That capture isn't possible. Make sure there's an enemy piece at the destination and your piece can "
           "reach it.";
  const QString castlingText = castlingForm(received);
  // The castling form may stand anywhere in the text, so "O-O please" gets this answer.
  if (castlingText.contains("O-O") || castlingText.contains("OO"))
    return "Castling isn't legal right now. Check that: the king and rook haven't moved, no pieces are in between, "
           "and you're not in check or passing through check.";
  return "Invalid move. You can use:\n"
         "\u2022 Coordinates: 'e2e4', 'g1f3'\n"
         "\u2022 Standard notation: 'e4', 'Nf3', 'Bxe5'\n"
         "\u2022 Castling: 'O-O' or '0-0'";
}

}  // namespace chess
