#pragma once
// The model hub's state record: the hub's size of each weight file while it is being fetched, so
// that a progress reading can measure against it. Nothing in it is saved.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace model_hub {

struct State {
  // Repository → the size the hub announced for its weight file; an entry lives while the file
  // is fetched. Taken by the download and by progress readings from any thread.
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> announcedSizes;  // under mutex
};

}  // namespace model_hub
