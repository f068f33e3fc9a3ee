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

struct Linear {
  const float* weight = nullptr;  // out × in, row-major
  const float* bias = nullptr;    // out, or null where the layer has none
  int out = 0;
  int in = 0;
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

// Every weight as 32-bit floats: little-endian F32 tensors straight from the mapped file, F16 ones
// widened once here (so an F16 model takes twice its file size in memory).
struct Weights {
  ModelConfig config;

  Linear conv1, conv2;                      // weights d_model × in_channels × 3
  const float* encoderPositions = nullptr;  // max_source_positions × d_model
  std::vector<EncoderLayer> encoder;
  Norm encoderNorm;

  const float* tokenEmbedding = nullptr;    // vocab_size × d_model; the output projection is tied to it
  const float* decoderPositions = nullptr;  // max_target_positions × d_model
  std::vector<DecoderLayer> decoder;
  Norm decoderNorm;

  // Each tensor that was checked, by its file name.
  std::span<const float> tensor(std::string_view name) const;

  struct Storage;
  std::shared_ptr<const Storage> storage;  // the mapping and the widened copies
};

// Loads folder/config.json and folder/model.safetensors. Besides the file's own faults, errors
// read "Missing tensor {}" and "Tensor {} has shape {}, expected {}".
core::Result<Weights> loadWeights(const QString& folder);

}  // namespace speech
