/*
 * Loads a model folder into layers of raw pointers. loadWeights checks config.json first, since
 * its sizes give the shape each tensor must have, then opens model.safetensors and lets a Binder
 * fetch the tensors by name. The Binder points into the file's bytes where type and alignment
 * allow and otherwise into converted copies, both owned by one Storage that the returned Weights
 * keeps. It remembers the first fault and answers null from then on, so layers are built without a
 * test at each step and the error is looked at once, before the weights are returned.
 */
#include "speech/weights.h"

#include <QDir>
#include <QFile>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/json.h"
#include "speech/kernels.h"
#include "speech/safetensors.h"

// Ties the JSON keys to the config's members for readText. It stands ahead of parseModelConfig
// because a specialisation must be declared before the first use that would instantiate the
// template.
template <>
struct core::json::Record<speech::ModelConfig> {
  using C = speech::ModelConfig;
  static constexpr std::string_view name = "WhisperConfig";
  static constexpr auto fields = std::make_tuple(
      field("d_model", &C::d_model), field("encoder_layers", &C::encoder_layers),
      field("encoder_attention_heads", &C::encoder_attention_heads), field("encoder_ffn_dim", &C::encoder_ffn_dim),
      field("decoder_layers", &C::decoder_layers), field("decoder_attention_heads", &C::decoder_attention_heads),
      field("decoder_ffn_dim", &C::decoder_ffn_dim), field("num_mel_bins", &C::num_mel_bins),
      field("vocab_size", &C::vocab_size), field("max_source_positions", &C::max_source_positions),
      field("max_target_positions", &C::max_target_positions));
};

namespace speech {

// The encoder sees 30 s windows: 3000 mel frames, halved by the second convolution.
constexpr int kSourcePositions = 1500;

core::Result<ModelConfig> parseModelConfig(std::string_view text) {
  auto invalid = [](std::string_view fault) {
    return core::fail(core::ErrorKind::BadInput, fmt::format("Invalid model config: {}", fault));
  };
  auto config = core::json::readText<ModelConfig>(text);
  if (!config) return invalid(config.error().text);
  const ModelConfig& c = *config;
  // The three fields missing here are held to exact values further down. The head counts must be
  // known positive before the remainder below divides by them.
  for (auto [key, value] : {std::pair{"d_model", c.d_model},
                            {"encoder_layers", c.encoder_layers},
                            {"encoder_attention_heads", c.encoder_attention_heads},
                            {"encoder_ffn_dim", c.encoder_ffn_dim},
                            {"decoder_layers", c.decoder_layers},
                            {"decoder_attention_heads", c.decoder_attention_heads},
                            {"decoder_ffn_dim", c.decoder_ffn_dim},
                            {"max_target_positions", c.max_target_positions}})
    if (value <= 0) return invalid(fmt::format("{} is {}, expected a positive number", key, value));
  if (c.vocab_size != kEnglishVocabSize && c.vocab_size != kMultilingualVocabSize)
    return invalid(fmt::format("vocab_size {} is not a Whisper vocabulary ({} or {})", c.vocab_size, kEnglishVocabSize,
                               kMultilingualVocabSize));
  if (c.num_mel_bins != 80 && c.num_mel_bins != 128)
    return invalid(fmt::format("num_mel_bins is {}, expected 80 or 128", c.num_mel_bins));
  if (c.max_source_positions != kSourcePositions)
    return invalid(fmt::format("max_source_positions is {}, expected {}", c.max_source_positions, kSourcePositions));
  // A width of 384 splits into 6 heads of 64; with 7 heads 6 would be left over, and the config is
  // refused.
  if (c.d_model % c.encoder_attention_heads != 0 || c.d_model % c.decoder_attention_heads != 0)
    return invalid(fmt::format("d_model {} does not split into the attention heads", c.d_model));
  return config;
}

// Owns the memory the layers point into, so it must live as long as they are used, and its tensors
// must stay in place after binding.
struct Weights::Storage {
  // A tensor as the model reads it.
  struct Held {
    // Points into the file's bytes or into one of the copies below.
    const void* data = nullptr;
    // The type data points to now, not the one in the file: a half vector that was widened is F32.
    DType dtype = DType::F32;
    // Elements, not bytes.
    std::size_t count = 0;
  };

