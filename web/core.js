// The WebAssembly core, loaded from the bytes embedded in the page, and the thin typed
// layer over its exports. Every figure and label the page shows comes out of here as
// text the C++ formatted.

// The module asks for three WASI calls it never needs in the page (its C library's
// stdout); they fail as a closed descriptor would.
const kBadDescriptor = 8;
const wasiStub = {
  fd_close: () => kBadDescriptor,
  fd_seek: () => kBadDescriptor,
  fd_write: () => kBadDescriptor,
};

export async function loadCore(base64) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const { instance } = await WebAssembly.instantiate(bytes, { wasi_snapshot_preview1: wasiStub });
  instance.exports._initialize();
  return new Core(instance.exports);
}

// Which side of the page a table belongs to.
export const kSides = { a: 0, b: 1 };
const kTexts = { summary: 0, fileName: 1, command: 2, cutOffLabel: 3, gainLabel: 4 };

class Core {
  constructor(exports) {
    this.x = exports;
    this.decoder = new TextDecoder();
  }

  // The memory may have grown since the last call: every view is made afresh.
  bytes(pointer, n) {
    return new Uint8Array(this.x.memory.buffer, pointer, n);
  }

  text(n) {
    return n < 0 ? null : this.decoder.decode(this.bytes(this.x.swlut_buffer(), n));
  }

  // The file swlut writes for the options, or null for options it refuses.
  fileBytes(cutOff, gain, phases) {
    const n = this.x.swlut_file_bytes(cutOff, gain, phases);
    return n < 0 ? null : this.bytes(this.x.swlut_buffer(), n).slice();
  }

  fileName(cutOff, gain) {
    return this.text(this.x.swlut_file_name(cutOff, gain));
  }

  setTable(side, cutOff, gain, phases) {
    return this.x.swlut_set_table(side, cutOff, gain, phases) === 0;
  }

  // A side per axis: the horizontal table on rows, the vertical on columns (128 phases).
  setAxisTables(side, h, v) {
    return this.x.swlut_set_axis_tables(side, h.cutOff, h.gain, v.cutOff, v.gain) === 0;
  }

  // The lines swlut-preview --fit prints for in -> out, or null for sizes it refuses.
  fitLines(inSize, outSize, sharpness) {
    return this.text(this.x.swlut_fit_lines(inSize.width, inSize.height, outSize.width, outSize.height,
      sharpness));
  }

  // --fit's table for one axis: its cut-off and gain.
  fitChoice(from, to, sharpness) {
    return { cutOff: this.x.swlut_fit_cut_off(from, to, sharpness), gain: this.x.swlut_fit_gain(from, to, sharpness) };
  }

  // The texts of a side's table: summary, fileName, command, cutOffLabel, gainLabel.
  texts(side) {
    const out = {};
    for (const [key, kind] of Object.entries(kTexts)) out[key] = this.text(this.x.swlut_text(side, kind));
    return out;
  }

  msText(ms) {
    return this.text(this.x.swlut_ms_text(ms));
  }

  // The four taps' weights over the 128 phases, in 1/256.
  weights(side) {
    const p = this.x.swlut_weights(side);
    return new Int32Array(this.x.memory.buffer, p, 4 * 128).slice();
  }

  // Each tap's largest magnitude over the phases, and the most its field holds.
  headroom(side) {
    const all = new Int32Array(this.x.memory.buffer, this.x.swlut_headroom(side), 8).slice();
    return { largest: all.subarray(0, 4), most: all.subarray(4) };
  }

  // A phase's magnitude response in dB at `points` frequencies over 0..100 % of
  // Nyquist, and its step response (four partial sums).
  phaseCurves(side, phase, points) {
    const p = this.x.swlut_phase_curves(side, phase, points);
    const all = new Float32Array(this.x.memory.buffer, p, points + 4).slice();
    return { magnitude: all.subarray(0, points), step: all.subarray(points) };
  }

  sourcePattern(pattern, width, height) {
    return this.x.swlut_source_pattern(pattern, width, height) > 0;
  }

  // Takes an opened picture's RGBA pixels.
  sourcePixels(rgba, width, height) {
    const p = this.x.swlut_source_pixels(width, height);
    if (p === 0) return false;
    this.bytes(p, width * height * 4).set(rgba);
    return this.x.swlut_source_commit(width, height) > 0;
  }

  // The picture scaled through a side's table, as ImageData, or null.
  preview(side, width, height) {
    const p = this.x.swlut_preview(side, width, height);
    if (p === 0) return null;
    const pixels = new Uint8ClampedArray(this.x.memory.buffer, p, width * height * 4);
    return new ImageData(pixels, width, height);
  }
}
