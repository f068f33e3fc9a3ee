#pragma once
// A requested `Song` as the lookup finds it and the queue, its files and the pages keep it. Keys are
// camel case, in declared order; the files take the record also as an array of its values.
#include <cstdint>
#include <string>
#include <tuple>

#include "core/json.h"

namespace yt_dlp {

struct Song {
  std::string id;  // UUID version 4, one per request: two requests of one video differ
  std::string title;
  std::string artist;
  std::uint32_t durationSeconds = 0;  // 0 when unknown
  std::string thumbnailUrl;           // empty when none
  std::string sourceUrl;              // what the player plays and the duplicate test compares
  std::string sourceType = "youtube";
  std::string requestedBy;
  std::string requestedAt;  // RFC 3339, UTC, "+00:00"
};

}  // namespace yt_dlp

template <>
struct core::json::Record<yt_dlp::Song> {
  using T = yt_dlp::Song;
  static constexpr std::string_view name = "Song";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("title", &T::title), field("artist", &T::artist),
                      field("durationSeconds", &T::durationSeconds), field("thumbnailUrl", &T::thumbnailUrl),
                      field("sourceUrl", &T::sourceUrl), field("sourceType", &T::sourceType),
                      field("requestedBy", &T::requestedBy), field("requestedAt", &T::requestedAt));
  static constexpr ReadPolicy policy = kPageForm;
};
