// The playground: an editor, a Run button, and what the run printed, wrote and left, with a picture of the
// rules in the order in which they were evaluated. Every run goes through window.ruleval.run.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const INPUT_NAME = "input.txt";
  const OUTPUT_NAME = "out.txt";
  const SCRATCH_NAMES = ["relaciok.tmp", "adatok.tmp"];
  // Beyond these, a pane shows the first lines only; Download has the whole file.
  const DRAWN_LINES = 2000;
  const DRAWN_RULES = 400;
  // A file larger than this, or one that is not plain UTF-8, runs as opened; the editor shows its start.
  const EDITOR_LIMIT = 1 << 20;

  const EXIT_MEANINGS = {
    0: "the run completed",
    1: "fewer than two arguments, or the input is not an existing file",
    2: "no fact at all after evaluation",
    3: "facts but no rule line",
    4: "malformed input",
    5: "rules wait for each other (or one for itself)",
    6: "a file problem",
    7: "out of memory",
  };

  const source = $("source");
  const gutter = $("gutter");
  const line_mark = $("line-mark");
  let opened_file = null; // { name, bytes } while an opened file, not the editor, is the input
  let marked_line = 0;
  let download_url = null;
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
  function load_example(name) {
    set_editor_text(new TextDecoder().decode(latin1_bytes(examples[name])));
  }
  $("example").addEventListener("change", () => load_example($("example").value));

  const browser_locale = navigator.language || "en-US";
  const locales = [["C", "C (byte order)"]];
  for (const tag of [browser_locale, "en-US", "hu-HU", "de-DE", "sv-SE", "tr-TR", "fr-FR"]) {
    if (!locales.some(([known]) => known === tag)) locales.push([tag, tag]);
  }
  for (const [tag, label] of locales) {
    const option = document.createElement("option");
    option.value = tag;
    option.textContent = tag === browser_locale ? `${label} (browser)` : label;
    $("locale").append(option);
  }
  $("locale").value = browser_locale;

  // --- the editor
  function update_gutter() {
    const count = source.value.split("\n").length;
    let text = "";
    for (let i = 1; i <= count; i++) {
      text += i === marked_line ? `<span class="marked">${i}</span>\n` : `${i}\n`;
    }
    gutter.innerHTML = text;
    gutter.scrollTop = source.scrollTop;
    place_line_mark();
  }
  function place_line_mark() {
    if (marked_line === 0) {
      line_mark.hidden = true;
      return;
    }
    line_mark.hidden = false;
    line_mark.style.top = `${6 + (marked_line - 1) * 18 - source.scrollTop}px`;
  }
  function mark_line(line) {
    marked_line = line;
    update_gutter();
    if (line > 0) {
      const top = (line - 1) * 18;
      if (top < source.scrollTop || top > source.scrollTop + source.clientHeight - 36) source.scrollTop = top - 36;
      place_line_mark();
    }
  }
  function set_editor_text(text) {
    opened_file = null;
    $("file-banner").hidden = true;
    source.readOnly = false;
    source.value = text;
    mark_line(0);
  }
  source.addEventListener("input", () => {
    marked_line = 0;
    update_gutter();
  });
  source.addEventListener("scroll", () => {
    gutter.scrollTop = source.scrollTop;
    place_line_mark();
  });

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
  async function open_file(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length <= EDITOR_LIMIT && is_plain_utf8(bytes)) {
      set_editor_text(new TextDecoder().decode(bytes));
      $("example").selectedIndex = -1;
      $("status").textContent = `opened ${file.name}`;
      return;
    }
    // Kept byte for byte: the editor would change line ends, marks and invalid sequences.
    opened_file = { name: file.name, bytes };
    $("example").selectedIndex = -1;
    const preview = first_lines(bytes, 300);
    source.value = preview.texts.join("\n");
    source.readOnly = true;
    mark_line(0);
    $("file-banner-text").textContent =
      `Running ${file.name} as opened (${bytes.length.toLocaleString("en-US")} bytes, ` +
      `${preview.total.toLocaleString("en-US")} lines); the editor shows its first ${preview.texts.length} lines.`;
    $("file-banner").hidden = false;
    $("status").textContent = `opened ${file.name}`;
  }
  $("file-banner-edit").addEventListener("click", () => set_editor_text(source.value));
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

  // The offset just after the `count`-th LF of `bytes` (the output file's lines end with CR LF).
  function offset_after_lines(bytes, count) {
    if (count <= 0) return 0;
    let seen = 0;
    for (let i = 0; i < bytes.length; i++) {
      if (bytes[i] === 10 && ++seen === count) return i + 1;
    }
    return bytes.length;
  }
  function count_lines(bytes) {
    let lines = 0;
    for (let i = 0; i < bytes.length; i++) if (bytes[i] === 10) lines++;
    if (bytes.length > 0 && bytes[bytes.length - 1] !== 10) lines++;
    return lines;
  }
  // Draws the first lines of `bytes` into `element`; says how many more there are.
  function draw_text(element, bytes) {
    const end = offset_after_lines(bytes, DRAWN_LINES);
    let text = new TextDecoder().decode(bytes.subarray(0, end)).replace(/\r\n/g, "\n");
    if (end < bytes.length) {
      const rest = count_lines(bytes.subarray(end));
      text += `… ${rest.toLocaleString("en-US")} more lines not drawn (Download has the whole file)\n`;
    }
    element.textContent = text;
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
  function draw_picture(rules, rule_texts, order, exit_code) {
    const picture = $("picture");
    picture.textContent = "";
    if (!rules || rules.length === 0) {
      picture.textContent = rules ? "No rules." : "No rule listing: the run ended before the rules were read.";
      return;
    }
    const shown = Math.min(rules.length, DRAWN_RULES);
    const evaluated_at = new Map();
    if (order) order.evaluated.forEach((position, index) => evaluated_at.set(position, index + 1));
    const waiting = new Set(order && exit_code === 5 ? order.waiting : []);
    // Which rule waits for which, as the program's scheduler decided it (by symbol index).
    const edges = (order ? order.waits_for : []).filter(([from, to]) => from < shown && to < shown);

    const box_x = 10;
    const box_width = 420;
    const box_height = 30;
    const step = 42;
    const top = 12;
    const arc_room = Math.min(320, 40 + 10 * Math.min(shown, 28));
    const width = box_x + box_width + arc_room;
    const height = top + shown * step + (shown < rules.length ? 24 : 0);
    const root = svg("svg", { width, height, viewBox: `0 0 ${width} ${height}`, role: "img",
                              "aria-label": "rules, the rules each waits for, and the evaluation order" });
    const defs = svg("defs", {}, root);
    for (const [id, color] of [["arrow-head", "#6b7a90"], ["arrow-head-waiting", "#c62828"]]) {
      const marker = svg("marker", { id, viewBox: "0 0 10 10", refX: 9, refY: 5, markerWidth: 7, markerHeight: 7,
                                     orient: "auto-start-reverse" }, defs);
      svg("path", { d: "M0,0 L10,5 L0,10 z", fill: color }, marker);
    }
    const middle = (position) => top + position * step + box_height / 2;
    const right = box_x + box_width;
    for (const [from, to] of edges) {
      const both_waiting = waiting.has(from) && waiting.has(to);
      let d;
      if (from === to) {
        const y = middle(from);
        d = `M${right},${y - 6} C${right + 34},${y - 22} ${right + 34},${y + 22} ${right + 2},${y + 6}`;
      } else {
        const distance = Math.abs(from - to);
        const bulge = Math.min(arc_room - 16, 24 + 14 * distance);
        const y1 = middle(from) + (from < to ? 5 : -5);
        const y2 = middle(to) + (from < to ? -5 : 5);
        d = `M${right},${y1} C${right + bulge},${y1} ${right + bulge},${y2} ${right + 2},${y2}`;
      }
      svg("path", { d, class: both_waiting ? "arrow waiting" : "arrow", "data-from": from + 1, "data-to": to + 1,
                    "marker-end": `url(#${both_waiting ? "arrow-head-waiting" : "arrow-head"})` }, root);
    }
    for (let position = 0; position < shown; position++) {
      const number = evaluated_at.get(position);
      const state = waiting.has(position) ? "waiting" : number ? "evaluated" : "not-evaluated";
      const group = svg("g", { class: `rule ${state}`, "data-line": position + 1, "data-order": number || "",
                               "data-state": state }, root);
      const y = top + position * step;
      svg("rect", { x: box_x, y, width: box_width, height: box_height, rx: 5 }, group);
      svg("circle", { class: "badge", cx: box_x + 17, cy: y + box_height / 2, r: 11 }, group);
      const badge = svg("text", { class: "badge-text", x: box_x + 17, y: y + box_height / 2 + 4,
                                  "text-anchor": "middle" }, group);
      badge.textContent = number ? String(number) : state === "waiting" ? "!" : "–";
      const label = svg("text", { x: box_x + 36, y: y + box_height / 2 + 4 }, group);
      let text = rule_texts[position] === undefined ? "" : rule_texts[position];
      if (text.length > 46) text = text.slice(0, 45) + "…";
      label.textContent = `line ${position + 1}: ${text}`;
      const title = svg("title", {}, group);
      title.textContent = `line ${position + 1}: head ${rules[position].head} <- ${rules[position].body.join(" ")}` +
        (number ? `; evaluated ${number}.` : state === "waiting" ? "; left waiting" : "; not evaluated");
    }
    if (shown < rules.length) {
      const note = svg("text", { class: "note", x: box_x, y: height - 8 }, root);
      note.textContent = `… ${rules.length - shown} more rules not drawn`;
    }
    picture.append(root);
  }

  // --- running
  function input_bytes() {
    return opened_file ? opened_file.bytes : new TextEncoder().encode(source.value);
  }

  function show_result(result, input, elapsed) {
    const code = result.exitCode;
    $("exit").className = code === 0 ? "ok" : "failed";
    $("exit-code").textContent = `Exit code ${code}:`;
    $("exit-meaning").textContent = EXIT_MEANINGS[code] || "not one of the program's codes";
    const console_text = new TextDecoder().decode(result.stdout);
    $("console").textContent = console_text.replace(/\r\n/g, "\n");

    const bad_line = code === 4 ? /Hibás bemenet, (\d+)\. sor/.exec(console_text) : null;
    mark_line(bad_line ? Number(bad_line[1]) : 0);

    const rules = parse_listing(console_text);
    const input_lines = first_lines(input, rules ? Math.min(rules.length, DRAWN_RULES) : 0);
    draw_picture(rules, input_lines.texts, result.order, code);

    const output = result.files[OUTPUT_NAME];
    if (download_url) URL.revokeObjectURL(download_url);
    download_url = null;
    if (output) {
      // The echo has one line per input line, the separator's echo an empty line, which a section of rule
      // lines alone gains at its end; only a completed run has a result section after it.
      const rule_count = rules ? rules.length : 0;
      const echo_lines = input_lines.total > rule_count ? input_lines.total : rule_count + 1;
      const split = code === 0 ? offset_after_lines(output, echo_lines) : output.length;
      draw_text($("output-echo"), output.subarray(0, split));
      draw_text($("output-result"), output.subarray(split));
      $("echo-title").textContent = `Echo of the input (${count_lines(output.subarray(0, split))} lines)`;
      $("result-title").textContent = code === 0
        ? `Result section (${count_lines(output.subarray(split))} lines)` : "Result section: none (the run did not complete)";
      download_url = URL.createObjectURL(new Blob([output], { type: "text/plain" }));
      $("download").disabled = false;
    } else {
      $("output-echo").textContent = `(no output file ${OUTPUT_NAME})`;
      $("output-result").textContent = "";
      $("echo-title").textContent = "Echo of the input";
      $("result-title").textContent = "Result section";
      $("download").disabled = true;
    }

    const scratch = $("scratch");
    scratch.textContent = "";
    for (const name of SCRATCH_NAMES) {
      if (!result.files[name]) continue;
      const item = document.createElement("li");
      item.textContent = `${name}: ${result.files[name].length.toLocaleString("en-US")} bytes`;
      item.dataset.name = name;
      item.dataset.size = result.files[name].length;
      scratch.append(item);
    }
    if (scratch.children.length === 0) {
      const item = document.createElement("li");
      item.textContent = "none";
      scratch.append(item);
    }
    $("status").textContent = `ran in ${elapsed.toFixed(0)} ms`;
    $("status").dataset.elapsed = elapsed.toFixed(1);
  }

  async function run() {
    if (running) return;
    running = true;
    $("run").disabled = true;
    $("status").textContent = "running…";
    delete $("status").dataset.elapsed;
    const input = input_bytes();
    const started = performance.now();
    try {
      const result = await window.ruleval.run({
        args: [INPUT_NAME, OUTPUT_NAME], files: { [INPUT_NAME]: input }, locale: $("locale").value });
      show_result(result, input, performance.now() - started);
    } catch (error) {
      $("exit").className = "failed";
      $("exit-code").textContent = "The run failed:";
      $("exit-meaning").textContent = String(error.message || error);
      $("status").textContent = "";
    } finally {
      running = false;
      $("run").disabled = false;
      document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    }
  }
  $("run").addEventListener("click", run);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      run();
    }
  });
  $("download").addEventListener("click", () => {
    if (!download_url) return;
    const link = document.createElement("a");
    link.href = download_url;
    link.download = OUTPUT_NAME;
    link.click();
  });

  const first_example = Object.keys(examples).includes("family.txt") ? "family.txt" : Object.keys(examples)[0];
  if (first_example) {
    $("example").value = first_example;
    load_example(first_example);
  } else {
    update_gutter();
  }
})();
