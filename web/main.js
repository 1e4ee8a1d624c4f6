// The page: one settings object, one render() that brings the screen up to it and
// reruns only what changed since the last one, and the controls that edit it.
import { kSides, loadCore } from "./core.js";
import { drawAxes, drawCurves, drawLegend, kColours, kDashes } from "./plots.js";
import { fragmentOf, kMaxFit, kMaxOutput, kMaxSource, kPatterns, kPlotPhases, settingsFromFragment } from "./settings.js";

const $ = (id) => document.getElementById(id);
const kSideNames = ["a", "b"];
// Element ids: A's controls are `cut-off`, `gain`, `phases`, B's `cut-off-b`, ...; the
// rest of a table's elements end in its side (`download-a`, `download-b`).
function idOf(side, name) {
  const control = name.match(/^(cut-off|gain|phases)(-value)?$/);
  if (control) return `${control[1]}${side === "a" ? "" : "-b"}${control[2] || ""}`;
  return `${name}-${side}`;
}

// Both tables' controls, from one template.
for (const side of kSideNames) {
  const controls = $("table-controls").content.firstElementChild.cloneNode(true);
  controls.classList.add(`side-${side}`);
  controls.querySelector(".title").textContent = `Table ${side.toUpperCase()}`;
  for (const e of controls.querySelectorAll("[data-id]")) e.id = idOf(side, e.dataset.id);
  for (const e of controls.querySelectorAll("[data-for]")) e.htmlFor = idOf(side, e.dataset.for);
  document.querySelector(".tables").append(controls);
}
const kPhaseLabels = ["phase 0", "phase 16", "phase 32", "phase 48", "phase 64", "phase 80", "phase 96",
  "phase 112", "phase 127"];
const kTapLabels = ["tap 0", "tap 1", "tap 2", "tap 3"];
const kPoints = 201; // the magnitude response every 0.5 % of Nyquist
const kFrequencies = Float32Array.from({ length: kPoints }, (_, k) => (100 * k) / (kPoints - 1));

let core;
try {
  core = await loadCore(WASM_BASE64);
} catch (error) {
  showMessage(`This browser cannot run the page's WebAssembly core (${error.message}).`);
  throw error;
}

let settings = settingsFromFragment(location.hash);
let lastPattern = settings.pattern;
let opened = null; // { name, width, height, rgba, serial }
let openedSerial = 0;

// What the screen was last made from, part by part.
const made = { a: null, b: null, axes: null, curves: { a: null, b: null }, source: null, preview: { a: null, b: null },
  zoom: null, fit: null };
let layoutSerial = 0; // counts the plots' changes of size
const tables = { a: null, b: null };

// ---- the tables

const tableKey = (t) => `${t.cutOff},${t.gain},${t.phases}` +
  (t.axes ? ` h ${t.axes.h.cutOff},${t.axes.h.gain} v ${t.axes.v.cutOff},${t.axes.v.gain}` : "");
const thousandths = (t) => ({ cutOff: t.cutOff, gain: t.gain / 1000 });

function makeTable(side) {
  const t = settings[side];
  const s = kSides[side];
  if (t.axes) {
    core.setAxisTables(s, thousandths(t.axes.h), thousandths(t.axes.v));
  } else {
    core.setTable(s, t.cutOff, t.gain / 1000, t.phases);
  }
  tables[side] = { phases: t.phases, texts: core.texts(s), weights: core.weights(s), curves: new Map() };
  const texts = tables[side].texts;
  $(idOf(side, "cut-off-value")).textContent = texts.cutOffLabel;
  $(idOf(side, "gain-value")).textContent = texts.gainLabel;
  $(`file-name-${side}`).textContent = texts.fileName;
  $(`preview-name-${side}`).textContent = texts.fileName;
  $(`command-${side}`).value = texts.command;
  $(`summary-${side}`).textContent = texts.summary;
  showHeadroom(side, core.headroom(s), texts.summary);
}

