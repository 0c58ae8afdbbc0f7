// The picture's layout, apart from drawing: which waiting rules lie on a cycle and which rule waits for which
// (from the program's schedule), how a rule's text wraps in its box, and which lane each arrow takes beside
// the boxes.

// Of the rules left waiting, which lie on a cycle of waits (a group of rules that wait for each other, or a
// rule that waits for itself) and which only wait, directly or through others, on one: the program's
// schedule names each cycle's members.
export function classify_waiting(schedule) {
  const members = new Set(schedule.cycle_members);
  const kind = new Map();
  for (const rule of schedule.waiting) kind.set(rule, members.has(rule) ? "in-cycle" : "waits-on-cycle");
  return kind;
}

// Which of the first `shown` rules waits for which of them, as [rule, rule it waits for] pairs by position
// in the rule list, from the schedule's waits kept per symbol: a rule waits for every rule whose head is a
// symbol it waits for. Counted through, listed only while there are at most `limit`.
export function waits_among(schedule, shown, limit) {
  const edges = [];
  let count = 0;
  if (!schedule) return { edges, count };
  const { waits_from, waits_on, heads_from, heading } = schedule;
  for (let from = 0; from < shown && from + 1 < waits_from.length; from++) {
    for (let i = waits_from[from]; i < waits_from[from + 1]; i++) {
      const symbol = waits_on[i];
      // The rules of a head are in list order: those shown come first.
      const begin = heads_from[symbol];
      let [low, high] = [begin, heads_from[symbol + 1]];
      while (low < high) {
        const middle = (low + high) >> 1;
        if (heading[middle] < shown) low = middle + 1;
        else high = middle;
      }
      count += low - begin;
      for (let at = begin; at < low && count <= limit; at++) edges.push([from, heading[at]]);
    }
  }
  if (count > limit) return { edges: [], count };
  return { edges: edges.sort((a, b) => a[0] - b[0] || a[1] - b[1]), count };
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
