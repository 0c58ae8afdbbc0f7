// The playground's start: wires the page's modules together, words the page in its language and switches
// it, gives scripts the editor's text (window.ruleval.page), and loads the first input: a share link, else
// the text kept from the last visit, else the first example.

// First window.ruleval, the page's public interface, which this module adds the editor's text to, and the
// page's own runs: the program compiles and the first workers start while the rest of the page is set up.
import "./ruleval_api.js";
import { ruleval_page_runs } from "./page_runs.js";
import { ruleval_explain } from "./explain.js";
import { editor, editor_text, load_text } from "./page_input.js";
import { open_link, link_input } from "./page_links.js";
import { examples, load_example } from "./page_menus.js";
import { redraw_origins } from "./page_origins.js";
import { redraw_picture } from "./page_picture.js";
import { close_question } from "./page_question.js";
import { restore, saved_record } from "./page_saving.js";
import { choose_language, language, reword_all, say } from "./page_words.js";
// The modules that only answer the page's controls.
import "./page_files.js";
import "./page_run.js";

const $ = (id) => document.getElementById(id);

// For scripts: window.ruleval.page.text gets the editor's text, and sets it as a load (no question).
window.ruleval.page = Object.freeze({
  get text() {
    return editor_text();
  },
  set text(value) {
    if (typeof value !== "string") {
      const kind = value === null ? "null" : Array.isArray(value) ? "an array" : `a ${typeof value}`;
      throw new TypeError(`ruleval.page.text must be a string, not ${kind}`);
    }
    close_question();
    load_text(value);
  },
});
// For tests and the browser's console: the explanations and the page's own runs, by the names they had
// when each was a script of its own.
window.ruleval_explain = ruleval_explain;
window.ruleval_page_runs = ruleval_page_runs;

// Words every text of the page in its language.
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
  reword_all();
}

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
// The language switch: every text of the page is worded again, the picture and the origins drawn again.
$("language").addEventListener("change", () => {
  choose_language($("language").value);
  put_static_texts();
  redraw_picture();
  redraw_origins();
});
put_static_texts();

// At the start: a share link wins; then the text kept from the last visit; then the first example.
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
