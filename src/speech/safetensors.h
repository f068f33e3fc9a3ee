#pragma once
// A memory-mapped safetensors file: an 8-byte little-endian header length, a JSON header naming
// each tensor's dtype, shape and byte range, then the data. Everything the header claims is
// checked against the file before a tensor is handed out, so a cut or malformed file is an error
// text and never a read outside the mapping.
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace speech {

enum class DType { F32, F16 };

struct TensorView {
  DType dtype = DType::F32;
  std::vector<std::int64_t> shape;
  std::span<const std::byte> bytes;  // inside the mapping
};

class SafeTensors {
 public:
  // Errors read "Invalid model file: {}" with the fault named.
  static core::Result<SafeTensors> open(const QString& path);

  const TensorView* find(std::string_view name) const;
  const std::map<std::string, TensorView, std::less<>>& tensors() const { return tensors_; }

  // Maps every page of the file into the process now, so that reading the tensors later faults
  // nothing in. A hint: where the system cannot, the pages come as they are read.
  void populate() const;

 private:
  std::unique_ptr<QFile> file_;  // owns the mapping the views point into
  std::span<const std::byte> mapping_;
  std::map<std::string, TensorView, std::less<>> tensors_;
};

// Whether the file is whole as far as its header tells, reading the header alone: its length fits
// the file, and it is a JSON object naming at least one tensor whose byte range lies inside the
// data. Errors read "Invalid model file: {}".
core::Result<> checkSafeTensorsFile(const QString& path);

// An IEEE half's value.
float halfToFloat(std::uint16_t half);

// A tensor's values as 32-bit floats: F16 widened, F32 copied out of the mapping.
std::vector<float> widenToFloat(const TensorView& tensor);

// "[384, 80, 3]": shapes as error texts show them.
std::string shapeText(std::span<const std::int64_t> shape);

}  // namespace speech