// How much of each tap's sign-magnitude field the table uses, as a bar; the words are
// the summary's own headroom line.
function showHeadroom(side, { largest, most }, summary) {
  const meter = $(`headroom-${side}`);
  meter.title = summary.split("\n").find((line) => line.trimStart().startsWith("headroom")).trim();
  meter.setAttribute("aria-label", meter.title);
  meter.querySelectorAll(".meter > span").forEach((bar, t) => {
    bar.style.width = `${(100 * largest[t]) / most[t]}%`;
  });
}

// A plotted phase's curves, asked of the core once per table.
function curvesOf(side, phase) {
  const cache = tables[side].curves;
  if (!cache.has(phase)) cache.set(phase, core.phaseCurves(kSides[side], phase, kPoints));
  return cache.get(phase);
}

// ---- the plots

const kPlots = {
  magnitude: {
    x: { min: 0, max: 100, title: "frequency (% of the input's Nyquist)",
      ticks: [[0, "0"], [25, "25"], [50, "50"], [75, "75"], [100, "100"]] },
    y: { min: -48, max: 6, title: "magnitude (dB)",
      ticks: [[-48, "−48"], [-36, "−36"], [-24, "−24"], [-12, "−12"], [0, "0"], [6, "+6"]] },
    guides: [[-3, "−3 dB"], [-6, "−6 dB"]],
  },
  weights: {
    x: { min: 0, max: 127, title: "phase (1/256 of a tap spacing from tap 2 towards tap 1)",
      ticks: [[0, "0"], [32, "32"], [64, "64"], [96, "96"], [127, "127"]] },
    y: { min: -128, max: 512, title: "weight (1/256)",
      ticks: [[-128, "−128"], [0, "0"], [128, "128"], [256, "256"], [384, "384"], [512, "512"]] },
  },
  step: {
    x: { min: -0.15, max: 3.15, title: "output after taps 0..k have crossed the step (k)",
      ticks: [[0, "0"], [1, "1"], [2, "2"], [3, "3"]] },
    y: { min: -0.2, max: 1.3, title: "output (unit step)",
      ticks: [[-0.2, "−0.2"], [0, "0"], [0.5, "0.5"], [1, "1"], [1.2, "1.2"]] },
    guides: [[1, ""]],
  },
};

const phaseDash = (phase) => kDashes[kPlotPhases.indexOf(phase)];

function drawAllAxes() {
  for (const [name, chart] of Object.entries(kPlots)) drawAxes($(`plot-${name}`).querySelector(".axes"), chart);
}

// One table's layer of every plot.
function drawTableCurves(side) {
  const colour = kColours[side];
  const series = { magnitude: [], weights: [], step: [] };
  for (const phase of settings.plotPhases) {
    const c = curvesOf(side, phase);
    series.magnitude.push({ xs: kFrequencies, ys: c.magnitude, colour, dash: phaseDash(phase) });
    series.step.push({ xs: [0, 1, 2, 3], ys: c.step, colour, dash: phaseDash(phase), markers: true });
  }
  const held = tables[side].phases === 64 ? 2 : 1;
  const xs = [];
  for (let p = 0; p < 128; p += held) xs.push(p);
  for (let t = 0; t < 4; t++) {
    const ys = xs.map((p) => tables[side].weights[t * 128 + p]);
    series.weights.push({ xs, ys, colour, dash: kDashes[t] });
  }
  for (const [name, chart] of Object.entries(kPlots)) {
    drawCurves($(`plot-${name}`).querySelector(`.curves-${side}`), chart, series[name]);
  }
}

function drawLegends() {
  const tableEntries = kSideNames.map((side) => ({
    label: `${side.toUpperCase()}: ${tables[side].texts.fileName}`, colour: kColours[side], dash: [] }));
  const phaseEntries = settings.plotPhases.map((phase) => ({
    label: kPhaseLabels[kPlotPhases.indexOf(phase)], colour: kColours.axis, dash: phaseDash(phase) }));
  const tapEntries = kTapLabels.map((label, t) => ({ label, colour: kColours.axis, dash: kDashes[t] }));
  drawLegend($("legend-magnitude"), [...tableEntries, ...phaseEntries]);
  drawLegend($("legend-weights"), [...tableEntries, ...tapEntries]);
  drawLegend($("legend-step"), [...tableEntries, ...phaseEntries]);
}

