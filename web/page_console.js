// The console pane and what it says to a learner: each line the program printed followed by what it means,
// the hints at input that runs but probably says something else than meant, and the notes that stand under
// lines of the editor.

import { editor } from "./page_input.js";
import { EXPLAINED_LINES } from "./page_limits.js";
import { language, put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

// Hints beyond these are counted, not listed (a file of many non-ASCII lines has one on each).
export const SHOWN_HINTS = 20;

// What the program printed, line by line, each line followed by what it means; past EXPLAINED_LINES the
// rule listing is drawn plain (a message after it is still explained).
export function draw_console(console_text, explained) {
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
export function find_hints(traps) {
  const hints = [...traps.bytes, ...traps.text];
  // A trap that both readings find is said once.
  const said = new Set();
  const once = (hint) => {
    const key = `${hint.line}\n${hint.en}`;
    return !said.has(key) && said.add(key);
  };
  return hints.filter(once).sort((a, b) => a.line - b.line);
}
export function show_hints(hints) {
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
export function show_line_notes(notes) {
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
