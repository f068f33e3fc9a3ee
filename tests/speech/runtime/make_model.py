#!/usr/bin/python3
"""Seeded random-weight Whisper models and reference values for the speech runtime's tests.

Everything here is written independently of the runtime, with numpy (float64 where it matters):
the model folder in the Hugging Face layout (config.json, model.safetensors), the log-mel of given
samples, the byte-pair encoding of a text, and a forward pass with greedy decoding that writes a
model's reference encoder output and tokens.

  make_model.py model --out DIR [--seed N] [--dtype f32|f16] [--vocab en|multi] [sizes...]
  make_model.py testset --out DIR --ranks-dir DIR   the models the tests load, with references
  make_model.py mel --mels 80 --input F --output F
  make_model.py encode --ranks FILE --text TEXT
  make_model.py nonspeech --ranks FILE

Samples, log-mels and encoder outputs are raw little-endian float32, row-major: a log-mel is
bands x 3000 (band by band), an encoder output 1500 x d_model.
"""
import argparse
import base64
import json
import math
import os
import struct
import sys

# The arrays here are small: one thread does them faster than a pool woken for each product.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import regex  # noqa: E402

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
WINDOW_SAMPLES = 30 * SAMPLE_RATE

ENGLISH_VOCAB = 51864
MULTILINGUAL_VOCAB = 51865


# ---- log-mel -------------------------------------------------------------------------------------

def hz_to_mel(hz):
    hz = np.asarray(hz, dtype=np.float64)
    f_sp = 200.0 / 3
    mel = hz / f_sp
    log_start = 1000.0 / f_sp
    log_step = np.log(6.4) / 27.0
    return np.where(hz >= 1000.0, log_start + np.log(np.maximum(hz, 1e-300) / 1000.0) / log_step, mel)


def mel_to_hz(mel):
    mel = np.asarray(mel, dtype=np.float64)
    f_sp = 200.0 / 3
    log_start = 1000.0 / f_sp
    log_step = np.log(6.4) / 27.0
    return np.where(mel >= log_start, 1000.0 * np.exp(log_step * (mel - log_start)), f_sp * mel)


