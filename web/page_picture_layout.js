// The picture's layout, apart from drawing: which waiting rules lie on a cycle, how a rule's text wraps in
// its box, and which lane each arrow takes beside the boxes.

// Of the rules left waiting, which lie on a cycle of waits (a group of rules that wait for each other, or a
// rule that waits for itself) and which only wait, directly or through others, on one. `waits_for` holds
// [rule, rule it waits for] pairs by position in the rule list.
export function classify_waiting(waiting, waits_for) {
  const next = new Map();
  for (const [from, to] of waits_for) {
    if (!next.has(from)) next.set(from, []);
    next.get(from).push(to);
  }
  // Strongly connected components (Tarjan's algorithm, with an explicit stack: inputs may be long chains).
  const index_of = new Map();
  const low = new Map();
  const on_stack = new Set();
  const stack = [];
  const in_cycle = new Set();
  let counter = 0;
  for (const start of waiting) {
    if (index_of.has(start)) continue;
    const work = [[start, 0]];
    index_of.set(start, counter);
    low.set(start, counter++);
    stack.push(start);
    on_stack.add(start);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const [node, at] = frame;
      const targets = next.get(node) || [];
      if (at < targets.length) {
        frame[1]++;
        const target = targets[at];
        if (!index_of.has(target)) {
          index_of.set(target, counter);
          low.set(target, counter++);
          stack.push(target);
          on_stack.add(target);
          work.push([target, 0]);
        } else if (on_stack.has(target)) {
          low.set(node, Math.min(low.get(node), index_of.get(target)));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(node)));
      }
      if (low.get(node) !== index_of.get(node)) continue;
      const component = [];
      let member;
      do {
        member = stack.pop();
        on_stack.delete(member);
        component.push(member);
      } while (member !== node);
      if (component.length > 1 || targets.includes(node)) for (const rule of component) in_cycle.add(rule);
    }
  }
  const kind = new Map();
  for (const rule of waiting) kind.set(rule, in_cycle.has(rule) ? "in-cycle" : "waits-on-cycle");
  return kind;
}

// Splits `text` into lines no wider than `room` pixels, breaking after a comma or a space where one fits,
// anywhere else otherwise. `width(start, end)` measures text.slice(start, end).
export function wrap_text(text, room, width) {
  const lines = [];
  let start = 0;
  while (start < text.length) {
    while (start < text.length - 1 && text[start] === " ") start++;
    if (width(start, text.length) <= room) {
      lines.push(text.slice(start));
      break;
    }
    let end = start + 1;
    let low = start + 1;
    let high = text.length;
    while (low <= high) { // the longest prefix that fits, at least one character
      const middle = (low + high) >> 1;
      if (width(start, middle) <= room) {
        end = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    let cut = end;
    while (cut > start + 1 && !/[, ]/.test(text[cut - 1])) cut--;
    if (cut === start + 1 && !/[, ]/.test(text[start])) cut = end;
    if (cut < text.length && /[\uDC00-\uDFFF]/.test(text[cut]) && cut > start + 1) cut--;
    lines.push(text.slice(start, cut));
    start = cut;
  }
  return lines.length > 0 ? lines : [""];
}

// Gives every arc its own lane right of the boxes: arcs over shorter spans of rows take the inner lanes,
// and two arcs share a lane only when no row lies in both spans. Returns the lane number of each arc.
export function assign_lanes(spans) {
  const lanes = []; // per lane, the spans in it
  const order = spans.map((span, index) => index)
    .sort((a, b) => (spans[a][1] - spans[a][0]) - (spans[b][1] - spans[b][0]) || spans[a][0] - spans[b][0]);
  const lane_of = new Array(spans.length);
  for (const index of order) {
    const [low, high] = spans[index];
    let lane = 0;
    while (lane < lanes.length && lanes[lane].some(([l, h]) => l <= high && low <= h)) lane++;
    if (lane === lanes.length) lanes.push([]);
    lanes[lane].push(spans[index]);
    lane_of[index] = lane;
  }
  return lane_of;
}
