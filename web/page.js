// The playground: an editor, a Run button, and what the run printed, wrote and left, with a picture of the
// rules numbered in the order in which they were evaluated. Every run goes through window.ruleval.run.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const INPUT_NAME = "input.txt";
  const OUTPUT_NAME = "out.txt";
  const SCRATCH_NAMES = ["relaciok.tmp", "adatok.tmp"];
  // The scratch file of the fact base: the program writes it and never reads it back, and the page shows of
  // it only whether it was left and its size, so a run keeps no more of it (it is as large as the facts).
  const SIZE_ONLY = ["adatok.tmp"];
  // Beyond these, a pane shows the first lines only; Download has the whole file.
  const DRAWN_LINES = 2000;
  const DRAWN_RULES = 400;
  // The picture draws the arrows between the rules it shows up to this many; beyond, it says why it has none.
  const DRAWN_ARROWS = 2000;
  // ... and at most this many bytes of them.
  const DRAWN_BYTES = 1 << 20;
  // The console's first lines each have their explanation; the page reads the input's first bytes for
  // explanations and hints (a large file is run whole but read no further here).
  const EXPLAINED_LINES = 500;
  const EXPLAINED_INPUT = 1 << 20;
  // A run records where each result fact came from when its input is at most this large; a larger run can be
  // run again to record them, when a fact is asked about.
  const ORIGINS_LIMIT = 4 << 20;
  // Hints beyond these are counted, not listed (a file of many non-ASCII lines has one on each).
  const SHOWN_HINTS = 20;
  // A file larger than this, or one that is not plain UTF-8, runs as opened; the editor shows a read-only
  // preview of its first whole lines, at most PREVIEW_LINES of them in at most PREVIEW_BYTES.
  const EDITOR_LIMIT = 1 << 20;
  const PREVIEW_BYTES = 64 << 10;
  const PREVIEW_LINES = 300;
  // The editor's text is kept across reloads under this key, 500 ms after the last change.
  const STORAGE_KEY = "ruleval.page.input";
  const SAVE_DELAY = 500;
  // A share link longer than this is refused: 8,000 characters is the least that HTTP recommends every
  // sender and recipient of a URI support (RFC 9110, section 4.1), so mail and chat programs pass it whole.
  const LINK_LIMIT = 8000;
  // A link's input is decompressed up to this size; a longer one is refused rather than filling the memory.
  const LINK_INPUT_LIMIT = 64 << 20;

  // The page speaks English or Hungarian: the choice made on the page last time, else the first of the
  // browser's languages that is one of them, else English.
  const LANGUAGE_KEY = "ruleval.page.language";

  // --- the page's words
  let language = (() => {
    try {
      const chosen = window.localStorage.getItem(LANGUAGE_KEY);
      if (Object.hasOwn(ruleval_page_texts, chosen)) return chosen;
    } catch (error) {
      // No storage: the browser's languages decide.
    }
    for (const tag of navigator.languages || [navigator.language || "en"]) {
      const base = String(tag).toLowerCase().split("-")[0];
      if (Object.hasOwn(ruleval_page_texts, base)) return base;
    }
    return "en";
  })();
  // The text of `key` in the page's language, with `values` put in; a key the language lacks reads English.
  function say(key, values = {}) {
    const words = ruleval_page_texts[language];
    const entry = Object.hasOwn(words, key) ? words[key] : ruleval_page_texts.en[key];
    return typeof entry === "function" ? entry(values) : entry;
  }
  const count = (n) => ruleval_page_texts[language].count(n);
  const exit_meaning = (code) => say("exit_meanings")[code] || say("exit_unknown");
  // Texts shown in elements that change with the run or the page's state: each element keeps the function
  // that words it, so that switching the language rewords it in place.
  const worded = new Map();
  function put(element, words) {
    if (typeof element === "string") element = $(element);
    worded.set(element, words);
    delete element.dataset.say;
    element.textContent = words();
  }
  function put_static_texts() {
    document.documentElement.lang = language;
    for (const element of document.querySelectorAll("[data-say]")) {
      element.textContent = say(element.dataset.say);
    }
    for (const element of document.querySelectorAll("[data-say-html]")) {
      element.innerHTML = say(element.dataset.sayHtml); // the page's own markup, never outside text
    }
    for (const element of document.querySelectorAll("[data-say-title]")) {
      element.title = say(element.dataset.sayTitle);
    }
    for (const element of document.querySelectorAll("[data-say-aria-label]")) {
      element.setAttribute("aria-label", say(element.dataset.sayAriaLabel));
    }
    editor.set_label(say("editor_label"));
    for (const [element, words] of worded) {
      if (element.isConnected) element.textContent = words();
      else worded.delete(element);
    }
  }

  // The editable part keeps the id "source" and takes its label from the editor's box.
  const editor = window.ruleval_editor.create($("editor"),
                                              { id: "source", label: $("editor").dataset.label });
  let opened_file = null; // { name, file, head } while an opened file, not the editor, is the input
  let input_name = null; // the name of the file or example the editor's text was loaded from
  // The last run's output file: { output (a promise of its Blob), blob (once it is there), url (made at the
  // first download), name }.
  let download = null;
  let running = false;

  // --- examples and locales
  const examples = JSON.parse($("ruleval-examples").textContent);
  for (const name of Object.keys(examples)) {
    const option = document.createElement("option");
    option.value = name;
    option.textContent = name;
    $("example").append(option);
  }
  const latin1_bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  let shown_example = -1; // the menu's index for the input the editor holds, -1 when it is no example
  function load_example(name) {
    load_text(new TextDecoder().decode(latin1_bytes(examples[name])), { name });
    $("example").value = name;
    shown_example = $("example").selectedIndex;
  }
  // Choosing an example (with the mouse or the arrow keys) asks first when that would replace edited text;
  // "Keep my text" puts the menu back.
  $("example").addEventListener("change", async () => {
    const name = $("example").value;
    if (await may_replace(() => say("the_example", { name }))) load_example(name);
    else $("example").selectedIndex = shown_example;
  });

  const browser_locale = navigator.language || "en-US";
  const locales = ["C"];
  for (const tag of [browser_locale, "en-US", "hu-HU", "de-DE", "sv-SE", "tr-TR", "fr-FR"]) {
    if (!locales.includes(tag)) locales.push(tag);
  }
  for (const tag of locales) {
    const option = document.createElement("option");
    option.value = tag;
    const label = () => (tag === "C" ? say("locale_c") : tag);
    put(option, tag === browser_locale ? () => `${label()} (${say("locale_browser")})` : label);
    $("locale").append(option);
  }
  $("locale").value = browser_locale;

  // --- the editor: every read and write of its text goes through these two functions
  function editor_text() {
    return editor.text();
  }
  // Puts text in as one change that undo takes back.
  function put_editor_text(text) {
    editor.load(text);
  }
  // The text last loaded (an example, a file, a link, a restored or scripted text); null when there is none,
  // as after reloading text that had been edited.
  let baseline = null;
  function is_edited() {
    if (opened_file) return false;
    const text = editor_text();
    return text !== baseline && text.trim() !== "";
  }

  // Marks one line (0 for none) or a list of lines, and their numbers, and scrolls the first into view; the
  // editor keeps the marks until the text is edited.
  function mark_line(line) {
    editor.mark_lines((Array.isArray(line) ? line : [line]).filter((n) => n > 0));
  }
  // Puts text into the editor as a load: it becomes the baseline that edits are measured against.
  function load_text(text, { save = true, name = null } = {}) {
    opened_file = null;
    input_name = name;
    $("file-banner").hidden = true;
    editor.set_read_only(false);
    put_editor_text(text);
    baseline = text;
    shown_example = -1;
    $("example").selectedIndex = -1;
    mark_line(0);
    if (save) schedule_save();
  }
  // An edit takes the marks and notes away (the editor does so itself) and is saved a moment later.
  editor.on_change(schedule_save);

  // --- files opened or dropped
  function is_plain_utf8(bytes) {
    if (bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff))) {
      return false;
    }
    if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return false;
    try {
      new TextDecoder("utf-8", { fatal: true }).decode(bytes);
      return !bytes.includes(13) && !bytes.includes(0);
    } catch (e) {
      return false;
    }
  }
  // The first whole lines of a file that fit in PREVIEW_BYTES (or the start of its first line, when even
  // that one does not fit), from `head`, the first bytes of a file of `size` bytes and `total` lines.
  function preview_of(head, size, total) {
    const shown = head.subarray(0, PREVIEW_BYTES);
    const texts = first_lines(shown, PREVIEW_LINES + 1).texts;
    // Cut in the middle of a line, the last text is only part of that line.
    const last = shown[shown.length - 1];
    const cut_in_line = shown.length < size && last !== 10 && last !== 13;
    const partial = cut_in_line && texts.length === 1;
    if (cut_in_line && texts.length > 1) texts.pop();
    if (texts.length > PREVIEW_LINES) texts.length = PREVIEW_LINES;
    return { texts, partial, total };
  }
  // A large file is never read whole on the page's thread: its first bytes give the preview and the
  // explanations, a worker counts its lines, and the run reads it in the worker.
  async function open_file(file) {
    const small = file.size <= EDITOR_LIMIT ? new Uint8Array(await file.arrayBuffer()) : null;
    if (!(await may_replace(() => say("the_file", { name: file.name })))) return;
    if (small && is_plain_utf8(small)) {
      load_text(new TextDecoder().decode(small), { name: file.name });
      put("status", () => say("opened", { name: file.name }));
      return;
    }
    // Kept byte for byte: the editor would change line ends, marks and invalid sequences. The editor shows
    // a read-only preview, never the whole file; the text saved for reloads stays what it was.
    cancel_save();
    const head = small || new Uint8Array(await file.slice(0, EXPLAINED_INPUT).arrayBuffer());
    // A large file's lines are counted in a worker while the banner is already shown and the file can run:
    // the count fills the banner in when it is done, or the run's own count does, which ends it (both would
    // read the whole file at the same time).
    const lines = small ? first_lines(small, 0).total : null;
    opened_file = { name: file.name, file, head, counted: lines !== null, banner: null };
    input_name = file.name;
    shown_example = -1;
    $("example").selectedIndex = -1;
    const preview = preview_of(head, file.size, lines);
    put_editor_text(preview.texts.join("\n"));
    editor.set_read_only(true);
    mark_line(0);
    const opened = opened_file;
    opened.banner = (total) => {
      opened.counted = total !== null;
      put("file-banner-text", () => say("banner", { name: file.name, bytes: file.size, lines: total,
                                                     partial: preview.partial, shown: preview.texts.length }));
    };
    opened.banner(lines);
    $("file-banner").hidden = false;
    put("status", () => say("opened", { name: file.name }));
    if (lines === null) {
      let counted;
      try {
        counted = await ruleval_page_runs.count_lines(file);
      } catch (error) {
        return; // a run started, and counts them itself
      }
      if (opened_file === opened && !opened.counted) opened.banner(counted);
    }
  }
  $("file-banner-edit").addEventListener("click", () => load_text(editor_text()));
  $("open-file-button").addEventListener("click", () => $("open-file").click());
  $("open-file").addEventListener("change", (event) => {
    if (event.target.files.length > 0) open_file(event.target.files[0]);
    event.target.value = "";
  });
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    if (event.dataTransfer.files.length > 0) open_file(event.dataTransfer.files[0]);
  });

  // --- lines of a byte array: the first `limit` texts, and how many lines there are (CR, LF or CR LF end one)
  function first_lines(bytes, limit) {
    let text_bytes = bytes;
    let decoder = new TextDecoder("utf-8");
    if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) decoder = new TextDecoder("utf-16le");
    else if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) decoder = new TextDecoder("utf-16be");
    if (decoder.encoding !== "utf-8") text_bytes = new TextEncoder().encode(decoder.decode(bytes));
    const texts = [];
    let total = 0;
    let start = 0;
    const n = text_bytes.length;
    const utf8 = new TextDecoder("utf-8");
    for (let i = 0; i < n; i++) {
      const b = text_bytes[i];
      if (b !== 10 && b !== 13) continue;
      if (texts.length < limit) texts.push(utf8.decode(text_bytes.subarray(start, i)));
      total++;
      if (b === 13 && i + 1 < n && text_bytes[i + 1] === 10) i++;
      start = i + 1;
    }
    if (start < n) {
      if (texts.length < limit) texts.push(utf8.decode(text_bytes.subarray(start, n)));
      total++;
    }
    if (texts.length > 0 && texts[0].charCodeAt(0) === 0xfeff) texts[0] = texts[0].slice(1);
    return { texts, total };
  }

  // Draws a part of the output file into `element`: its first lines, as the worker took them (`bytes`), and
  // how many more there are (`rest`). With `first_line`, each line is a span of its own that knows its line
  // number in the whole file, and the lines that show a fact (by `is_fact`, given the line's number) can be
  // asked where they came from.
  function draw_text(element, { bytes, rest }, { first_line = 0, is_fact = null } = {}) {
    const text = new TextDecoder().decode(bytes).replace(/\r\n/g, "\n");
    const more = rest > 0 ? `${say("more_lines", { rest })}\n` : "";
    if (first_line === 0) {
      element.textContent = text + more;
      return;
    }
    element.textContent = "";
    const lines = text.split("\n");
    if (lines[lines.length - 1] === "") lines.pop();
    lines.forEach((line, index) => {
      const span = document.createElement("span");
      const number = first_line + index;
      span.dataset.line = number;
      span.textContent = `${line}\n`;
      if (is_fact(number)) {
        span.className = "fact-line";
        span.tabIndex = -1;
      }
      element.append(span);
    });
    if (!text.endsWith("\n") && element.lastChild) {
      element.lastChild.textContent = element.lastChild.textContent.slice(0, -1);
    }
    if (more !== "") element.append(more);
  }

  // --- the rule listing: "Relációk:", then "HEAD <- BODY BODY " per rule in list order
  function parse_listing(console_text) {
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

  // --- the picture: a box per rule, by input line; an arrow to each rule it waits for; evaluation numbers
  const SVG = "http://www.w3.org/2000/svg";
  function svg(name, attributes, parent) {
    const element = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
    if (parent) parent.append(element);
    return element;
  }
  // Of the rules left waiting, which lie on a cycle of waits (a group of rules that wait for each other, or a
  // rule that waits for itself) and which only wait, directly or through others, on one: the program's
  // schedule names each cycle's members.
  function classify_waiting(schedule) {
    const members = new Set(schedule.cycle_members);
    const kind = new Map();
    for (const rule of schedule.waiting) kind.set(rule, members.has(rule) ? "in-cycle" : "waits-on-cycle");
    return kind;
  }

  // Which of the first `shown` rules waits for which of them, as [rule, rule it waits for] pairs by position
  // in the rule list, from the schedule's waits kept per symbol: a rule waits for every rule whose head is a
  // symbol it waits for. Counted through, listed only while there are at most `limit`.
  function waits_among(schedule, shown, limit) {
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
  function wrap_text(text, room, width) {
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
  function assign_lanes(spans) {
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

  // --- notices under the editor, one of each kind at a time, read out politely
  // `words` words the notice; each action is [key of its button's label, what it does].
  function show_notice(kind, words, actions = []) {
    clear_notice(kind);
    const notice = document.createElement("p");
    notice.dataset.kind = kind;
    const text = document.createElement("span");
    put(text, words);
    notice.append(text);
    for (const [label, act] of [...actions, ["dismiss", () => notice.remove()]]) {
      const button = document.createElement("button");
      put(button, () => say(label));
      button.addEventListener("click", act);
      notice.append(" ", button);
    }
    $("notices").append(notice);
  }
  function clear_notice(kind) {
    for (const notice of $("notices").querySelectorAll(`p[data-kind="${kind}"]`)) notice.remove();
  }
  const byte_length = (text) => new TextEncoder().encode(text).length;
  const DOWNLOAD_INPUT = ["download_input", () => download_input()];
  function download_input() {
    const link = document.createElement("a");
    const url = URL.createObjectURL(input_blob());
    link.href = url;
    link.download = opened_file ? opened_file.name : INPUT_NAME;
    link.click();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // --- replacing edited text asks first, in the page: Replace, or Keep my text (also Escape)
  const dialog = $("replace-dialog");
  let answer = null; // resolves the question on show, if any
  dialog.addEventListener("close", () => {
    const resolve = answer;
    answer = null;
    if (resolve) resolve(dialog.returnValue === "replace");
  });
  for (const id of ["replace-yes", "replace-keep"]) {
    $(id).addEventListener("click", () => dialog.close($(id).value));
  }
  // Resolves to true when nothing edited would be lost, or when the person chooses Replace.
  function may_replace(what) {
    if (!is_edited()) return Promise.resolve(true);
    if (answer) {
      // A second question replaces the first, whose answer is Keep.
      const resolve = answer;
      answer = null;
      resolve(false);
    }
    const bytes = byte_length(editor_text());
    put("replace-text", () => say("replace_question", { bytes, what: what() }));
    dialog.returnValue = "keep";
    if (!dialog.open) dialog.showModal();
    $("replace-keep").focus();
    return new Promise((resolve) => (answer = resolve));
  }

  // --- the editor's text kept across reloads
  let save_timer = null;
  function schedule_save() {
    cancel_save();
    save_timer = setTimeout(save_now, SAVE_DELAY);
  }
  function cancel_save() {
    if (save_timer !== null) clearTimeout(save_timer);
    save_timer = null;
  }
  function save_now() {
    save_timer = null;
    if (opened_file) return;
    const text = editor_text();
    const record = JSON.stringify({ text, edited: text !== baseline,
                                    example: shown_example >= 0 ? $("example").value : null });
    try {
      window.localStorage.setItem(STORAGE_KEY, record);
      clear_notice("storage");
    } catch (error) {
      const full = error && (error.name === "QuotaExceededError" || error.code === 22);
      if (!full) return storage_unavailable(error);
      const bytes = byte_length(text);
      show_notice("storage", () => say("storage_full", { bytes }), [DOWNLOAD_INPUT]);
    }
  }
  function storage_unavailable(error) {
    show_notice("storage", () => say("storage_off", { why: error && error.name }), [DOWNLOAD_INPUT]);
  }
  // A reload within the delay still keeps the last change.
  window.addEventListener("pagehide", () => {
    if (save_timer !== null) save_now();
  });
  function saved_record() {
    let raw;
    try {
      raw = window.localStorage.getItem(STORAGE_KEY);
    } catch (error) {
      storage_unavailable(error);
      return null;
    }
    if (raw === null) return null;
    try {
      const record = JSON.parse(raw);
      if (record && typeof record.text === "string") return record;
    } catch (error) {
      // Not a record this page wrote; it stays in storage until the next save.
    }
    return null;
  }
  function restore(record) {
    load_text(record.text, { save: false });
    if (record.edited) baseline = null;
    if (typeof record.example === "string" && Object.hasOwn(examples, record.example)) {
      $("example").value = record.example;
      shown_example = $("example").selectedIndex;
    }
  }

  // --- share links: #i= and the base64url (no padding) of the raw deflate of the input's UTF-8 bytes
  const has_deflate = (() => {
    try {
      new CompressionStream("deflate-raw");
      new DecompressionStream("deflate-raw");
      return true;
    } catch (error) {
      return false;
    }
  })();
  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  async function inflate(bytes) {
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > LINK_INPUT_LIMIT) {
        reader.cancel();
        throw link_problem("too_large");
      }
      parts.push(value);
    }
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }
  function base64url(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }
  function from_base64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw link_problem("not_base64url");
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4));
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  }
  // Why a link's input cannot be read: `why` names the reason among the texts' link_why.
  function link_problem(why) {
    return Object.assign(new Error(why), { why });
  }
  async function text_of_link(encoded) {
    if (!has_deflate) throw link_problem("no_inflate");
    let bytes;
    try {
      bytes = await inflate(from_base64url(encoded));
    } catch (error) {
      throw error.why ? error : link_problem("not_deflate");
    }
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch (error) {
      throw link_problem("not_utf8");
    }
  }
  function page_address() {
    const address = new URL(location.href);
    address.hash = "";
    address.search = "";
    return address.href;
  }
  async function share() {
    clear_notice("share");
    $("share-box").hidden = true;
    if (opened_file) {
      const { name, file } = opened_file;
      show_notice("share", () => say("share_opened", { name, bytes: file.size }));
      return;
    }
    if (!has_deflate) {
      show_notice("share", () => say("share_no_deflate"), [DOWNLOAD_INPUT]);
      return;
    }
    const text = editor_text();
    const link = `${page_address()}#i=${base64url(await deflate(new TextEncoder().encode(text)))}`;
    if (link.length > LINK_LIMIT) {
      const values = { bytes: byte_length(text), length: link.length, limit: LINK_LIMIT };
      show_notice("share", () => say("share_too_long", values), [DOWNLOAD_INPUT]);
      return;
    }
    $("share-link").value = link;
    $("share-box").hidden = false;
    $("share-link").focus();
    $("share-link").select();
    put("share-state", () => say("share_state", { length: link.length, copied: false }));
    try {
      await navigator.clipboard.writeText(link);
      put("share-state", () => say("share_state", { length: link.length, copied: true }));
    } catch (error) {
      // The field holds the link, selected, for Ctrl+C.
    }
  }
  $("share").addEventListener("click", share);
  // Opens the input of a #i= link. The link's text replaces what the editor holds (asking first when asked
  // to, as after pasting a link into the address bar of an open page); the text saved for reloads is not
  // overwritten until the link's text is edited, and a notice can bring it back.
  async function open_link(encoded, ask) {
    let text;
    try {
      text = await text_of_link(encoded);
    } catch (error) {
      const why = () => {
        const reason = say("link_why")[error.why];
        return typeof reason === "function" ? reason({ limit: LINK_INPUT_LIMIT }) : reason || error.message;
      };
      show_notice("link", () => say("link_unreadable", { why: why() }));
      return false;
    }
    clear_notice("link");
    if (ask && !(await may_replace(() => say("the_link")))) return false;
    const saved = saved_record();
    load_text(text, { save: false });
    if (saved && saved.edited && saved.text !== text) {
      const bytes = byte_length(saved.text);
      show_notice("link", () => say("link_kept", { bytes }),
        [["bring_back", () => {
          clear_notice("link");
          history.replaceState(null, "", page_address());
          restore(saved);
        }]]);
    }
    return true;
  }
  const link_input = () => (location.hash.startsWith("#i=") ? location.hash.slice(3) : null);
  window.addEventListener("hashchange", () => {
    if (link_input() !== null) open_link(link_input(), true);
  });

  // --- for scripts: window.ruleval.page.text gets the editor's text, and sets it as a load (no question)
  window.ruleval.page = Object.freeze({
    get text() {
      return editor_text();
    },
    set text(value) {
      if (typeof value !== "string") {
        const kind = value === null ? "null" : Array.isArray(value) ? "an array" : `a ${typeof value}`;
        throw new TypeError(`ruleval.page.text must be a string, not ${kind}`);
      }
      if (answer) dialog.close("keep");
      load_text(value);
    },
  });

  // --- running
  function input_blob() {
    return opened_file ? opened_file.file : new Blob([editor_text()], { type: "text/plain" });
  }

  // What the program printed, line by line, each line followed by what it means; past EXPLAINED_LINES the
  // rule listing is drawn plain (a message after it is still explained).
  function draw_console(console_text, explained) {
    const pane = $("console");
    pane.textContent = "";
    const text = console_text.replace(/\r\n/g, "\n");
    const lines = text.split("\n");
    const ends_line = lines[lines.length - 1] === "";
    if (ends_line) lines.pop();
    let next = 0; // the first explanation not yet matched to a line
    let plain = "";
    lines.forEach((line, index) => {
      const shown = `${line}${index < lines.length - 1 || ends_line ? "\n" : ""}`;
      let entry = null;
      for (let at = next; at < explained.length && at < next + 4; at++) {
        if (explained[at].text.replace(/\r$/, "") === line) {
          entry = explained[at];
          next = at + 1;
          break;
        }
      }
      if (!entry || (index >= EXPLAINED_LINES && entry.kind === "listing")) {
        plain += shown;
        return;
      }
      if (plain !== "") pane.append(plain);
      plain = "";
      const row = document.createElement("span");
      row.className = "program-line";
      row.textContent = shown;
      const explanation = document.createElement("span");
      explanation.className = `explanation ${entry.kind}`;
      if (entry.line > 0) explanation.dataset.line = entry.line;
      put(explanation, () => entry[language] || entry.en);
      pane.append(row, explanation);
    });
    if (plain !== "") pane.append(plain);
  }

  // Hints at inputs that run but probably do not say what their writer meant, from the input's start.
  // The worker found them in the input's bytes and in its text (`traps`: { bytes, text }).
  function find_hints(traps) {
    const hints = [...traps.bytes, ...traps.text];
    // A trap that both readings find is said once.
    const said = new Set();
    const once = (hint) => {
      const key = `${hint.line}\n${hint.en}`;
      return !said.has(key) && said.add(key);
    };
    return hints.filter(once).sort((a, b) => a.line - b.line);
  }
  function show_hints(hints) {
    const list = $("hint-list");
    list.textContent = "";
    for (const hint of hints.slice(0, SHOWN_HINTS)) {
      const item = document.createElement("li");
      item.dataset.line = hint.line;
      put(item, () => `${say("box_line", { line: hint.line, text: "" })}${hint[language] || hint.en}`);
      list.append(item);
    }
    if (hints.length > SHOWN_HINTS) {
      const item = document.createElement("li");
      put(item, () => say("more_hints", { rest: hints.length - SHOWN_HINTS }));
      list.append(item);
    }
    $("hints").hidden = hints.length === 0;
  }

  // Notes under lines of the editor, each { line, kind: "error" | "hint", words, said }: the program's line
  // `said`, if any, then `words`, in the page's language. An edit takes them away.
  function show_line_notes(notes) {
    editor.set_notes(notes.map(({ line, kind, words, said }) => {
      const node = document.createElement("span");
      if (said) {
        const program = document.createElement("code");
        program.textContent = said;
        node.append(program, " ");
      }
      const text = document.createElement("span");
      put(text, words);
      node.append(text);
      return { line, kind, node };
    }));
  }

  // Which lines of a result section's first lines (`bytes`, as drawn) show a fact: in each block up to an
  // empty line, those after its header.
  function result_fact_lines(bytes, first_line) {
    const facts = new Set();
    let at_head = true;
    let start = 0;
    let number = first_line;
    for (let i = 0; i <= bytes.length; i++) {
      if (i < bytes.length && bytes[i] !== 10) continue;
      if (i === bytes.length && i === start) break;
      const empty = i === start || (i === start + 1 && bytes[start] === 13);
      if (empty) at_head = true;
      else if (at_head) at_head = false;
      else facts.add(number);
      number++;
      start = i + 1;
    }
    return (line) => facts.has(line);
  }

  // The texts of lines of the output file (`output`, a promise of its Blob), fetched as they are asked for:
  // each fetch reads the file once, in the pieces its stream gives (no long task), keeping only the lines
  // asked for. The echo's line L is the input's line L as the program read it.
  function output_lines(output) {
    const known = new Map();
    const decoder = new TextDecoder();
    return {
      text: (line) => known.get(line) ?? "",
      async fetch(lines) {
        const wanted = new Set(lines.filter((line) => line > 0 && !known.has(line)));
        if (wanted.size === 0) return;
        const last = Math.max(...wanted);
        const reader = (await output).stream().getReader();
        let line = 1;
        let parts = [];
        const end_line = () => {
          if (wanted.has(line)) {
            const bytes = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
            parts.reduce((offset, part) => (bytes.set(part, offset), offset + part.length), 0);
            known.set(line, decoder.decode(bytes).replace(/\r$/, ""));
          }
          parts = [];
          line++;
        };
        reading: for (;;) {
          const { done, value } = await reader.read();
          if (done) {
            if (parts.length > 0) end_line();
            break;
          }
          for (let start = 0; ;) {
            const at = value.indexOf(10, start);
            if (wanted.has(line)) parts.push(value.subarray(start, at < 0 ? value.length : at));
            if (at < 0) break;
            end_line();
            if (line > last) break reading;
            start = at + 1;
          }
        }
        reader.cancel();
      },
    };
  }

  // --- why a fact is here: the origins of the last completed run, shown for the fact asked about
  let origins_run = null; // { output, trace, input_blob, locale, texts }
  // What the panels of the last run drew, by panel, to draw again in another language.
  const redraw_on_language = new Map();
  function clear_origin() {
    origins_run = null;
    redraw_on_language.clear();
    $("counts-box").hidden = true;
    $("rule-counts").textContent = "";
    const panel = $("origin");
    panel.textContent = "";
    const placeholder = document.createElement("p");
    placeholder.className = "placeholder";
    put(placeholder, () => say("origin_hint"));
    panel.append(placeholder);
    editor.light_lines([]);
  }
  async function show_rule_counts() {
    const run = origins_run;
    $("counts-box").hidden = !run || !run.trace;
    if (!run || !run.trace) return;
    const counts = run.trace.rule_counts();
    await run.texts.fetch(counts.map(({ rule }) => rule));
    if (origins_run !== run) return;
    const draw = () => ruleval_origins_view.show_counts($("rule-counts"),
      { rule_counts: counts, rule_line: run.texts.text, say });
    draw();
    redraw_on_language.set("rule-counts", draw);
  }
  async function show_origin(line) {
    const run = origins_run;
    if (!run) return;
    for (const item of $("output-result").querySelectorAll(".fact-line.asked")) item.classList.remove("asked");
    const asked = $("output-result").querySelector(`.fact-line[data-line="${line}"]`);
    if (asked) asked.classList.add("asked");
    const panel = $("origin");
    if (!run.trace) {
      // A large run recorded none: offer to run it again, recording them.
      panel.textContent = "";
      const why = document.createElement("p");
      put(why, () => say("origin_not_recorded", { limit: ORIGINS_LIMIT }));
      const again = document.createElement("button");
      put(again, () => say("origin_trace"));
      again.addEventListener("click", async () => {
        again.disabled = true;
        put(why, () => say("origin_tracing"));
        try {
          const traced = await ruleval_page_runs.run({
            input: run.input_blob, input_name: INPUT_NAME, output_name: OUTPUT_NAME,
            args: [INPUT_NAME, OUTPUT_NAME], locale: run.locale, drawn_lines: 0, drawn_bytes: 0,
            explained_bytes: 0, explain: true, size_only: SIZE_ONLY }, () => {});
          if (origins_run !== run) return;
          run.trace = ruleval_origins_trace.reader(traced.origins);
          show_rule_counts();
          show_origin(line);
        } catch (error) {
          put(why, () => `${say("run_failed")} ${error.message || error}`);
        }
      });
      panel.append(why, again);
      return;
    }
    const draw = () => ruleval_origins_view.show(panel, { origin_at: run.trace.at, line, texts: run.texts, say,
                                                          light: (lines) => editor.light_lines(lines) });
    await draw();
    if (origins_run !== run) return;
    panel.scrollIntoView({ block: "nearest" });
    redraw_on_language.set("origin", draw);
  }
  $("output-result").addEventListener("click", (event) => {
    const item = event.target.closest(".fact-line");
    if (!item) return;
    item.focus();
    show_origin(Number(item.dataset.line));
  });
  // The result pane is one stop in the tab order; the arrow keys move between its facts, Enter asks.
  $("output-result").addEventListener("keydown", (event) => {
    const facts = [...$("output-result").querySelectorAll(".fact-line")];
    if (facts.length === 0) return;
    const at = facts.indexOf(document.activeElement);
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const next = at < 0 ? 0 : Math.max(0, Math.min(facts.length - 1, at + (event.key === "ArrowDown" ? 1 : -1)));
      facts[next].focus();
    } else if ((event.key === "Enter" || event.key === " ") && at >= 0) {
      event.preventDefault();
      show_origin(Number(facts[at].dataset.line));
    }
  });

  // What the last run drew, kept to draw it again in another language.
  let last_picture = null;
  // `head` is the first bytes (EXPLAINED_INPUT at most) of the input, the Blob `input_blob`.
  function show_result(result, head, input_blob, elapsed) {
    const size = input_blob.size;
    const code = result.exitCode;
    $("exit").className = code === 0 ? "ok" : "failed";
    put("exit-code", () => say("exit_code", { code }));
    put("exit-meaning", () => exit_meaning(code));
    const console_text = new TextDecoder().decode(result.stdout);
    const explained = result.explained;
    draw_console(console_text, explained);

    // Exit 4 marks the line its message names; exit 5 the lines of the rules on a cycle (rule lines come
    // first in the input, so a rule's line is its place in the rule list).
    const bad_line = code === 4 ? /Hibás bemenet, (\d+)\. sor/.exec(console_text) : null;
    const waiting_kind = code === 5 && result.schedule ? classify_waiting(result.schedule) : null;
    const cycle_lines = waiting_kind
      ? [...waiting_kind].filter(([, k]) => k === "in-cycle").map(([p]) => p + 1).sort((a, b) => a - b) : [];
    mark_line(bad_line ? Number(bad_line[1]) : cycle_lines);
    // The explanation of the message that names a line stands under that line, and each hint under its own.
    const notes = [];
    const named = explained.find((entry) => entry.kind === "error" && entry.line > 0);
    if (named) {
      notes.push({ line: cycle_lines.length > 0 ? cycle_lines[0] : named.line, kind: "error",
                   said: named.text.replace(/\r$/, ""), words: () => named[language] || named.en });
    }
    const hints = find_hints(result.traps);
    show_hints(hints);
    for (const hint of hints.slice(0, SHOWN_HINTS)) {
      notes.push({ line: hint.line, kind: "hint", words: () => hint[language] || hint.en });
    }
    show_line_notes(notes);

    const rules = parse_listing(console_text);
    const rule_texts = first_lines(head, rules ? Math.min(rules.length, DRAWN_RULES) : 0).texts;
    // A line that runs past the first bytes is shown as far as they go.
    const head_cut = head.length < size && head[head.length - 1] !== 10 && head[head.length - 1] !== 13;
    if (head_cut && rule_texts.length > 0 && rules && rule_texts.length <= rules.length) {
      rule_texts[rule_texts.length - 1] += "…";
    }
    last_picture = [rules, rule_texts, result.schedule, code, waiting_kind];
    draw_picture(...last_picture);

    clear_download();
    let facts = 0;
    if (result.output) {
      const { echo, result: section } = result.summary;
      if (code === 0) facts = result.summary.facts;
      draw_text($("output-echo"), echo);
      const first_result_line = echo.lines + 1;
      const trace = result.origins ? ruleval_origins_trace.reader(result.origins) : null;
      const shows_fact = trace ? (line) => trace.at(line) !== undefined
        : result_fact_lines(section.bytes, first_result_line);
      draw_text($("output-result"), section, { first_line: first_result_line, is_fact: shows_fact });
      origins_run = { output: result.output, trace, input_blob, locale: $("locale").value,
                      texts: output_lines(result.output) };
      show_rule_counts();
      put("echo-title", () => say("echo_count", { lines: echo.lines }));
      put("result-title", () => (code === 0 ? say("result_count", { lines: section.lines })
                                             : say("result_none")));
      download = { output: result.output, url: null, name: output_name_for(result.input_name) };
      const shown = download;
      result.output.then((blob) => {
        shown.blob = blob;
        document.body.dataset.outputs = String(Number(document.body.dataset.outputs || 0) + 1);
      }, () => {});
      $("download").disabled = false;
    } else {
      put("output-echo", () => say("no_output", { name: OUTPUT_NAME }));
      $("output-result").textContent = "";
      put("echo-title", () => say("echo_title"));
      put("result-title", () => say("result_title"));
    }

    const scratch = $("scratch");
    scratch.textContent = "";
    for (const name of SCRATCH_NAMES) {
      if (!Object.hasOwn(result.sizes, name)) continue;
      const item = document.createElement("li");
      const bytes = result.sizes[name];
      put(item, () => say("scratch_item", { name, bytes }));
      item.dataset.name = name;
      item.dataset.size = bytes;
      scratch.append(item);
    }
    if (scratch.children.length === 0) {
      const item = document.createElement("li");
      put(item, () => say("scratch_none"));
      scratch.append(item);
    }
    put("status", () => say("ran_in", { ms: elapsed }));
    $("status").dataset.elapsed = elapsed.toFixed(1);
    announce(code === 0
      ? say("finished", { facts })
      : say("stopped", { code, meaning: exit_meaning(code), line: bad_line ? bad_line[1] : 0 }));
  }
  // The run's outcome in words, read out by screen readers once the run ends.
  function announce(text) {
    $("run-result").textContent = text;
  }

  // The download's name: the input's without its last extension, then ".out.txt" (family.txt gives
  // family.out.txt; text typed into the editor, input.out.txt).
  function output_name_for(name) {
    const base = name || INPUT_NAME;
    const dot = base.lastIndexOf(".");
    return `${dot > 0 ? base.slice(0, dot) : base}.out.txt`;
  }
  function clear_download() {
    if (download && download.url) URL.revokeObjectURL(download.url);
    download = null;
    $("download").disabled = true;
  }
  // A run starts from empty panes: nothing of the last run stays in view while this one goes on.
  function clear_result() {
    $("exit").className = "";
    put("exit-code", () => "");
    put("exit-meaning", () => "");
    $("console").textContent = "";
    show_hints([]);
    show_line_notes([]);
    mark_line(0);
    last_picture = null;
    $("picture").textContent = "";
    $("output-echo").textContent = "";
    $("output-result").textContent = "";
    put("echo-title", () => say("echo_title"));
    put("result-title", () => say("result_title"));
    $("scratch").textContent = "";
    clear_download();
  }
  function show_progress({ stage, done, total }) {
    $("status").dataset.progress = stage;
    put("status", () => say(stage, { done, total }));
  }

  async function run() {
    if (running) return;
    running = true;
    $("run").disabled = true;
    $("cancel").hidden = false;
    clear_result();
    put("status", () => say("running"));
    delete $("status").dataset.elapsed;
    delete $("status").dataset.progress;
    announce("");
    clear_origin();
    let input;
    let head;
    if (opened_file) {
      ({ file: input, head } = opened_file);
    } else {
      const bytes = new TextEncoder().encode(editor_text());
      input = new Blob([bytes], { type: "text/plain" });
      head = bytes.subarray(0, EXPLAINED_INPUT);
    }
    const name = input_name;
    const started = performance.now();
    try {
      const result = await ruleval_page_runs.run({
        input, input_name: INPUT_NAME, output_name: OUTPUT_NAME, args: [INPUT_NAME, OUTPUT_NAME],
        locale: $("locale").value, drawn_lines: DRAWN_LINES, drawn_bytes: DRAWN_BYTES,
        explained_bytes: EXPLAINED_INPUT, explain: input.size <= ORIGINS_LIMIT, size_only: SIZE_ONLY },
        show_progress);
      result.input_name = name;
      if (opened_file && opened_file.file === input && !opened_file.counted && result.input_lines !== null) {
        opened_file.banner(result.input_lines);
      }
      show_result(result, head, input, performance.now() - started);
    } catch (error) {
      if (error.cancelled) {
        put("exit-meaning", () => say("cancelled"));
        put("status", () => say("cancelled"));
        announce(say("cancelled"));
      } else {
        $("exit").className = "failed";
        put("exit-code", () => say("run_failed"));
        put("exit-meaning", () => String(error.message || error));
        put("status", () => "");
        announce(`${say("run_failed")} ${error.message || error}`);
      }
    } finally {
      running = false;
      $("run").disabled = false;
      $("cancel").hidden = true;
      document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    }
  }
  $("cancel").addEventListener("click", () => ruleval_page_runs.cancel());
  $("run").addEventListener("click", run);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      run();
    }
  });
  // The output's Blob may still be in the making for a moment after the result is shown: a click waits for it.
  $("download").addEventListener("click", async () => {
    const wanted = download;
    if (!wanted) return;
    if (!wanted.url) {
      let blob = wanted.blob;
      if (!blob) {
        const status = $("status").textContent;
        put("status", () => say("download_preparing"));
        try {
          blob = await wanted.output;
        } catch (error) {
          return; // its run was cancelled meanwhile
        }
        if (download !== wanted) return;
        put("status", () => status);
      }
      wanted.url = wanted.url || URL.createObjectURL(blob);
    }
    const link = document.createElement("a");
    link.href = wanted.url;
    link.download = wanted.name;
    link.click();
  });

  // --- the language switch: every text of the page is worded again, the picture drawn again
  // The Manual link opens the guide on this page (the page works offline, so the guide travels with it).
  $("manual-link").addEventListener("click", (event) => {
    event.preventDefault();
    $("help").open = true;
    $("help").scrollIntoView({ block: "start" });
    $("help").querySelector("summary").focus();
  });
  $("explain-lines").addEventListener("change", () => {
    $("console").classList.toggle("plain", !$("explain-lines").checked);
  });
  $("language").value = language;
  $("language").addEventListener("change", () => {
    language = $("language").value;
    try {
      window.localStorage.setItem(LANGUAGE_KEY, language);
    } catch (error) {
      // Without storage the choice lasts until the page is left.
    }
    put_static_texts();
    if (last_picture) draw_picture(...last_picture);
    if (origins_run) for (const draw of redraw_on_language.values()) draw();
  });
  put_static_texts();

  // --- at the start: a share link wins; then the text kept from the last visit; then the first example
  async function start() {
    const names = Object.keys(examples);
    const first_example = names.includes("family.txt") ? "family.txt" : names[0];
    const encoded = link_input();
    if (encoded === null || !(await open_link(encoded, false))) {
      const saved = saved_record();
      if (saved) restore(saved);
      else if (first_example) load_example(first_example);
    }
    // For tests and benchmarks: how many outputs were made whole, and whether the run as the page opens is done.
    document.body.dataset.outputs = "0";
    document.body.dataset.warm = "false";
    ruleval_page_runs.warmed.then(() => (document.body.dataset.warm = "true"));
    document.body.dataset.started = "true";
  }
  start();
})();

