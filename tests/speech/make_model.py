#!/usr/bin/python3
"""Seeded random-weight Whisper models and reference values for the speech runtime's tests.

Everything here is written independently of the runtime, with numpy (float64 where it matters):
the model folder in the Hugging Face layout (config.json, model.safetensors), the log-mel of given
samples, and the byte-pair encoding of a text.

  make_model.py model --out DIR [--seed N] [--dtype f32|f16] [--vocab en|multi] [sizes...]
  make_model.py testset --out DIR            the models the tests load
  make_model.py mel --mels 80 --input F --output F
  make_model.py encode --ranks FILE --text TEXT

Samples and log-mels are raw little-endian float32; a log-mel is bands x 3000, band by band.
"""
import argparse
import base64
import json
import os
import struct
import sys

import numpy as np
import regex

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
    w["model.decoder.embed_tokens.weight"] = draw((config["vocab_size"], d), 1.0)
    w["model.decoder.embed_positions.weight"] = draw((config["max_target_positions"], d), 0.5)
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


def testset(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    a = p.parse_args(argv)
    # One seed in both precisions, and a multilingual model with the 128-band front end.
    for name, extra in (("en-f32", []), ("en-f16", ["--dtype", "f16"]),
                        ("multi-f32", ["--vocab", "multi", "--mels", "128", "--seed", "2"])):
        write_model(model_args(["--out", os.path.join(a.out, name)] + extra))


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
    else:
        sys.exit(f"unknown command {command}\n{__doc__}")


if __name__ == "__main__":
    main(sys.argv[1:])
