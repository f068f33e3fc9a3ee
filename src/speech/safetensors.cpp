/*
 * Reads safetensors files in two ways: a quick check that loads just the header, and a full open
 * that maps the file and builds a view of each tensor. Both pass the header through readEntries,
 * which bounds the byte ranges; the full open then also matches each range against dtype and shape
 * and rejects overlaps. Views point into the mapping owned by the QFile, so they are valid only
 * while that file object lives. Widening copies the values out as floats that no longer depend on
 * it.
 */
#include "speech/safetensors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/json.h"

namespace speech {
namespace {

struct HeaderEntry {
  std::string dtype;
  std::vector<std::int64_t> shape;
  // Begin and end of a half-open range, counted from the first byte after the header, not from the
  // start of the file.
  std::array<std::uint64_t, 2> data_offsets{};
};

}  // namespace
}  // namespace speech

// The specialization belongs to core::json, so speech is closed around it, and it has to precede
// the read<HeaderEntry> call in readEntries.
template <>
struct core::json::Record<speech::HeaderEntry> {
  static constexpr std::string_view name = "TensorInfo";
  static constexpr auto fields =
      std::make_tuple(field("dtype", &speech::HeaderEntry::dtype), field("shape", &speech::HeaderEntry::shape),
                      field("data_offsets", &speech::HeaderEntry::data_offsets));
};