// ---- the preview

function showMessage(text) {
  $("message").textContent = text;
}

const sourceKey = () => settings.pattern === "image"
  ? `image ${opened.serial}`
  : `${settings.pattern} ${settings.source.width}x${settings.source.height}`;

function makeSource() {
  if (settings.pattern === "image") {
    return core.sourcePixels(opened.rgba, opened.width, opened.height);
  }
  const { width, height } = settings.source;
  return core.sourcePattern(kPatterns.indexOf(settings.pattern), width, height);
}

// Each side's preview as the core made it, before the canvas (which keeps colours
// premultiplied by alpha, and so rounds semi-transparent ones) shows it.
const shownPixels = { a: null, b: null };

function drawPreview(side) {
  const { width, height } = settings.size;
  const image = core.preview(kSides[side], width, height);
  shownPixels[side] = image ? new Uint8ClampedArray(image.data) : null;
  const canvas = $(`preview-${side}`);
  canvas.width = width;
  canvas.height = height;
  canvas.getContext("2d").putImageData(image, 0, 0);
}

function zoomPreviews() {
  for (const side of kSideNames) {
    const canvas = $(`preview-${side}`);
    canvas.style.width = `${settings.size.width * settings.zoom}px`;
    canvas.style.height = `${settings.size.height * settings.zoom}px`;
  }
}

// ---- the fit for my sizes

// The input size the fit is asked for: an opened picture's own, else the one typed.
function fitIn() {
  return settings.pattern === "image" ? { width: opened.width, height: opened.height } : settings.fit.in;
}
const fitSizesKey = () => `${fitIn().width}x${fitIn().height}:${settings.fit.out.width}x` +
  `${settings.fit.out.height} ${settings.fit.sharpness}`;
const fitSizesText = () => `${fitIn().width}x${fitIn().height}:${settings.fit.out.width}x${settings.fit.out.height}`;

// The lines swlut-preview --fit prints, under the command that prints them.
function fitText() {
  const sharpness = settings.fit.sharpness / 100;
  const lines = core.fitLines(fitIn(), settings.fit.out, sharpness);
  const option = sharpness ? ` --sharpness ${sharpness}` : "";
  return lines === null ? "" : `$ swlut-preview --fit ${fitSizesText()}${option}\n${lines}`;
}

// A takes the fit's table for each axis; the preview takes the fit's sizes where they
// are within its limits.
function applyFit() {
  const sharpness = settings.fit.sharpness / 100;
  const from = fitIn();
  const to = settings.fit.out;
  const h = core.fitChoice(from.width, to.width, sharpness);
  const v = core.fitChoice(from.height, to.height, sharpness);
  const axis = (c) => ({ cutOff: c.cutOff, gain: Math.round(c.gain * 1000) });
  settings.a = { ...axis(h), phases: 128, axes: { h: axis(h), v: axis(v) } };
  const fits = (z, most) => z.width <= most && z.height <= most;
  if (fits(from, kMaxSource) && fits(to, kMaxOutput)) {
    $("fit-message").textContent = "";
    if (settings.pattern !== "image") settings.source = { ...from };
    settings.size = { ...to };
  } else {
    $("fit-message").textContent = (`${fitSizesText()} is beyond the preview's limits (pictures up to 4096 × 4096, previews up ` +
      "to 2048 × 2048): the tables are A's, and the preview keeps its sizes.");
  }
  writeControls();
}

// ---- render

let fragmentTimer = 0;

