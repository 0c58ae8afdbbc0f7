// The question before a load replaces edited text, asked in the page: Replace, or Keep my text (also
// Escape).

import { editor_text, is_edited } from "./page_input.js";
import { byte_length } from "./page_lines.js";
import { put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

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
export function may_replace(what) {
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
// Ends the question on show, if any, as Keep my text.
export function close_question() {
  if (answer) dialog.close("keep");
}
