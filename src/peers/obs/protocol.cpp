/*
 * Builds the outgoing obs-websocket texts and takes apart what comes back. Request frames are
 * written as strings, while the Identify frame is built as a JSON object whose authentication
 * member is the string derived from password, salt and challenge. Incoming JSON is reduced to its
 * op and payload, and close codes become text for the user. The functions keep no state between
 * calls apart from Qt's global random generator.
 */
#include "peers/obs/protocol.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

#include <fmt/format.h>

#include "peers/obs/connection.h"

namespace obs {

namespace {

// Hashes to the raw 32-byte digest and encodes that, not its hex form, so the result is 44
// characters long.
std::string sha256Base64(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toBase64().toStdString();
}

}  // namespace

std::string newRequestId() {
  std::uint8_t bytes[16];
  // Four 32-bit words fill exactly the 16 bytes.
  QRandomGenerator::global()->fillRange(reinterpret_cast<std::uint32_t*>(bytes), 4);
  // The high half of byte 6 becomes 4, the UUID version, and the top bits of byte 8 become 10, the
  // variant: 0xab turns into 0x4b here, and 0xff into 0xbf below.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0x0f]);
  }
  return id;
}

QString requestFrame(const std::string& type, const std::string& id, const std::optional<Json>& data) {
  std::string text;
  text.reserve(64 + type.size());
  text += R"({"op":6,"d":{"requestType":)";
  // Request types are plain names, written as they are; anything else goes through the writer.
  const bool plain =
      std::all_of(type.begin(), type.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  // UTF-8 bytes outside ASCII fail the test too, whether char is signed or not.
  if (plain) {
    text += '"';
    text += type;
    text += '"';
  } else {
    text += core::json::dump(Json(type));
  }
  text += R"(,"requestId":")";
  text += id;  // hexadecimal digits and dashes only
  text += '"';
  if (data) {
    text += R"(,"requestData":)";
    text += core::json::dump(*data);
  }
  text += "}}";
  return QString::fromStdString(text);
}

std::optional<Frame> takeFrame(Json& parsed) {
  if (!parsed.is_object()) return std::nullopt;
  auto op = parsed.find("op");
  auto d = parsed.find("d");
  if (op == parsed.end() || !op->is_number_integer() || d == parsed.end()) return std::nullopt;
  // The move leaves the "d" of the caller's JSON moved-from, so it must not be read there
  // afterwards.
  return Frame{op->get<std::int64_t>(), std::move(*d)};
}

std::string generate_auth(const std::string& password, const std::string& salt, const std::string& challenge) {
  // The inner hash enters the outer one as base64 text, followed directly by the challenge.
  return sha256Base64(sha256Base64(password + salt) + challenge);
}

Json identify_frame(const std::optional<std::string>& authentication) {
  Json d = Json::object();
  d["rpcVersion"] = 1;
  if (authentication) d["authentication"] = *authentication;
  d["eventSubscriptions"] = kEventSubscriptions;
  Json frame = Json::object();
  frame["op"] = 1;
  frame["d"] = std::move(d);
  return frame;
}

std::string close_text(int code, const std::string& reason, const std::string& ended) {
  // Tested first because 4009 also lies in the 4000-4999 range below and would get the general
  // text. Codes outside that range give an empty string.
  if (code == kAuthenticationFailed) return "OBS refused the password (authentication failed)";
  if (!isObsCloseCode(code)) return {};
  if (reason.empty()) return fmt::format("{} (OBS closed the connection with code {})", ended, code);
  return fmt::format("{} (OBS closed the connection with code {}: {})", ended, code, reason);
}

}  // namespace obs
