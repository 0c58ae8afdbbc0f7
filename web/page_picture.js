// The picture of the rules: a box per rule, by input line, numbered in the order they ran; an arrow to each
// rule it waits for; and a legend and a summary in words. It reads the rule listing the program printed and
// the schedule it handed over.

import { DRAWN_ARROWS, DRAWN_RULES } from "./page_limits.js";
import { assign_lanes, waits_among, wrap_text } from "./page_picture_layout.js";
import { say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

// The rule listing: "Relációk:", then "HEAD <- BODY BODY " per rule in list order.
export function parse_listing(console_text) {
  const lines = console_text.split("\r\n");
  if (lines[0] !== "Relációk:") return null;
  const rules = [];
  for (const line of lines.slice(1)) {
    const match = /^(\d+) <- ((?:\d+ )*)$/.exec(line);
    if (!match) break;
    rules.push({ head: Number(match[1]), body: match[2].trim() === "" ? [] : match[2].trim().split(" ").map(Number) });
  }
  return rules;
}

const SVG = "http://www.w3.org/2000/svg";
function svg(name, attributes, parent) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  if (parent) parent.append(element);
  return element;
}

const STATE_TEXT = () => say("states");
const TAG_TEXT = () => say("tags");

function draw_picture(rules, rule_texts, schedule, exit_code, waiting_kind) {
  const picture = $("picture");
  picture.textContent = "";
  if (!rules || rules.length === 0) {
    picture.textContent = say(rules ? "no_rules" : "no_listing");
    return;
  }
  const shown = Math.min(rules.length, DRAWN_RULES);
  const evaluated_at = new Map();
  if (schedule) schedule.evaluated.forEach((position, index) => evaluated_at.set(position, index + 1));
  const kind = waiting_kind || new Map();
  const state_of = (position) =>
    kind.get(position) || (evaluated_at.has(position) ? "evaluated" : "not-evaluated");
  // Which rule waits for which, as the program's scheduler decided it (by position in the rule list).
  const arrows = waits_among(schedule, shown, DRAWN_ARROWS);
  const edges = arrows.edges;

  const box_x = 10;
  const box_width = 420;
  const min_height = 30;
  const line_height = 15;
  const gap = 12;
  const top = 12;
  const text_x = box_x + 36;
  const tag_room = 46;
  const root = svg("svg", { role: "img", "aria-describedby": "picture-summary",
                            "aria-label": say("picture_aria") });
  picture.append(root);
  const defs = svg("defs", {}, root);
  for (const [id, color] of [["arrow-head", "#6b7a90"], ["arrow-head-waiting", "#c62828"]]) {
    const marker = svg("marker", { id, viewBox: "0 0 10 10", refX: 9, refY: 5, markerWidth: 7, markerHeight: 7,
                                   orient: "auto-start-reverse" }, defs);
    svg("path", { d: "M0,0 L10,5 L0,10 z", fill: color }, marker);
  }
  const arcs = svg("g", { class: "arcs" }, root);

  // The boxes, each as tall as its wrapped text.
  const probe = svg("text", { x: 0, y: -100, visibility: "hidden" }, root);
  const box_top = [];
  const box_height = [];
  let y = top;
  for (let position = 0; position < shown; position++) {
    const number = evaluated_at.get(position);
    const state = state_of(position);
    const group = svg("g", { class: `rule ${state}`, "data-line": position + 1, "data-order": number || "",
                             "data-state": state }, root);
    let text = rule_texts[position] === undefined ? "" : rule_texts[position];
    if (text.length > 1000) text = text.slice(0, 999) + "…";
    text = say("box_line", { line: position + 1, text });
    probe.textContent = text;
    let measured = true;
    const width = (start, end) => {
      if (end <= start) return 0;
      if (measured) {
        try {
          return probe.getSubStringLength(start, end - start);
        } catch {
          measured = false;
        }
      }
      return (end - start) * 7.3; // not laid out (the picture is not shown): a monospace estimate
    };
    if (width(0, text.length) === 0 && text.length > 0) measured = false;
    const room = box_x + box_width - text_x - 8 - (TAG_TEXT()[state] ? tag_room : 0);
    const lines = wrap_text(text, room, width);
    const height = Math.max(min_height, lines.length * line_height + 12);
    box_top.push(y);
    box_height.push(height);
    svg("rect", { x: box_x, y, width: box_width, height, rx: 5 }, group);
    svg("circle", { class: "badge", cx: box_x + 17, cy: y + min_height / 2, r: 11 }, group);
    const badge = svg("text", { class: "badge-text", x: box_x + 17, y: y + min_height / 2 + 4,
                                "text-anchor": "middle" }, group);
    badge.textContent = number ? String(number) : { "in-cycle": "!", "waits-on-cycle": "…" }[state] || "–";
    if (TAG_TEXT()[state]) {
      const tag = svg("text", { class: "tag", x: box_x + box_width - 8, y: y + min_height / 2 + 4,
                                "text-anchor": "end" }, group);
      tag.textContent = TAG_TEXT()[state];
    }
    const baseline = y + (height - lines.length * line_height) / 2 + 11;
    const label = svg("text", { class: "rule-text", x: text_x, y: baseline }, group);
    lines.forEach((line, index) => {
      const span = svg("tspan", { x: text_x, dy: index === 0 ? 0 : line_height }, label);
      span.textContent = line;
    });
    const title = svg("title", {}, group);
    title.textContent = say("box_title", { line: position + 1, head: rules[position].head,
                                           body: rules[position].body.join(" "), order: number,
                                           state: STATE_TEXT()[state] });
    y += height + gap;
  }
  probe.remove();

  // The arcs: from the right side of the waiting rule's box out to its own lane, along it, and back into
  // the box of the rule waited for. Each box spreads its arc ends over its height: no two arcs share a piece.
  const right = box_x + box_width;
  const lane_of = assign_lanes(edges.map(([from, to]) => [Math.min(from, to), Math.max(from, to)]));
  const lane_x = (lane) => right + 14 + 9 * lane;
  const ends = new Map(); // position -> [{ edge, other, side }]
  edges.forEach(([from, to], edge) => {
    for (const [at, other, side] of [[from, to, 0], [to, from, 1]]) {
      if (!ends.has(at)) ends.set(at, []);
      ends.get(at).push({ edge, other, side, at });
    }
  });
  const end_y = new Map(); // `${edge}:${side}` -> y
  for (const [at, list] of ends) {
    // Upward arcs from the top, nearest first; a self arc in the middle; downward arcs, farthest first.
    const key = (end) => end.other < at ? [0, at - end.other, end.side]
      : end.other === at ? [1, 0, end.side] : [2, at - end.other, end.side];
    list.sort((a, b) => {
      const [ka, kb] = [key(a), key(b)];
      return ka[0] - kb[0] || ka[1] - kb[1] || ka[2] - kb[2] || lane_of[a.edge] - lane_of[b.edge];
    });
    list.forEach((end, index) => {
      end_y.set(`${end.edge}:${end.side}`, box_top[at] + box_height[at] * (index + 1) / (list.length + 1));
    });
  }
  edges.forEach(([from, to], edge) => {
    const waiting_arc = kind.has(from) && kind.has(to);
    const cycle_arc = kind.get(from) === "in-cycle" && kind.get(to) === "in-cycle";
    const x = lane_x(lane_of[edge]);
    const y1 = end_y.get(`${edge}:0`);
    const y2 = end_y.get(`${edge}:1`);
    const d = `M${right},${y1} H${x} V${y2} H${right + 2}`;
    svg("path", { d, class: cycle_arc ? "arrow cycle" : waiting_arc ? "arrow waiting" : "arrow",
                  "data-from": from + 1, "data-to": to + 1,
                  "marker-end": `url(#${waiting_arc ? "arrow-head-waiting" : "arrow-head"})` }, arcs);
  });

  const lanes = edges.length > 0 ? Math.max(...lane_of) + 1 : 0;
  const width = Math.max(right + 40, lane_x(lanes) + 10);
  let height = y - gap + 12;
  if (shown < rules.length) {
    const note = svg("text", { class: "note", x: box_x, y: height + 8 }, root);
    note.textContent = say("more_rules", { rest: rules.length - shown });
    height += 24;
  }
  if (arrows.count > DRAWN_ARROWS) {
    const note = svg("text", { class: "note", x: box_x, y: height + 8 }, root);
    note.textContent = say("too_many_arrows", { count: arrows.count, limit: DRAWN_ARROWS });
    height += 24;
  }
  for (const [key, value] of Object.entries({ width, height, viewBox: `0 0 ${width} ${height}` })) {
    root.setAttribute(key, value);
  }

  // The legend: the kinds of box drawn, and in words which rules lie on a cycle and which only wait.
  const legend = document.createElement("div");
  legend.className = "legend";
  const states = ["evaluated", "in-cycle", "waits-on-cycle", "not-evaluated"]
    .filter((state) => rules.some((rule, position) => position < shown && state_of(position) === state));
  const list = document.createElement("ul");
  for (const state of states) {
    const item = document.createElement("li");
    item.dataset.state = state;
    const swatch = document.createElement("span");
    swatch.className = `swatch ${state}`;
    swatch.setAttribute("aria-hidden", "true");
    item.append(swatch, STATE_TEXT()[state]);
    list.append(item);
  }
  if (edges.length > 0) {
    const item = document.createElement("li");
    item.dataset.state = "arrow";
    item.textContent = say("arrow_legend");
    list.append(item);
  }
  legend.append(list);
  const summary = document.createElement("p");
  summary.id = "picture-summary";
  const lines_of = (wanted) =>
    [...kind].filter(([, k]) => k === wanted).map(([p]) => p + 1).sort((a, b) => a - b);
  const name = (lines) => say("lines_named", { lines });
  const in_cycle = lines_of("in-cycle");
  const waits = lines_of("waits-on-cycle");
  const said = [say("rules_summary", { rules: rules.length, evaluated: evaluated_at.size })];
  if (in_cycle.length > 0) said.push(say("in_cycle_summary", { lines: name(in_cycle) }));
  if (waits.length > 0) said.push(say("waits_summary", { lines: name(waits) }));
  summary.textContent = said.join(" ");
  legend.append(summary);
  picture.append(legend);
}

// What the last run drew, kept to draw it again in another language.
let last_picture = null;
export function show_picture(rules, rule_texts, schedule, exit_code, waiting_kind) {
  last_picture = [rules, rule_texts, schedule, exit_code, waiting_kind];
  draw_picture(...last_picture);
}
export function redraw_picture() {
  if (last_picture) draw_picture(...last_picture);
}
export function clear_picture() {
  last_picture = null;
  $("picture").textContent = "";
}
