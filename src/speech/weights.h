#pragma once
// A Whisper model folder as Hugging Face lays it out: "config.json" for the sizes and
// "model.safetensors" for the weights of WhisperForConditionalGeneration. Nothing else in the
// folder is opened: pickled weight files in particular are never read.
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace speech {

// The two vocabularies the runtime knows: English-only and multilingual.
inline constexpr int kEnglishVocabSize = 51864;
inline constexpr int kMultilingualVocabSize = 51865;

struct ModelConfig {
  int d_model = 0;
  int encoder_layers = 0;
  int encoder_attention_heads = 0;
  int encoder_ffn_dim = 0;
  int decoder_layers = 0;
  int decoder_attention_heads = 0;
  int decoder_ffn_dim = 0;
  int num_mel_bins = 0;
  int vocab_size = 0;
  int max_source_positions = 0;
  int max_target_positions = 0;

  bool multilingual() const { return vocab_size == kMultilingualVocabSize; }
};

// Reads and checks config.json text; errors read "Invalid model config: {}".
core::Result<ModelConfig> parseModelConfig(std::string_view text);

// A weight matrix of out × in, row-major, kept in the precision the file holds it: F32, or F16
// (IEEE half), which the products read as it is and compute with in F32. Exactly one of weight
// and half is set.
struct Linear {
  const float* weight = nullptr;        // F32 weights
  const std::uint16_t* half = nullptr;  // F16 weights
  const float* bias = nullptr;          // out, or null where the layer has none
  int out = 0;
  int in = 0;

  // Output rows [first, first + count) of the weights, without the bias.
  Linear rows(int first, int count) const {
    const std::size_t skip = static_cast<std::size_t>(first) * in;
    return {weight ? weight + skip : nullptr, half ? half + skip : nullptr, nullptr, count, in};
  }
};

struct Norm {
  const float* weight = nullptr;
  const float* bias = nullptr;
};

struct Attention {
  Linear query, key, value, out;  // key has no bias
};

struct EncoderLayer {
  Norm attentionNorm;
  Attention attention;
  Norm ffnNorm;
  Linear fc1, fc2;
};

struct DecoderLayer {
  Norm selfAttentionNorm;
  Attention selfAttention;
  Norm crossAttentionNorm;
  Attention crossAttention;
  Norm ffnNorm;
  Linear fc1, fc2;
};

// The weight matrices (the layers' products, the convolutions, the token embedding and the
// position tables) as the file holds them, straight from the mapped file; the norms and biases as
// 32-bit floats, F16 ones widened once here. An F16 model so takes about its file's size in memory.
struct Weights {
  ModelConfig config;

  Linear conv1, conv2;      // d_model × (in_channels × 3)
  Linear encoderPositions;  // a table: max_source_positions rows of d_model
  std::vector<EncoderLayer> encoder;
  Norm encoderNorm;

  Linear tokenEmbedding;    // vocab_size × d_model; the output projection is tied to it
  Linear decoderPositions;  // a table: max_target_positions rows of d_model
  std::vector<DecoderLayer> decoder;
  Norm decoderNorm;

  // Whether the weight matrices are F16.
  bool half = false;

  // Each tensor that was checked, by its file name: where the model reads it (null if none), and
  // its values as 32-bit floats (F16 ones widened for the asker; empty if none).
  const void* data(std::string_view name) const;
  std::vector<float> values(std::string_view name) const;

  struct Storage;
  std::shared_ptr<const Storage> storage;  // the mapping and the copies made at load
};

// Loads folder/config.json and folder/model.safetensors. Besides the file's own faults, errors
// read "Missing tensor {}" and "Tensor {} has shape {}, expected {}".
core::Result<Weights> loadWeights(const QString& folder);

}  // namespace speech
