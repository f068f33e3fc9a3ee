/*
 * Loads small test models and checks that half and single precision files give the same weights,
 * that damaged model files are refused with an exact reason, and that the config parser accepts
 * only the supported values. The BrokenModel fixture splits a good file into header and data; a
 * case changes either, writeModel() joins them again in a temporary folder, and loadError() loads
 * that folder and returns the error text. The config test works on JSON text alone, changing one
 * field of a good config at a time.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>

#include "speech/safetensors.h"
#include "speech/weights.h"
#include "support.h"

namespace {

using speech_test::modelDir;

TEST(Weights, Fp16AndFp32FilesOfOneSeedGiveEqualWeights) {
  auto f32 = speech::loadWeights(modelDir("en-f32"));
  auto f16 = speech::loadWeights(modelDir("en-f16"));
  ASSERT_TRUE(f32) << f32.error();
  ASSERT_TRUE(f16) << f16.error();
  EXPECT_EQ(f32->config.d_model, 64);
  EXPECT_EQ(f32->encoder.size(), 2u);
  EXPECT_EQ(f32->decoder.size(), 2u);
  // A null pointer marks a bias that the layer does not have: the key projection has none, the
  // value projection has one.
  EXPECT_EQ(f32->decoder[1].crossAttention.key.bias, nullptr);
  EXPECT_NE(f32->decoder[1].crossAttention.value.bias, nullptr);

  // The file is opened a second time, apart from the loaded weights, to supply the list of tensor
  // names to compare.
  auto file = speech::SafeTensors::open(QDir(modelDir("en-f32")).filePath("model.safetensors"));
  ASSERT_TRUE(file) << file.error();
  ASSERT_FALSE(file->tensors().empty());
  for (const auto& [name, view] : file->tensors()) {
    const auto a = f32->values(name), b = f16->values(name);
    ASSERT_EQ(a.size(), b.size()) << name;
    // Without this, two empty ranges would count as equal and a tensor that was never filled would
    // pass.
    ASSERT_FALSE(a.empty()) << name;
    // The comparison is exact, with no tolerance, so the numbers in the F32 model must be ones
    // that half precision can hold.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << name;
  }
  // The structure points at the same numbers the names do; the F16 matrices stay F16.
  EXPECT_FALSE(f32->half);
  EXPECT_TRUE(f16->half);
  EXPECT_EQ(f32->encoder[1].fc2.weight, f32->data("model.encoder.layers.1.fc2.weight"));
  // A matrix is reachable through one of two pointers: here weight is null and half is set, so
  // code using the weights has to look at which one it got.
  EXPECT_EQ(f16->encoder[1].fc2.weight, nullptr);
  EXPECT_EQ(f16->encoder[1].fc2.half, f16->data("model.encoder.layers.1.fc2.weight"));
  EXPECT_EQ(f16->tokenEmbedding.half, f16->data("model.decoder.embed_tokens.weight"));
}

// A copy of the English model whose header (and perhaps bytes) a case changes.
class BrokenModel : public ::testing::Test {
 protected:
  // Leaves the folder with config.json but no model.safetensors; each test has to write its own.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QDir source(modelDir("en-f32"));
    ASSERT_TRUE(QFile::copy(source.filePath("config.json"), dir_.filePath("config.json")));
    original_ = speech_test::readFile(source.filePath("model.safetensors"));
    std::uint64_t length = 0;
    // The file starts with an 8-byte length of the JSON header. memcpy reads it without asking for
    // an aligned address.
    std::memcpy(&length, original_.constData(), 8);
    // The ordered variant keeps the keys in the file's order when the header is written out again.
    header_ = nlohmann::ordered_json::parse(original_.mid(8, static_cast<qsizetype>(length)).toStdString());
    // Tensor offsets count from the start of this part, so a changed header may grow or shrink
    // without the offsets having to follow.
    data_ = original_.mid(8 + static_cast<qsizetype>(length));
  }

  // Takes the length from the new header text, so a changed header is still framed correctly and
  // the loader gets as far as the fault that the case is about.
  void writeModel(const nlohmann::ordered_json& header, const QByteArray& data) {
    const std::string text = header.dump();
    const std::uint64_t length = text.size();
    QByteArray bytes(reinterpret_cast<const char*>(&length), 8);
    bytes += QByteArray::fromStdString(text) + data;
    speech_test::writeFile(dir_.filePath("model.safetensors"), bytes);
  }

  std::string loadError() {
    auto weights = speech::loadWeights(dir_.path());
    // A model that loads although it should not gives the word "loaded", which then shows up in
    // the failed comparison.
    return weights ? std::string("loaded") : weights.error().text;
  }

  QTemporaryDir dir_;
  QByteArray original_;
  nlohmann::ordered_json header_;
  QByteArray data_;
};

TEST_F(BrokenModel, EachFaultIsNamed) {
  struct Case {
    const char* what;
    // Null for the one case whose header cannot be expressed as a JSON object and is written as
    // raw text instead.
    std::function<void(nlohmann::ordered_json&, QByteArray&)> change;
    std::string expected;  // the error's beginning
  };
  const Case cases[] = {
      {"missing tensor", [](auto& h, auto&) { h.erase("model.decoder.layer_norm.bias"); },
       "Missing tensor model.decoder.layer_norm.bias"},
      {"wrong shape",
       [](auto& h, auto&) {
         // Both shapes hold 15360 numbers, so the byte count still fits and only the comparison
         // with the expected shape can catch the swap.
         h["model.encoder.conv1.weight"]["shape"] = {80, 64, 3};
       },
       "Tensor model.encoder.conv1.weight has shape [80, 64, 3], expected [64, 80, 3]"},
      {"unknown dtype", [](auto& h, auto&) { h["model.encoder.conv1.bias"]["dtype"] = "Q4"; },
       "Invalid model file: tensor model.encoder.conv1.bias has unsupported dtype Q4"},
      {"overlapping offsets",
       [](auto& h, auto&) {
         // Both biases have 64 numbers, so the copied range has the right size and the overlap is
         // the only fault.
         h["model.encoder.conv2.bias"]["data_offsets"] = h["model.encoder.conv1.bias"]["data_offsets"];
       },
       "Invalid model file: tensors model.encoder.conv1.bias and model.encoder.conv2.bias overlap"},
      {"size not the shape's", [](auto& h, auto&) { h["model.encoder.conv1.bias"]["shape"] = {65}; },
       "Invalid model file: tensor model.encoder.conv1.bias of shape [65] holds 256 bytes, its shape needs 260"},
      {"offsets past the data",
       [](auto& h, auto& data) {
         // The range keeps its 256 bytes but begins where the data ends, so its size is right and
         // its position is not. The expected text stops before the numbers, which depend on the
         // file.
         h["model.encoder.conv1.bias"]["data_offsets"] = {data.size(), data.size() + 256};
       },
       "Invalid model file: tensor model.encoder.conv1.bias data ["},
      {"cut file", [](auto&, auto& data) { data.chop(1000); }, "Invalid model file: tensor "},
      {"header field of the wrong type", [](auto& h, auto&) { h["model.encoder.conv1.bias"]["shape"] = "64"; },
       "Invalid model file: tensor model.encoder.conv1.bias: invalid type: string \"64\", expected a sequence"},
      {"duplicate key in the header", nullptr, "Invalid model file: header is not JSON: duplicate field `a`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes fresh copies, so faults do not pile up from one case to the next.
    nlohmann::ordered_json header = header_;
    QByteArray data = data_;
    if (c.change) {
      c.change(header, data);
      writeModel(header, data);
    } else {
      // A parsed JSON object holds a key once, so the duplicate has to be written as text, with
      // its length put in front by hand.
      const std::string text = R"({"a":1,"a":2})";
      const std::uint64_t length = text.size();
      speech_test::writeFile(dir_.filePath("model.safetensors"),
                             QByteArray(reinterpret_cast<const char*>(&length), 8) + QByteArray::fromStdString(text));
    }
    // Only the beginning is compared, because some messages go on with offsets or tensor names
    // that the table leaves out. The second loadError() runs only when the comparison fails.
    EXPECT_EQ(loadError().substr(0, c.expected.size()), c.expected) << loadError();
  }
}

TEST_F(BrokenModel, HeaderLengthsThatDoNotFit) {
  // Two to the power of 40 is the 1099511627776 in the message, while the file holds nothing but
  // the 8 bytes of the length itself.
  const std::uint64_t huge = 1ull << 40;
  speech_test::writeFile(dir_.filePath("model.safetensors"), QByteArray(reinterpret_cast<const char*>(&huge), 8));
  EXPECT_EQ(loadError(), "Invalid model file: header length 1099511627776 runs past the end of the file (8 bytes)");
  // Five bytes cannot even hold the length field, which is a different error from a length that is
  // too large.
  speech_test::writeFile(dir_.filePath("model.safetensors"), original_.left(5));
  EXPECT_EQ(loadError(), "Invalid model file: 5 bytes is too short for a header");
}

TEST_F(BrokenModel, OnlyTheSafetensorsFileIsRead) {
  // A folder with pickled weights only is a folder without a model.
  speech_test::writeFile(dir_.filePath("pytorch_model.bin"), original_);
  // The folder has a valid config.json from SetUp, so the missing safetensors file is the first
  // thing that can fail.
  const std::string error = loadError();
  EXPECT_TRUE(error.starts_with("Invalid model file: cannot open ")) << error;
  // The path between the two checked parts contains the temporary folder's name, which differs
  // from run to run.
  EXPECT_NE(error.find("model.safetensors"), std::string::npos) << error;
}

TEST(ModelConfig, ReadsTheHuggingFaceLayoutAndRefusesOtherModels) {
  nlohmann::json config =
      nlohmann::json::parse(speech_test::readFile(QDir(modelDir("multi-f32")).filePath("config.json")).toStdString());
  auto good = speech::parseModelConfig(config.dump());
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(good->multilingual());
  EXPECT_EQ(good->num_mel_bins, 128);
  EXPECT_EQ(good->max_target_positions, 448);

  // Each case breaks one field of an otherwise good config, so the message can only come from that
  // field's check. In the last one, 64 divided by 5 heads leaves a remainder of 4.
  const std::pair<std::function<void(nlohmann::json&)>, std::string> cases[] = {
      {[](auto& c) { c["vocab_size"] = 51866; },
       "Invalid model config: vocab_size 51866 is not a Whisper vocabulary (51864 or 51865)"},
      {[](auto& c) { c.erase("d_model"); }, "Invalid model config: missing field `d_model`"},
      {[](auto& c) { c["decoder_layers"] = 1.5; },
       "Invalid model config: invalid type: floating point `1.5`, expected i32"},
      {[](auto& c) { c["encoder_layers"] = 0; },
       "Invalid model config: encoder_layers is 0, expected a positive number"},
      {[](auto& c) { c["num_mel_bins"] = 40; }, "Invalid model config: num_mel_bins is 40, expected 80 or 128"},
      {[](auto& c) { c["max_source_positions"] = 750; },
       "Invalid model config: max_source_positions is 750, expected 1500"},
      {[](auto& c) { c["decoder_attention_heads"] = 5; },
       "Invalid model config: d_model 64 does not split into the attention heads"},
  };
  for (const auto& [change, expected] : cases) {
    nlohmann::json changed = config;
    change(changed);
    auto result = speech::parseModelConfig(changed.dump());
    // Stops here when the config was accepted, since there would be no error to read on the next
    // line.
    ASSERT_FALSE(result) << expected;
    EXPECT_EQ(result.error().text, expected);
  }
}

}  // namespace
