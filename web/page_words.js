// The page's words in its language: which language it speaks, the text of a key with its values put in, and
// the elements whose text changes with the run or the page's state, worded again when the language changes.

import { ruleval_page_texts } from "./page_texts.js";

// The page speaks English or Hungarian: the choice made on the page last time, else the first of the
// browser's languages that is one of them, else English.
const LANGUAGE_KEY = "ruleval.page.language";

export let language = (() => {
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
export function say(key, values = {}) {
  const words = ruleval_page_texts[language];
  const entry = Object.hasOwn(words, key) ? words[key] : ruleval_page_texts.en[key];
  return typeof entry === "function" ? entry(values) : entry;
}
export const exit_meaning = (code) => say("exit_meanings")[code] || say("exit_unknown");
// Texts shown in elements that change with the run or the page's state: each element keeps the function
// that words it, so that switching the language rewords it in place.
const worded = new Map();
export function put(element, words) {
  if (typeof element === "string") element = document.getElementById(element);
  worded.set(element, words);
  delete element.dataset.say;
  element.textContent = words();
}
// Words every element given to put() again, in the page's language now.
export function reword_all() {
  for (const [element, words] of worded) {
    if (element.isConnected) element.textContent = words();
    else worded.delete(element);
  }
}

// The language chosen on the page, kept for the next visit.
export function choose_language(chosen) {
  language = chosen;
  try {
    window.localStorage.setItem(LANGUAGE_KEY, language);
  } catch (error) {
    // Without storage the choice lasts until the page is left.
  }
}