  SafeTensors file;
  // Copies made at load: the widened small vectors, and any matrix the file does not align.
  std::vector<std::vector<float>> widened;
  // Growing this vector or widened moves the inner vectors, but a moved std::vector keeps its heap
  // buffer, so pointers taken earlier stay valid.
  std::vector<std::vector<std::uint16_t>> aligned;
  // std::less<> lets a string_view be looked up without building a std::string. Only tensors that
  // passed their check are entered.
  std::map<std::string, Held, std::less<>> byName;
};

// The pointer does not tell its element type: a half matrix comes back as 16-bit values, other
// entries as floats. An unknown name gives null.
const void* Weights::data(std::string_view name) const {
  auto it = storage->byName.find(name);
  return it == storage->byName.end() ? nullptr : it->second.data;
}

// A fresh copy in 32-bit floats whatever the held precision; an unknown name gives an empty
// vector.
std::vector<float> Weights::values(std::string_view name) const {
  auto it = storage->byName.find(name);
  if (it == storage->byName.end()) return {};
  const Storage::Held& held = it->second;
  std::vector<float> out(held.count);
  if (held.dtype == DType::F32) std::copy_n(static_cast<const float*>(held.data), held.count, out.data());
  else kernels::widen(static_cast<const std::uint16_t*>(held.data), held.count, out.data());
  return out;
}

namespace {

template <class T>
bool alignedFor(const TensorView& view) {
  // Reading through a misaligned pointer is undefined. An address such as 0x1006 suits a 2-byte
  // half but not a 4-byte float.
  return reinterpret_cast<std::uintptr_t>(view.bytes.data()) % alignof(T) == 0;
}

// Hands out each weight the model needs, checked against the shape the config implies.
class Binder {
 public:
  explicit Binder(Weights::Storage& storage) : storage_(storage) {}

  // After a first fault each call returns null at once, so the message names the tensor where
  // binding first failed. Shapes must match in full: {384, 1} does not pass for {384}.
  const TensorView* check(const std::string& name, const std::vector<std::int64_t>& shape) {
    if (!error_.empty()) return nullptr;
    const TensorView* view = storage_.file.find(name);
    if (!view) {
      error_ = fmt::format("Missing tensor {}", name);
    } else if (view->shape != shape) {
      error_ = fmt::format("Tensor {} has shape {}, expected {}", name, shapeText(view->shape), shapeText(shape));
      view = nullptr;
    }
    return view;
  }

  // A vector as 32-bit floats.
  const float* take(const std::string& name, const std::vector<std::int64_t>& shape) {
    const TensorView* view = check(name, shape);
    if (!view) return nullptr;
    // Aligned floats are used in place. Halves and misaligned floats both go through widenToFloat,
    // whose vector is an aligned buffer of floats.
    const float* values;
    if (view->dtype == DType::F32 && alignedFor<float>(*view))
      values = reinterpret_cast<const float*>(view->bytes.data());
    else values = storage_.widened.emplace_back(widenToFloat(*view)).data();
    // The count comes from the file's bytes: 768 bytes of F16 are 384 elements, entered as F32
    // because values points to floats by now.
    storage_.byName.emplace(name, Weights::Storage::Held{values, DType::F32, view->bytes.size() / elementSize(*view)});
    return values;
  }

  // A weight matrix, out × in (its file shape `shape`), in the file's own precision.
  Linear matrix(const std::string& name, const std::vector<std::int64_t>& shape, int out, int in) {
    const TensorView* view = check(name, shape);
    if (!view) return {};
    // On success exactly one of half and weight gets set below, so the pointer that is not null
    // shows the precision. The bias is left to the callers.
    Linear layer{nullptr, nullptr, nullptr, out, in};
    const std::size_t count = view->bytes.size() / elementSize(*view);
    if (view->dtype == DType::F16) {
      if (alignedFor<std::uint16_t>(*view)) {
        layer.half = reinterpret_cast<const std::uint16_t*>(view->bytes.data());
      } else {
        auto& copy = storage_.aligned.emplace_back(count);
        // Copied as bytes, since the source cannot be read as 16-bit values where it lies. The
        // copy stays in half precision; widening would double its size.
        std::memcpy(copy.data(), view->bytes.data(), view->bytes.size());
        layer.half = copy.data();
      }
      // One half matrix is enough to set this; half vectors, which take widens, do not count.
      half_ = true;
      storage_.byName.emplace(name, Weights::Storage::Held{layer.half, DType::F16, count});
    } else {
      // For a misaligned float matrix widenToFloat serves only to give an aligned copy.
      layer.weight = alignedFor<float>(*view) ? reinterpret_cast<const float*>(view->bytes.data())
                                              : storage_.widened.emplace_back(widenToFloat(*view)).data();
      storage_.byName.emplace(name, Weights::Storage::Held{layer.weight, DType::F32, count});
    }
    return layer;
  }

  Linear linear(const std::string& prefix, int out, int in, bool bias = true) {
    // Without a bias the pointer stays null and no bias tensor is looked for.
    Linear layer = matrix(prefix + ".weight", {out, in}, out, in);
    if (bias) layer.bias = take(prefix + ".bias", {out});
    return layer;
  }
  // A kernel-3 convolution, as the product of its weights with three frames of each channel.
  Linear convolution(const std::string& prefix, int out, int channels) {
    // The last two dimensions are read as one: 80 channels give rows of 240 weights, three for
    // channel 0, then three for channel 1 and so on. The input must be laid out in that order.
    Linear layer = matrix(prefix + ".weight", {out, channels, 3}, out, channels * 3);
    layer.bias = take(prefix + ".bias", {out});
    return layer;
  }
  Norm norm(const std::string& prefix, int width) {
    // Braced initialisers run left to right, so where both are bad the weight is the one reported.
    return {take(prefix + ".weight", {width}), take(prefix + ".bias", {width})};
  }
  Attention attention(const std::string& prefix, int width) {
    // The key projection alone is bound without a bias.
    return {linear(prefix + ".q_proj", width, width), linear(prefix + ".k_proj", width, width, false),
            linear(prefix + ".v_proj", width, width), linear(prefix + ".out_proj", width, width)};
  }