namespace speech {
namespace {

std::unexpected<core::Error> invalid(std::string_view fault) {
  return core::fail(core::ErrorKind::BadInput, fmt::format("Invalid model file: {}", fault));
}

// Starting from p[7] leaves p[0] in the lowest byte, whatever the host's byte order or the
// pointer's alignment: bytes 10 01 followed by six zeros give 0x0110, which is 272.
std::uint64_t readLittleEndian64(const uchar* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1fu;
  std::uint32_t mantissa = h & 0x3ffu;
  std::uint32_t bits;
  if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | (mantissa << 13);  // infinity, NaN
  } else if (exponent != 0) {
    // Rebiases the exponent from 15 to 127, a difference of 112, and widens the mantissa from 10
    // to 23 bits. 0x3C00 has exponent 15, which becomes 127 with mantissa 0: 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    // Keeps the sign of a negative zero.
    bits = sign;
  } else {
    // Subnormal half: shift the mantissa up until its leading one is the implicit bit.
    exponent = 113;
    // Each shift doubles the mantissa, so the exponent drops by one to keep the value. For 0x0001
    // ten shifts reach 0x400 and take the exponent from 113 to 103, which is 2^-24. A zero
    // mantissa would loop forever, hence the branch before.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
  }
  return std::bit_cast<float>(bits);
}

std::string shapeText(std::span<const std::int64_t> shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

namespace {

// The format's own bound on the header: larger lengths are not safetensors files.
constexpr std::uint64_t kMaxHeaderLength = 100'000'000;

// Each tensor the header names, checked that its byte range lies inside the `dataSize` data bytes.
core::Result<std::vector<std::pair<std::string, HeaderEntry>>> readEntries(std::string_view headerText,
                                                                           std::uint64_t dataSize) {
  auto header = core::json::parse(headerText);
  if (!header) return invalid(fmt::format("header is not JSON: {}", header.error()));
  if (!header->is_object()) return invalid("header is not a JSON object");
  std::vector<std::pair<std::string, HeaderEntry>> entries;
  for (auto it = header->begin(); it != header->end(); ++it) {
    const std::string& name = it.key();
    // The format reserves this key for free-form text, so it has no dtype, shape or offsets to
    // read.
    if (name == "__metadata__") continue;
    auto entry = core::json::read<HeaderEntry>(it.value());
    if (!entry) return invalid(fmt::format("tensor {}: {}", name, entry.error()));
    const auto [begin, end] = entry->data_offsets;
    // With begin <= end, callers can compute end - begin without wrapping, and with end <=
    // dataSize they can add either offset to the data pointer. An empty range passes.
    if (begin > end || end > dataSize)
      return invalid(fmt::format("tensor {} data [{}, {}) lies outside the {} data bytes", name, begin, end, dataSize));
    entries.emplace_back(name, std::move(*entry));
  }
  return entries;
}

// Any failure to open is reported as NotFound, unlike the BadInput that invalid() gives for faulty
// content.
std::unexpected<core::Error> cannotOpen(const QString& path, const QFile& file) {
  return core::fail(core::ErrorKind::NotFound, fmt::format("Invalid model file: cannot open {}: {}", path.toStdString(),
                                                           file.errorString().toStdString()));
}

std::unexpected<core::Error> headerPastEnd(std::uint64_t headerLength, std::uint64_t size) {
  return invalid(fmt::format("header length {} runs past the end of the file ({} bytes)", headerLength, size));
}

}  // namespace

core::Result<> checkSafeTensorsFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return cannotOpen(path, file);
  const auto size = static_cast<std::uint64_t>(file.size());
  uchar length[8];
  if (size < 8 || file.read(reinterpret_cast<char*>(length), 8) != 8)
    return invalid(fmt::format("{} bytes is too short for a header", size));
  const std::uint64_t headerLength = readLittleEndian64(length);
  // The subtraction cannot wrap because files under 8 bytes were turned away above. Both length
  // checks come before the read that allocates that much.
  if (headerLength > size - 8) return headerPastEnd(headerLength, size);
  if (headerLength > kMaxHeaderLength) return invalid(fmt::format("header length {} is too large", headerLength));
  // Garbage rarely starts like a JSON object: its first byte spares reading a made-up length.
  char first = 0;
  // peek() leaves the position alone, so the read below still begins at the brace. A failed peek
  // returns -1, which passes the first test, but first is then still 0 and fails the second.
  if (!file.peek(&first, 1) || first != '{') return invalid("header is not a JSON object");
  const QByteArray headerText = file.read(static_cast<qint64>(headerLength));
  if (static_cast<std::uint64_t>(headerText.size()) != headerLength) return invalid("the header cannot be read");
  auto entries = readEntries(std::string_view(headerText.constData(), headerText.size()), size - 8 - headerLength);
  if (!entries) return core::fail(entries.error());
  // Reached by an empty object and by one that holds only __metadata__.
  if (entries->empty()) return invalid("the header names no tensor");
  return {};
}

core::Result<SafeTensors> SafeTensors::open(const QString& path) {
  SafeTensors out;
  out.file_ = std::make_unique<QFile>(path);
  if (!out.file_->open(QIODevice::ReadOnly)) return cannotOpen(path, *out.file_);
  const auto size = static_cast<std::uint64_t>(out.file_->size());
  if (size < 8) return invalid(fmt::format("{} bytes is too short for a header", size));
  // The mapping goes with the QFile, so each early return below releases it along with `out`.
  // Moving a SafeTensors moves just the pointer to the QFile, and the views stay valid.
  const uchar* base = out.file_->map(0, out.file_->size());
  if (!base) return invalid(fmt::format("cannot map the file: {}", out.file_->errorString().toStdString()));
  out.mapping_ = {reinterpret_cast<const std::byte*>(base), static_cast<std::size_t>(size)};

  const std::uint64_t headerLength = readLittleEndian64(base);
  // Must come before the header view and the data pointer are formed, since both rely on 8 +
  // headerLength lying within the file.
  if (headerLength > size - 8) return headerPastEnd(headerLength, size);
  const std::string_view headerText(reinterpret_cast<const char*>(base + 8), headerLength);
  const auto* data = reinterpret_cast<const std::byte*>(base + 8 + headerLength);
  const std::uint64_t dataSize = size - 8 - headerLength;
  auto entries = readEntries(headerText, dataSize);
  if (!entries) return core::fail(entries.error());
  for (auto& [name, entry] : *entries) {
    TensorView view;
    std::uint64_t elementSize;
    if (entry.dtype == "F32") {
      view.dtype = DType::F32;
      elementSize = 4;
    } else if (entry.dtype == "F16") {
      view.dtype = DType::F16;
      elementSize = 2;
    } else {
      return invalid(fmt::format("tensor {} has unsupported dtype {}", name, entry.dtype));
    }
    // The element count is bounded by the data size, so the product cannot overflow unchecked.
    std::uint64_t count = 1;
    // An empty shape is a scalar: count stays 1, so an F32 needs 4 bytes.
    for (std::int64_t dim : entry.shape) {
      if (dim < 0) return invalid(fmt::format("tensor {} has a negative dimension", name));
      // Dividing first tests the product without forming it. With 1000 data bytes and shape [50,
      // 30], 50 passes, then 50 > 1000 / 30 = 33 sets the maximum as a marker for too large.
      if (dim != 0 && count > dataSize / static_cast<std::uint64_t>(dim)) {
        count = std::numeric_limits<std::uint64_t>::max();
        break;
      }
      count *= static_cast<std::uint64_t>(dim);
    }
    const auto [begin, end] = entry.data_offsets;
    // The first comparison catches that marker before it is multiplied by elementSize, where it
    // would wrap.
    if (count > dataSize || count * elementSize != end - begin)
      return invalid(fmt::format(
          "tensor {} of shape {} holds {} bytes, its shape needs {}", name, shapeText(entry.shape), end - begin,
          count > dataSize ? std::string("more than the file") : std::to_string(count * elementSize)));
    view.shape = std::move(entry.shape);
    view.bytes = std::span<const std::byte>(data + begin, end - begin);
    out.tensors_.emplace(name, std::move(view));
  }

  // Two tensors sharing bytes would let one weight silently alias another.
  std::vector<std::pair<const std::string*, const TensorView*>> byOffset;
  // Empty tensors own no bytes and cannot overlap. The pointers stay good because map nodes do not
  // move.
  for (const auto& [name, view] : out.tensors_)
    if (!view.bytes.empty()) byOffset.emplace_back(&name, &view);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const auto& a, const auto& b) { return a.second->bytes.data() < b.second->bytes.data(); });
  // Checking neighbours is enough: in start order, a tensor that reaches into a later one also
  // reaches into the next. [0, 8) and [4, 12) fail as 4 < 8, while [0, 8) and [8, 12) pass.
  for (std::size_t i = 1; i < byOffset.size(); ++i) {
    const auto& [prevName, prev] = byOffset[i - 1];
    const auto& [name, view] = byOffset[i];
    if (view->bytes.data() < prev->bytes.data() + prev->bytes.size())
      return invalid(fmt::format("tensors {} and {} overlap", *prevName, *name));
  }
  return out;
}

