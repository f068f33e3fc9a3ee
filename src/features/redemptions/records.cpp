/*
 * Converts redemption records to and from text and JSON, and remembers which ids were handled. One
 * status table serves both directions, writing and reading. The codecs at the end pass arrays
 * through a shared helper that fills in missing trailing values before the ordinary record
 * reading. HandledIds pairs a set, for quick lookup, with a list in order of arrival, for dropping
 * the oldest; the two must always hold the same ids.
 */
#include "features/redemptions/records.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace redemptions {
namespace {

// A status without a row here would be written as "pending", and its word would be refused on
// reading.
constexpr std::array<std::pair<SwitchStatus, std::string_view>, 6> kStatusTexts = {{
    {SwitchStatus::Pending, "pending"},
    {SwitchStatus::Queued, "queued"},
    {SwitchStatus::Active, "active"},
    {SwitchStatus::Completed, "completed"},
    {SwitchStatus::Skipped, "skipped"},
    {SwitchStatus::Failed, "failed"},
}};

// The array form of a light-scene configuration may leave off its last two values, that of a queued
// switch its last one.
constexpr std::size_t kSmartHomeRequiredValues = 5;
constexpr std::size_t kQueuedSwitchRequiredValues = 9;

// Reads the array form with its trailing optional values left off, else as the record reads.
template <class T>
core::Result<T> readShortenedArray(const core::json::Json& v, std::size_t required) {
  using namespace core::json;
  constexpr std::size_t count = std::tuple_size_v<decltype(Record<T>::fields)>;
  // Only an array that lacks nothing but optional trailing values is padded. A shorter one, a full
  // one or an object goes to readRecord as it is.
  if (v.is_array() && v.size() >= required && v.size() < count) {
    Json padded = v;
    while (padded.size() < count) padded.push_back(nullptr);
    return readRecord<T>(padded, kPageForm);
  }
  return readRecord<T>(v, kPageForm);
}

}  // namespace

std::string_view statusText(SwitchStatus status) {
  for (const auto& [value, text] : kStatusTexts)
    if (value == status) return text;
  return "pending";
}

std::string describe(const ActiveSceneChange& c) {
  // Dumping the text as a JSON string adds the quotes and escapes quotes and line breaks inside
  // it.
  auto quoted = [](const std::string& text) { return core::json::dump(core::json::Json(text)); };
  return fmt::format(
      "ActiveSceneChange {{ redemption_id: {}, activated_scene_id: {}, previous_scene_id: {}, previous_group_id: {}, "
      "expires_at: {}ns, user_name: {}, created_at: {}ns }}",
      quoted(c.redemption_id), quoted(c.activated_scene_id), quoted(c.previous_scene_id), quoted(c.previous_group_id),
      c.expires_at.time_since_epoch().count(), quoted(c.user_name), c.created_at.time_since_epoch().count());
}

// A known id returns false and keeps its old place in the order, so seeing it again does not make
// it newer.
bool HandledIds::insert(const std::string& id) {
  if (!members_.insert(id).second) return false;
  order_.push_back(id);
  return true;
}

void HandledIds::keepNewest(std::size_t count) {
  while (order_.size() > count) {
    // The set entry goes first, while the front of the list still holds the id. Keeping 2 of a, b,
    // c drops a, which insert would then accept as new.
    members_.erase(order_.front());
    order_.pop_front();
  }
}

std::vector<std::string> HandledIds::newest(std::size_t count) const {
  // The comparison keeps the unsigned subtraction from wrapping when fewer ids are held than asked
  // for. With 5 ids and a count of 2 it skips 3 and returns the last two, older one first.
  const std::size_t skip = order_.size() > count ? order_.size() - count : 0;
  return {order_.begin() + static_cast<std::ptrdiff_t>(skip), order_.end()};
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point at) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  // Times before the epoch become 0, since the cast would turn a negative number into a huge one.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string queue_entry_id(std::string_view redemption_id, std::uint64_t seconds) {
  // Redemption "r1" at second 1700 gives "r1_1700".
  return fmt::format("{}_{}", redemption_id, seconds);
}

}  // namespace redemptions

core::Result<redemptions::SwitchStatus> core::json::Codec<redemptions::SwitchStatus>::read(const Json& v) {
  // The type is checked first because get_ref needs a string. Words must match the table exactly.
  if (!v.is_string()) return fail(invalidType(v, expected()));
  const auto& text = v.get_ref<const std::string&>();
  for (const auto& [value, name] : redemptions::kStatusTexts)
    if (name == text) return value;
  return fail(invalidValue(v, expected()));
}

core::Result<redemptions::SmartHomeConfig> core::json::Codec<redemptions::SmartHomeConfig>::read(const Json& v) {
  // An array of 5 values gets two nulls, one of 6 gets one.
  return redemptions::readShortenedArray<redemptions::SmartHomeConfig>(v, redemptions::kSmartHomeRequiredValues);
}

core::Result<redemptions::QueuedSceneSwitch> core::json::Codec<redemptions::QueuedSceneSwitch>::read(const Json& v) {
  // An array of 9 values gets a single null at its end.
  return redemptions::readShortenedArray<redemptions::QueuedSceneSwitch>(v, redemptions::kQueuedSwitchRequiredValues);
}