def mel_filters(bands):
    """Slaney-normalised triangular filters over the rfft bins of 0..8 kHz, float64."""
    fft_hz = np.arange(N_FFT // 2 + 1) * SAMPLE_RATE / N_FFT
    edges = mel_to_hz(np.linspace(0.0, hz_to_mel(SAMPLE_RATE / 2), bands + 2))
    lower = edges[:-2, None]
    centre = edges[1:-1, None]
    upper = edges[2:, None]
    rising = (fft_hz[None, :] - lower) / (centre - lower)
    falling = (upper - fft_hz[None, :]) / (upper - centre)
    weights = np.maximum(0.0, np.minimum(rising, falling))
    return weights * (2.0 / (upper - lower))


def log_mel(samples, bands):
    """One 30 s window: zero-padded to 480,000 samples, 3001 centred frames, the last dropped."""
    x = np.zeros(WINDOW_SAMPLES, dtype=np.float64)
    n = min(len(samples), WINDOW_SAMPLES)
    x[:n] = samples[:n]
    padded = np.pad(x, N_FFT // 2, mode="reflect")
    frames = 1 + WINDOW_SAMPLES // HOP
    index = np.arange(N_FFT)[None, :] + HOP * np.arange(frames)[:, None]
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    spectrum = np.fft.rfft(padded[index] * window, axis=1)
    power = (np.abs(spectrum) ** 2)[:-1]
    mel = mel_filters(bands) @ power.T
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return ((log_spec + 4.0) / 4.0).astype(np.float32)


# ---- byte-pair encoding --------------------------------------------------------------------------

GPT2_PATTERN = r"""'s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+"""


def load_ranks(path):
    ranks = {}
    with open(path, "rb") as f:
        for line in f:
            if line.strip():
                token, rank = line.split()
                ranks[base64.b64decode(token)] = int(rank)
    return ranks


def merge(piece, ranks):
    parts = [piece[i:i + 1] for i in range(len(piece))]
    while len(parts) > 1:
        best = None
        for i in range(len(parts) - 1):
            rank = ranks.get(parts[i] + parts[i + 1])
            if rank is not None and (best is None or rank < best[0]):
                best = (rank, i)
        if best is None:
            break
        i = best[1]
        parts[i:i + 2] = [parts[i] + parts[i + 1]]
    return [ranks[p] for p in parts]


def encode(text, ranks):
    out = []
    for piece in regex.findall(GPT2_PATTERN, text):
        data = piece.encode("utf-8")
        out.extend([ranks[data]] if data in ranks else merge(data, ranks))
    return out


# ---- model files ---------------------------------------------------------------------------------

def write_safetensors(path, tensors):
    header = {"__metadata__": {"format": "pt"}}
    blobs = []
    offset = 0
    for name in sorted(tensors):
        array = np.ascontiguousarray(tensors[name])
        data = array.astype(array.dtype.newbyteorder("<")).tobytes()
        header[name] = {"dtype": {np.float32: "F32", np.float16: "F16"}[array.dtype.type],
                        "shape": list(array.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 8)  # the data starts 8-byte aligned, as the format's writer does it
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text)
        for data in blobs:
            f.write(data)


def make_config(a):
    vocab = MULTILINGUAL_VOCAB if a.vocab == "multi" else ENGLISH_VOCAB
    eot = 50257 if a.vocab == "multi" else 50256
    return {
        "_name_or_path": "random-whisper",
        "activation_dropout": 0.0,
        "activation_function": "gelu",
        "architectures": ["WhisperForConditionalGeneration"],
        "attention_dropout": 0.0,
        "begin_suppress_tokens": [220, eot],
        "bos_token_id": eot,
        "d_model": a.d_model,
        "decoder_attention_heads": a.heads,
        "decoder_ffn_dim": a.ffn,
        "decoder_layerdrop": 0.0,
        "decoder_layers": a.decoder_layers,
        "decoder_start_token_id": eot + 1,
        "dropout": 0.0,
        "encoder_attention_heads": a.heads,
        "encoder_ffn_dim": a.ffn,
        "encoder_layerdrop": 0.0,
        "encoder_layers": a.encoder_layers,
        "eos_token_id": eot,
        "init_std": 0.02,
        "is_encoder_decoder": True,
        "max_length": a.text_ctx,
        "max_source_positions": 1500,
        "max_target_positions": a.text_ctx,
        "model_type": "whisper",
        "num_hidden_layers": a.encoder_layers,
        "num_mel_bins": a.mels,
        "pad_token_id": eot,
        "scale_embedding": False,
        "torch_dtype": "float16" if a.dtype == "f16" else "float32",
        "transformers_version": "4.27.0.dev0",
        "use_cache": True,
        "vocab_size": vocab,
    }


def make_weights(config, seed):
    """Weights in the names and shapes of WhisperForConditionalGeneration, drawn as float16 values
    so that the float32 and float16 files of one seed hold the same numbers."""
    rng = np.random.default_rng(seed)
    d = config["d_model"]

    def draw(shape, scale):
        return (rng.standard_normal(shape) * scale).astype(np.float16)

    def linear(prefix, out, inp, bias=True):
        w = {prefix + ".weight": draw((out, inp), inp ** -0.5)}
        if bias:
            w[prefix + ".bias"] = draw((out,), 0.02)
        return w

    def norm(prefix):
        return {prefix + ".weight": (1.0 + draw((d,), 0.1)).astype(np.float16), prefix + ".bias": draw((d,), 0.1)}

    def attention(prefix):
        w = {}
        for name, bias in (("q_proj", True), ("k_proj", False), ("v_proj", True), ("out_proj", True)):
            w.update(linear(f"{prefix}.{name}", d, d, bias))
        return w

    w = {}
    mels = config["num_mel_bins"]
    w["model.encoder.conv1.weight"] = draw((d, mels, 3), (mels * 3) ** -0.5)
    w["model.encoder.conv1.bias"] = draw((d,), 0.02)
    w["model.encoder.conv2.weight"] = draw((d, d, 3), (d * 3) ** -0.5)
    w["model.encoder.conv2.bias"] = draw((d,), 0.02)
    w["model.encoder.embed_positions.weight"] = draw((config["max_source_positions"], d), 0.5)
    for i in range(config["encoder_layers"]):
        p = f"model.encoder.layers.{i}"
        w.update(norm(p + ".self_attn_layer_norm"))
        w.update(attention(p + ".self_attn"))
        w.update(norm(p + ".final_layer_norm"))
        w.update(linear(p + ".fc1", config["encoder_ffn_dim"], d))
        w.update(linear(p + ".fc2", d, config["encoder_ffn_dim"]))
    w.update(norm("model.encoder.layer_norm"))
    # Large embeddings spread the logits far apart, so that float error cannot change a greedy
    # choice; positions outweigh them, so that a random decoder does not just predict the token it
    # was given but moves on from position to position.
    w["model.decoder.embed_tokens.weight"] = draw((config["vocab_size"], d), 4.0)
    w["model.decoder.embed_positions.weight"] = draw((config["max_target_positions"], d), 12.0)
    for i in range(config["decoder_layers"]):
        p = f"model.decoder.layers.{i}"
        w.update(norm(p + ".self_attn_layer_norm"))
        w.update(attention(p + ".self_attn"))
        w.update(norm(p + ".encoder_attn_layer_norm"))
        w.update(attention(p + ".encoder_attn"))
        w.update(norm(p + ".final_layer_norm"))
        w.update(linear(p + ".fc1", config["decoder_ffn_dim"], d))
        w.update(linear(p + ".fc2", d, config["decoder_ffn_dim"]))
    w.update(norm("model.decoder.layer_norm"))
    return w


def write_model(a):
    os.makedirs(a.out, exist_ok=True)
    config = make_config(a)
    weights = make_weights(config, a.seed)
    dtype = np.float16 if a.dtype == "f16" else np.float32
    write_safetensors(os.path.join(a.out, "model.safetensors"), {k: v.astype(dtype) for k, v in weights.items()})
    with open(os.path.join(a.out, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
    return config, weights


def model_args(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--dtype", choices=("f32", "f16"), default="f32")
    p.add_argument("--vocab", choices=("en", "multi"), default="en")
    p.add_argument("--d-model", type=int, default=64)
    p.add_argument("--encoder-layers", type=int, default=2)
    p.add_argument("--decoder-layers", type=int, default=2)
    p.add_argument("--heads", type=int, default=4)
    p.add_argument("--ffn", type=int, default=256)
    p.add_argument("--mels", type=int, default=80)
    p.add_argument("--text-ctx", type=int, default=448)
    return p.parse_args(argv)


# ---- forward pass and greedy decoding ------------------------------------------------------------

LANGUAGE_COUNT = 99
erf = np.vectorize(math.erf, otypes=[np.float64])


def gelu(x):
    return 0.5 * x * (1.0 + erf(x / math.sqrt(2.0)))


def layer_norm(x, w, prefix):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * w[prefix + ".weight"] + w[prefix + ".bias"]


def dense(x, w, prefix):
    y = x @ w[prefix + ".weight"].T
    return y + w[prefix + ".bias"] if prefix + ".bias" in w else y


def conv(x, weight, bias, stride):
    """Kernel 3, padding 1: x is channels x frames, the result out_channels x frames / stride."""
    padded = np.pad(x, ((0, 0), (1, 1)))
    frames = x.shape[1] // stride
    out = np.zeros((weight.shape[0], frames)) + bias[:, None]
    for k in range(3):
        out += weight[:, :, k] @ padded[:, k:k + stride * frames:stride]
    return out


def softmax(x):
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)


def attention(x, keys_from, w, prefix, heads, causal):
    q = dense(x, w, prefix + ".q_proj")
    k = dense(keys_from, w, prefix + ".k_proj")
    v = dense(keys_from, w, prefix + ".v_proj")
    width = q.shape[1] // heads
    out = np.zeros_like(q)
    for h in range(heads):
        cols = slice(h * width, (h + 1) * width)
        scores = (q[:, cols] * width ** -0.5) @ k[:, cols].T
        if causal:
            scores = scores + np.triu(np.full(scores.shape, -np.inf), 1)
        out[:, cols] = softmax(scores) @ v[:, cols]
    return dense(out, w, prefix + ".out_proj")


def encoder(mel, w, config):
    x = gelu(conv(mel, w["model.encoder.conv1.weight"], w["model.encoder.conv1.bias"], 1))
    x = gelu(conv(x, w["model.encoder.conv2.weight"], w["model.encoder.conv2.bias"], 2)).T
    x = x + w["model.encoder.embed_positions.weight"]
    for i in range(config["encoder_layers"]):
        p = f"model.encoder.layers.{i}"
        h = layer_norm(x, w, p + ".self_attn_layer_norm")
        x = x + attention(h, h, w, p + ".self_attn", config["encoder_attention_heads"], False)
        h = layer_norm(x, w, p + ".final_layer_norm")
        x = x + dense(gelu(dense(h, w, p + ".fc1")), w, p + ".fc2")
    return layer_norm(x, w, "model.encoder.layer_norm")


def decoder_logits(tokens, encoded, w, config):
    """The logits after the last token, the whole sequence recomputed."""
    x = w["model.decoder.embed_tokens.weight"][tokens] + w["model.decoder.embed_positions.weight"][:len(tokens)]
    for i in range(config["decoder_layers"]):
        p = f"model.decoder.layers.{i}"
        heads = config["decoder_attention_heads"]
        h = layer_norm(x, w, p + ".self_attn_layer_norm")
        x = x + attention(h, h, w, p + ".self_attn", heads, True)
        h = layer_norm(x, w, p + ".encoder_attn_layer_norm")
        x = x + attention(h, encoded, w, p + ".encoder_attn", heads, False)
        h = layer_norm(x, w, p + ".final_layer_norm")
        x = x + dense(gelu(dense(h, w, p + ".fc1")), w, p + ".fc2")
    x = layer_norm(x[-1:], w, "model.decoder.layer_norm")
    return (x @ w["model.decoder.embed_tokens.weight"].T)[0]


def specials(vocab_size):
    eot = 50257 if vocab_size == MULTILINGUAL_VOCAB else 50256
    names = ["eot", "sot"] + [f"lang{i}" for i in range(LANGUAGE_COUNT)] + [
        "translate", "transcribe", "startoflm", "startofprev", "nospeech", "notimestamps"]
    ids = {name: eot + i for i, name in enumerate(names)}
    ids["timestamp_begin"] = eot + len(names)
    return ids


def non_speech_tokens(ranks):
    symbols = list('"#()*+/:;<=>@[\\]^_`{|}~「」『』')
    symbols += "<< >> <<< >>> -- --- -( -[ (' (\" (( )) ((( ))) [[ ]] {{ }} ♪♪ ♪♪♪".split()
    musical = set("♩♪♫♬♭♮♯")
    result = {encode(" -", ranks)[0], encode(" '", ranks)[0]}
    for symbol in symbols + sorted(musical):
        for tokens in (encode(symbol, ranks), encode(" " + symbol, ranks)):
            if len(tokens) == 1 or symbol in musical:
                result.add(tokens[0])
    return sorted(result)


def greedy(encoded, w, config, ranks, max_new_tokens):
    """Whisper's greedy decoding without timestamps; also the smallest gap between a step's two
    best allowed logits, so a caller can tell whether float error could change a token."""
    s = specials(config["vocab_size"])
    suppressed = set(non_speech_tokens(ranks)) | set(range(s["eot"] + 1, config["vocab_size"]))
    at_start = {encode(" ", ranks)[0], s["eot"]}
    prompt = [s["sot"]]
    language = None
    gaps = []
    if config["vocab_size"] == MULTILINGUAL_VOCAB:
        logits = decoder_logits(prompt, encoded, w, config)
        first = s["lang0"]
        scores = np.sort(logits[first:first + LANGUAGE_COUNT])
        gaps.append(scores[-1] - scores[-2])
        language = first + int(np.argmax(logits[first:first + LANGUAGE_COUNT]))
        prompt += [language, s["transcribe"]]
    prompt.append(s["notimestamps"])
    limit = min(max_new_tokens, config["max_target_positions"] - len(prompt))
    tokens = []
    for i in range(limit):
        logits = decoder_logits(prompt + tokens, encoded, w, config)
        banned = suppressed | (at_start if i == 0 else set())
        logits[list(banned)] = -np.inf
        best = np.sort(logits)[-2:]
        gaps.append(best[1] - best[0])
        token = int(np.argmax(logits))
        if token == s["eot"]:
            break
        tokens.append(token)
    return tokens, language, min(gaps)


def reference_input(seed, seconds):
    """Speech-like test audio at 16 kHz: gliding tones with a syllable rhythm, over a little noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * SAMPLE_RATE)) / SAMPLE_RATE
    pitch = 140 + 60 * np.sin(2 * np.pi * 0.7 * t)
    voice = sum(np.sin(2 * np.pi * np.cumsum(pitch * n) / SAMPLE_RATE) / n for n in range(1, 6))
    rhythm = 0.5 + 0.5 * np.sin(2 * np.pi * 4 * t) ** 2
    return (0.2 * voice * rhythm + 0.01 * rng.standard_normal(len(t))).astype(np.float32)


def write_reference(folder, config, weights, samples, ranks, max_new_tokens, min_gap):
    """The reference of one model, or None when float error could change one of its tokens."""
    w = {k: v.astype(np.float64) for k, v in weights.items()}
    encoded = encoder(log_mel(samples, config["num_mel_bins"]).astype(np.float64), w, config)
    tokens, language, gap = greedy(encoded, w, config, ranks, max_new_tokens)
    if gap < min_gap:
        return None
    os.makedirs(folder, exist_ok=True)
    samples.astype("<f4").tofile(os.path.join(folder, "input.f32"))
    log_mel(samples, config["num_mel_bins"]).astype("<f4").tofile(os.path.join(folder, "mel.f32"))
    encoded.astype("<f4").tofile(os.path.join(folder, "encoder.f32"))
    with open(os.path.join(folder, "tokens.json"), "w") as f:
        json.dump({"tokens": tokens, "language": language, "max_new_tokens": max_new_tokens,
                   "smallest_gap": float(gap)}, f, indent=2)
    return tokens


def testset(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--ranks-dir", required=True)
    a = p.parse_args(argv)
    samples = reference_input(7, 8.0)
    # An English seed and a multilingual one (the 128-band front end, a capped token count), each in
    # both precisions: the weights are fp16 values, so one reference serves both. A seed is kept
    # only where every step's two best logits lie far apart.
    for names, extra, ranks_file, max_new_tokens in (
            (("en-f32", "en-f16"), [], "gpt2.tiktoken", 96),
            (("multi-f32", "multi-f16"), ["--vocab", "multi", "--mels", "128"], "multilingual.tiktoken", 40)):
        ranks = load_ranks(os.path.join(a.ranks_dir, ranks_file))
        for seed in range(1, 100):
            args = model_args(["--out", os.path.join(a.out, names[0]), "--seed", str(seed)] + extra)
            config = make_config(args)
            weights = make_weights(config, seed)
            if write_reference(os.path.join(a.out, names[0], "reference"), config, weights, samples, ranks,
                               max_new_tokens, 0.05) is not None:
                break
            print(f"{names[0]}: seed {seed} has close logits, trying the next", file=sys.stderr)
        else:
            sys.exit("no seed gives clear decisions")
        for name in names:
            dtype = ["--dtype", "f16"] if name.endswith("f16") else []
            write_model(model_args(["--out", os.path.join(a.out, name), "--seed", str(seed)] + extra + dtype))


def main(argv):
    if not argv:
        sys.exit(__doc__)
    command, rest = argv[0], argv[1:]
    if command == "model":
        write_model(model_args(rest))
    elif command == "testset":
        testset(rest)
    elif command == "mel":
        p = argparse.ArgumentParser()
        p.add_argument("--mels", type=int, required=True)
        p.add_argument("--input", required=True)
        p.add_argument("--output", required=True)
        a = p.parse_args(rest)
        samples = np.fromfile(a.input, dtype="<f4")
        log_mel(samples, a.mels).astype("<f4").tofile(a.output)
    elif command == "encode":
        p = argparse.ArgumentParser()
        p.add_argument("--ranks", required=True)
        p.add_argument("--text", required=True)
        a = p.parse_args(rest)
        print(json.dumps(encode(a.text, load_ranks(a.ranks))))
    elif command == "nonspeech":
        p = argparse.ArgumentParser()
        p.add_argument("--ranks", required=True)
        a = p.parse_args(rest)
        print(json.dumps(non_speech_tokens(load_ranks(a.ranks))))
    else:
        sys.exit(f"unknown command {command}\n{__doc__}")


if __name__ == "__main__":
    main(sys.argv[1:])
