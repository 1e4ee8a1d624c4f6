// What the page shows, as one plain object, and its mirror in the URL fragment:
//   #a=60,1200,128&b=100,1000,128&phases=0,32,64,96,127&pattern=zoneplate&source=720x720&size=512x512&zoom=2
//   &fit=1920x1080:1366x768&sharpness=0
// (gains in thousandths), and, while A holds the fit's table for each axis,
// &axes=72,1000,72,1000 (horizontal then vertical). Anything missing or out of range
// takes its default.

export const kPatterns = ["zoneplate", "sweep", "edge", "impulses", "ramp"];
export const kPlotPhases = [0, 16, 32, 48, 64, 80, 96, 112, 127];
export const kZooms = [1, 2, 4, 8, 16];
export const kMaxSource = 4096; // an opened or made picture, on each side
export const kMaxOutput = 2048; // the preview, on each side
export const kMaxFit = 16384; // --fit's sides, the programs' picture limit

export function defaultSettings() {
  return {
    a: { cutOff: 60, gain: 1200, phases: 128 },
    b: { cutOff: 100, gain: 1000, phases: 128 },
    plotPhases: [0, 32, 64, 96, 127],
    pattern: "zoneplate", // or "image" for an opened picture
    source: { width: 720, height: 720 },
    size: { width: 512, height: 512 },
    zoom: 1,
    // The sizes --fit is asked for, and the sharpness of its upscales (hundredths).
    fit: { in: { width: 1920, height: 1080 }, out: { width: 1366, height: 768 }, sharpness: 0 },
  };
}

const within = (v, low, high) => Number.isInteger(v) && v >= low && v <= high;

function parseTable(text, fallback) {
  const [cutOff, gain, phases] = (text || "").split(",").map(Number);
  return within(cutOff, 10, 105) && within(gain, 1000, 1400) && (phases === 64 || phases === 128)
    ? { cutOff, gain, phases }
    : fallback;
}

function parseSize(text, most, fallback) {
  const [width, height] = (text || "").split("x").map(Number);
  return within(width, 1, most) && within(height, 1, most) ? { width, height } : fallback;
}

export function settingsFromFragment(fragment) {
  const s = defaultSettings();
  const p = new URLSearchParams(fragment.replace(/^#/, ""));
  s.a = parseTable(p.get("a"), s.a);
  s.b = parseTable(p.get("b"), s.b);
  // An empty list is no phase ticked; a list with any item that is not a phase the page
  // can tick, written as the page writes it, is not the page's: the defaults stay.
  if (p.has("phases")) {
    const items = p.get("phases") === "" ? [] : p.get("phases").split(",");
    if (items.every((item) => kPlotPhases.some((phase) => String(phase) === item))) {
      s.plotPhases = [...new Set(items.map(Number))].sort((x, y) => x - y);
    }
  }
  if (kPatterns.includes(p.get("pattern"))) s.pattern = p.get("pattern");
  s.source = parseSize(p.get("source"), kMaxSource, s.source);
  s.size = parseSize(p.get("size"), kMaxOutput, s.size);
  const zoom = Number(p.get("zoom"));
  if (kZooms.includes(zoom)) s.zoom = zoom;
  const [fitIn, fitOut] = (p.get("fit") || "").split(":");
  const fitInSize = parseSize(fitIn, kMaxFit, null);
  const fitOutSize = parseSize(fitOut, kMaxFit, null);
  if (fitInSize && fitOutSize) s.fit = { ...s.fit, in: fitInSize, out: fitOutSize };
  const sharpness = Math.round(Number(p.get("sharpness")) * 100);
  if (p.has("sharpness") && within(sharpness, 0, 100) &&
      Math.abs(Number(p.get("sharpness")) * 100 - sharpness) < 1e-9) s.fit.sharpness = sharpness;
  // A per axis: two tables of 128 phases, the horizontal one shown by A's controls.
  const axes = (p.get("axes") || "").split(",").map(Number);
  if (axes.length === 4 && within(axes[0], 10, 105) && within(axes[1], 1000, 1400) &&
      within(axes[2], 10, 105) && within(axes[3], 1000, 1400)) {
    s.a = { cutOff: axes[0], gain: axes[1], phases: 128,
      axes: { h: { cutOff: axes[0], gain: axes[1] }, v: { cutOff: axes[2], gain: axes[3] } } };
  }
  return s;
}

// An opened picture cannot travel in a link: the fragment then names the pattern last
// shown, or the default.
export function fragmentOf(s, lastPattern) {
  const table = (t) => `${t.cutOff},${t.gain},${t.phases}`;
  const size = (z) => `${z.width}x${z.height}`;
  const pattern = s.pattern === "image" ? lastPattern : s.pattern;
  const axes = s.a.axes ? `&axes=${s.a.axes.h.cutOff},${s.a.axes.h.gain},${s.a.axes.v.cutOff},${s.a.axes.v.gain}` : "";
  return `#a=${table(s.a)}&b=${table(s.b)}&phases=${s.plotPhases.join(",")}&pattern=${pattern}` +
    `&source=${size(s.source)}&size=${size(s.size)}&zoom=${s.zoom}` +
    `&fit=${size(s.fit.in)}:${size(s.fit.out)}&sharpness=${s.fit.sharpness / 100}${axes}`;
}
