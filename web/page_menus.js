// The header's menus: the examples, built into the page, any of which loads into the editor (asking first
// when that would replace edited text), and the locales a run can compare text by.

import { load_text, on_load } from "./page_input.js";
import { may_replace } from "./page_question.js";
import { put, say } from "./page_words.js";

const $ = (id) => document.getElementById(id);

// The examples by file name, each text as Latin-1 code units, one per byte.
export const examples = JSON.parse($("ruleval-examples").textContent);
for (const name of Object.keys(examples)) {
  const option = document.createElement("option");
  option.value = name;
  option.textContent = name;
  $("example").append(option);
}
const latin1_bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
export let shown_example = -1; // the menu's index for the input the editor holds, -1 when it is no example
// Shows `name` as the example the editor holds.
export function select_example(name) {
  $("example").value = name;
  shown_example = $("example").selectedIndex;
}
// The editor holds no example (a text or a file was loaded).
export function forget_example() {
  shown_example = -1;
  $("example").selectedIndex = -1;
}
on_load(forget_example);
export function load_example(name) {
  load_text(new TextDecoder().decode(latin1_bytes(examples[name])), { name });
  select_example(name);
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
