// Plain-word explanations for a learner, in English and Hungarian: one for every line that the program prints
// on its console, and hints at input that the program accepts but that is probably not what its writer meant.
// Pure functions of their arguments (no page, no DOM): the page decides where to show the results. What the
// rules are and in which order they ran is the program's own word: `reading` and `schedule` are the reading
// of the rule section and the schedule that the program hands over beside its console text (flat arrays, see
// its platform interface; either may be missing where the run ended before it). `input_text` is the input
// (or its first part) as text, for what is said about its lines.
//
//   ruleval_explain.explain_console(console_text, exit_code, input_text, reading, worded_lines)
//     -> [{ text, line, kind, en, hu }]   (a line of the rule listing at console line worded_lines or later,
//        counted from 0, gets no words: en and hu are empty)
//   ruleval_explain.find_traps(input_text, reading, schedule) -> [{ line, en, hu }]
//   ruleval_explain.find_byte_traps(bytes) -> [{ line, en, hu }]   (bytes: the input file as a Uint8Array)

export const ruleval_explain = (function () {
  const NEUTRAL = {
    en: "The program printed this line; there is no explanation for it here.",
    hu: "Ezt a sort a program írta ki; ehhez itt nincs magyarázat.",
  };

  // Lines as the program counts them: CR, LF and CR LF each end one; a final line end adds no empty line.
  function split_lines(text) {
    const lines = text.split(/\r\n|\r|\n/);
    if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
    return lines;
  }

  // What the program reads from text that reaches it as UTF-8: without a byte-order mark every byte above
  // 127 is one "?"; after a mark the text is read as it is, the mark not included.
  function as_program_reads(input_text) {
    if (input_text.startsWith("\uFEFF")) return input_text.slice(1);
    return input_text.replace(/[^\x00-\x7F]/gu, (c) => "?".repeat(new TextEncoder().encode(c).length));
  }

  // A number with the Hungarian article that its spoken form takes: "az 1", "a 2", "az 5", "a 10", "az 50".
  function article_hu(n, capital) {
    const digits = String(n);
    const article = digits[0] === "5" || (digits[0] === "1" && digits.length % 3 === 1) ? "az" : "a";
    return capital ? article[0].toUpperCase() + article.slice(1) : article;
  }
  const the_hu = (n, capital) => `${article_hu(n, capital)} ${n}`;

  const is_rule_line = (line) => {
    const at = line.indexOf("<");
    return at >= 0 && line[at + 1] === "-";
  };
  const starts_upper_case = (text) => /^\p{Lu}/u.test(text);
  const atom_text = (symbol) =>
    (symbol.comparison ? symbol.nev : `${symbol.nev}(${symbol.valtozok.join(",")})`);

  // The rule section as the program read it, from its reading (flat arrays: see the program's platform
  // interface), for the rules among `lines`: the symbol table, the rules with their symbol indices and
  // relation atoms, where the separator line stands and where reading stopped on a failure (0: it did not).
  function rules_of(reading, lines) {
    const none = { symbols: [], rules: [], rules_read: 0, separator: null, stopped: 0 };
    if (!reading || !reading.heads || !reading.symbol_texts_from) return none;
    // Texts of ASCII alone are cut from the whole, decoded once; others are decoded one by one.
    const decoder = new TextDecoder();
    const whole = decoder.decode(reading.text_bytes);
    const text = /^[\x00-\x7F]*$/.test(whole)
      ? (t) => whole.slice(reading.text_from[t], reading.text_from[t + 1])
      : (t) => decoder.decode(reading.text_bytes.subarray(reading.text_from[t], reading.text_from[t + 1]));
    // The rules whose lines the text holds, and the symbols that they name (numbered as they were read).
    const rule_count = Math.min(reading.heads.length, lines.length);
    let symbol_count = 0;
    for (let i = 0; i < reading.items_from[rule_count]; i++) {
      symbol_count = Math.max(symbol_count, reading.items[i] + 1);
    }
    if (rule_count > 0) symbol_count = Math.max(symbol_count, 1); // the head of a rule without one
    const symbols = [];
    for (let s = 0; s < symbol_count && s + 1 < reading.symbol_texts_from.length; s++) {
      const [first, end] = [reading.symbol_texts_from[s], reading.symbol_texts_from[s + 1]];
      const valtozok = [];
      for (let t = first + 1; t < end; t++) valtozok.push(text(t));
      symbols.push({ nev: text(first), valtozok, comparison: end - first === 1 });
    }
    const rules = [];
    for (let r = 0; r < rule_count; r++) {
      const rule = { line: r + 1, mit: reading.heads[r], has_head: false, mibol: [], atoms: [] };
      for (let i = reading.items_from[r]; i < reading.items_from[r + 1]; i++) {
        const index = reading.items[i];
        const head = reading.before_arrow[i] === 1;
        if (head) rule.has_head = true;
        else rule.mibol.push(index);
        const symbol = symbols[index];
        if (!symbol.comparison) rule.atoms.push({ nev: symbol.nev, valtozok: symbol.valtozok, index, head });
      }
      rules.push(rule);
    }
    return { symbols, rules, rules_read: reading.heads.length, separator: reading.separator_line || null,
             stopped: reading.stopped_line || 0 };
  }

  // The body items of the rule on input line `line`, as the program read them: a relation atom as its name
  // and arguments, a comparison as its text; [] where the reading holds no such rule.
  function body_texts(reading, line) {
    const r = line - 1;
    if (!reading || !reading.heads || r < 0 || r >= reading.heads.length) return [];
    const decoder = new TextDecoder();
    const text = (t) =>
      decoder.decode(reading.text_bytes.subarray(reading.text_from[t], reading.text_from[t + 1]));
    const items = [];
    for (let i = reading.items_from[r]; i < reading.items_from[r + 1]; i++) {
      if (reading.before_arrow[i] === 1) continue;
      const s = reading.items[i];
      const [first, end] = [reading.symbol_texts_from[s], reading.symbol_texts_from[s + 1]];
      const valtozok = [];
      for (let t = first + 1; t < end; t++) valtozok.push(text(t));
      items.push(atom_text({ nev: text(first), valtozok, comparison: end - first === 1 }));
    }
    return items;
  }

  // The input as the program took it apart: the lines of the text that the program reads, and its reading of
  // the rules among them. The last one made is kept: a run's console and its hints are explained from the
  // same input and reading, one after the other.
  let last_model = null;
  function model_of(input_text, reading) {
    if (typeof input_text !== "string") return null;
    if (last_model && last_model.input_text === input_text && last_model.reading === reading) {
      return last_model.model;
    }
    const lines = split_lines(as_program_reads(input_text));
    const model = { lines, ...rules_of(reading, lines) };
    last_model = { input_text, reading, model };
    return model;
  }

  // ---- the console

  const listing_words = {
    en: "The rules as the program read them, one line per rule: head symbol <- body symbols, in symbol " +
      "numbers.",
    hu: "A program így olvasta be a szabályokat, soronként egyet: fejszimbólum <- törzsszimbólumok, " +
      "számokkal.",
  };
  const numbers_words = {
    en: "A number is the atom's place in the symbol table, counted from 0 in the order the rules first " +
      "write it.",
    hu: "A szám az atom helye a szimbólumtáblában, 0-tól számolva abban a sorrendben, ahogy a szabályokban " +
      "először előfordul.",
  };

  function named(symbols, index) {
    const symbol = symbols && symbols[index];
    return symbol ? `${index} "${atom_text(symbol)}"` : String(index);
  }

  function join_words(items, and) {
    if (items.length <= 1) return items.join("");
    return `${items.slice(0, -1).join(", ")} ${and} ${items[items.length - 1]}`;
  }

  function explain_rule_listing(line, head, body, model) {
    const rule = model && model.rules[line - 1];
    const matches = rule && rule.mit === head && rule.mibol.length === body.length &&
      rule.mibol.every((b, i) => b === body[i]);
    const symbols = matches ? model.symbols : null;
    const body_en = body.length === 0 ? "an empty body" :
      `body symbol${body.length > 1 ? "s" : ""} ${join_words(body.map((b) => named(symbols, b)), "and")}`;
    const body_hu = body.length === 0 ? "üres a törzse" :
      `törzsszimbóluma ${join_words(body.map((b) => named(symbols, b)), "és")}`;
    let en = `The rule on line ${line} has head symbol ${named(symbols, head)} and ${body_en}.`;
    let hu = `${the_hu(line, true)}. sor szabályának fejszimbóluma ${named(symbols, head)}, ${body_hu}.`;
    if (matches && !rule.has_head) {
      en = `The rule on line ${line} has no atom right before "<-", so its head stays symbol 0; it has ` +
        `${body_en}.`;
      hu = `${the_hu(line, true)}. sorban nincs atom közvetlenül a „<-” előtt, ezért a szabály feje a 0. ` +
        `szimbólum marad; ${body_hu}.`;
    }
    return { en: `${en} ${numbers_words.en}`, hu: `${hu} ${numbers_words.hu}` };
  }

  // What to fix, for each kind of bad input; `quoted` is the text that the message quotes.
  const bad_input_kinds = [
    {
      pattern: /^az elemből hiányzik a "\(": "(.*)"$/,
      explain(quoted, line) {
        if (/^ +$/.test(quoted)) {
          return {
            en: `Line ${line} ends with blanks after its last atom; delete them.`,
            hu: `${the_hu(line, true)}. sor végén szóköz áll az utolsó atom után; töröld.`,
          };
        }
        if (quoted.startsWith(" ")) {
          return {
            en: `In line ${line}, "${quoted}" begins with a blank, so it is neither an atom nor a ` +
              `comparison; delete the blank after the comma.`,
            hu: `${the_hu(line, true)}. sorban „${quoted}” szóközzel kezdődik, így se nem atom, se nem ` +
              `összehasonlítás; töröld a vessző utáni szóközt.`,
          };
        }
        return {
          en: `In line ${line}, "${quoted}" is no atom: write an atom as name(arguments), or begin a ` +
            `comparison with an upper-case variable such as X<5.`,
          hu: `${the_hu(line, true)}. sorban „${quoted}” nem atom: az atomot név(argumentumok) alakban ` +
            `írd, az összehasonlítást nagybetűs változóval kezdd, például X<5.`,
        };
      },
    },
    {
      pattern: /^a relációs atomból hiányzik a "\)": "(.*)"$/,
      explain: (quoted, line) => ({
        en: `In line ${line} the atom "${quoted}" has no ")": close its arguments with ")".`,
        hu: `${the_hu(line, true)}. sorban a(z) „${quoted}” atomból hiányzik a „)”: zárd le az ` +
          `argumentumait.`,
      }),
    },
    {
      pattern: /^a fejlécsorból hiányzik a "\(": "(.*)"$/,
      explain(quoted, line, model) {
        let en = `Line ${line} is read as the header line of a block of facts (the first line after an ` +
          `empty line), but it has no "(": write a header such as name(A,B) before the data lines.`;
        let hu = `${the_hu(line, true)}. sort a program egy ténycsoport fejlécsorának olvassa (üres sor ` +
          `utáni első sor), de nincs benne „(”: a tények elé írj egy fejlécsort, például név(A,B).`;
        const separator = model && model.separator;
        if (separator && (model.lines[separator - 1] || "").includes("(") && separator < line) {
          en += ` Look first at line ${separator}: it follows the rules directly, so it was taken as the ` +
            `separator line and dropped; put an empty line before it.`;
          hu += ` Előbb nézd meg ${the_hu(separator)}. sort: közvetlenül a szabályok után áll, ezért a ` +
            `program elválasztó sornak vette és eldobta; írj elé egy üres sort.`;
        }
        return { en, hu };
      },
    },
    {
      pattern: /^a szabály kiértékelésekor: az összehasonlításban nincs "<", ">" vagy "=": "(.*)"$/,
      explain: (quoted, line) => ({
        en: `In the rule on line ${line}, "${quoted}" begins with an upper-case letter, so it is a ` +
          `comparison, but it has no "<", ">" or "=": start a relation name with a lower-case letter, or ` +
          `add the operator.`,
        hu: `${the_hu(line, true)}. sor szabályában „${quoted}” nagybetűvel kezdődik, ezért ` +
          `összehasonlítás, de nincs benne „<”, „>” vagy „=”: a reláció nevét kisbetűvel kezdd, vagy írd ` +
          `be a műveleti jelet.`,
      }),
    },
    {
      pattern: /^a szabály kiértékelésekor: üres argumentum a\(z\) "(.*)" atomban$/,
      explain: (quoted, line) => ({
        en: `In the rule on line ${line}, the atom "${quoted}" has an empty argument: write a variable or ` +
          `a value in every place between its parentheses and commas.`,
        hu: `${the_hu(line, true)}. sor szabályában a(z) „${quoted}” atomnak üres argumentuma van: a ` +
          `zárójelek és vesszők közé mindenhova írj változót vagy értéket.`,
      }),
    },
    {
      pattern: new RegExp('^a szabály kiértékelésekor a\\(z\\) "(.*)" tényben nincs (\\d+)\\. érték, ' +
        'amelyet a\\(z\\) "(.*)" atom olvasna$'),
      explain: (fact, line, model, position, atom) => ({
        en: `The rule on line ${line} reads value ${position} of the fact "${fact}" through its atom ` +
          `"${atom}", but that fact has fewer values: give each data line of that relation as many values ` +
          `as the atom has arguments.`,
        hu: `${the_hu(line, true)}. sor szabálya a(z) „${atom}” atomon át a(z) „${fact}” tény ${position}. ` +
          `értékét olvasná, de a ténynek kevesebb értéke van: a reláció minden adatsorába annyi értéket ` +
          `írj, ahány argumentuma az atomnak van.`,
      }),
    },
  ];

  function explain_bad_input(line, problem, model) {
    for (const kind of bad_input_kinds) {
      const found = kind.pattern.exec(problem);
      if (!found) continue;
      if (found.length === 4) return kind.explain(found[1], line, model, found[2], found[3]);
      return kind.explain(found[1], line, model);
    }
    return {
      en: `The program cannot take line ${line} apart (exit code 4); the message says what is wrong in it.`,
      hu: `A program nem tudja értelmezni ${the_hu(line)}. sort (4-es kilépési kód); az üzenet megmondja, ` +
        `mi a hiba.`,
    };
  }

  const scratch_en = "the working directory must be writable, and no other run may use it at the same time";
  const scratch_hu = "a munkakönyvtárnak írhatónak kell lennie, és más futás ne használja közben";
  // The file steps of "Fájlhiba: ...", each with what it means for the user.
  const file_steps = [
    ["a bemeneti fájl nem nyitható meg", "The input file could not be opened for reading: check that you " +
      "may read it.",
      "A bemeneti fájl nem nyitható meg olvasásra: nézd meg, van-e jogod olvasni."],
    ["a bemeneti fájl nem vizsgálható meg", "The program could not look at the input file, so it changed " +
      "nothing.",
      "A program nem tudta megvizsgálni a bemeneti fájlt, ezért semmit sem változtatott."],
    ["a bemeneti fájl nem olvasható", "Reading the input file failed part-way, so nothing was written.",
      "A bemeneti fájl olvasása közben hiba történt, ezért a program semmit sem írt ki."],
    ["a bemeneti fájl a munkakönyvtár egyik munkafájlja (relaciok.tmp vagy adatok.tmp)",
      "Your input is named like a scratch file of the program (relaciok.tmp or adatok.tmp), which the run " +
      "would delete: rename the input.",
      "A bemenet neve megegyezik a program egyik munkafájljáéval (relaciok.tmp vagy adatok.tmp), amelyet a " +
      "futás törölne: nevezd át a bemenetet."],
    ["a kimeneti fájl a munkakönyvtár egyik munkafájlja (relaciok.tmp vagy adatok.tmp)",
      "The output path names a scratch file of the program (relaciok.tmp or adatok.tmp): choose another " +
      "name.",
      "A kimenet útvonala a program egyik munkafájlját jelöli (relaciok.tmp vagy adatok.tmp): válassz más " +
      "nevet."],
    ["a kimeneti fájl azonos a bemeneti fájllal",
      "The output path is your input file (perhaps through a link), and writing it would destroy the " +
      "input: choose another output file.",
      "A kimenet útvonala maga a bemeneti fájl (akár egy linken át), és az írás tönkretenné: válassz más " +
      "kimeneti fájlt."],
    ["a kimeneti fájl nem hozható létre",
      "The output file could not be created: check that its folder exists and that the path is not a folder.",
      "A kimeneti fájl nem hozható létre: nézd meg, létezik-e a mappája, és hogy az útvonal nem mappa-e."],
    ["a kimeneti fájl nem vizsgálható meg", "The program could not look at the output file, so it wrote " +
      "nothing.",
      "A program nem tudta megvizsgálni a kimeneti fájlt, ezért semmit sem írt bele."],
    ["a kimeneti fájl nem írható", "Writing the output file failed (a full disk, for one): the output is " +
      "incomplete.",
      "A kimeneti fájl írása nem sikerült (például megtelt a lemez): a kimenet hiányos."],
    ["a kimeneti fájl nem zárható le", "Closing the output file failed, so it may be incomplete.",
      "A kimeneti fájl lezárása nem sikerült, ezért hiányos lehet."],
    ["a munkafájl nem törölhető", `A scratch file could not be deleted: ${scratch_en}.`,
      `Egy munkafájl nem törölhető: ${scratch_hu}.`],
    ["a munkafájl neve a bemeneti vagy a kimeneti fájlt jelöli, ezért nem törölhető",
      "A scratch file name of the working directory leads to your input or output file, which the program " +
      "will not delete: run it in another folder.",
      "A munkakönyvtár egyik munkafájlneve a bemeneti vagy a kimeneti fájlra mutat, amelyet a program nem " +
      "töröl: futtasd másik mappában."],
    ["a munkafájl nem hozható létre", `A scratch file could not be created: ${scratch_en}.`,
      `Egy munkafájl nem hozható létre: ${scratch_hu}.`],
    ["a munkafájl nem vizsgálható meg", `The program could not look at a scratch file: ${scratch_en}.`,
      `A program nem tudott megvizsgálni egy munkafájlt: ${scratch_hu}.`],
    ["a munkafájl nem írható: több mint 2147483647 rekord",
      "A scratch file would hold more than 2147483647 records, more than its format can count: use less " +
      "input.",
      "Egy munkafájlba több mint 2147483647 rekord kerülne, többet, mint amennyit a formátuma számolni " +
      "tud: adj kisebb bemenetet."],
    ["a munkafájl nem fér el a lemezen",
      "A scratch file would need more room than its disk has free (the message says how much): free some " +
      "space, or run the program in a folder on a larger disk.",
      "Egy munkafájlnak több hely kellene, mint amennyi a lemezén szabad (az üzenet megmondja, mennyi): " +
      "szabadíts fel helyet, vagy futtasd a programot egy nagyobb lemez egyik mappájában."],
    ["a munkafájl nem írható", `Writing a scratch file failed: ${scratch_en}.`,
      `Egy munkafájl írása nem sikerült: ${scratch_hu}.`],
    ["a munkafájl nem zárható le", `Closing a scratch file failed: ${scratch_en}.`,
      `Egy munkafájl lezárása nem sikerült: ${scratch_hu}.`],
    ["a munkafájl nem olvasható vissza", `A scratch file could not be read back: ${scratch_en}.`,
      `Egy munkafájl nem olvasható vissza: ${scratch_hu}.`],
    ["a munkafájl sérült: a futás közben megváltozott",
      "Something else changed a scratch file during the run: run the program again, alone in this folder.",
      "Valami más megváltoztatott egy munkafájlt futás közben: futtasd újra a programot egyedül ebben a " +
      "mappában."],
  ];

  function explain_file_problem(rest) {
    // Longest first, since one step's words begin another's.
    const steps = file_steps.slice().sort((a, b) => b[0].length - a[0].length);
    for (const [words, en, hu] of steps) {
      if (rest.startsWith(`${words}: "`)) {
        return { en: `${en} (Exit code 6.)`, hu: `${hu} (6-os kilépési kód.)` };
      }
    }
    return {
      en: "A file could not be read or written (exit code 6); the message names the file and the reason.",
      hu: "Egy fájl nem olvasható vagy nem írható (6-os kilépési kód); az üzenet megnevezi a fájlt és az " +
        "okot.",
    };
  }

  function explain_failure(exit_code, model) {
    const exit2 = {
      en: "No fact was left after the evaluation (exit code 2): the input has no data lines. After the " +
        "rules put an empty line, then a header line such as name(A,B) and the data lines.",
      hu: "A kiértékelés után egyetlen tény sem maradt (2-es kilépési kód): a bemenetben nincs adatsor. A " +
        "szabályok után írj egy üres sort, majd egy fejlécsort, például név(A,B), és az adatsorokat.",
    };
    const exit3 = {
      en: 'The input has facts but no rule line (exit code 3): a rule line needs "<-" right at its first ' +
        '"<" (not ":-" or "<="), and the rules must come first, from line 1.',
      hu: "A bemenetben vannak tények, de nincs szabálysor (3-as kilépési kód): a szabálysorban az első " +
        "„<” után rögtön „-” áll („<-”, nem „:-” vagy „<=”), és a szabályoknak az 1. sortól kell kezdődniük.",
    };
    if (exit_code === 2) return { line: 0, ...exit2 };
    if (exit_code === 3) return { line: model && model.lines.length > 0 ? 1 : 0, ...exit3 };
    return {
      line: 0,
      en: `The run failed: with exit code 2 no fact was left, with 3 there was no rule line. ${exit2.en}`,
      hu: `A futás sikertelen: 2-es kóddal nem maradt tény, 3-assal nem volt szabálysor. ${exit2.hu}`,
    };
  }

  const fixed_lines = {
    "Hiba a paraméterekkel.": {
      en: "The program needs two paths, the input file and the output file, and got fewer (exit code 1).",
      hu: "A programnak két útvonal kell, a bemeneti és a kimeneti fájlé, de kevesebbet kapott (1-es " +
        "kilépési kód).",
    },
    "Futtatás: ruleval.exe input_file output_file": {
      en: "How to start it: the input file's path first, then the output file's path.",
      hu: "Így kell indítani: előbb a bemeneti fájl útvonala, utána a kimeneti fájlé.",
    },
    "Az input fájl nem létezik!": {
      en: "The input path names no existing file (exit code 1): check its name and folder; a folder is no " +
        "file.",
      hu: "A bemeneti útvonalon nincs fájl (1-es kilépési kód): nézd meg a nevét és a mappáját; a mappa " +
        "nem fájl.",
    },
    "Hiba: elfogyott a memória.": {
      en: "The program ran out of memory (exit code 7): give it less input, or rules whose joins make " +
        "fewer combinations.",
      hu: "A programnak elfogyott a memóriája (7-es kilépési kód): adj kisebb bemenetet, vagy olyan " +
        "szabályokat, amelyek kevesebb kombinációt állítanak elő.",
    },
    "Hiba: túl sok atom: a program legfeljebb 2147483647 atomot tárol.": {
      en: "The rules hold more atoms than the program can number (2147483647, exit code 7): use fewer rules.",
      hu: "A szabályokban több atom van, mint amennyit a program számozni tud (2147483647, 7-es kilépési " +
        "kód): írj kevesebb szabályt.",
    },
    "Hiba: túl sok szöveg: a program legfeljebb 1073741824 külön nyilvántartott szöveget tárol.": {
      en: "The input has more different texts than the program can keep (1073741824, exit code 7): use " +
        "less input.",
      hu: "A bemenetben több különböző szöveg van, mint amennyit a program tárolni tud (1073741824, 7-es " +
        "kilépési kód): adj kisebb bemenetet.",
    },
    "Hiba: túl sok érték: a program legfeljebb 4294967295 értéket tárol.": {
      en: "The facts would hold more values than the program can keep (4294967295, exit code 7): use less " +
        "input.",
      hu: "A tényekben több érték lenne, mint amennyit a program tárolni tud (4294967295, 7-es kilépési " +
        "kód): adj kisebb bemenetet.",
    },
  };

  const WAITING = "Hiba: a szabályok egymásra várnak, ezért nem értékelhetők ki; a várakozó szabályok " +
    "sorai: ";

  function explain_console(console_text, exit_code, input_text, reading, worded_lines = Infinity) {
    const text = typeof console_text === "string" ? console_text : "";
    const model = model_of(input_text, reading);
    const lines = text.split(/\r\n|\n/);
    if (lines[lines.length - 1] === "") lines.pop();
    const result = [];
    let rule_number = 0;
    let after_listing_head = false;
    lines.forEach((line, i) => {
      const entry = (fields) => result.push({ text: line, line: 0, kind: "error", ...fields });
      const fixed = fixed_lines[line];
      let found;
      if (line === "Relációk:") {
        after_listing_head = true;
        entry({ kind: "listing", ...listing_words });
      } else if (after_listing_head && (found = /^(\d+) <- ((?:\d+ )*)$/.exec(line))) {
        rule_number++;
        const body = found[2].split(" ").filter((n) => n !== "").map(Number);
        const words = i < worded_lines ? explain_rule_listing(rule_number, Number(found[1]), body, model)
          : { en: "", hu: "" };
        entry({ kind: "listing", line: rule_number, ...words });
      } else if (fixed) {
        entry(fixed);
      } else if (line === "" && i > 0 && lines[i - 1] === "Futtatás: ruleval.exe input_file output_file") {
        entry({
          en: "The usage message ends with this empty line.",
          hu: "A használati útmutató ezzel az üres sorral ér véget.",
        });
      } else if (line === "Hiba történt!") {
        entry(explain_failure(exit_code, model));
      } else if ((found = /^Hibás bemenet, (\d+)\. sor: (.*)$/.exec(line))) {
        const at = Number(found[1]);
        entry({ line: at, ...explain_bad_input(at, found[2], model) });
      } else if (line.startsWith(WAITING) && /^\d+(, \d+)*$/.test(line.slice(WAITING.length))) {
        const waiting = line.slice(WAITING.length).split(", ");
        entry({
          line: Number(waiting[0]),
          en: `The rules on lines ${waiting.join(", ")} wait for each other (exit code 5): a rule runs ` +
            `once, after every rule whose head symbol is one of its body symbols, so a rule that needs ` +
            `itself, directly or through others, never runs. Break the circle.`,
          hu: `${article_hu(waiting[0], true)} ${waiting.join(", ")}. sor szabályai egymásra várnak (5-ös ` +
            `kilépési kód): egy szabály egyszer fut, minden olyan szabály után, amelynek fejszimbóluma a ` +
            `törzsében szerepel, így az önmagára (akár másokon át) váró szabály sosem fut le. Szüntesd meg ` +
            `a kört.`,
        });
      } else if ((found = /^Fájlhiba: (.*)$/.exec(line))) {
        entry(explain_file_problem(found[1]));
      } else {
        entry({ kind: "info", ...NEUTRAL });
      }
    });
    return result;
  }

  // ---- traps: input that the program accepts but that probably means something else

  function blank_traps(model, add) {
    for (const rule of model.rules) {
      for (const atom of rule.atoms) {
        if (atom.nev.includes("<-")) {
          add(rule.line, `A blank stands before "<-", so "${atom.nev}" is read as a relation name and this ` +
            `line has no head: its head is symbol 0. Delete the blank.`,
          `A „<-” előtt szóköz áll, ezért a program a(z) „${atom.nev}” szöveget reláció nevének olvassa, ` +
          `és a sornak nincs feje: a feje a 0. szimbólum. Töröld a szóközt.`);
        } else if (atom.nev !== atom.nev.trim()) {
          add(rule.line, `The relation name "${atom.nev}" has a blank in it (after a comma, say), so it is ` +
            `another relation than "${atom.nev.trim()}" and finds none of its facts. Delete the blank.`,
          `A(z) „${atom.nev}” relációnévben szóköz van (például egy vessző után), így ez más reláció, mint ` +
          `„${atom.nev.trim()}”, és egyik tényét sem találja. Töröld a szóközt.`);
        }
        for (const argument of atom.valtozok) {
          const trimmed = argument.trim();
          if (argument === trimmed || trimmed === "") continue;
          // A blank in front turns a variable into a constant; one behind makes another variable.
          const constant = starts_upper_case(trimmed) && !starts_upper_case(argument);
          const en = constant ? `so it is a constant, not the variable ${trimmed}` :
            `so it is not "${trimmed}"`;
          const hu = constant ? `ezért konstans, nem a(z) ${trimmed} változó` :
            `ezért nem azonos ezzel: „${trimmed}”`;
          add(rule.line, `The argument "${argument}" of "${atom_text(atom)}" has a blank in it, ${en}. ` +
            `Delete the blank.`,
          `A(z) „${atom_text(atom)}” atom „${argument}” argumentumában szóköz van, ${hu}. Töröld a szóközt.`);
        }
      }
    }
  }

  // A body atom of a relation that some rule derives, but whose symbol is none of those rules' heads: symbols
  // are told apart by name and arguments together (only the first symbol of a name is compared), so the rule
  // does not wait for those rules and reads only the facts of that relation that exist when it runs. When the
  // rules ran, and whether at all, the schedule tells; where it is missing or was cut short (the run ended
  // before every rule ran or was found waiting), nothing is said of it.
  function symbol_traps(model, schedule, add) {
    const complete = schedule && schedule.evaluated && schedule.waiting &&
      schedule.evaluated.length + schedule.waiting.length === model.rules_read;
    const evaluated = complete ? Array.from(schedule.evaluated) : null;
    const position = new Map((evaluated || []).filter((r) => r < model.rules.length)
      .map((r, i) => [model.rules[r], i]));
    const heads_of_name = new Map();
    for (const r of model.rules) {
      if (!r.has_head) continue;
      const nev = model.symbols[r.mit].nev;
      if (!heads_of_name.has(nev)) heads_of_name.set(nev, []);
      heads_of_name.get(nev).push(r);
    }
    for (const rule of model.rules) {
      for (const atom of rule.atoms) {
        if (atom.head) continue;
        const heads = heads_of_name.get(atom.nev) || [];
        if (heads.length === 0 || heads.some((r) => r.mit === atom.index)) continue;
        const first = model.symbols.find((s) => !s.comparison && s.nev === atom.nev);
        const definer = heads.find((r) => r !== rule) || rule;
        if (definer === rule) {
          // The rule's own head: a rule runs once, so it never reads what it derives.
          const own = atom_text(model.symbols[rule.mit]);
          add(rule.line, `"${atom_text(atom)}" is symbol ${atom.index}, not this rule's own head "${own}" ` +
            `(symbol ${rule.mit}), so the rule reads the ${atom.nev} facts that exist when it runs, never ` +
            `the ones it derives: a rule runs once. Written "${own}", it would wait for itself and the run ` +
            "would stop with exit code 5.",
          `A(z) „${atom_text(atom)}” ${the_hu(atom.index)}. szimbólum, nem a szabály saját „${own}” feje ` +
            `(${rule.mit}. szimbólum), ezért a szabály a futásakor meglévő ${atom.nev} tényeket olvassa, a ` +
            `saját levezetettjeit soha: minden szabály egyszer fut. „${own}” alakban önmagára várna, és a ` +
            "futás 5-ös kilépési kóddal állna le.");
          continue;
        }
        // Never run (waiting) counts as after everything.
        const runs_before = position.has(rule) &&
          (!position.has(definer) || position.get(rule) < position.get(definer));
        const head_text = atom_text(model.symbols[definer.mit]);
        let when_en = runs_before ? `; here it even runs before line ${definer.line} and sees none of them` :
          `; it runs after line ${definer.line} here only because of the rule order`;
        let when_hu = runs_before ? `; itt ${the_hu(definer.line)}. sor előtt fut, és egyet sem lát belőlük` :
          `; itt csak a szabályok sorrendje miatt fut ${the_hu(definer.line)}. sor után`;
        if (!evaluated) [when_en, when_hu] = ["", ""];
        const fix_en = first === model.symbols[definer.mit] ? `write it as "${head_text}"` :
          `write every atom of ${atom.nev} with the same arguments as the first one, "${atom_text(first)}"`;
        const fix_hu = first === model.symbols[definer.mit] ? `írd „${head_text}” alakban` :
          `a(z) ${atom.nev} minden atomját az elsővel, „${atom_text(first)}” azonos argumentumokkal írd`;
        // Written like the head, yet another symbol: only the first symbol of a name is ever compared.
        const why_en = atom_text(atom) === head_text ?
          `only the first atom named ${atom.nev}, "${atom_text(first)}", is compared, and each one that ` +
          `differs from it is a symbol of its own` : "other arguments make another symbol";
        const why_hu = atom_text(atom) === head_text ?
          `a program csak az első ${atom.nev} nevű atommal („${atom_text(first)}”) hasonlít össze, és ` +
          `minden attól eltérő atom külön szimbólum` : "más argumentumokkal más a szimbólum";
        add(rule.line, `"${atom_text(atom)}" is symbol ${atom.index}, not the head "${head_text}" of line ` +
          `${definer.line} (symbol ${definer.mit}): ${why_en}, so this rule does not wait for line ` +
          `${definer.line} and reads only the ${atom.nev} facts that exist when it runs${when_en}. To ` +
          `use its results, ${fix_en}.`,
        `A(z) „${atom_text(atom)}” ${the_hu(atom.index)}. szimbólum, nem ${the_hu(definer.line)}. sor ` +
        `„${head_text}” feje (${definer.mit}. szimbólum): ${why_hu}, ezért ez a szabály nem várja meg ` +
        `${the_hu(definer.line)}. sort, és csak a futásakor meglévő ${atom.nev} tényeket olvassa` +
        `${when_hu}. Ha annak eredményeit akarod, ${fix_hu}.`);
      }
    }
  }

  // The first line that is no rule line ends the rule section and is dropped, whatever it holds.
  function separator_traps(model, add) {
    const at = model.separator;
    if (!at || at > model.lines.length) return;
    const text = model.lines[at - 1];
    const arrow = /:-|<=|=>|←/.exec(text);
    if (arrow) {
      add(at, `"${arrow[0]}" is no rule arrow: a rule line needs "<-", so this line ends the rules and is ` +
        `dropped. Write "<-" instead.`,
      `A(z) „${arrow[0]}” nem szabálynyíl: a szabálysorhoz „<-” kell, ezért ez a sor lezárja a ` +
      `szabályokat, és a program eldobja. Írj helyette „<-”-t.`);
    } else if (text.includes("<-")) {
      add(at, `A "<" stands before "<-" (in a comparison, say), and only the first "<" of a line is looked ` +
        `at: this is no rule line, so it ends the rules and is dropped. Move the comparison after "<-".`,
      `A „<-” előtt már áll egy „<” (például egy összehasonlításban), és a program csak a sor első „<” ` +
      `jelét nézi: ez nem szabálysor, ezért lezárja a szabályokat, és a program eldobja. Tedd az ` +
      `összehasonlítást a „<-” mögé.`);
    } else if (text.includes("(")) {
      // The next non-empty line becomes the first header; without "(" the run stops there, blaming it.
      const next = model.lines.findIndex((l, i) => i >= at && l !== "") + 1;
      let blamed_en = "";
      let blamed_hu = "";
      if (next > 0 && !model.lines[next - 1].includes("(")) {
        blamed_en = `; line ${next} then becomes the header, and the error message names that line, but ` +
          `the fault is here`;
        blamed_hu = `; így ${the_hu(next)}. sor lesz a fejlécsor, és a hibaüzenet azt nevezi meg, pedig a ` +
          `hiba itt van`;
      } else if (next > 0) {
        blamed_en = `; line ${next} then becomes the header of the first block`;
        blamed_hu = `; így ${the_hu(next)}. sor lesz az első ténycsoport fejlécsora`;
      }
      add(at, `This line follows the rules directly, so it is taken as the separator line and ` +
        `dropped${blamed_en}. Put an empty line before it.`,
      `Ez a sor közvetlenül a szabályok után áll, ezért a program elválasztó sornak veszi és ` +
      `eldobja${blamed_hu}. Írj elé egy üres sort.`);
    }
  }

  // The fact section: rules written after the separator, blanks that change names and values, lines of
  // blanks that look empty, and a header line written without the empty line before it.
  function fact_traps(model, add) {
    if (!model.separator) return;
    let header_expected = true;
    for (let i = model.separator; i < model.lines.length; i++) {
      const text = model.lines[i];
      const line = i + 1;
      if (text === "") {
        header_expected = true;
        continue;
      }
      if (text.trim() === "") {
        add(line, "This line holds only blanks, so it is not an empty line: it does not end a block. " +
          "Delete the blanks.",
        "Ez a sor csak szóközökből áll, ezért nem üres sor: nem zárja le a ténycsoportot. Töröld a " +
        "szóközöket.");
      } else if (is_rule_line(text)) {
        add(line, "This rule stands among the facts, after the first line that is no rule, so it is read " +
          "as facts, not as a rule. Move it up to the other rules.",
        "Ez a szabály a tények között áll, az első nem szabály sor után, ezért a program tényként olvassa, " +
        "nem szabályként. Vidd fel a többi szabályhoz.");
      } else if (header_expected) {
        const open = text.indexOf("(");
        const nev = open < 0 ? text : text.slice(0, open);
        if (open >= 0 && nev !== nev.trim()) {
          add(line, `The relation name "${nev}" of this header has a blank in it, so these facts belong to ` +
            `"${nev}", not to "${nev.trim()}". Delete the blank.`,
          `A fejlécsor „${nev}” relációnevében szóköz van, így ezek a tények „${nev}” tényei, nem ` +
          `„${nev.trim()}” tényei. Töröld a szóközt.`);
        }
      } else if (/^\p{Ll}[^\s,()]*\([^()]*\)$/u.test(text)) {
        add(line, "This looks like a header line, but no empty line stands before it, so it is read as a " +
          "data line of the block above. Put an empty line before it.",
        "Ez fejlécsornak látszik, de nincs előtte üres sor, ezért a program a fenti csoport adatsorának " +
        "olvassa. Írj elé egy üres sort.");
      } else if (/(^|,) | (,|$)/.test(text)) {
        add(line, "A value of this line begins or ends with a blank, which is part of the value: \"a, b\" " +
          "gives \"a\" and \" b\", and \" b\" is not \"b\". Delete the blanks around the commas.",
        "A sor egyik értéke szóközzel kezdődik vagy végződik, és a szóköz az érték része: az „a, b” " +
        "értékei „a” és „ b”, és „ b” nem ugyanaz, mint „b”. Töröld a vesszők körüli szóközöket.");
      }
      header_expected = false;
    }
  }

  function non_ascii_hint(with_mark) {
    if (with_mark) {
      return {
        en: "The byte-order mark makes the program read these letters as they are, but it writes its " +
          "output file as ASCII: each letter above 127 becomes one \"?\" there (idős: id?s).",
        hu: "A bájtsorrend-jel miatt a program ezeket a betűket helyesen olvassa, de a kimeneti fájlt " +
          "ASCII-ként írja: ott minden 127 fölötti betűből egy „?” lesz (idős: id?s).",
      };
    }
    return {
      en: "Without a byte-order mark the program reads the input as ASCII: each byte above 127 becomes " +
        "\"?\" (idős: id??s, two bytes for ő), so different letters may even look equal. Use plain ASCII " +
        "letters.",
      hu: "Bájtsorrend-jel nélkül a program ASCII-ként olvassa a bemenetet: minden 127 fölötti bájtból „?” " +
        "lesz (idős: id??s, az ő két bájt), így különböző betűk akár egyformának is látszhatnak. Ékezet " +
        "nélküli betűket használj.",
    };
  }

  const utf16_hint = {
    en: "This text looks like UTF-16 without a byte-order mark: the program reads it byte by byte, so a " +
      "zero byte stands between every two letters and no line is a rule line. Save it as UTF-8, or as " +
      "UTF-16 with a byte-order mark.",
    hu: "Ez a szöveg bájtsorrend-jel nélküli UTF-16-nak látszik: a program bájtonként olvassa, így minden " +
      "két betű között egy nulla bájt áll, és egyetlen sor sem szabálysor. Mentsd UTF-8-ként, vagy " +
      "bájtsorrend-jellel UTF-16-ként.",
  };

  function make_collector() {
    const hints = [];
    const add = (line, en, hu) => hints.push({ line, en, hu });
    return { hints, add };
  }

  function find_traps(input_text, reading, schedule) {
    if (typeof input_text !== "string") return [];
    const { hints, add } = make_collector();
    if (/[!-~]\u0000[!-~]\u0000/.test(input_text)) {
      add(1, utf16_hint.en, utf16_hint.hu);
      return hints;
    }
    const with_mark = input_text.startsWith("\uFEFF");
    split_lines(with_mark ? input_text.slice(1) : input_text).forEach((text, i) => {
      if (/[^\x00-\x7F]/.test(text)) {
        const hint = non_ascii_hint(with_mark);
        add(i + 1, hint.en, hint.hu);
      }
    });
    const model = model_of(input_text, reading);
    blank_traps(model, add);
    symbol_traps(model, schedule, add);
    separator_traps(model, add);
    fact_traps(model, add);
    hints.sort((a, b) => a.line - b.line);
    return hints;
  }

  // What a byte-order mark at the start selects, or null.
  function byte_order_mark(bytes) {
    const starts = (...mark) => bytes.length >= mark.length && mark.every((b, i) => bytes[i] === b);
    if (starts(0xef, 0xbb, 0xbf)) return "utf-8";
    if (starts(0x00, 0x00, 0xfe, 0xff) || starts(0xff, 0xfe, 0x00, 0x00)) return "utf-32";
    if (starts(0xfe, 0xff) || starts(0xff, 0xfe)) return "utf-16";
    return null;
  }

  // Checks that need the input's bytes: UTF-16 without a byte-order mark, and bytes above 127 without one.
  function find_byte_traps(bytes) {
    // Told by its tag rather than instanceof, so that bytes made in another frame count too.
    const is_bytes = Object.prototype.toString.call(bytes) === "[object Uint8Array]";
    if (!is_bytes || byte_order_mark(bytes) !== null) return [];
    const { hints, add } = make_collector();
    // UTF-16 text of ASCII letters: most byte pairs are a printable byte and a zero byte, in either order.
    let pairs = 0;
    let letter_and_zero = 0;
    for (let i = 0; i + 1 < bytes.length; i += 2, pairs++) {
      const [a, b] = [bytes[i], bytes[i + 1]];
      if ((a === 0 && b >= 0x20 && b < 0x7f) || (b === 0 && a >= 0x20 && a < 0x7f)) letter_and_zero++;
    }
    if (letter_and_zero >= 2 && letter_and_zero * 2 >= pairs) {
      add(1, utf16_hint.en, utf16_hint.hu);
      return hints;
    }
    let line = 1;
    let marked = 0;
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i];
      if (b === 13 || b === 10) {
        if (b === 13 && bytes[i + 1] === 10) i++;
        line++;
      } else if (b > 127 && marked !== line) {
        const hint = non_ascii_hint(false);
        add(line, hint.en, hint.hu);
        marked = line;
      }
    }
    return hints;
  }

  return { explain_console, find_traps, find_byte_traps, body_texts, NEUTRAL };
})();