function render({ layout = false } = {}) {
  const start = performance.now();
  if (layout) layoutSerial++;
  for (const side of kSideNames) {
    if (made[side] !== tableKey(settings[side])) {
      makeTable(side);
      made[side] = tableKey(settings[side]);
    }
  }
  if (made.axes !== layoutSerial) {
    drawAllAxes();
    made.axes = layoutSerial;
  }
  for (const side of kSideNames) {
    const key = `${made[side]} ${settings.plotPhases.join(",")} ${layoutSerial}`;
    if (made.curves[side] !== key) {
      drawTableCurves(side);
      made.curves[side] = key;
    }
  }
  drawLegends();
  if (made.source !== sourceKey()) {
    if (!makeSource()) showMessage("The picture could not be made.");
    made.source = sourceKey();
    made.preview = { a: null, b: null };
  }
  for (const side of kSideNames) {
    const key = `${made[side]} ${settings.size.width}x${settings.size.height}`;
    if (made.preview[side] !== key) {
      drawPreview(side);
      made.preview[side] = key;
    }
  }
  const zoomKey = `${settings.zoom} ${settings.size.width}x${settings.size.height}`;
  if (made.zoom !== zoomKey) {
    zoomPreviews();
    made.zoom = zoomKey;
  }
  const fitKey = fitSizesKey();
  if (made.fit !== fitKey) {
    $("fit-lines").textContent = fitText();
    made.fit = fitKey;
  }
  $("picture-note").hidden = settings.pattern !== "image";
  const ms = performance.now() - start;
  window.swlut.lastRedrawMs = ms;
  $("timing").textContent = `Last redraw: ${core.msText(ms)}`;
  clearTimeout(fragmentTimer);
  fragmentTimer = setTimeout(() => history.replaceState(null, "", fragmentOf(settings, lastPattern)), 250);
}

// ---- the controls

function writeControls() {
  for (const side of kSideNames) {
    const t = settings[side];
    $(idOf(side, "cut-off")).value = t.cutOff;
    $(idOf(side, "gain")).value = t.gain / 1000;
    $(idOf(side, "phases")).value = t.phases;
  }
  for (const box of document.querySelectorAll(".plot-phases input")) {
    box.checked = settings.plotPhases.includes(Number(box.value));
  }
  $("pattern").value = settings.pattern;
  $("source-width").value = settings.source.width;
  $("source-height").value = settings.source.height;
  $("out-width").value = settings.size.width;
  $("out-height").value = settings.size.height;
  $("zoom").value = settings.zoom;
  $("source-size").classList.toggle("disabled", settings.pattern === "image");
  const from = fitIn();
  $("fit-in-width").value = from.width;
  $("fit-in-height").value = from.height;
  $("fit-in-width").disabled = $("fit-in-height").disabled = settings.pattern === "image";
  $("fit-in-size").classList.toggle("disabled", settings.pattern === "image");
  $("fit-out-width").value = settings.fit.out.width;
  $("fit-out-height").value = settings.fit.out.height;
  $("fit-sharpness").value = settings.fit.sharpness / 100;
  $("fit-sharpness-value").textContent = (settings.fit.sharpness / 100).toFixed(2);
}

function readTable(side) {
  settings[side] = {
    cutOff: Number($(idOf(side, "cut-off")).value),
    gain: Math.round(Number($(idOf(side, "gain")).value) * 1000),
    phases: Number($(idOf(side, "phases")).value),
  };
}

// A size typed in: whole numbers 1..most, else the last good one stays.
function readSize(widthId, heightId, most) {
  const width = Number($(widthId).value);
  const height = Number($(heightId).value);
  const good = (v) => Number.isInteger(v) && v >= 1 && v <= most;
  return good(width) && good(height) ? { width, height } : null;
}

function download(side) {
  const t = settings[side];
  // Per axis, each axis's file (one, where they are the same table).
  const files = t.axes ? [t.axes.h, t.axes.v].map((x) => ({ ...x, phases: 128 })) : [t];
  if (files.length === 2 && tableKey(files[0]) === tableKey(files[1])) files.pop();
  for (const f of files) saveFile(core.fileBytes(f.cutOff, f.gain / 1000, f.phases), core.fileName(f.cutOff, f.gain / 1000));
}

