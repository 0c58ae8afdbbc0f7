// The page's own words, in English and in Hungarian (the program's language). The program's messages are not
// here: they stay exactly as it prints them. An entry is a text, or a function of named values that returns
// one; a number in a text is written by the language's `count`. Entries marked html are markup the page itself
// wrote (no outside text ever reaches them).

export const ruleval_page_texts = (() => {
  const counter = (tag) => (n) => n.toLocaleString(tag);
  const en_count = counter("en-US");
  const hu_count = counter("hu-HU");
  const en_lines = (n) => `${en_count(n)} ${n === 1 ? "line" : "lines"}`;

  const en = {
    count: en_count,
    title: "ruleval playground",
    language: "Language",
    example: "Example",
    locale: "Locale",
    locale_c: "C (byte order)",
    locale_browser: "browser",
    manual: "Manual",
    manual_title: "How the language and the program work, on this page",
    open_file: "Open file…",
    open_file_title: "Or drop a file anywhere on the page",
    share: "Share link",
    share_title: "A link that opens this page with the input",
    run: "Run",
    intro: "Write rules and facts, press Run, and see what the program derives: its console, its exit code, " +
      "the output file and a picture of the rules, all computed in this page without a network.",
    help_summary: "How it works",
    help_html: `<p>The input has rule lines first, then one empty line, then fact blocks.</p>
    <ul>
      <li>A rule is a head atom, <code>&lt;-</code>, and body items separated by <code>,</code> with no
        blanks: <code>grandparent(X,Z)&lt;-parent(X,Y),child(Y,Z)</code>.</li>
      <li>An argument that starts with an upper-case letter is a variable; any other is a constant.
        A body item that starts with an upper-case letter is a comparison of a variable with a text:
        <code>A&gt;40</code>, <code>Kind=drink</code> (texts compare by the chosen locale, not as
        numbers).</li>
      <li>A fact block is a header line such as <code>person(N,A)</code>, then one fact per line, its values
        separated by <code>,</code>: <code>anna,67</code>. An empty line ends the block.</li>
      <li>Every rule runs once, after the rules it waits for; there is no recursion.</li>
      <li>The program reads and writes ASCII: a letter such as <code>ő</code> becomes <code>?</code>, one
        per byte in a file without a byte-order mark, one per letter in a file that starts with one.</li>
    </ul>
    <p>The output file holds a copy of the input and then, after a completed run, the result section: each
      rule's head with the facts it derived. The program's messages are in Hungarian; the page explains each
      one beside the console. Exit codes:</p>`,
    exit_list_html: `<dt>0</dt><dd>the run completed</dd>
      <dt>1</dt><dd>the input is not an existing file</dd>
      <dt>2</dt><dd>no fact at all after evaluation</dd>
      <dt>3</dt><dd>facts but no rule line</dd>
      <dt>4</dt><dd>malformed input (the editor marks the line named)</dd>
      <dt>5</dt><dd>rules wait for each other, or one for itself (drawn red in the picture)</dd>
      <dt>6</dt><dd>a file problem</dd>
      <dt>7</dt><dd>out of memory, or more than the program can count</dd>`,
    edit_instead: "Edit the editor text instead",
    editor_hint: "Rules, one empty line, then fact blocks. Ctrl+Enter runs. Drop a file anywhere on the page.",
    share_field: "Share link",
    not_run: "Not run yet: press Run or Ctrl+Enter.",
    console: "Console",
    console_explained: "Console, each line explained",
    console_placeholder: "Run to see what the program prints.",
    explain_toggle: "Explain each line",
    picture_title: "Rules in input order, numbered in the order they ran",
    picture_label: "Picture of the rules",
    picture_placeholder: "Run to see a box for each rule, an arrow to each rule it waits for, and the order " +
      "in which they ran.",
    output_title: "Output file",
    download: "Download",
    echo_title: "Echo of the input",
    result_title: "Result section",
    output_placeholder: "Run to see the output file.",
    result_placeholder: "Run to see the facts derived.",
    scratch_title: "Scratch files left",
    scratch_placeholder: "Run to see which scratch files stay.",
    replace_title: "Replace the edited text?",
    replace_yes: "Replace",
    replace_keep: "Keep my text",
    hints_title: "Hints",
    origin_title: "Why is this fact here?",
    origin_hint: "Click a fact in the result section (or move to it with the arrow keys and press Enter) to " +
      "see where it came from: the input line it was read from, or the rule that derived it and the facts " +
      "that rule joined, each with its own origin. The lines behind it light up in the editor.",
    origin_none: (a) => `Output line ${en_count(a.line)} shows no fact of the result section.`,
    origin_input: (a) => `read from input line ${a.line}`,
    origin_listed_input: (a) => `(output line ${a.output}) was read from input line ${a.line}`,
    origin_derived: (a) => `(output line ${a.output}) was derived by the rule on line ${a.rule}:`,
    origin_unknown: (a) => `(output line ${a.line}): its origin was not recorded`,
    origin_no_sources: "from no fact",
    origin_not_recorded: (a) => `Origins are recorded with the run for inputs up to ${en_count(a.limit)} bytes; ` +
      "this input is larger. Trace origins runs it again, recording them.",
    origin_trace: "Trace origins",
    counts_title: "A fact you expected is missing?",
    counts_intro: "What each rule's join did, in the order the rules ran: for each body item, how many " +
      "candidate facts it had and how many partial results stood after it. Where none stand, nothing is derived.",
    counts_rule: (a) => `line ${a.rule}`,
    counts_item: (a) => `item ${a.index}`,
    counts_atom: (a) => `${a.name}: ${en_count(a.candidates)} ${a.candidates === 1 ? "candidate" : "candidates"}, ` +
      `${en_count(a.results)} partial ${a.results === 1 ? "result" : "results"} after it`,
    counts_atom_repeated: (a) => `${a.name}: ${en_count(a.candidates)} candidates (${en_count(a.facts)} ` +
      `${a.facts === 1 ? "fact" : "facts"}, each once for each of the ${en_count(a.times)} body atoms of ` +
      `${a.relation}), ${en_count(a.results)} partial ${a.results === 1 ? "result" : "results"} after it`,
    counts_atom_taken: (a) => `${a.name}: ${en_count(a.candidates)} ` +
      `${a.candidates === 1 ? "candidate" : "candidates"} (${a.by} took them all), ${en_count(a.results)} ` +
      `partial ${a.results === 1 ? "result" : "results"} after it`,
    counts_comparison: (a) => `${a.name}: ${en_count(a.results)} partial ${a.results === 1 ? "result" : "results"}`,
    counts_derived: (a) => `${en_count(a.facts)} ${a.facts === 1 ? "fact" : "facts"} derived.`,
    counts_empty_body: "Nothing derived: the body has no item.",
    counts_no_candidates: (a) => `Nothing derived: ${a.name} had no candidate fact (none of its relation, or ` +
      "all dropped by a comparison or a constant).",
    counts_taken: (a) => `Nothing derived: ${a.name} got nothing: ${a.by} before it took every candidate of ` +
      `${a.relation} (the first body atom of a relation takes all of its candidates, so a later atom of the ` +
      "same relation finds none).",
    counts_no_relation: "Nothing derived: the body has no relation atom, and only the facts of a relation atom " +
      "start partial results.",
    counts_none_matched: (a) => `Nothing derived: ${a.name} ` + (a.before === 1
      ? "did not match the one partial result before it"
      : `matched none of the ${en_count(a.before)} partial results before it`) +
      " (only the first shared variable is compared; with none shared, nothing joins).",
    origin_tracing: "Running again, recording origins…",
    more_hints: (a) => `… and ${en_count(a.rest)} more like these`,
    editor_label: "Input file: rules, a separator line, facts",

    exit_meanings: {
      0: "the run completed",
      1: "fewer than two arguments, or the input is not an existing file",
      2: "no fact at all after evaluation",
      3: "facts but no rule line",
      4: "malformed input",
      5: "rules wait for each other (or one for itself)",
      6: "a file problem",
      7: "out of memory",
    },
    exit_unknown: "not one of the program's codes",
    exit_code: (a) => `Exit code ${a.code}:`,
    run_failed: "The run failed:",
    running: "running…",
    cancel: "Cancel",
    reading: (a) => `reading the input: ${en_count(a.done)} of ${en_count(a.total)} bytes…`,
    evaluating: (a) => `evaluating: ${en_count(a.done)} of ${en_count(a.total)} ` +
      `${a.total === 1 ? "rule" : "rules"} done…`,
    cancelled: "Run cancelled.",
    download_preparing: "Preparing the output file for download…",
    ran_in: (a) => `ran in ${en_count(Math.round(a.ms))} ms`,
    opened: (a) => `opened ${a.name}`,
    the_example: (a) => `the example ${a.name}`,
    the_file: (a) => `the file ${a.name}`,
    the_link: "the input of the link",
    banner: (a) => `Running ${a.name} as opened (${en_count(a.bytes)} bytes, ` +
      `${a.lines === null ? "lines being counted" : `${en_count(a.lines)} lines`}); ` +
      "the editor shows a read-only preview of " +
      (a.partial ? "the start of its first line." : `its first ${en_count(a.shown)} lines.`),
    link_banner: (a) => `Running the link's input as it came (${en_count(a.bytes)} bytes, ` +
      `${a.lines === null ? "lines being counted" : `${en_count(a.lines)} lines`}); it is too large for the ` +
      "editor, which shows a read-only preview of " +
      (a.partial ? "the start of its first line." : `its first ${en_count(a.shown)} lines.`),
    more_lines: (a) => `… ${en_count(a.rest)} more lines not drawn (Download has the whole file)`,
    echo_count: (a) => `Echo of the input (${en_lines(a.lines)})`,
    result_count: (a) => `Result section (${en_lines(a.lines)})`,
    result_none: "Result section: none (the run did not complete)",
    no_output: (a) => `(no output file ${a.name})`,
    scratch_item: (a) => `${a.name}: ${en_count(a.bytes)} bytes`,
    scratch_none: "none",
    finished: (a) => `Finished: exit code 0, the run completed; ${en_count(a.facts)} ` +
      `${a.facts === 1 ? "fact" : "facts"} in the result section.`,
    stopped: (a) => `Stopped: exit code ${a.code}, ${a.meaning}${a.line ? ` on line ${a.line}` : ""}.`,

    no_rules: "No rules.",
    no_listing: "No rule listing: the run ended before the rules were read.",
    box_line: (a) => `line ${a.line}: ${a.text}`,
    box_title: (a) => `line ${a.line}: head ${a.head} <- ${a.body}` +
      (a.order ? `; evaluated ${a.order}.` : `; ${a.state}`),
    states: {
      "evaluated": "evaluated; its number is its place in the evaluation order",
      "in-cycle": "in a cycle: waits, directly or through others, for itself",
      "waits-on-cycle": "waits: not in a cycle, but waits for a rule in one",
      "not-evaluated": "not evaluated",
    },
    tags: { "in-cycle": "cycle", "waits-on-cycle": "waits" },
    arrow_legend: "→ an arrow points from a rule to a rule it waits for",
    more_rules: (a) => `… ${en_count(a.rest)} more rules not drawn`,
    too_many_arrows: (a) => `No arrows: the rules drawn wait for one another ${en_count(a.count)} times, more ` +
      `than the ${en_count(a.limit)} arrows a picture can show. A rule waits for every rule whose head symbol is ` +
      "one of its body symbols, as the listing shows.",
    picture_aria: "rules, the rules each waits for, and the evaluation order",
    rules_summary: (a) => `${en_count(a.rules)} ${a.rules === 1 ? "rule" : "rules"}, ${en_count(a.evaluated)} ` +
      "evaluated.",
    lines_named: (a) => `${a.lines.length === 1 ? "line" : "lines"} ${a.lines.join(", ")}`,
    in_cycle_summary: (a) => `In a cycle: the rules of ${a.lines}.`,
    waits_summary: (a) => `Waiting on a cycle: the rules of ${a.lines}.`,

    dismiss: "Dismiss",
    download_input: "Download the input",
    storage_full: (a) => `This text is too large to keep across reloads (${en_count(a.bytes)} bytes); ` +
      "download it to keep it.",
    storage_off: (a) => `This browser does not let the page keep text across reloads (${a.why}); ` +
      "download the text to keep it.",
    share_opened: (a) => `The input is the opened file ${a.name} (${en_count(a.bytes)} bytes), run as its ` +
      "bytes; a link carries only the editor's text. Share the file itself.",
    share_link_input: (a) => `The input is the opened link's input (${en_count(a.bytes)} bytes), too large ` +
      "for the editor; a new link carries only the editor's text. Share the link you opened, or download the " +
      "input.",
    share_no_deflate: 'This browser has no CompressionStream("deflate-raw"), which share links need; ' +
      "download the input to share it.",
    share_too_long: (a) => `This input is too long to share as a link (${en_count(a.bytes)} bytes make a link ` +
      `of ${en_count(a.length)} characters; links stop at ${en_count(a.limit)}). Download it and share the ` +
      "file instead.",
    share_state: (a) => `${en_count(a.length)} characters; ` + (a.copied ? "copied" : "copy the link from the field"),
    link_unreadable: (a) => `The link's input could not be read: ${a.why}. The editor keeps its text.`,
    link_why: {
      no_inflate: 'this browser has no DecompressionStream("deflate-raw")',
      not_base64url: "it is not base64url",
      too_large: (a) => `its input is larger than ${en_count(a.limit)} bytes`,
      not_deflate: "it is not raw deflate data",
      not_utf8: "its input is not UTF-8",
    },
    link_kept: (a) => `The editor holds the link's input. Your text saved earlier (${en_count(a.bytes)} bytes) ` +
      "is kept until you edit this one.",
    bring_back: "Bring back my saved text",
    replace_question: (a) => `The editor holds text you edited (${en_count(a.bytes)} bytes). Replace it with ` +
      `${a.what}?`,
  };

  const hu = {
    count: hu_count,
    title: "ruleval játszótér",
    language: "Nyelv",
    example: "Példa",
    locale: "Rendezés",
    locale_c: "C (bájtsorrend)",
    locale_browser: "böngésző",
    manual: "Kézikönyv",
    manual_title: "Hogyan működik a nyelv és a program: itt az oldalon",
    open_file: "Fájl megnyitása…",
    open_file_title: "Vagy ejts egy fájlt bárhová az oldalon",
    share: "Megosztási link",
    share_title: "Link, amely ezzel a bemenettel nyitja meg az oldalt",
    run: "Futtatás",
    intro: "Írj szabályokat és tényeket, nyomd meg a Futtatás gombot, és nézd meg, mit vezet le a " +
      "program: a konzolját, a kilépési kódját, a kimeneti fájlt és a szabályok ábráját. Mindezt ez az oldal " +
      "számolja ki, hálózat nélkül.",
    help_summary: "Hogyan működik?",
    help_html: `<p>A bemenet elején a szabálysorok állnak, utánuk egy üres sor, majd a tényblokkok.</p>
    <ul>
      <li>Egy szabály: fejatom, <code>&lt;-</code>, majd a törzs elemei <code>,</code>-vel elválasztva,
        szóköz nélkül: <code>grandparent(X,Z)&lt;-parent(X,Y),child(Y,Z)</code>.</li>
      <li>A nagybetűvel kezdődő argumentum változó, minden más konstans. A nagybetűvel kezdődő törzselem
        egy változó összehasonlítása egy szöveggel: <code>A&gt;40</code>, <code>Kind=drink</code> (a szövegeket
        a választott rendezés szerint hasonlítja, nem számként).</li>
      <li>Egy tényblokk fejlécsorral kezdődik, például <code>person(N,A)</code>, utána soronként egy tény,
        az értékei <code>,</code>-vel elválasztva: <code>anna,67</code>. Üres sor zárja a blokkot.</li>
      <li>Minden szabály egyszer fut le, azok után, amelyekre vár; rekurzió nincs.</li>
      <li>A program ASCII-ként olvas és ír: egy <code>ő</code>-höz hasonló betűből <code>?</code> lesz,
        bájtsorrend-jel nélküli fájlban bájtonként egy, bájtsorrend-jellel kezdődő fájlban betűnként egy.</li>
    </ul>
    <p>A kimeneti fájl a bemenet másolatát tartalmazza, sikeres futás után pedig az eredményrészt: minden
      szabály fejét az általa levezetett tényekkel. A program üzenetei magyarok; az oldal mindegyiket
      elmagyarázza a konzol mellett. Kilépési kódok:</p>`,
    exit_list_html: `<dt>0</dt><dd>a futás befejeződött</dd>
      <dt>1</dt><dd>a bemenet nem létező fájl</dd>
      <dt>2</dt><dd>a kiértékelés után egyetlen tény sincs</dd>
      <dt>3</dt><dd>vannak tények, de nincs szabálysor</dd>
      <dt>4</dt><dd>hibás bemenet (a szerkesztő megjelöli a megnevezett sort)</dd>
      <dt>5</dt><dd>a szabályok egymásra várnak, vagy egy önmagára (az ábrán pirossal)</dd>
      <dt>6</dt><dd>fájlhiba</dd>
      <dt>7</dt><dd>elfogyott a memória, vagy több elem, mint amennyit a program számolni tud</dd>`,
    edit_instead: "Inkább a szerkesztő szövegét szerkesztem",
    editor_hint: "Szabályok, egy üres sor, majd tényblokkok. Ctrl+Enter: futtatás. Fájlt bárhová ejthetsz az oldalon.",
    share_field: "Megosztási link",
    not_run: "Még nem futott: nyomd meg a Futtatás gombot vagy a Ctrl+Entert.",
    console: "Konzol",
    console_explained: "Konzol, minden sor magyarázattal",
    console_placeholder: "Futtasd, és itt látod, mit ír ki a program.",
    explain_toggle: "Magyarázat soronként",
    picture_title: "A szabályok a bemenet sorrendjében, a futásuk sorrendje szerint számozva",
    picture_label: "A szabályok ábrája",
    picture_placeholder: "Futtasd, és itt látsz egy dobozt minden szabálynak, nyilat minden szabályhoz, " +
      "amelyre vár, és a futásuk sorrendjét.",
    output_title: "Kimeneti fájl",
    download: "Letöltés",
    echo_title: "A bemenet másolata",
    result_title: "Eredményrész",
    output_placeholder: "Futtasd, és itt látod a kimeneti fájlt.",
    result_placeholder: "Futtasd, és itt látod a levezetett tényeket.",
    scratch_title: "Megmaradt munkafájlok",
    scratch_placeholder: "Futtasd, és itt látod, mely munkafájlok maradnak meg.",
    replace_title: "Lecseréled a szerkesztett szöveget?",
    replace_yes: "Csere",
    replace_keep: "Megtartom a szövegem",
    hints_title: "Tippek",
    origin_title: "Miért van itt ez a tény?",
    origin_hint: "Kattints egy tényre az eredményrészben (vagy lépj rá a nyílbillentyűkkel, és nyomj Entert), " +
      "és megmutatja, honnan származik: melyik bemeneti sorból olvasta a program, vagy melyik szabály vezette " +
      "le, és mely tényeket kapcsolt össze hozzá, mindegyiket a maga eredetével. A mögötte álló sorok " +
      "kivilágosodnak a szerkesztőben.",
    origin_none: (a) => `A kimenet ${hu_count(a.line)}. sora nem az eredményrész egy ténye.`,
    origin_input: (a) => `a bemenet ${a.line}. sorából`,
    origin_listed_input: (a) => `(a kimenet ${a.output}. sora) a bemenet ${a.line}. sorából való`,
    origin_derived: (a) => `(a kimenet ${a.output}. sora) a(z) ${a.rule}. sor szabálya vezette le:`,
    origin_unknown: (a) => `(a kimenet ${a.line}. sora): az eredete nincs feljegyezve`,
    origin_no_sources: "egyetlen tényből sem",
    origin_not_recorded: (a) => `Az eredeteket a futás ${hu_count(a.limit)} bájtig jegyzi fel; ez a bemenet ` +
      "nagyobb. Az Eredet nyomon követése újra lefuttatja, és közben feljegyzi őket.",
    origin_trace: "Eredet nyomon követése",
    counts_title: "Hiányzik egy tény, amelyre számítottál?",
    counts_intro: "Mit tett az egyes szabályok összekapcsolása, a futásuk sorrendjében: a törzs minden elemére, " +
      "hány jelölt ténye volt, és hány részeredmény maradt utána. Ahol egy sem marad, ott nincs levezetett tény.",
    counts_rule: (a) => `${a.rule}. sor`,
    counts_item: (a) => `${a.index}. elem`,
    counts_atom: (a) => `${a.name}: ${hu_count(a.candidates)} jelölt, utána ${hu_count(a.results)} részeredmény`,
    counts_atom_repeated: (a) => `${a.name}: ${hu_count(a.candidates)} jelölt (${hu_count(a.facts)} tény, ` +
      `mindegyik egyszer-egyszer a törzs mind a(z) ${hu_count(a.times)} ${a.relation} atomjához), utána ` +
      `${hu_count(a.results)} részeredmény`,
    counts_atom_taken: (a) => `${a.name}: ${hu_count(a.candidates)} jelölt (${a.by} mindet elvitte), utána ` +
      `${hu_count(a.results)} részeredmény`,
    counts_comparison: (a) => `${a.name}: ${hu_count(a.results)} részeredmény`,
    counts_derived: (a) => `${hu_count(a.facts)} levezetett tény.`,
    counts_empty_body: "Nincs levezetett tény: a törzsnek nincs eleme.",
    counts_no_candidates: (a) => `Nincs levezetett tény: ${a.name} egyetlen jelölt tényt sem kapott (nincs ` +
      "ilyen relációjú tény, vagy egy összehasonlítás vagy konstans mindet kiszűrte).",
    counts_taken: (a) => `Nincs levezetett tény: ${a.name} semmit sem kapott: az előtte álló ${a.by} elvitte ` +
      `a(z) ${a.relation} minden jelöltjét (egy reláció jelöltjeit a törzs első ilyen atomja mind elviszi, így ` +
      "a reláció későbbi atomjai egyet sem találnak).",
    counts_no_relation: "Nincs levezetett tény: a törzsben nincs relációs atom, részeredményt pedig csak egy " +
      "relációs atom tényei indítanak.",
    counts_none_matched: (a) => `Nincs levezetett tény: ${a.name} az előtte álló ${hu_count(a.before)} ` +
      "részeredmény egyikével sem egyezett (csak az első közös változót hasonlítja össze; közös változó " +
      "nélkül semmi sem kapcsolódik).",
    origin_tracing: "Újra fut, és feljegyzi az eredeteket…",
    more_hints: (a) => `… és még ${hu_count(a.rest)} hasonló`,
    editor_label: "Bemeneti fájl: szabályok, egy elválasztó sor, tények",

    exit_meanings: {
      0: "a futás befejeződött",
      1: "kettőnél kevesebb argumentum, vagy a bemenet nem létező fájl",
      2: "a kiértékelés után egyetlen tény sincs",
      3: "vannak tények, de nincs szabálysor",
      4: "hibás bemenet",
      5: "a szabályok egymásra várnak (vagy egy önmagára)",
      6: "fájlhiba",
      7: "elfogyott a memória",
    },
    exit_unknown: "nem a program egyik kódja",
    exit_code: (a) => `Kilépési kód ${a.code}:`,
    run_failed: "A futtatás nem sikerült:",
    running: "fut…",
    cancel: "Mégse",
    reading: (a) => `a bemenet beolvasása: ${hu_count(a.done)} / ${hu_count(a.total)} bájt…`,
    evaluating: (a) => `kiértékelés: ${hu_count(a.done)} / ${hu_count(a.total)} szabály kész…`,
    cancelled: "A futás megszakítva.",
    download_preparing: "A kimeneti fájl letöltésre készül…",
    ran_in: (a) => `${hu_count(Math.round(a.ms))} ms alatt futott le`,
    opened: (a) => `megnyitva: ${a.name}`,
    the_example: (a) => `a(z) ${a.name} példára`,
    the_file: (a) => `a(z) ${a.name} fájlra`,
    the_link: "a link bemenetére",
    banner: (a) => `A(z) ${a.name} fájl fut, úgy, ahogy megnyitottad (${hu_count(a.bytes)} bájt, ` +
      `${a.lines === null ? "a sorait most számolja" : `${hu_count(a.lines)} sor`}); a szerkesztő csak ` +
      "olvasható előnézetet mutat: " +
      (a.partial ? "az első sora elejét." : `az első ${hu_count(a.shown)} sorát.`),
    link_banner: (a) => `A link bemenete fut, úgy, ahogy érkezett (${hu_count(a.bytes)} bájt, ` +
      `${a.lines === null ? "a sorait most számolja" : `${hu_count(a.lines)} sor`}); túl nagy a ` +
      "szerkesztőhöz, amely csak olvasható előnézetet mutat: " +
      (a.partial ? "az első sora elejét." : `az első ${hu_count(a.shown)} sorát.`),
    more_lines: (a) => `… további ${hu_count(a.rest)} sor nincs kirajzolva (a Letöltés a teljes fájlt adja)`,
    echo_count: (a) => `A bemenet másolata (${hu_count(a.lines)} sor)`,
    result_count: (a) => `Eredményrész (${hu_count(a.lines)} sor)`,
    result_none: "Eredményrész: nincs (a futás nem fejeződött be)",
    no_output: (a) => `(nincs ${a.name} kimeneti fájl)`,
    scratch_item: (a) => `${a.name}: ${hu_count(a.bytes)} bájt`,
    scratch_none: "nincs",
    finished: (a) => `Kész, kilépési kód 0: a futás befejeződött; az eredményrészben ${hu_count(a.facts)} ` +
      "tény van.",
    stopped: (a) => `Leállt, kilépési kód ${a.code}: ${a.meaning}${a.line ? `, a(z) ${a.line}. sorban` : ""}.`,

    no_rules: "Nincs szabály.",
    no_listing: "Nincs szabálylista: a futás a szabályok beolvasása előtt véget ért.",
    box_line: (a) => `${a.line}. sor: ${a.text}`,
    box_title: (a) => `${a.line}. sor: fej ${a.head} <- ${a.body}` +
      (a.order ? `; ${a.order}.-ként futott.` : `; ${a.state}`),
    states: {
      "evaluated": "kiértékelve; a száma a helye a kiértékelés sorrendjében",
      "in-cycle": "körben: közvetlenül vagy másokon át önmagára vár",
      "waits-on-cycle": "vár: nincs körben, de egy körben lévő szabályra vár",
      "not-evaluated": "nincs kiértékelve",
    },
    tags: { "in-cycle": "kör", "waits-on-cycle": "vár" },
    arrow_legend: "→ a nyíl egy szabálytól egy olyan szabályhoz mutat, amelyre vár",
    more_rules: (a) => `… további ${hu_count(a.rest)} szabály nincs kirajzolva`,
    too_many_arrows: (a) => `Nincsenek nyilak: a kirajzolt szabályok ${hu_count(a.count)} helyen várnak ` +
      `egymásra, ez több, mint az a ${hu_count(a.limit)} nyíl, amennyit egy kép mutatni tud. Egy szabály minden ` +
      "olyan szabályra vár, amelynek fejszimbóluma a törzsszimbólumai között van, ahogy a lista mutatja.",
    picture_aria: "a szabályok, hogy melyik melyikre vár, és a kiértékelés sorrendje",
    rules_summary: (a) => `${hu_count(a.rules)} szabály, ebből ${hu_count(a.evaluated)} kiértékelve.`,
    lines_named: (a) => `${a.lines.join(", ")}. sor`,
    in_cycle_summary: (a) => `Körben vannak a következő sorok szabályai: ${a.lines}.`,
    waits_summary: (a) => `Egy körre várnak a következő sorok szabályai: ${a.lines}.`,

    dismiss: "Bezárás",
    download_input: "A bemenet letöltése",
    storage_full: (a) => `Ez a szöveg túl nagy ahhoz, hogy újratöltés után is megmaradjon (${hu_count(a.bytes)} ` +
      "bájt); töltsd le, hogy megmaradjon.",
    storage_off: (a) => `Ez a böngésző nem engedi, hogy az oldal újratöltés után is megőrizze a szöveget ` +
      `(${a.why}); töltsd le a szöveget, hogy megmaradjon.`,
    share_opened: (a) => `A bemenet a megnyitott ${a.name} fájl (${hu_count(a.bytes)} bájt), bájtról bájtra; ` +
      "egy link csak a szerkesztő szövegét viszi. Oszd meg magát a fájlt.",
    share_link_input: (a) => `A bemenet a megnyitott link bemenete (${hu_count(a.bytes)} bájt), túl nagy a ` +
      "szerkesztőhöz; egy új link csak a szerkesztő szövegét viszi. Oszd meg a megnyitott linket, vagy töltsd " +
      "le a bemenetet.",
    share_no_deflate: 'Ebben a böngészőben nincs CompressionStream("deflate-raw"), ami a megosztási linkhez ' +
      "kell; töltsd le a bemenetet, és azt oszd meg.",
    share_too_long: (a) => `Ez a bemenet túl hosszú egy linkhez (${hu_count(a.bytes)} bájtból ` +
      `${hu_count(a.length)} karakteres link lenne; a határ ${hu_count(a.limit)}). Töltsd le, és a fájlt ` +
      "oszd meg.",
    share_state: (a) => `${hu_count(a.length)} karakter; ` +
      (a.copied ? "a vágólapra másolva" : "másold ki a linket a mezőből"),
    link_unreadable: (a) => `A link bemenete nem olvasható: ${a.why}. A szerkesztő megtartja a szövegét.`,
    link_why: {
      no_inflate: 'ebben a böngészőben nincs DecompressionStream("deflate-raw")',
      not_base64url: "nem base64url",
      too_large: (a) => `a bemenete nagyobb ${hu_count(a.limit)} bájtnál`,
      not_deflate: "nem nyers deflate adat",
      not_utf8: "a bemenete nem UTF-8",
    },
    link_kept: (a) => `A szerkesztőben a link bemenete van. A korábban mentett szövegedet (${hu_count(a.bytes)} ` +
      "bájt) megőrzi az oldal, amíg ezt nem szerkeszted.",
    bring_back: "A mentett szövegem visszahozása",
    replace_question: (a) => `A szerkesztőben az általad szerkesztett szöveg van (${hu_count(a.bytes)} bájt). ` +
      `Lecseréled ${a.what}?`,
  };

  return { en, hu };
})();
