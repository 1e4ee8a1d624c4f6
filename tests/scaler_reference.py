"""An independent model of the scaler, in numpy, from the README's rules alone: the
SW LUT file decoded from its bit table, the source positions, phases and mirrored
taps, the rounding rules and the two passes. Used to check swlut-preview's output."""

from __future__ import annotations

import numpy as np

# (shift, bits) of taps 0..3 in the 40-bit entry, sign in each field's top bit.
FIELDS = [(31, 9), (20, 11), (9, 11), (0, 9)]


def read_table(path) -> tuple[np.ndarray, int]:
    """weights[phase][tap] in 1/256, and the number of phases the file holds."""
    values = [int(token, 16) for token in open(path).read().split()]
    entries = len(values) // 5
    step = 128 // entries
    weights = np.zeros((128, 4), dtype=np.int64)
    for e in range(entries):
        word = sum(values[5 * e + b] << (8 * b) for b in range(5))
        for tap, (shift, bits) in enumerate(FIELDS):
            field = word >> shift & ((1 << bits) - 1)
            magnitude = field & ((1 << (bits - 1)) - 1)
            weights[e * step, tap] = -magnitude if field >> (bits - 1) else magnitude
    return weights, entries


def plan(n_in: int, n_out: int, weights: np.ndarray, phases: int, mapping: str,
         chroma: tuple[int, bool, int, int] | None = None):
    """Per output sample: the four input indices in tap order and their weights.
    `chroma` is (s, cosited, luma in, luma out) for a subsampled chroma axis, whose
    output sample j sits at output luma s*j + sigma (sigma 0 cosited, (s - 1)/2 centred)."""
    index = np.zeros((n_out, 4), dtype=np.int64)
    taps = np.zeros((n_out, 4), dtype=np.int64)
    for x in range(n_out):
        if chroma is not None and chroma[0] > 1 and mapping == "centre":
            s, cosited, luma_in, luma_out = chroma
            # In halves of a luma sample: the output chroma sample at 2*(s*x + sigma)
            # output halves, centre-mapped into input luma, then back into input chroma.
            two_sigma = 0 if cosited else s - 1
            p = (((2 * s * x + 1 + two_sigma) * luma_in - (1 + two_sigma) * luma_out) * 65536
                 // (2 * s * luma_out))
        elif mapping == "centre":
            p = ((2 * x + 1) * n_in - n_out) * 65536 // (2 * n_out)
        elif mapping == "corner":
            p = x * n_in * 65536 // n_out
        else:
            p = (n_in - 1) * 65536 // 2 if n_out == 1 else x * (n_in - 1) * 65536 // (n_out - 1)
        i, q = p >> 16, (p & 0xFFFF) >> 8
        if q <= 128:
            phase, order = min(q, 127), [i + 2, i + 1, i, i - 1]
        else:
            phase, order = 256 - q, [i - 1, i, i + 1, i + 2]
        if phases == 64:
            phase &= ~1
        index[x] = order
        taps[x] = weights[phase]
    return index, taps


def one_pass(img: np.ndarray, axis: int, index, taps, rounding: str, shift: int | None,
             edges: str, top: int = 255) -> np.ndarray:
    """Filters along `axis` (1: across the rows, 0: down the columns); shift None keeps
    the whole sums (full precision). Samples are clamped to 0..top."""
    if axis == 0:
        return one_pass(img.T, 1, index, taps, rounding, shift, edges, top).T
    n_in = img.shape[1]
    samples = img[:, np.clip(index, 0, n_in - 1)]  # (rows, out, 4)
    if edges == "zero":
        samples = np.where(((index >= 0) & (index < n_in))[None, :, :], samples, 0)
    products = samples * taps[None, :, :]
    a = products[..., 0] + products[..., 1]
    b = products[..., 2] + products[..., 3]
    if shift is None:
        return a + b
    if rounding == "nearest":
        out = (a + b + (1 << (shift - 1))) >> shift
    elif rounding == "floor":
        out = (a + b) >> shift
    else:
        out = ((a >> 1) + (b >> 1)) >> (shift - 1)
    return np.clip(out, 0, top)


def scale(plane: np.ndarray, width: int, height: int, h_table, v_table, mapping="centre",
          rounding="nearest", precision="8bit", order="hv", edges="replicate", depth=8,
          h_chroma=None, v_chroma=None) -> np.ndarray:
    """One plane (rows, columns) of `depth`-bit samples scaled to height x width;
    h_chroma and v_chroma site a chroma plane's axes (see plan)."""
    img = plane.astype(np.int64)
    top = (1 << depth) - 1
    h_index, h_taps = plan(img.shape[1], width, *h_table, mapping, h_chroma)
    v_index, v_taps = plan(img.shape[0], height, *v_table, mapping, v_chroma)
    first_shift = None if precision == "full" else 8
    second_shift = 16 if precision == "full" else 8
    if order == "hv":
        mid = one_pass(img, 1, h_index, h_taps, rounding, first_shift, edges, top)
        out = one_pass(mid, 0, v_index, v_taps, rounding, second_shift, edges, top)
    else:
        mid = one_pass(img, 0, v_index, v_taps, rounding, first_shift, edges, top)
        out = one_pass(mid, 1, h_index, h_taps, rounding, second_shift, edges, top)
    return out.astype(np.uint8 if depth == 8 else np.uint16)
