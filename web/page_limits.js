// What the page's runs name their files, and how much of a run the page draws, explains and traces: the
// values that the runs, the panes and the origins share.

export const INPUT_NAME = "input.txt";
export const OUTPUT_NAME = "out.txt";
export const SCRATCH_NAMES = ["relaciok.tmp", "adatok.tmp"];
// The scratch file of the fact base: the program writes it and never reads it back, and the page shows of
// it only whether it was left and its size, so a run keeps no more of it (it is as large as the facts).
export const SIZE_ONLY = ["adatok.tmp"];
// Beyond these, a pane shows the first lines only; Download has the whole file.
export const DRAWN_LINES = 2000;
export const DRAWN_RULES = 400;
// The picture draws the arrows between the rules it shows up to this many; beyond, it says why it has none.
export const DRAWN_ARROWS = 2000;
// ... and at most this many bytes of them.
export const DRAWN_BYTES = 1 << 20;
// The console's first lines each have their explanation (past them, the rule listing is drawn plain).
export const EXPLAINED_LINES = 500;
// The page reads the input's first bytes for explanations and hints (a large file is run whole but read no
// further here).
export const EXPLAINED_INPUT = 1 << 20;
// A run records where each result fact came from when its input is at most this large; a larger run can be
// run again to record them, when a fact is asked about.
export const ORIGINS_LIMIT = 4 << 20;
