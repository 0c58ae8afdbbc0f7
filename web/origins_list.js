// The `origins` of an explained run as window.ruleval.run promises them: indexed by output line and iterable,
// like an array, but held as the program's arrays and made into objects only where they are read, so that a
// run of millions of result lines costs nothing until someone looks. An entry read by index is kept, and
// reading it again gives the same object; a walk (for...of, forEach, entries) makes its entries as it goes and
// keeps none it made, so that reading every line costs the memory of one at a time.

export const ruleval_origins_list = (() => {
  // The output line that a property key names, or -1: only the canonical forms "0", "1", ..., as for an array.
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

  // `at(line)`: the origin of output line `line` ({ input: L } or { rule: R, from: [...] }), undefined where
  // the line shows no fact; `length`: one past the last line that can show one; `walk()` (optional): the
  // lines that show a fact, in order, each as [line, origin], made one at a time.
  function lazy({ at, length, walk = null }) {
    const kept = []; // the entries read by index, by line; also what the array-like answers for other keys
    kept.length = length;
    const read = (line) => {
      if (Object.hasOwn(kept, line)) return kept[line];
      const origin = at(line);
      if (origin !== undefined) kept[line] = origin;
      return origin;
    };
    // An entry made by a walk: the kept one where there is one, else made and not kept.
    const met = (line, origin) => (Object.hasOwn(kept, line) ? kept[line] : origin);
    function* with_origins() {
      if (walk !== null) {
        for (const [line, origin] of walk()) yield [line, met(line, origin)];
        return;
      }
      for (let line = 0; line < length; line++) {
        const origin = Object.hasOwn(kept, line) ? kept[line] : at(line);
        if (origin !== undefined) yield [line, origin];
      }
    }
    // Every line from 0 to length - 1, as an array's iterator gives them: undefined where no fact is shown.
    function* every(shape) {
      let next = 0;
      for (const [line, origin] of with_origins()) {
        for (; next < line; next++) yield shape(next, undefined);
        yield shape(line, origin);
        next = line + 1;
      }
      for (; next < length; next++) yield shape(next, undefined);
    }
    const methods = {
      values: () => every((line, origin) => origin),
      keys: () => every((line) => line),
      entries: () => every((line, origin) => [line, origin]),
      // As an array's forEach: only the lines that hold an entry.
      forEach(callback, this_value = undefined) {
        if (typeof callback !== "function") throw new TypeError("origins.forEach: the callback is not a function");
        for (const [line, origin] of with_origins()) callback.call(this_value, origin, line, list);
      },
    };
    methods[Symbol.iterator] = methods.values;

    const list = new Proxy(kept, {
      get(target, key, receiver) {
        const line = line_of(key);
        if (line >= 0) return line < length ? read(line) : undefined;
        if (Object.hasOwn(methods, key)) return methods[key];
        return Reflect.get(target, key, receiver);
      },
      has(target, key) {
        const line = line_of(key);
        if (line >= 0) return line < length && read(line) !== undefined;
        return Reflect.has(target, key);
      },
      // A line's own property is there once read; asking for it reads it.
      getOwnPropertyDescriptor(target, key) {
        const line = line_of(key);
        if (line >= 0 && line < length) read(line);
        return Reflect.getOwnPropertyDescriptor(target, key);
      },
      // Every key: this reads every line (kept), as the caller asked for them all.
      ownKeys(target) {
        for (const [line] of with_origins()) read(line);
        return Reflect.ownKeys(target);
      },
    });
    return list;
  }

  return Object.freeze({ lazy });
})();
