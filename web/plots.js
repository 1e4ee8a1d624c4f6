// Line plots on a canvas: fixed axes with their labels written out (nothing here turns
// a computed number into text), curves clipped to the frame.

// Okabe and Ito's palette: blue and vermillion stay apart for every common form of
// colour blindness, and dash patterns tell the curves of one table apart.
export const kColours = { a: "#0072B2", b: "#D55E00", grid: "#d8d8d8", axis: "#333", guide: "#888" };
export const kDashes = [[], [7, 3], [2, 3], [9, 3, 2, 3], [4, 4], [1, 2], [12, 4], [5, 2, 1, 2], [3, 6]];

const kFont = "12px system-ui, sans-serif";
const kMargin = { left: 52, right: 42, top: 10, bottom: 40 }; // guides are named right of the frame

// Sizes the canvas's backing store to its box at the screen's pixel ratio.
function fit(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const ctx = canvas.getContext("2d");
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, width, height };
}

// A plot is a stack of canvases: its frame, then one layer of curves per table, so
// that moving one table redraws only its own layer.
// chart: { x, y: { min, max, ticks: [[value, "label"]], title }, guides: [[y, "label"]] }
function frameOf(width, height, chart) {
  const left = kMargin.left;
  const top = kMargin.top;
  const w = width - kMargin.left - kMargin.right;
  const h = height - kMargin.top - kMargin.bottom;
  return {
    left, top, w, h,
    px: (v) => left + ((v - chart.x.min) / (chart.x.max - chart.x.min)) * w,
    py: (v) => top + (1 - (v - chart.y.min) / (chart.y.max - chart.y.min)) * h,
  };
}

export function drawAxes(canvas, chart) {
  const { ctx, width, height } = fit(canvas);
  const { left, top, w, h, px, py } = frameOf(width, height, chart);
  ctx.clearRect(0, 0, width, height);
  ctx.font = kFont;
  ctx.lineWidth = 1;
  ctx.setLineDash([]);
  ctx.strokeStyle = kColours.grid;
  ctx.fillStyle = kColours.axis;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  for (const [v, label] of chart.x.ticks) {
    ctx.beginPath();
    ctx.moveTo(px(v), top);
    ctx.lineTo(px(v), top + h);
    ctx.stroke();
    ctx.fillText(label, px(v), top + h + 4);
  }
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  for (const [v, label] of chart.y.ticks) {
    ctx.beginPath();
    ctx.moveTo(left, py(v));
    ctx.lineTo(left + w, py(v));
    ctx.stroke();
    ctx.fillText(label, left - 5, py(v));
  }
  ctx.strokeStyle = kColours.guide;
  ctx.fillStyle = kColours.guide;
  ctx.setLineDash([3, 3]);
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  for (const [v, label] of chart.guides || []) {
    ctx.beginPath();
    ctx.moveTo(left, py(v));
    ctx.lineTo(left + w, py(v));
    ctx.stroke();
    ctx.fillText(label, left + w + 3, py(v));
  }
  ctx.setLineDash([]);
  ctx.strokeStyle = kColours.axis;
  ctx.strokeRect(left, top, w, h);
  ctx.fillStyle = kColours.axis;
  ctx.textAlign = "center";
  ctx.textBaseline = "bottom";
  ctx.fillText(chart.x.title, left + w / 2, height - 2);
  ctx.save();
  ctx.translate(12, top + h / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textBaseline = "middle";
  ctx.fillText(chart.y.title, 0, 0);
  ctx.restore();
}

// series: [{ xs, ys, colour, dash, markers }], clipped to the frame.
export function drawCurves(canvas, chart, series) {
  const { ctx, width, height } = fit(canvas);
  const { left, top, w, h, px, py } = frameOf(width, height, chart);
  ctx.clearRect(0, 0, width, height);
  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, w, h);
  ctx.clip();
  ctx.lineWidth = 1.75;
  for (const s of series) {
    ctx.strokeStyle = s.colour;
    ctx.fillStyle = s.colour;
    ctx.setLineDash(s.dash);
    ctx.beginPath();
    for (let i = 0; i < s.xs.length; i++) {
      const x = px(s.xs[i]);
      const y = py(Math.max(s.ys[i], chart.y.min - 1));
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.stroke();
    if (s.markers) {
      for (let i = 0; i < s.xs.length; i++) {
        ctx.beginPath();
        ctx.arc(px(s.xs[i]), py(s.ys[i]), 2.5, 0, 2 * Math.PI);
        ctx.fill();
      }
    }
  }
  ctx.restore();
}

// A legend as HTML beside a plot: [{ label, colour, dash }]. Its swatches are made
// again only when the curves change; a new table name only changes the text.
const legendShapes = new WeakMap();
const kSvg = "http://www.w3.org/2000/svg";

function swatch(colour, dash) {
  const svg = document.createElementNS(kSvg, "svg");
  svg.setAttribute("width", "28");
  svg.setAttribute("height", "10");
  svg.setAttribute("aria-hidden", "true");
  const line = document.createElementNS(kSvg, "line");
  for (const [name, value] of [["x1", "0"], ["y1", "5"], ["x2", "28"], ["y2", "5"], ["stroke", colour],
    ["stroke-width", "2"], ["stroke-dasharray", dash.join(" ")]]) {
    line.setAttribute(name, value);
  }
  svg.append(line);
  return svg;
}

export function drawLegend(element, entries) {
  const shape = JSON.stringify(entries.map(({ colour, dash }) => [colour, dash]));
  if (legendShapes.get(element) !== shape) {
    legendShapes.set(element, shape);
    element.replaceChildren(...entries.map(({ colour, dash }) => {
      const item = document.createElement("span");
      item.className = "legend-item";
      item.append(swatch(colour, dash), document.createElement("span"));
      return item;
    }));
  }
  entries.forEach(({ label }, i) => {
    const text = element.children[i].lastChild;
    if (text.textContent !== label) text.textContent = label;
  });
}
