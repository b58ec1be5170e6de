/*
 * Holds the whole report page, its markup, styles and script, as one string, and hands it out as
 * the part before the run's data and the part after it. A caller that puts the data between the
 * two gets a complete page. In the browser the script parses that data once, lays out the lanes,
 * the expectations and the console, and from then on redraws from a single view, the times from
 * and to, which zooming, panning and links change through setView().
 */
#include "outputs/report_page.h"

namespace potlamp::tool {
namespace {

// The data goes where kData stands.
constexpr std::string_view kData = "@RUN_DATA@";

// The text is a raw string, so backslashes reach the browser as they stand: an escape such as the
// one for the dash in the title is read by JavaScript, not by C++. The string ends at the first
// closing parenthesis followed by the word page and a quote, so that sequence cannot be used
// inside. The content policy blocks whatever is not inline, which means that a new style or script
// has to be written into this string, and that a font, an image or a request to elsewhere would
// not load.
constexpr std::string_view kPage = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>potlamp run</title>
<style>
:root { --ink: #1d232a; --muted: #66707a; --rule: #d5dae0; --held: #2e9d4a; --failed: #d3302f; --panel: #f6f7f9; }
* { box-sizing: border-box; }
body { margin: 0; height: 100vh; display: flex; flex-direction: column; font: 13px/1.4 system-ui, sans-serif; color: var(--ink); background: #fff; }
header { display: flex; flex-wrap: wrap; gap: 6px 16px; align-items: center; padding: 8px 12px; border-bottom: 1px solid var(--rule); }
h1 { font-size: 15px; margin: 0; }
#verdict { font-weight: 600; padding: 1px 8px; border-radius: 3px; color: #fff; background: var(--muted); }
#verdict.held { background: var(--held); } #verdict.failed { background: var(--failed); }
nav { display: flex; gap: 4px; margin-left: auto; }
button { font: inherit; padding: 2px 9px; border: 1px solid var(--rule); border-radius: 3px; background: #fff; cursor: pointer; }
button:disabled { color: #aaa; cursor: default; }
main { flex: 1; min-height: 0; display: grid; grid-template-columns: minmax(0, 1fr) 340px; }
#chart { display: flex; flex-direction: column; min-width: 0; overflow: auto; }
#sticky { position: sticky; top: 0; z-index: 1; background: #fff; }
#plot { display: grid; grid-template-columns: 118px minmax(0, 1fr); border-bottom: 1px solid var(--rule); }
#lanes { position: relative; border-right: 1px solid var(--rule); background: var(--panel); }
.lane { position: absolute; left: 0; right: 0; padding: 0 6px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis;
        font-size: 11px; display: flex; align-items: center; border-top: 1px solid #e6e9ed; }
#canvases { position: relative; cursor: crosshair; touch-action: none; }
#canvases canvas { position: absolute; left: 0; top: 0; }
#readout { font: 12px/1.5 ui-monospace, monospace; padding: 4px 12px; min-height: 42px; border-bottom: 1px solid var(--rule); white-space: pre-wrap; }
#expectations { list-style: none; margin: 0; padding: 6px 12px; }
.expectation { padding: 4px 8px; margin: 3px 0; border-left: 4px solid var(--held); background: var(--panel); cursor: pointer; }
.expectation.failed { border-left-color: var(--failed); }
.expectation.current { outline: 2px solid #7aa7e0; }
.expectation .name { font-family: ui-monospace, monospace; font-weight: 600; white-space: pre-wrap; }
.expectation .verdict { font-weight: 600; color: var(--held); margin-right: 6px; }
.expectation.failed .verdict { color: var(--failed); }
.expectation .words { font-family: ui-monospace, monospace; white-space: pre-wrap; color: #333; }
aside { border-left: 1px solid var(--rule); display: flex; flex-direction: column; min-height: 0; }
aside h2 { font-size: 13px; margin: 0; padding: 6px 10px; border-bottom: 1px solid var(--rule); }
#lines { overflow: auto; flex: 1; min-height: 0; font: 12px ui-monospace, monospace; }
#lines div { position: relative; }
#lines a { position: absolute; left: 0; height: 17px; line-height: 17px; padding: 0 8px; color: inherit;
           text-decoration: none; white-space: pre; tab-size: 4; min-width: 100%; }
#lines a:hover { background: #eef3fb; } #lines a.at { background: #dde8f8; }
#lines time { color: var(--muted); margin-right: 8px; }
.note { color: var(--muted); font-size: 12px; padding: 4px 12px; }
#problems { flex: none; margin: 0; padding: 6px 12px 6px 30px; background: #fbeaea; color: #8c1d1c; font: 12px/1.5 ui-monospace, monospace;
            white-space: pre-wrap; border-bottom: 1px solid var(--rule); }
</style>
</head>
<body>
<header>
  <h1 id="title">potlamp run</h1><span id="verdict"></span><span id="length"></span>
  <nav>
    <button id="whole" title="The whole run (Home, 0)">Whole run</button>
    <button id="out" title="Zoom out (-, wheel)">&minus;</button>
    <button id="in" title="Zoom in (+, wheel)">+</button>
    <button id="failure" title="The first failed expectation (f)">First failure</button>
  </nav>
</header>
<ul id="problems" hidden></ul>
<main>
  <section id="chart">
    <div id="sticky">
      <div id="plot"><div id="lanes"></div><div id="canvases"><canvas id="canvas"></canvas><canvas id="cursor"></canvas></div></div>
      <div id="readout">Move over the lanes to read times and levels; drag to pan, wheel to zoom, click to pin the cursor.</div>
    </div>
    <ol id="expectations"></ol>
    <div class="note" id="summary-note"></div>
  </section>
  <aside><h2>Console</h2><div id="lines"></div></aside>
</main>
<script type="application/json" id="run-data">@RUN_DATA@</script>
<script>
"use strict";
(function () {
const data = JSON.parse(document.getElementById("run-data").textContent);
const end = Math.max(data.end, 1);
const $ = (id) => document.getElementById(id);
const MIN_SPAN = 500;  // ns across the whole plot: single microseconds stay wide

// Times as absolute nanoseconds from the differences the file holds.
function absolute(deltas, from) {
  const out = new Float64Array(deltas.length);
  let t = from || 0;
  for (let i = 0; i < deltas.length; ++i) { t += deltas[i]; out[i] = t; }
  return out;
}
function alternating(initial, n) {
  const out = new Int32Array(n);
  let v = initial;
  for (let i = 0; i < n; ++i) { v = v ? 0 : 1; out[i] = v; }
  return out;
}
// The first index whose time is above t (times sorted).
function above(times, t) {
  let lo = 0, hi = times.length;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (times[mid] <= t) lo = mid + 1; else hi = mid; }
  return lo;
}
// A stretch of changes: value at `from`, the changes, up to `to`.
function stretch(from, to, initial, t, v, binary) {
  const times = absolute(t, from);
  return { from, to, initial, times, values: binary ? alternating(initial, times.length) : Int32Array.from(v) };
}
function valueAt(s, t) { const i = above(s.times, t); return i === 0 ? s.initial : s.values[i - 1]; }

const palette = ["#8ecae6", "#ffb703", "#90be6d", "#f28482", "#b5a1e0", "#f4a261", "#84a59d", "#e9c46a", "#cdb4db", "#a8dadc"];
function taskColour(lane, v) {
  if (v === 0) return null;
  const name = lane.names[v - 1] || "";
  if (name.indexOf("idle") >= 0) return "#e3e6ea";
  return palette[(v - 1) % palette.length];
}

// The lanes as drawn, top to bottom.
const lanes = [];
let top = 0;
function addLane(lane) { lane.top = top; top += lane.height; lanes.push(lane); return lane; }
addLane({ kind: "axis", name: "time", height: 22, count: 0 });
const expectationLane = addLane({ kind: "expectations", name: "expectations", height: 16, count: 0 });
for (const l of data.lanes) {
  const lane = { kind: l.kind, name: l.name, colour: l.colour, count: l.count, source: l };
  if (l.kind === "led" || l.kind === "pin" || l.kind === "mv") {
    lane.height = l.kind === "mv" ? 44 : 20;
    lane.parts = [stretch(0, end, l.initial, l.t, l.v, l.kind === "led")];
    if (l.kind === "mv") {
      let most = 3300;
      for (const v of lane.parts[0].values) most = Math.max(most, v);
      lane.most = Math.max(most, l.initial);
    }
  } else if (l.kind === "tx") {
    lane.height = 34;
    lane.from = absolute(l.t, 0);
    lane.to = lane.from.map((f, i) => f + l.d[i]);
  } else {
    lane.height = l.kind === "task" ? 24 : 16;
    lane.names = l.names;
    lane.parts = l.details.map((d) => stretch(d.from, d.to, d.initial, d.t, d.v, l.kind === "handler"));
    lane.width = l.width; lane.buckets = l.buckets; lane.main = l.main;
    lane.summarised = lane.parts.length !== 1 || lane.parts[0].from > 0 || lane.parts[0].to < end;
  }
  addLane(lane);
}
const txLane = lanes.find((l) => l.kind === "tx");
const lines = { from: absolute(data.lines.t, 0), text: data.lines.text };
lines.to = lines.from.map((f, i) => f + data.lines.d[i]);

// Expectations: windows stacked in rows where they overlap.
const expectations = data.expectations.map((e, i) => Object.assign({ index: i }, e));
const rowEnds = [];
for (const e of expectations) {
  if (e.from === undefined) continue;
  let row = rowEnds.findIndex((r) => r < e.from);
  if (row < 0 || row > 5) { row = rowEnds.length < 6 ? rowEnds.length : 5; }
  rowEnds[row] = Math.max(rowEnds[row] || 0, e.to);
  e.row = row;
}
const extra = (Math.max(1, rowEnds.length) - 1) * 14;
expectationLane.height += extra;
for (const l of lanes) if (l.top > expectationLane.top) l.top += extra;
top += extra;
const failures = expectations.filter((e) => !e.held);
const firstFailure = failures.filter((e) => e.from !== undefined).sort((a, b) => a.from - b.from)[0];

// Page furniture.
document.title = data.title + " \u2014 potlamp run";
$("title").textContent = data.title;
const verdict = $("verdict");
if (expectations.length === 0) verdict.textContent = "no expectations";
else if (failures.length) { verdict.textContent = failures.length + " of " + expectations.length + " failed"; verdict.className = "failed"; }
else { verdict.textContent = expectations.length + " held"; verdict.className = "held"; }
// The run failed otherwise (kernel errors, a locked-up image, an output lost): that outranks the
// expectations.
if (data.problems.length) {
  verdict.textContent = "run failed" + (expectations.length ? " \u00b7 " + verdict.textContent : "");
  verdict.className = "failed";
  const box = $("problems");
  box.hidden = false;
  for (const p of data.problems) { const li = document.createElement("li"); li.textContent = p; box.appendChild(li); }
}
$("length").textContent = "run of " + format(end, 9).replace(/\.?0+ s$/, " s");
$("failure").disabled = !firstFailure;
const summarised = lanes.filter((l) => l.summarised).map((l) => l.name);
if (summarised.length) {
  $("summary-note").textContent = "Long run: " + summarised.join(", ") + " are drawn change by change near the run's start and end; " +
    "elsewhere as a summary (hatched) of how often they changed and what held longest.";
}

const laneBox = $("lanes");
for (const l of lanes) {
  const div = document.createElement("div");
  div.className = "lane";
  div.dataset.lane = l.name;
  div.dataset.kind = l.kind;
  div.dataset.changes = l.kind === "tx" ? l.from.length : l.parts ? l.parts.reduce((n, p) => n + p.times.length, 0) : 0;
  if (l.kind === "expectations") { div.dataset.failed = failures.length; div.dataset.held = expectations.length - failures.length; }
  div.style.top = l.top + "px";
  div.style.height = l.height + "px";
  div.textContent = l.kind === "axis" ? "" : l.name;
  div.title = l.name;
  laneBox.appendChild(div);
  l.div = div;
}
laneBox.style.height = top + "px";

const list = $("expectations");
for (const e of expectations) {
  const li = document.createElement("li");
  li.className = "expectation " + (e.held ? "held" : "failed");
  if (e.from !== undefined) { li.dataset.from = e.from; li.dataset.to = e.to; }
  const name = document.createElement("div");
  name.className = "name";
  name.textContent = e.name || e.where;
  const words = document.createElement("div");
  words.className = "words";
  const mark = document.createElement("span");
  mark.className = "verdict";
  mark.textContent = e.held ? "held" : "FAILED";
  words.append(mark, "expected: " + e.expected + (e.held ? "" : "\nseen: " + e.seen) + "\ndecided at " + format(e.decided, 6));
  li.append(name, words);
  li.addEventListener("click", () => { select(e); showWindow(e); });
  list.appendChild(li);
  e.li = li;
}

// The console: only the lines in sight are in the DOM (an hour has twenty thousand), each a link
// to its time.
const ROW = 17;
const lineList = $("lines");
const rows = document.createElement("div");
rows.style.height = lines.text.length * ROW + "px";
lineList.appendChild(rows);
let atLine = -1;
function renderLines() {
  const first = Math.max(0, Math.floor(lineList.scrollTop / ROW) - 20);
  const last = Math.min(lines.text.length, Math.ceil((lineList.scrollTop + lineList.clientHeight) / ROW) + 20);
  rows.textContent = "";
  for (let i = first; i < last; ++i) {
    const a = document.createElement("a");
    a.href = "#t=" + Math.round(lines.from[i]);
    a.dataset.line = i;
    a.style.top = i * ROW + "px";
    if (i === atLine) a.className = "at";
    const time = document.createElement("time");
    time.textContent = format(lines.from[i], 6);
    a.append(time, lines.text[i]);
    rows.appendChild(a);
  }
}
function showLine(k, where) {
  const top = k * ROW, height = lineList.clientHeight;
  if (where === "top") lineList.scrollTop = top;
  else if (top < lineList.scrollTop || top + ROW > lineList.scrollTop + height) lineList.scrollTop = top - height / 3;
  renderLines();
}
lineList.addEventListener("scroll", renderLines);
rows.addEventListener("click", (ev) => {
  const a = ev.target.closest("a");
  if (!a) return;
  ev.preventDefault();
  const i = Number(a.dataset.line);
  const pad = Math.max((lines.to[i] - lines.from[i]) * 0.6, 200000);
  setView(lines.from[i] - pad, lines.to[i] + pad);
  pin(lines.from[i]);
});

// Times as seconds with as many decimals as the view needs.
function format(t, decimals) {
  const s = (t / 1e9).toFixed(Math.max(0, Math.min(9, decimals)));
  return s + " s";
}
function decimalsFor(step) { return Math.max(0, Math.ceil(-Math.log10(step / 1e9) - 1e-9)); }

// The view and its drawing.
const canvas = $("canvas"), overlay = $("cursor"), box = $("canvases");
const ctx = canvas.getContext("2d"), octx = overlay.getContext("2d");
let width = 600, from = 0, to = end, pinned = null;
const x = (t) => (t - from) / (to - from) * width;
const timeAt = (px) => from + px / width * (to - from);

function setView(a, b) {
  let span = Math.max(MIN_SPAN, Math.min(end, b - a));
  let start = Math.max(0, Math.min(end - span, a + ((b - a) - span) / 2));
  from = start; to = start + span;
  document.body.dataset.viewFrom = Math.round(from);
  document.body.dataset.viewTo = Math.round(to);
  draw();
}
function zoom(factor, at) {
  const t = at === undefined ? (from + to) / 2 : at;
  setView(t - (t - from) * factor, t + (to - t) * factor);
}
function showWindow(e) {
  if (e.from === undefined) return;
  const span = Math.max(e.to - e.from, 2e6);
  setView(e.from - span * 0.25, e.from + span * 1.25);
}
function select(e) {
  for (const other of expectations) other.li.classList.toggle("current", other === e);
  e.li.scrollIntoView({ block: "nearest" });
  // The console from the window's start.
  if (e.from !== undefined && lines.text.length) {
    showLine(Math.min(lines.text.length - 1, Math.max(0, above(lines.from, e.from) - 1)), "top");
  }
}

function resize() {
  width = Math.max(200, box.getBoundingClientRect().width || laneBox.parentElement.clientWidth - 118);
  const ratio = window.devicePixelRatio || 1;
  for (const c of [canvas, overlay]) {
    c.width = Math.round(width * ratio);
    c.height = Math.round(top * ratio);
    c.style.width = width + "px";
    c.style.height = top + "px";
    c.getContext("2d").setTransform(ratio, 0, 0, ratio, 0, 0);
  }
  box.style.height = top + "px";
  draw();
  renderLines();
}

let hatch = null;
function hatchPattern() {
  if (hatch) return hatch;
  const p = document.createElement("canvas");
  p.width = p.height = 6;
  const c = p.getContext("2d");
  c.strokeStyle = "rgba(0,0,0,0.18)";
  c.beginPath(); c.moveTo(0, 6); c.lineTo(6, 0); c.stroke();
  hatch = ctx.createPattern(p, "repeat");
  return hatch;
}

// Draws a stretch of a lane change by change; where several changes fall in one pixel column,
// the column is drawn as busy (`paint(x0, x1, value)` and `busy(x)`). Returns the changes drawn.
function drawStretch(s, paint, busy) {
  const a = Math.max(from, s.from), b = Math.min(to, s.to);
  if (b <= a) return 0;
  let i = above(s.times, a);
  let value = i === 0 ? s.initial : s.values[i - 1];
  let cx = x(a);
  const last = x(b);
  let drawn = 0;
  const n = s.times.length;
  while (i < n && s.times[i] <= b) {
    const px = Math.floor(x(s.times[i]));
    // At least this change, whatever the rounding of the column's end.
    const j = Math.max(i + 1, above(s.times, Math.min(b, timeAt(px + 1))));
    if (j - i > 1) {
      paint(cx, px, value);
      busy(px, value, s.values[j - 1]);
      value = s.values[j - 1];
      cx = px + 1;
    } else {
      paint(cx, x(s.times[i]), value);
      value = s.values[i];
      cx = x(s.times[i]);
      if (paintEdge) paintEdge(cx);
    }
    drawn += j - i;
    i = j;
  }
  paint(cx, last, value);
  return drawn;
}
let paintEdge = null;

function drawBuckets(l, y, h, fill) {
  const first = Math.max(0, Math.floor(from / l.width)), lastBucket = Math.min(l.buckets.length - 1, Math.floor(to / l.width));
  for (let b = first; b <= lastBucket; ++b) {
    const x0 = Math.max(0, x(b * l.width)), x1 = Math.min(width, x((b + 1) * l.width));
    fill(x0, Math.max(x1 - x0, 1), l.buckets[b], l.main[b]);
  }
  ctx.fillStyle = hatchPattern();
  ctx.fillRect(0, y, width, h);
}

function drawLane(l) {
  const y = l.top, h = l.height;
  ctx.save();
  ctx.beginPath(); ctx.rect(0, y, width, h); ctx.clip();
  ctx.strokeStyle = "#e6e9ed"; ctx.beginPath(); ctx.moveTo(0, y + 0.5); ctx.lineTo(width, y + 0.5); ctx.stroke();
  let drawn = 0;
  paintEdge = null;
  if (l.kind === "axis") drawAxis(y, h);
  else if (l.kind === "expectations") drawExpectations(y);
  else if (l.kind === "led") {
    const lit = l.colour, top = y + 3, bottom = y + h - 3;
    for (const s of l.parts) drawn += drawStretch(s, (a, b, v) => {
      if (v) { ctx.fillStyle = lit; ctx.fillRect(a, top, Math.max(b - a, 0.5), bottom - top); }
      else { ctx.fillStyle = "#9aa3ad"; ctx.fillRect(a, bottom - 1, Math.max(b - a, 0.5), 1); }
    }, (px) => { ctx.fillStyle = lit; ctx.globalAlpha = 0.55; ctx.fillRect(px, top, 1, bottom - top); ctx.globalAlpha = 1; });
  } else if (l.kind === "pin") {
    const hi = y + 4, lo = y + h - 4, mid = y + h / 2;
    ctx.lineWidth = 1.5;
    let lastY = null;
    paintEdge = (px) => { ctx.strokeStyle = "#2d3e50"; ctx.beginPath(); ctx.moveTo(px, hi); ctx.lineTo(px, lo); ctx.stroke(); };
    for (const s of l.parts) drawn += drawStretch(s, (a, b, v) => {
      if (v === 2) { ctx.setLineDash([3, 3]); ctx.strokeStyle = "#8a6d1a"; }
      else { ctx.setLineDash([]); ctx.strokeStyle = "#2d3e50"; }
      const yy = v === 1 ? hi : v === 0 ? lo : mid;
      ctx.beginPath(); ctx.moveTo(a, yy); ctx.lineTo(b, yy); ctx.stroke();
      ctx.setLineDash([]);
      lastY = yy;
    }, (px) => { ctx.strokeStyle = "#2d3e50"; ctx.beginPath(); ctx.moveTo(px + 0.5, hi); ctx.lineTo(px + 0.5, lo); ctx.stroke(); });
  } else if (l.kind === "mv") {
    const yy = (v) => y + h - 4 - (h - 8) * v / l.most;
    ctx.strokeStyle = "#6a3d9a"; ctx.lineWidth = 1.5;
    let prev = null;
    for (const s of l.parts) drawn += drawStretch(s, (a, b, v) => {
      ctx.beginPath();
      if (prev !== null) ctx.moveTo(a, yy(prev)); else ctx.moveTo(a, yy(v));
      ctx.lineTo(a, yy(v)); ctx.lineTo(b, yy(v)); ctx.stroke();
      prev = v;
    }, (px, before, after) => {
      ctx.beginPath(); ctx.moveTo(px + 0.5, yy(before)); ctx.lineTo(px + 0.5, yy(after)); ctx.stroke();
      prev = after;
    });
    ctx.fillStyle = "#66707a"; ctx.font = "10px system-ui, sans-serif";
    ctx.fillText(l.most + " mV", 3, y + 10);
  } else if (l.kind === "tx") {
    drawn = drawTx(l, y, h);
  } else if (l.kind === "task" || l.kind === "handler") {
    drawn = drawDense(l, y, h);
  }
  ctx.restore();
  if (l.div) l.div.dataset.drawn = drawn;
}

function drawTx(l, y, h) {
  const barTop = y + h - 11;
  ctx.fillStyle = "#0f7c80";
  let i = Math.max(0, above(l.to, from) - 1), drawn = 0, lastPx = -1;
  for (; i < l.from.length && l.from[i] < to; ++i) {
    if (l.to[i] < from) continue;
    const a = Math.max(0, x(l.from[i])), b = Math.min(width, x(l.to[i]));
    ++drawn;
    if (Math.floor(b) <= lastPx) continue;  // within a column already drawn
    ctx.fillRect(a, barTop, Math.max(b - a, 1), 8);
    lastPx = Math.floor(b);
  }
  // Each line as a label at its start, where there is room.
  ctx.font = "11px ui-monospace, monospace";
  ctx.fillStyle = "#1d232a";
  let room = -1;
  let k = Math.max(0, above(lines.to, from) - 1);
  for (; k < lines.from.length && lines.from[k] < to; ++k) {
    const a = x(lines.from[k]);
    if (a < room) continue;
    const text = lines.text[k].replace(/\t/g, " ").trim() || "\u21b5";
    const label = text.length > 48 ? text.slice(0, 47) + "\u2026" : text;
    ctx.fillText(label, Math.max(a, 0) + 2, y + 13);
    room = a + ctx.measureText(label).width + 10;
    ctx.fillRect(Math.max(a, 0), y + 3, 1, h - 6);
  }
  return drawn;
}

function drawDense(l, y, h) {
  const top = y + 3, bottom = y + h - 3;
  if (l.summarised) {
    let most = 1;
    for (const c of l.buckets) most = Math.max(most, c);
    drawBuckets(l, y, h, (a, w, changes, main) => {
      if (l.kind === "task") {
        const c = taskColour(l, main);
        if (c) { ctx.globalAlpha = 0.6; ctx.fillStyle = c; ctx.fillRect(a, top, w, bottom - top); }
        // How busy the bucket was: the darker, the more switches.
        if (changes > 0) { ctx.globalAlpha = 0.2 + 0.6 * Math.log(1 + changes) / Math.log(1 + most); ctx.fillStyle = "#55606b"; ctx.fillRect(a, top, w, bottom - top); }
        ctx.globalAlpha = 1;
      } else if (changes > 0) {
        const part = Math.log(1 + changes) / Math.log(1 + most);
        ctx.fillStyle = "#b0563a"; ctx.fillRect(a, bottom - (bottom - top) * part, w, (bottom - top) * part);
      }
    });
  }
  let drawn = 0;
  ctx.font = "10px system-ui, sans-serif";
  for (const s of l.parts) {
    const a = Math.max(0, x(s.from)), b = Math.min(width, x(s.to));
    if (b <= a) continue;
    ctx.clearRect(a, y + 1, b - a, h - 1);
    if (l.kind === "task") {
      drawn += drawStretch(s, (p, q, v) => {
        const c = taskColour(l, v);
        if (!c) return;
        ctx.fillStyle = c; ctx.fillRect(p, top, Math.max(q - p, 0.5), bottom - top);
        if (q - p > 46) {
          ctx.fillStyle = "#1d232a";
          const name = l.names[v - 1];
          ctx.save(); ctx.beginPath(); ctx.rect(p, top, q - p, bottom - top); ctx.clip();
          ctx.fillText(name, Math.max(p, 0) + 3, bottom - 5); ctx.restore();
        }
      }, (px) => { ctx.fillStyle = "#55606b"; ctx.fillRect(px, top, 1, bottom - top); });
    } else {
      drawn += drawStretch(s, (p, q, v) => {
        if (v) { ctx.fillStyle = "#b0563a"; ctx.fillRect(p, top, Math.max(q - p, 1), bottom - top); }
        else { ctx.fillStyle = "#9aa3ad"; ctx.fillRect(p, bottom - 1, Math.max(q - p, 0.5), 1); }
      }, (px) => { ctx.fillStyle = "#b0563a"; ctx.fillRect(px, top, 1, bottom - top); });
    }
  }
  return drawn;
}

function niceStep(span) {
  const raw = span / Math.max(2, width / 110);
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5, 10]) if (m * p >= raw) return m * p;
  return 10 * p;
}
function drawAxis(y, h) {
  const step = Math.max(1, niceStep(to - from));
  const decimals = decimalsFor(step);
  ctx.fillStyle = "#f6f7f9"; ctx.fillRect(0, y, width, h);
  ctx.font = "11px system-ui, sans-serif";
  for (let t = Math.ceil(from / step) * step; t <= to; t += step) {
    const px = Math.round(x(t)) + 0.5;
    ctx.fillStyle = "#e6e9ed"; ctx.fillRect(px, y + h - 5, 1, top);
    ctx.fillStyle = "#444"; ctx.fillText(format(t, decimals), px + 3, y + 14);
  }
}
function drawExpectations(y) {
  for (const e of expectations) {
    if (e.from === undefined) continue;
    const a = x(e.from), b = Math.max(x(e.to), a + 3);
    if (b < 0 || a > width) continue;
    const yy = y + 2 + e.row * 14;
    ctx.fillStyle = e.held ? "rgba(46,157,74,0.35)" : "rgba(211,48,47,0.45)";
    ctx.fillRect(a, yy, b - a, 12);
    ctx.strokeStyle = e.held ? "#2e9d4a" : "#d3302f";
    ctx.strokeRect(a + 0.5, yy + 0.5, b - a - 1, 11);
    // When the verdict came: for a line that came, the line's time.
    const d = x(e.decided);
    if (d >= a - 1 && d <= b + 1) { ctx.fillStyle = e.held ? "#1d6b33" : "#8c1d1c"; ctx.fillRect(Math.round(d) - 1, yy, 2, 12); }
    if (b - a > 60) {
      ctx.fillStyle = "#1d232a"; ctx.font = "10px system-ui, sans-serif";
      ctx.save(); ctx.beginPath(); ctx.rect(a, yy, b - a, 12); ctx.clip();
      ctx.fillText(e.where.replace(/^.*\//, ""), Math.max(a, 0) + 3, yy + 10); ctx.restore();
    }
  }
}

function draw() {
  ctx.clearRect(0, 0, width, top);
  // Failed windows shade every lane, so the eye finds them.
  for (const e of failures) {
    if (e.from === undefined) continue;
    const a = x(e.from), b = Math.max(x(e.to), a + 3);
    ctx.fillStyle = "rgba(211,48,47,0.07)"; ctx.fillRect(a, 0, b - a, top);
  }
  for (const l of lanes) drawLane(l);
  drawCursor(pinned);
}

// The cursor: a line, and the time and every lane's level in the readout.
function levelText(l, t) {
  if (l.kind === "led") return l.name + " " + (valueAt(l.parts[0], t) ? "lit" : "dark");
  if (l.kind === "pin") return l.name + " " + ["low", "high", "undriven"][valueAt(l.parts[0], t)];
  if (l.kind === "mv") return "pot " + valueAt(l.parts[0], t) + " mV";
  if (l.kind === "tx") {
    const i = above(l.from, t) - 1;
    const busy = i >= 0 && t <= l.to[i];
    const k = above(lines.from, t) - 1;
    const line = k >= 0 && t <= lines.to[k] ? " \u201c" + lines.text[k].replace(/\t/g, " ").trim() + "\u201d" : "";
    return "TX " + (busy ? "busy" : "idle") + line;
  }
  const part = l.parts.find((p) => t >= p.from && t < p.to) || (t >= end && l.parts[l.parts.length - 1]);
  const name = (v) => l.kind === "task" ? (v ? l.names[v - 1] : "none") : (v ? "active" : "idle");
  if (part) return l.name + " " + name(valueAt(part, t));
  const b = Math.min(l.buckets.length - 1, Math.floor(t / l.width));
  return l.name + " mostly " + name(l.main[b]) + " (" + l.buckets[b] + " changes in " + format(l.width, 3) + ", summary)";
}
function drawCursor(t) {
  octx.clearRect(0, 0, width, top);
  if (t === null || t === undefined) return;
  const px = Math.round(x(t)) + 0.5;
  octx.strokeStyle = "#1f5fd6"; octx.beginPath(); octx.moveTo(px, 0); octx.lineTo(px, top); octx.stroke();
  const shown = lanes.filter((l) => l.parts || l.kind === "tx").map((l) => levelText(l, t));
  const inside = expectations.filter((e) => e.from !== undefined && t >= e.from && t <= e.to)
    .map((e) => (e.held ? "held " : "FAILED ") + e.where);
  $("readout").textContent = "t = " + format(t, 9) + "   view " + format(to - from, decimalsFor((to - from) / 1000)) + " wide\n" +
    shown.join(" \u00b7 ") + (inside.length ? "\nin window: " + inside.join(", ") : "");
}
function pin(t) {
  pinned = t;
  drawCursor(t);
  atLine = above(lines.from, t) - 1;
  if (atLine >= 0) showLine(atLine); else renderLines();
}

// Pointer: drag pans, a click pins the cursor, the wheel zooms around the pointer.
let drag = null;
const local = (ev) => ev.clientX - box.getBoundingClientRect().left;
box.addEventListener("pointerdown", (ev) => { drag = { x: local(ev), from, to, moved: false }; box.setPointerCapture(ev.pointerId); });
box.addEventListener("pointermove", (ev) => {
  if (drag) {
    const dx = local(ev) - drag.x;
    if (Math.abs(dx) > 2) drag.moved = true;
    if (drag.moved) { const dt = dx / width * (drag.to - drag.from); setView(drag.from - dt, drag.to - dt); }
  }
  if (pinned === null) drawCursor(timeAt(local(ev)));
});
box.addEventListener("pointerup", (ev) => {
  if (drag && !drag.moved) {
    pin(timeAt(local(ev)));
    // A click on a window selects its expectation in the list.
    const y = ev.clientY - box.getBoundingClientRect().top - expectationLane.top;
    const px = local(ev);
    const hit = expectations.find((e) => e.from !== undefined && y >= 2 + e.row * 14 && y < 16 + e.row * 14 &&
      px >= x(e.from) - 2 && px <= Math.max(x(e.to), x(e.from) + 3) + 2);
    if (hit) select(hit);
  }
  drag = null;
});
box.addEventListener("pointerleave", () => { if (pinned === null) drawCursor(null); });
box.addEventListener("wheel", (ev) => {
  ev.preventDefault();
  // In pixels, whether the browser counts the wheel in pixels, lines (Firefox) or pages.
  const scale = ev.deltaMode === 1 ? 33 : ev.deltaMode === 2 ? 600 : 1;
  const dx = ev.deltaX * scale, dy = ev.deltaY * scale;
  if (ev.shiftKey || Math.abs(dx) > Math.abs(dy)) {
    const dt = (dx || dy) / width * (to - from);
    setView(from + dt, to + dt);
  } else {
    zoom(Math.pow(1.0015, dy), timeAt(local(ev)));
  }
}, { passive: false });
document.addEventListener("keydown", (ev) => {
  if (ev.target && ev.target.tagName === "INPUT") return;
  const span = to - from;
  if (ev.key === "+" || ev.key === "=") zoom(0.5);
  else if (ev.key === "-") zoom(2);
  else if (ev.key === "ArrowLeft") setView(from - span / 5, to - span / 5);
  else if (ev.key === "ArrowRight") setView(from + span / 5, to + span / 5);
  else if (ev.key === "Home" || ev.key === "0") setView(0, end);
  else if (ev.key === "f" && firstFailure) { select(firstFailure); showWindow(firstFailure); }
  else if (ev.key === "Escape") { pinned = null; drawCursor(null); }
  else return;
  ev.preventDefault();
});
$("whole").addEventListener("click", () => setView(0, end));
$("in").addEventListener("click", () => zoom(0.5));
$("out").addEventListener("click", () => zoom(2));
$("failure").addEventListener("click", () => { if (firstFailure) { select(firstFailure); showWindow(firstFailure); } });
window.addEventListener("resize", resize);

// A failed run opens on its first failure.
// A link "#t=NS" opens at that time, 10 ms wide, or "#t=NS&span=NS" as wide as it says.
const wanted = /^#t=(\d+)(?:&span=(\d+))?$/.exec(location.hash);
resize();
if (firstFailure) {
  document.body.dataset.opened = "failure";
  select(firstFailure);
  showWindow(firstFailure);
} else {
  document.body.dataset.opened = "run";
  setView(0, end);
}
if (wanted) {
  const t = Number(wanted[1]), span = wanted[2] ? Number(wanted[2]) : 1e7;
  setView(t - span / 2, t + span / 2);
  pin(t);
}
document.body.dataset.ready = "1";
})();
</script>
</body>
</html>
)page";

}  // namespace

// Splits the page at the mark, which itself is in neither part. Both parts are cut from a string
// literal, which lasts as long as the program, so views of them do not expire.
ReportPage report_page() {
  // Finds the first mark, so the page must contain it, and no text before the data element may
  // spell it out, not even a comment in the script or the styles: the data would go in there
  // instead.
  const std::size_t at = kPage.find(kData);
  // The second part starts after the mark's ten characters: were the mark at 2, the first part
  // would be characters 0 and 1 and the second would start at 12.
  return {kPage.substr(0, at), kPage.substr(at + kData.size())};
}

}  // namespace potlamp::tool