  const std::string& error() const { return error_; }
  bool half() const { return half_; }

 private:
  static std::size_t elementSize(const TensorView& view) { return view.dtype == DType::F16 ? 2 : 4; }

  Weights::Storage& storage_;
  std::string error_;
  bool half_ = false;
};

}  // namespace

core::Result<Weights> loadWeights(const QString& folder) {
  const QDir dir(folder);
  QFile configFile(dir.filePath("config.json"));
  if (!configFile.open(QIODevice::ReadOnly))
    return core::fail(core::ErrorKind::NotFound,
                      fmt::format("Invalid model config: cannot open {}: {}", configFile.fileName().toStdString(),
                                  configFile.errorString().toStdString()));
  const QByteArray configText = configFile.readAll();
  auto config = parseModelConfig(std::string_view(configText.constData(), configText.size()));
  if (!config) return core::fail(config.error());

  auto file = SafeTensors::open(dir.filePath("model.safetensors"));
  if (!file) return core::fail(file.error());
  auto storage = std::make_shared<Weights::Storage>();
  // The file moves before anything is bound, so that pointers are taken from where it will stay.
  storage->file = std::move(*file);

  const ModelConfig& c = *config;
  const int d = c.d_model;
  Weights w;
  w.config = c;
  // Holds a reference to the storage, not a share of it. Moving the shared_ptr at the end leaves
  // the object itself in place.
  Binder bind(*storage);
  w.conv1 = bind.convolution("model.encoder.conv1", d, c.num_mel_bins);
  w.conv2 = bind.convolution("model.encoder.conv2", d, d);
  w.encoderPositions =
      bind.matrix("model.encoder.embed_positions.weight", {c.max_source_positions, d}, c.max_source_positions, d);
  for (int i = 0; i < c.encoder_layers; ++i) {
    const std::string p = fmt::format("model.encoder.layers.{}", i);
    // For i = 0 the first attention weight sought is
    // model.encoder.layers.0.self_attn.q_proj.weight. The parts fill the block by position, so
    // their order must follow its members. fc1 goes from width d to encoder_ffn_dim and fc2 back.
    w.encoder.push_back({bind.norm(p + ".self_attn_layer_norm", d), bind.attention(p + ".self_attn", d),
                         bind.norm(p + ".final_layer_norm", d), bind.linear(p + ".fc1", c.encoder_ffn_dim, d),
                         bind.linear(p + ".fc2", d, c.encoder_ffn_dim)});
  }
  w.encoderNorm = bind.norm("model.encoder.layer_norm", d);

  w.tokenEmbedding = bind.matrix("model.decoder.embed_tokens.weight", {c.vocab_size, d}, c.vocab_size, d);
  w.decoderPositions =
      bind.matrix("model.decoder.embed_positions.weight", {c.max_target_positions, d}, c.max_target_positions, d);
  for (int i = 0; i < c.decoder_layers; ++i) {
    const std::string p = fmt::format("model.decoder.layers.{}", i);
    // An encoder block's parts with one more norm and attention, encoder_attn, between the
    // self-attention and the final norm.
    w.decoder.push_back({bind.norm(p + ".self_attn_layer_norm", d), bind.attention(p + ".self_attn", d),
                         bind.norm(p + ".encoder_attn_layer_norm", d), bind.attention(p + ".encoder_attn", d),
                         bind.norm(p + ".final_layer_norm", d), bind.linear(p + ".fc1", c.decoder_ffn_dim, d),
                         bind.linear(p + ".fc2", d, c.decoder_ffn_dim)});
  }
  w.decoderNorm = bind.norm("model.decoder.layer_norm", d);
  // The output projection is tied to the token embedding; a file that stores it anyway must
  // store it in the same shape, but it is never read.
  if (storage->file.find("proj_out.weight")) bind.check("proj_out.weight", {c.vocab_size, d});
  // Layers bound after a fault hold null pointers, so w must not get past this test. It also comes
  // before populate, so a file that does not fit is not mapped in for nothing.
  if (!bind.error().empty()) return core::fail(core::ErrorKind::BadInput, bind.error());
  w.half = bind.half();

  // The first window reads every weight: its pages are mapped now, while the model loads, rather
  // than fault in one by one under the first dictation.
  storage->file.populate();
  // From here w keeps alive the file and the copies its layers point into.
  w.storage = std::move(storage);
  return w;
}

}  // namespace speech
