// The parts of an input file, for highlighting, read the way the program reads them: rule lines up to the
// first line that is not one (the separator line, whatever it holds), then fact blocks: after the separator
// line and after every empty line, the first non-empty line is a block's header line, the lines after it
// its facts.

// A rule line holds "<" and its first "<" is followed by "-".
function is_rule_line(text) {
  const at = text.indexOf("<");
  return at >= 0 && text[at + 1] === "-";
}

// The number of the separator line (one past the last line when every line is a rule line), kept per
// document: documents never change, each edit makes a new one.
const separators = new WeakMap();
function separator_line(doc) {
  let found = separators.get(doc);
  if (found === undefined) {
    found = 1;
    for (const iterator = doc.iterLines(); !iterator.next().done && is_rule_line(iterator.value);) found++;
    separators.set(doc, found);
  }
  return found;
}

// The items of a rule line as [from, to, kind]: the head atom, "<-", body atoms and comparisons, the commas
// between items, and what cannot be read ("bad": an atom without "(" or without ")"). The editor's text
// reaches the program as UTF-8 without a byte-order mark, which it reads as ASCII, so only A to Z begin a
// comparison.
function rule_tokens(text) {
  const tokens = [];
  let at = 0;
  const comma_at = (position) => {
    if (text[position] !== ",") return position;
    tokens.push([position, position + 1, "comma"]);
    return position + 1;
  };
  while (at < text.length) {
    if (/[A-Z]/.test(text[at])) {
      const comma = text.indexOf(",", at);
      const end = comma < 0 ? text.length : comma;
      tokens.push([at, end, "compare"]);
      at = comma_at(end);
      continue;
    }
    const open = text.indexOf("(", at);
    const close = open < 0 ? -1 : text.indexOf(")", open + 1);
    if (close < 0) {
      tokens.push([at, text.length, "bad"]);
      break;
    }
    if (text.startsWith("<-", close + 1)) {
      tokens.push([at, close + 1, "head"], [close + 1, close + 3, "arrow"]);
      at = close + 3;
    } else {
      tokens.push([at, close + 1, "atom"]);
      at = comma_at(close + 1);
    }
  }
  return tokens;
}

// The kind of line `number` of `doc` (counted from 1) and its tokens.
function line_parts(doc, number, text) {
  const separator = separator_line(doc);
  if (number < separator) return { line_kind: "rule", tokens: rule_tokens(text) };
  if (number === separator) {
    return { line_kind: "separator", tokens: text ? [[0, text.length, "separator"]] : [] };
  }
  if (text === "") return { line_kind: "block-end", tokens: [] };
  if (number === separator + 1 || doc.line(number - 1).length === 0) {
    return { line_kind: "fact-header", tokens: [[0, text.length, "header"]] };
  }
  const tokens = [];
  for (let at = text.indexOf(","); at >= 0; at = text.indexOf(",", at + 1)) {
    tokens.push([at, at + 1, "comma"]);
  }
  return { line_kind: "fact", tokens };
}

// For every line that meets one of `ranges` ([{from, to}], in order), its start, kind and tokens as
// {from, to, kind} within the line.
export function* tokens_of_document(doc, ranges) {
  let next_line = 1;
  for (const { from, to } of ranges) {
    const last = doc.lineAt(to).number;
    for (let number = Math.max(doc.lineAt(from).number, next_line); number <= last; number++) {
      const line = doc.line(number);
      const { line_kind, tokens } = line_parts(doc, number, line.text);
      yield { line_start: line.from, line_kind,
              tokens: tokens.filter(([a, b]) => b > a).map(([a, b, kind]) => ({ from: a, to: b, kind })) };
      next_line = number + 1;
    }
  }
}
