// The page's code editor, bundled into the page by the build: ruleval_editor.create(parent, options).
//
// It is CodeMirror 6: well kept and modular (only the parts used here are bundled), it edits through an
// accessible contenteditable that screen readers and phone keyboards treat as text, it handles touch
// selection, and it brings search and an undo history of its own.
import { Annotation, Compartment, EditorState, RangeSetBuilder, StateEffect, StateField, Transaction }
  from "@codemirror/state";
import { Decoration, EditorView, GutterMarker, ViewPlugin, WidgetType, drawSelection, gutterLineClass,
         highlightSpecialChars, keymap, lineNumbers } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, isolateHistory } from "@codemirror/commands";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import { tokens_of_document } from "./input_format.js";

// A load replaces the whole text; it is not an edit, so it neither clears what the page marks afterwards
// nor tells the page's change listener.
const loaded = Annotation.define();

// --- sets of lines drawn with a class on the line and on its number, until the text is edited: marked
// lines (red, e.g. the line an error names) and lit lines (the input lines behind a fact the page explains)
function line_set(class_name) {
  const set = StateEffect.define();
  const number = new (class extends GutterMarker {
    elementClass = class_name;
  })();
  const field = StateField.define({
    create: () => [],
    update(lines, transaction) {
      for (const effect of transaction.effects) if (effect.is(set)) lines = effect.value;
      return transaction.docChanged && !transaction.annotation(loaded) ? [] : lines;
    },
    provide: (f) => [
      EditorView.decorations.compute([f], (state) => line_ranges(state, state.field(f),
        Decoration.line({ class: class_name }))),
      gutterLineClass.compute([f], (state) => line_ranges(state, state.field(f), number)),
    ],
  });
  return { set, field };
}
const marks = line_set("cm-rv-marked");
const lit = line_set("cm-rv-lit");
// The ranges at the starts of `lines` (counted from 1; those past the end left out), in order.
function line_ranges(state, lines, value) {
  const builder = new RangeSetBuilder();
  const starts = [...new Set(lines)].filter((n) => n >= 1 && n <= state.doc.lines).sort((a, b) => a - b)
    .map((n) => state.doc.line(n).from);
  for (const start of starts) builder.add(start, start, value);
  return builder.finish();
}

