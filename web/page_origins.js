// Why a fact is here: the origins of the last completed run, shown for the fact asked about in the result
// pane (by click, or by the arrow keys and Enter), and the counts of each rule's body items for a fact that
// is missing. A run too large to have recorded them can be run again to record them.

import { INPUT_NAME, ORIGINS_LIMIT, OUTPUT_NAME, SIZE_ONLY } from "./page_limits.js";
import { editor } from "./page_input.js";
import { ruleval_explain } from "./explain.js";
import { ruleval_origins_trace } from "./origins_trace.js";
import { ruleval_origins_view } from "./origins_view.js";
import { ruleval_page_runs } from "./page_runs.js";
import { put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

let origins_run = null; // { output, trace, reading, input_blob, locale, texts }
// What the panels of the last run drew, by panel, to draw again in another language.
const redraw_on_language = new Map();
export function clear_origin() {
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
// The origins of the run just shown: { output, trace (null where the run recorded none), reading (the
// program's reading of the rules), input_blob,
// locale, texts (output_lines of its output) }.
export function keep_origins(run) {
  origins_run = run;
  show_rule_counts();
}
// Draws the panels of the origins again, in the language chosen now.
export function redraw_origins() {
  if (origins_run) for (const draw of redraw_on_language.values()) draw();
}
async function show_rule_counts() {
  const run = origins_run;
  $("counts-box").hidden = !run || !run.trace;
  if (!run || !run.trace) return;
  const counts = run.trace.rule_counts();
  await run.texts.fetch(counts.map(({ rule }) => rule));
  if (origins_run !== run) return;
  const draw = () => ruleval_origins_view.show_counts($("rule-counts"),
    { rule_counts: counts, rule_line: run.texts.text,
      body_of: (rule) => ruleval_explain.body_texts(run.reading, rule), say });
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
