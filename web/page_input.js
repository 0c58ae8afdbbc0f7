// The run's input: the code editor and its text, or a file opened in its place. Every read and write of the
// editor's text goes through here, and so does every load, which others hear of through on_load().

import { ruleval_editor } from "./editor/editor.js";

const $ = (id) => document.getElementById(id);

// The editable part keeps the id "source" and takes its label from the editor's box.
export const editor = ruleval_editor.create($("editor"), { id: "source", label: $("editor").dataset.label });
export let opened_file = null; // { name, file, head, counted, banner, from_link } while a file is the input
export let input_name = null; // the name of the file or example the editor's text was loaded from

// An opened file becomes the input in place of the editor's text, under its own name.
export function open_as_file(opened) {
  opened_file = opened;
  input_name = opened.name;
}

// Every read and write of the editor's text goes through these two functions.
export function editor_text() {
  return editor.text();
}
// Puts text in as one change that undo takes back.
export function put_editor_text(text) {
  editor.load(text);
}
// The text last loaded (an example, a file, a link, a restored or scripted text); null when there is none,
// as after reloading text that had been edited.
export let baseline = null;
export function forget_baseline() {
  baseline = null;
}
export function is_edited() {
  if (opened_file) return false;
  const text = editor_text();
  return text !== baseline && text.trim() !== "";
}

// Marks one line (0 for none) or a list of lines, and their numbers, and scrolls the first into view; the
// editor keeps the marks until the text is edited.
export function mark_line(line) {
  editor.mark_lines((Array.isArray(line) ? line : [line]).filter((n) => n > 0));
}
// Each listener hears of every load, with { save }: whether the loaded text is to be saved for reloads.
const load_listeners = [];
export function on_load(listener) {
  load_listeners.push(listener);
}
// Puts text into the editor as a load: it becomes the baseline that edits are measured against.
export function load_text(text, { save = true, name = null } = {}) {
  opened_file = null;
  input_name = name;
  $("file-banner").hidden = true;
  editor.set_read_only(false);
  put_editor_text(text);
  baseline = text;
  mark_line(0);
  for (const listener of load_listeners) listener({ save });
}

// The input as the run reads it: the opened file, or the editor's text.
export function input_blob() {
  return opened_file ? opened_file.file : new Blob([editor_text()], { type: "text/plain" });
}
