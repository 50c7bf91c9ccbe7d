#!/usr/bin/env python3
"""Writes the seed corpus of the stream push fuzzer (corpus/stream_push):
the project's own sample stream (tests/streams/sample.264) whole and in parts,
with different option bytes, a few crafted streams around the front end
(emulation prevention, split start codes, SEI with the payload transform), and
fixtures whose picture parameter sets were rewritten (slice group maps of
types 0, 1, 2 and 6; constrained intra prediction in MBAFF frames).
Each seed is one option byte followed by the byte stream."""
import random
import uuid
from pathlib import Path

import header_mutation

HERE = Path(__file__).resolve().parent
OUT = HERE / "corpus" / "stream_push"
SAMPLE = HERE.parent / "streams" / "sample.264"
CABAC_FIXTURES = HERE.parent / "unit" / "cabac_fixtures"
# Small CABAC streams, so that the arithmetic decoder and the CABAC
# macroblock layer are fuzzed too (MBAFF, 4:4:4 with 8x8 coded_block_flags,
# adaptive QP, 10 bits, P pictures in frames and MBAFF frames).
CABAC_SEEDS = ["cabac_aq", "cabac_mbaff", "cabac_444", "cabac_420_10bit", "cabac_p", "cabac_p_mbaff"]
B_FIXTURES = HERE.parent / "unit" / "b_fixtures"
# B pictures, so that direct prediction (spatial and temporal, frames and
# MBAFF) and implicit weights are fuzzed too.
B_SEEDS = ["b_temporal_cabac", "b_implicit_cavlc", "b_mbaff_temporal", "b_mbaff_spatial"]
TRANSFORM_UUID = uuid.UUID("38861bec-360c-41d9-86e9-587fc54ab427").bytes


def units(stream):
    """The units of an Annex B stream, each with its start code."""
    starts = [i for i in range(len(stream) - 2) if stream[i:i + 3] == b"\0\0\1"]
    return [stream[s:e] for s, e in zip(starts, starts[1:] + [len(stream)])]


def with_sets(stream, change):
    """`stream` with every picture parameter set replaced by change(set)."""
    return b"".join(b"\0\0\1" + change(u[3:]) if u[3] & 0x1F == 8 else u for u in units(stream))


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    sample = SAMPLE.read_bytes()
    parts = units(sample)
    headers = b"".join(u for u in parts if u[3] & 0x1F in (7, 8))
    first_slice = next(u for u in parts if u[3] & 0x1F in (1, 5))
    descriptor = bytes([0x00, 0x00, 0x24, 0x00, 0x00, 0x02, 0xA5, 0x5A, 0xA5, 0x5A, 0x00, 0x00, 0x02,
                        0x00, 0x00, 0x08, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00])
    transform = b"\0\0\1\x06\x05" + bytes([16 + len(descriptor)]) + TRANSFORM_UUID + descriptor + b"\x80"
    recovery = b"\0\0\1\x06\x06\x01\x88\x80"
    seeds = {
        "sample_whole": bytes([0x07]) + sample,
        "sample_bytewise_escaped": bytes([0x08]) + sample[:1800],
        "sample_pieces_eos": bytes([0x15]) + sample,
        "headers_and_slice": bytes([0x04]) + headers + first_slice,
        "sei_transform": bytes([0x03]) + headers + transform + recovery + first_slice,
        "escapes_and_start_codes": bytes([0x01]) + b"\0\0\0\1\x09\xf0\0\0\3\0\0\3\1\0\0\0\0\1\x0c\0\0\3\0\0\1",
    }
    for name in CABAC_SEEDS:
        seeds[name] = bytes([0x06]) + (CABAC_FIXTURES / (name + ".264")).read_bytes()
    for name in B_SEEDS:
        seeds[name] = bytes([0x06]) + (B_FIXTURES / (name + ".264")).read_bytes()
    rng = random.Random(1)
    map_units = 8 * 6  # the sample's frame
    for map_type in (0, 1, 2, 6):
        seeds[f"slice_groups_type{map_type}"] = bytes([0x27]) + with_sets(
            sample, lambda u, t=map_type: header_mutation.with_slice_groups(rng, u, 2, t, map_units))
    for name, folder in (("cabac_mbaff", CABAC_FIXTURES), ("b_mbaff_spatial", B_FIXTURES)):
        data = (folder / (name + ".264")).read_bytes()
        seeds[name + "_constrained_intra"] = bytes([0x26]) + with_sets(
            data, lambda u: header_mutation.with_field(u, "constrained_intra_pred", 1))
    for name, data in seeds.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