void SafeTensors::populate() const {
  if (mapping_.empty()) return;
#if defined(MADV_POPULATE_READ)
  // The mapping starts on a page: QFile maps from offset 0.
  if (madvise(const_cast<std::byte*>(mapping_.data()), mapping_.size(), MADV_POPULATE_READ) == 0) return;
#endif
  // One read per page does the same where the call is missing.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char sink = 0;
  // The volatile read keeps the compiler from dropping a load whose value is not needed.
  for (std::size_t at = 0; at < mapping_.size(); at += page)
    sink ^= std::to_integer<unsigned char>(*static_cast<const volatile std::byte*>(mapping_.data() + at));
  static_cast<void>(sink);
}

// The map's transparent comparator looks the name up without building a std::string. An absent
// name gives null.
const TensorView* SafeTensors::find(std::string_view name) const {
  auto it = tensors_.find(name);
  return it == tensors_.end() ? nullptr : &it->second;
}

std::vector<float> widenToFloat(const TensorView& tensor) {
  std::vector<float> out;
  if (tensor.dtype == DType::F32) {
    out.resize(tensor.bytes.size() / 4);
    // memcpy because the bytes may start at an address not aligned for float.
    std::memcpy(out.data(), tensor.bytes.data(), out.size() * 4);
  } else {
    out.resize(tensor.bytes.size() / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(tensor.bytes.data());
    // Low byte first: 00 3C becomes 0x3C00, which is 1.0.
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = halfToFloat(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
  }
  return out;
}

}  // namespace speech
