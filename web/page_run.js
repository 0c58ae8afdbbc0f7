// Runs from the page: Run (or Ctrl+Enter) runs the input in a worker, with progress and Cancel, and the
// result fills every pane: the exit, the console with its explanations and hints, the marked lines, the
// picture, the output file, the origins and the scratch files left.

import { DRAWN_BYTES, DRAWN_LINES, DRAWN_RULES, EXPLAINED_INPUT, INPUT_NAME, ORIGINS_LIMIT, OUTPUT_NAME,
         SCRATCH_NAMES, SIZE_ONLY } from "./page_limits.js";
import { SHOWN_HINTS, draw_console, find_hints, show_hints, show_line_notes } from "./page_console.js";
import { clear_download, offer_download } from "./page_download.js";
import { editor_text, input_name, mark_line, opened_file } from "./page_input.js";
import { first_lines } from "./page_lines.js";
import { keep_origins, clear_origin } from "./page_origins.js";
import { draw_text, output_lines, result_fact_lines } from "./page_output.js";
import { clear_picture, parse_listing, show_picture } from "./page_picture.js";
import { classify_waiting } from "./page_picture_layout.js";
import { ruleval_origins_trace } from "./origins_trace.js";
import { ruleval_page_runs } from "./page_runs.js";
import { exit_meaning, language, put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

let running = false;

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
  show_picture(rules, rule_texts, result.schedule, code, waiting_kind);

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
    keep_origins({ output: result.output, trace, reading: result.reading, input_blob,
                   locale: $("locale").value,
                   texts: output_lines(result.output) });
    put("echo-title", () => say("echo_count", { lines: echo.lines }));
    put("result-title", () => (code === 0 ? say("result_count", { lines: section.lines })
                                           : say("result_none")));
    offer_download(result.output, result.input_name);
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
// A run starts from empty panes: nothing of the last run stays in view while this one goes on.
function clear_result() {
  $("exit").className = "";
  put("exit-code", () => "");
  put("exit-meaning", () => "");
  $("console").textContent = "";
  show_hints([]);
  show_line_notes([]);
  mark_line(0);
  clear_picture();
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
