// The `origins` of an explained run as window.ruleval.run promises them: indexed by output line and iterable,
// like an array, but held as the program's arrays and made into objects only where they are read, so that a
// run of millions of result lines costs nothing until someone looks, and reading every line costs the memory
// of a few at a time. The entries read by index last are kept (reading one again gives the same object);
// a walk (for...of, forEach, entries) makes its entries as it goes and keeps none. Keeping every entry read
// is what an array of them costs: for four million lines, tens of seconds of the collector's time.

export const ruleval_origins_list = (() => {
  // How many entries read by index are kept, the oldest let go first.
  const KEPT = 4096;

  // The output line that a property key names, or -1: only the canonical forms "0", "1", ..., as an array's.
  function line_of(key) {
    if (typeof key !== "string" || key.length === 0 || key.length > 15) return -1;
    const first = key.charCodeAt(0);
    if (first < 48 || first > 57 || (first === 48 && key.length > 1)) return -1;
    for (let i = 1; i < key.length; i++) {
      const c = key.charCodeAt(i);
      if (c < 48 || c > 57) return -1;
    }
    return Number(key);
  }

  // `at(line)`: the origin of output line `line` ({ input: L } or { rule: R, from: [...] }), a new object on
  // every call, undefined where the line shows no fact; lines below `first` and from `length` on show none.
  function lazy({ at, length, first = 0 }) {
    // The array-like's own storage: its length, and what a caller writes into it (read back as written).
    const written = [];
    written.length = length;
    let writes = 0; // lines ever written: until one is, none needs looking up
    const is_written = (line) => writes > 0 && Object.hasOwn(written, line);
    const kept = new Map(); // line -> entry, the entries read by index last, oldest first
    const shows = (line) => line >= first && line < length;
    // The entry of `line` as a walk meets it: written, kept, else made and not kept.
    const peek = (line) => {
      if (is_written(line)) return written[line];
      const entry = kept.size > 0 ? kept.get(line) : undefined;
      return entry !== undefined ? entry : at(line);
    };
    const read = (line) => {
      if (is_written(line)) return written[line];
      let entry = kept.get(line);
      if (entry !== undefined) return entry;
      if (!shows(line)) return undefined;
      entry = at(line);
      if (entry !== undefined) {
        if (kept.size >= KEPT) kept.delete(kept.keys().next().value);
        kept.set(line, entry);
      }
      return entry;
    };
    // The lines that hold an entry, in order; `visit(line, entry)` for each.
    const each = (visit) => {
      for (let line = 0; line < length; line++) {
        if (line < first && !is_written(line)) continue;
        const entry = peek(line);
        if (entry !== undefined) visit(line, entry);
      }
    };
    // Every line from 0 to length - 1, as an array's iterator gives them: undefined where no fact is shown.
    function every(shape) {
      let line = 0;
      return {
        next() {
          if (line >= length) return { value: undefined, done: true };
          const at_line = line++;
          return { value: shape(at_line, at_line < first && !is_written(at_line) ? undefined : peek(at_line)),
                   done: false };
        },
        [Symbol.iterator]() {
          return this;
        },
      };
    }
    const methods = {
      values: () => every((line, entry) => entry),
      keys: () => every((line) => line),
      entries: () => every((line, entry) => [line, entry]),
      // As an array's forEach: only the lines that hold an entry.
      forEach(callback, this_value = undefined) {
        if (typeof callback !== "function") {
          throw new TypeError("origins.forEach: the callback is not a function");
        }
        each((line, entry) => callback.call(this_value, entry, line, list));
      },
    };
    methods[Symbol.iterator] = methods.values;

    const list = new Proxy(written, {
      get(target, key, receiver) {
        const line = line_of(key);
        if (line >= 0) return read(line);
        if (Object.hasOwn(methods, key)) return methods[key];
        return Reflect.get(target, key, receiver);
      },
      has(target, key) {
        const line = line_of(key);
        if (line >= 0) return read(line) !== undefined;
        return Reflect.has(target, key);
      },
      // A line with an entry is an own property, as in an array of the entries.
      getOwnPropertyDescriptor(target, key) {
        const line = line_of(key);
        if (line < 0 || Object.hasOwn(target, key)) return Reflect.getOwnPropertyDescriptor(target, key);
        const entry = read(line);
        if (entry === undefined) return undefined;
        return { value: entry, writable: true, enumerable: true, configurable: true };
      },
      // Every key: every line is read to find them, as the caller asked for them all.
      ownKeys(target) {
        const lines = [];
        each((line) => lines.push(String(line)));
        return lines.concat(Reflect.ownKeys(target).filter((key) => line_of(key) < 0));
      },
      // A line written changes the entry it held, which was writable, enumerable and configurable.
      defineProperty(target, key, descriptor) {
        const line = line_of(key);
        if (line < 0 || Object.hasOwn(target, key)) return Reflect.defineProperty(target, key, descriptor);
        kept.delete(line);
        writes++;
        const accessor = "get" in descriptor || "set" in descriptor;
        const held = accessor ? { enumerable: true, configurable: true }
          : { writable: true, enumerable: true, configurable: true };
        if (!accessor && !("value" in descriptor)) held.value = read(line);
        return Reflect.defineProperty(target, key, { ...held, ...descriptor });
      },
      // A line deleted reads as made again (an entry is always there to be made).
      deleteProperty(target, key) {
        const line = line_of(key);
        if (line >= 0) kept.delete(line);
        return Reflect.deleteProperty(target, key);
      },
    });
    return list;
  }

  return Object.freeze({ lazy });
})();
