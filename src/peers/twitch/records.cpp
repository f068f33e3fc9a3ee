/*
 * Copies the first entry of a Twitch answer into a record, default when there is none, and trims
 * channel tags to size.
 */
#include "peers/twitch/records.h"

namespace twitch {

DivedeInfo divedeInfoFrom(const TwitchDivedeResponse& answer) {
  if (answer.data.empty()) return {};
  const auto& s = answer.data.front();
  return DivedeInfo{true, s.viewer_count, s.title, s.game_name, s.started_at};
}

namespace {
// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // The cut falls where the next character starts, so none is split: "éa" cut to one character
    // keeps both bytes of "é".
    if (starts && chars++ == count) return text.substr(0, i);
  }
  return text;
}
}  // namespace

std::vector<std::string> channelTags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  // Tags past the tenth are dropped and long ones shortened, without an error.
  for (std::size_t i = 0; i < tags.size() && i < 10; ++i) out.push_back(firstCharacters(tags[i], 25));
  return out;
}

}  // namespace twitch
