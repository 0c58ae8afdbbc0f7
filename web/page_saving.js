// The editor's text kept across reloads, a moment after each change, with the example it is; a notice says
// when the browser's storage is full or off.

import { baseline, editor, editor_text, forget_baseline, load_text, on_load, opened_file }
  from "./page_input.js";
import { byte_length } from "./page_lines.js";
import { examples, select_example, shown_example } from "./page_menus.js";
import { DOWNLOAD_INPUT, clear_notice, show_notice } from "./page_notices.js";
import { say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

// The editor's text is kept across reloads under this key, 500 ms after the last change.
const STORAGE_KEY = "ruleval.page.input";
const SAVE_DELAY = 500;

let save_timer = null;
function schedule_save() {
  cancel_save();
  save_timer = setTimeout(save_now, SAVE_DELAY);
}
export function cancel_save() {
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
export function saved_record() {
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
export function restore(record) {
  load_text(record.text, { save: false });
  if (record.edited) forget_baseline();
  if (typeof record.example === "string" && Object.hasOwn(examples, record.example)) {
    select_example(record.example);
  }
}

// An edit takes the marks and notes away (the editor does so itself) and is saved a moment later; so is a
// load, unless it says otherwise.
editor.on_change(schedule_save);
on_load(({ save }) => {
  if (save) schedule_save();
});