function saveFile(bytes, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([bytes], { type: "text/plain" }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function copyCommand(side) {
  const field = $(`command-${side}`);
  try {
    await navigator.clipboard.writeText(field.value);
  } catch {
    field.select();
    document.execCommand("copy");
  }
  $(`copy-${side}`).textContent = "Copied";
  setTimeout(() => { $(`copy-${side}`).textContent = "Copy"; }, 1200);
}

// The pixels of a decoded picture as stored, alpha not premultiplied into the colours:
// a 2D canvas premultiplies (and so rounds every semi-transparent colour), a WebGL
// texture read back does not. Null where WebGL cannot do it.
function unpremultipliedPixels(bitmap) {
  const gl = document.createElement("canvas").getContext("webgl", { premultipliedAlpha: false });
  if (!gl || gl.getParameter(gl.MAX_TEXTURE_SIZE) < Math.max(bitmap.width, bitmap.height)) return null;
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
  const framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  let pixels = null;
  if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE) {
    // Texture row 0 is the picture's first row, and readPixels starts at row 0.
    pixels = new Uint8ClampedArray(bitmap.width * bitmap.height * 4);
    gl.readPixels(0, 0, bitmap.width, bitmap.height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    if (gl.getError() !== gl.NO_ERROR) pixels = null;
  }
  gl.deleteFramebuffer(framebuffer);
  gl.deleteTexture(texture);
  gl.getExtension("WEBGL_lose_context")?.loseContext();
  return pixels;
}

function canvasPixels(bitmap) {
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  ctx.drawImage(bitmap, 0, 0);
  return ctx.getImageData(0, 0, canvas.width, canvas.height).data;
}

// A PNG of 16 bits a sample, from its header: the browser brings it to 8 bits its own way.
async function isSixteenBitPng(file) {
  const head = new Uint8Array(await file.slice(0, 26).arrayBuffer());
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  return head.length === 26 && signature.every((b, i) => head[i] === b) &&
    String.fromCharCode(...head.subarray(12, 16)) === "IHDR" && head[24] === 16;
}

// An image the user opens: decoded by the browser as stored (no colour conversion, no
// premultiplied alpha), refused with a message when it is not an image or too large;
// nothing else changes. Where the browser alone decides the pixels, the note says so.
async function openImage(file) {
  showMessage("");
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  } catch {
    showMessage(`${file.name}: not an image this browser can open.`);
    return;
  }
  if (bitmap.width > kMaxSource || bitmap.height > kMaxSource) {
    bitmap.close();
    showMessage(`${file.name}: larger than 4096 × 4096 pixels, the most the preview takes.`);
    return;
  }
  const { width, height } = bitmap;
  let rgba = unpremultipliedPixels(bitmap);
  const premultiplied = rgba === null;
  if (premultiplied) rgba = canvasPixels(bitmap);
  bitmap.close();
  const notes = [];
  if (await isSixteenBitPng(file)) {
    notes.push(`${file.name} has 16-bit samples: the browser brought them to 8 bits its own way, ` +
      "and swlut-preview's rounding, (2v + 257) / 514, may differ by a level.");
  }
  if (premultiplied && rgba.some((v, i) => i % 4 === 3 && v !== 255)) {
    notes.push("Without WebGL this browser gave the picture's colours premultiplied by alpha: " +
      "semi-transparent colours may differ from swlut-preview's by rounding.");
  }
  $("picture-note").textContent = notes.join(" ");
  opened = { name: file.name, width, height, rgba, serial: ++openedSerial };
  const option = $("pattern").querySelector('option[value="image"]');
  option.disabled = false;
  option.textContent = `opened: ${file.name}`;
  settings.pattern = "image";
  writeControls();
  render();
}

function onInput(element, handler) {
  element.addEventListener("input", () => {
    handler();
    render();
  });
}

for (const side of kSideNames) {
  for (const name of ["cut-off", "gain", "phases"]) onInput($(idOf(side, name)), () => readTable(side));
  $(`download-${side}`).addEventListener("click", () => download(side));
  $(`copy-${side}`).addEventListener("click", () => copyCommand(side));
}
for (const box of document.querySelectorAll(".plot-phases input")) {
  onInput(box, () => {
    settings.plotPhases = [...document.querySelectorAll(".plot-phases input:checked")].map((b) => Number(b.value));
  });
}
onInput($("pattern"), () => {
  settings.pattern = $("pattern").value;
  if (settings.pattern !== "image") lastPattern = settings.pattern;
  showMessage("");
  writeControls();
});
for (const [ids, most, key] of [[["source-width", "source-height"], kMaxSource, "source"],
  [["out-width", "out-height"], kMaxOutput, "size"]]) {
  for (const id of ids) {
    $(id).addEventListener("change", () => {
      const size = readSize(...ids, most);
      if (size === null) {
        showMessage(most === kMaxSource ? "Sizes are whole numbers of pixels from 1 to 4096."
          : "Sizes are whole numbers of pixels from 1 to 2048.");
        return;
      }
      showMessage("");
      settings[key] = size;
      render();
    });
  }
}
onInput($("zoom"), () => { settings.zoom = Number($("zoom").value); });
for (const [ids, key] of [[["fit-in-width", "fit-in-height"], "in"], [["fit-out-width", "fit-out-height"], "out"]]) {
  for (const id of ids) {
    $(id).addEventListener("change", () => {
      const size = readSize(...ids, kMaxFit);
      if (size === null) {
        $("fit-message").textContent = "Sizes for the fit are whole numbers of pixels from 1 to 16384.";
        return;
      }
      $("fit-message").textContent = "";
      settings.fit[key] = size;
      render();
    });
  }
}
onInput($("fit-sharpness"), () => {
  settings.fit.sharpness = Math.round(Number($("fit-sharpness").value) * 100);
  $("fit-sharpness-value").textContent = (settings.fit.sharpness / 100).toFixed(2);
});
$("fit-button").addEventListener("click", () => {
  applyFit();
  render();
});
$("open-image").addEventListener("change", (event) => {
  const file = event.target.files[0];
  if (file) openImage(file);
  event.target.value = "";
});
window.addEventListener("hashchange", () => {
  settings = settingsFromFragment(location.hash);
  $("fit-message").textContent = ""; // it spoke of the view before
  if (settings.pattern !== "image") lastPattern = settings.pattern;
  writeControls();
  render();
});
// The two previews scroll together, so a zoomed pixel sits beside its twin.
for (const [from, to] of [["pixels-a", "pixels-b"], ["pixels-b", "pixels-a"]]) {
  $(from).addEventListener("scroll", () => {
    $(to).scrollLeft = $(from).scrollLeft;
    $(to).scrollTop = $(from).scrollTop;
  });
}
new ResizeObserver(() => render({ layout: true })).observe(document.querySelector(".plots"));

function checkedOptions(cutOff, gain, phases) {
  if (!Number.isInteger(cutOff) || cutOff < 10 || cutOff > 105) throw new RangeError("cut-off: an integer 10..105");
  if (typeof gain !== "number" || !Number.isFinite(gain)) throw new RangeError("gain: a number (1.0..1.4, clamped as swlut clamps it)");
  if (phases !== 64 && phases !== 128) throw new RangeError("phases: 64 or 128");
}

// For scripts and tests: the files swlut writes, and the page's own state.
window.swlut = {
  fileName(cutOff, gain, phases = 128) {
    checkedOptions(cutOff, gain, phases);
    return core.fileName(cutOff, gain);
  },
  fileBytes(cutOff, gain, phases = 128) {
    checkedOptions(cutOff, gain, phases);
    return core.fileBytes(cutOff, gain, phases);
  },
  settings: () => structuredClone(settings),
  // A side's preview as RGBA bytes, exactly as the core made it.
  previewPixels: (side) => (shownPixels[side] ? Array.from(shownPixels[side]) : null),
  render,
  lastRedrawMs: 0,
};
writeControls();
render();
window.swlut.ready = true;