// --- notes: a box right under a line holding a node the page built (so the page picks its words)
class NoteWidget extends WidgetType {
  constructor(kind, node) {
    super();
    this.kind = kind;
    this.node = node;
  }
  eq(other) {
    return other.kind === this.kind && other.node === this.node;
  }
  toDOM() {
    const box = document.createElement("div");
    box.className = `cm-rv-note cm-rv-note-${this.kind}`;
    box.append(this.node);
    return box;
  }
}
const set_notes = StateEffect.define();
const notes_field = StateField.define({
  create: () => Decoration.none,
  update(notes, transaction) {
    for (const effect of transaction.effects) {
      if (!effect.is(set_notes)) continue;
      const builder = new RangeSetBuilder();
      const valid = effect.value.filter((note) => note.line >= 1 && note.line <= transaction.state.doc.lines);
      for (const note of valid.sort((a, b) => a.line - b.line)) {
        const kind = note.kind === "error" ? "error" : "hint";
        const end = transaction.state.doc.line(note.line).to;
        const widget = new NoteWidget(kind, note.node);
        builder.add(end, end, Decoration.widget({ widget, block: true, side: 1 }));
      }
      notes = builder.finish();
    }
    return transaction.docChanged && !transaction.annotation(loaded) ? Decoration.none : notes;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// --- highlighting of the input's parts, for the lines in view
const token_marks = {};
const line_kinds = {};
function mark_of(kind) {
  return (token_marks[kind] ??= Decoration.mark({ class: `cm-rv-${kind}` }));
}
function line_of(kind) {
  return (line_kinds[kind] ??= Decoration.line({ class: `cm-rv-${kind}-line` }));
}
const highlighter = ViewPlugin.fromClass(class {
  constructor(view) {
    this.decorations = this.build(view);
  }
  update(update) {
    if (update.docChanged || update.viewportChanged) this.decorations = this.build(update.view);
  }
  build(view) {
    const builder = new RangeSetBuilder();
    for (const { line_start, line_kind, tokens } of tokens_of_document(view.state.doc, view.visibleRanges)) {
      builder.add(line_start, line_start, line_of(line_kind));
      for (const { from, to, kind } of tokens) builder.add(line_start + from, line_start + to, mark_of(kind));
    }
    return builder.finish();
  }
}, { decorations: (plugin) => plugin.decorations });

// Ctrl+Enter runs the input (the page listens for it), so the editor leaves that key alone.
const editing_keys = defaultKeymap.filter((binding) => binding.key !== "Mod-Enter");

function create(parent, { text = "", label = "", id = null } = {}) {
  const read_only = new Compartment();
  const labelled = new Compartment();
  const change_listeners = [];
  const content_attributes = { spellcheck: "false", autocorrect: "off", autocapitalize: "off" };
  if (id) content_attributes.id = id;
  const read_only_state = (flag) => [EditorState.readOnly.of(flag),
    EditorView.contentAttributes.of({ "aria-readonly": String(flag) }),
    EditorView.editorAttributes.of({ class: flag ? "cm-rv-read-only" : "" })];
  let view = null;
  // A note wraps within the part of the editor in view and stays there when the text scrolls sideways.
  function fit_notes() {
    if (!view) return;
    const gutters = view.dom.querySelector(".cm-gutters");
    const left = gutters ? gutters.offsetWidth : 0;
    view.dom.style.setProperty("--rv-note-left", `${left}px`);
    view.dom.style.setProperty("--rv-note-width", `${Math.max(120, view.scrollDOM.clientWidth - left - 16)}px`);
  }
  view = new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      extensions: [
        lineNumbers(), highlightSpecialChars(), history(), drawSelection(), search({ top: true }),
        highlightSelectionMatches(), keymap.of([...searchKeymap, ...historyKeymap, ...editing_keys]),
        EditorView.contentAttributes.of(content_attributes), read_only.of(read_only_state(false)),
        labelled.of(EditorView.contentAttributes.of({ "aria-label": label })),
        marks.field, lit.field, notes_field, highlighter,
        EditorView.updateListener.of((update) => {
          if (update.geometryChanged) fit_notes();
          if (!update.docChanged || update.transactions.every((t) => t.annotation(loaded))) return;
          for (const listener of change_listeners) listener();
        }),
      ],
    }),
  });
  new ResizeObserver(fit_notes).observe(view.scrollDOM);
  function show_lines(kind, lines) {
    const valid = lines.filter((n) => Number.isInteger(n) && n >= 1 && n <= view.state.doc.lines);
    const effects = [kind.set.of(valid)];
    if (valid.length > 0) {
      const first = view.state.doc.line(Math.min(...valid)).from;
      effects.push(EditorView.scrollIntoView(first, { y: "center" }));
    }
    view.dispatch({ effects });
  }
  return {
    text: () => view.state.doc.toString(),
    // Replaces the whole text as one change of its own in the history, so that undo brings the text before
    // it back (the first text put into an empty editor has nothing to bring back).
    load(new_text) {
      const old = view.state.doc;
      const same = old.length === new_text.length && old.toString() === new_text;
      view.dispatch({
        changes: same ? undefined : { from: 0, to: old.length, insert: new_text },
        selection: same ? undefined : { anchor: 0 },
        effects: [marks.set.of([]), lit.set.of([]), set_notes.of([]), EditorView.scrollIntoView(0)],
        annotations: [loaded.of(true), isolateHistory.of("full"),
                      ...(old.length === 0 ? [Transaction.addToHistory.of(false)] : [])],
      });
    },
    // The label that screen readers give the text (the page's language can change).
    set_label(text) {
      view.dispatch({ effects: labelled.reconfigure(EditorView.contentAttributes.of({ "aria-label": text })) });
    },
    set_read_only(flag) {
      view.dispatch({ effects: read_only.reconfigure(read_only_state(Boolean(flag))) });
    },
    // Marks whole lines (counted from 1) and their numbers, and scrolls the first into view; [] clears.
    mark_lines(lines) {
      show_lines(marks, lines);
    },
    // Lights lines (counted from 1) in a calmer colour, and scrolls the first into view; [] clears.
    light_lines(lines) {
      show_lines(lit, lines);
    },
    // Shows each note's node in a box right under its line: [{ line, kind: "error" | "hint", node }].
    set_notes(notes) {
      view.dispatch({ effects: set_notes.of(notes) });
    },
    on_change(listener) {
      change_listeners.push(listener);
    },
    focus: () => view.focus(),
  };
}

export const ruleval_editor = Object.freeze({ create });
