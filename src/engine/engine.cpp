#include "engine/engine.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>

#include "driver/text.h"
#include "engine/engine_internal.h"

namespace engine_internal {
namespace {

std::string describe_symbol(const Predikatumszimbolum_tipus& symbol) {
  if (symbol.valtozok.empty()) return symbol.nev;
  std::string text = symbol.nev + "(";
  for (std::size_t i = 0; i < symbol.valtozok.size(); ++i) {
    if (i > 0) text += ',';
    text += symbol.valtozok[i];
  }
  return text + ")";
}

status short_fact(const rule_context& context, std::uint32_t fact, std::size_t position,
                  const Predikatumszimbolum_tipus& atom) {
  return status::fact_too_short(context.line, describe_fact(context.facts, fact), position, describe_symbol(atom));
}

// Per pass: whether a candidate's name collates equal to the body symbol's name. Candidates bear only the
// few names of the body, so a short list serves as the memo.
class name_match {
 public:
  name_match(const rule_context& context, std::uint32_t nev) : context_(context), nev_(nev) {}
  bool operator()(std::uint32_t candidate_nev) {
    if (candidate_nev == nev_) return true;
    if (context_.collation.is_byte_order()) return false;
    for (const auto& [known, equal] : known_) {
      if (known == candidate_nev) return equal;
    }
    const text_pool& names = context_.facts.names();
    const bool equal = context_.collation.compare(names.text(candidate_nev), names.text(nev_)) == 0;
    known_.emplace_back(candidate_nev, equal);
    return equal;
  }

 private:
  const rule_context& context_;
  std::uint32_t nev_;
  std::vector<std::pair<std::uint32_t, bool>> known_;
};

// One filter pass over the candidates of the relation named `atom`: keeps the others, and keeps a candidate of
// that relation when `keep(value at position)` holds. Entries of one fact stand next to each other and share
// the verdict.
template <typename Keep>
status filter_pass(const rule_context& context, candidate_list& candidates, const Predikatumszimbolum_tipus& atom,
                   std::uint32_t nev, std::size_t position, Keep keep) {
  name_match of_relation(context, nev);
  std::size_t kept = 0;
  std::uint32_t last_fact = 0xFFFFFFFF;
  bool last_verdict = true;
  for (const std::uint32_t fact : candidates) {
    if (fact != last_fact) {
      last_fact = fact;
      last_verdict = true;
      if (of_relation(context.facts.nev(fact))) {
        const auto values = context.facts.valtozok(fact);
        if (values.size() <= position) return short_fact(context, fact, position, atom);
        last_verdict = keep(values[position]);
      }
    }
    if (last_verdict) candidates[kept++] = fact;
  }
  candidates.resize(kept);
  return status::ok();
}

// The collation of `text` with a value, remembered per value text where collation is costly.
class collation_memo {
 public:
  collation_memo(const rule_context& context, std::string_view text) : context_(context), text_(text) {}
  int operator()(text_ref value) {
    const std::string_view value_text = context_.facts.text(value);
    if (context_.collation.is_byte_order()) return context_.collation.compare(text_, value_text);
    const auto [at, added] = known_.try_emplace(value_text, 0);
    if (added) at->second = context_.collation.compare(text_, value_text);
    return at->second;
  }

 private:
  const rule_context& context_;
  std::string_view text_;
  std::unordered_map<std::string_view, int> known_;  // views into the fact base's texts, which never move
};

// The entry that a text made of `prefix` and then the value `value` makes: split at its first "=".
binding split_entry(fact_base& facts, std::string_view prefix, text_ref value) {
  std::string text(prefix);
  text += facts.text(value);
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return {kNoVariable, facts.values().keep(text)};
  return {facts.names().intern(std::string_view(text).substr(0, equals)),
          facts.values().keep(std::string_view(text).substr(equals + 1))};
}

// The entry that a fact's value makes where it stays as it is.
binding raw_entry(fact_base& facts, text_ref value) {
  const std::size_t equals = facts.text(value).find('=');
  if (equals == std::string_view::npos) return {kNoVariable, value};
  return {facts.names().intern(facts.text(value).substr(0, equals)), facts.values().suffix(value, equals + 1)};
}

// Buckets of positions by exact text, each bucket in insertion order: the matches a plain scan would meet,
// in the order it would meet them. A 16-byte slot keeps part of the text's hash, its length (up to 255) and
// its first eight bytes, so that texts of up to eight bytes are told apart without reading them;
// `key_of(position)` gives a longer one's text.
template <typename KeyOf>
class value_chains {
 public:
  static constexpr std::uint32_t kEnd = 0xFFFFFFFF;

  value_chains(std::size_t expected, KeyOf key_of) : key_of_(key_of) {
    std::size_t size = 16;
    while (size * 2 < expected * 3) size *= 2;  // at most two thirds full
    slots_.assign(size, slot{});
    tails_.assign(size, kEnd);
  }
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  void prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  // Positions must be added in increasing order, each once.
  void add(std::string_view key, std::size_t hash, std::uint32_t position) {
    if (next_.size() <= position) next_.resize(position + 1, kEnd);
    const std::size_t at = find_slot(key, hash);
    slot& found = slots_[at];
    if (found.head == kEnd) {
      found = {tag_of(key, hash), position, prefix_of(key)};
    } else {
      next_[tails_[at]] = position;
    }
    tails_[at] = position;
  }
  std::uint32_t first(std::string_view key, std::size_t hash) const { return slots_[find_slot(key, hash)].head; }
  std::uint32_t next(std::uint32_t position) const { return next_[position]; }

 private:
  struct slot {
    std::uint32_t tag = 0;  // 24 bits of the hash, then the length up to 255
    std::uint32_t head = kEnd;
    std::uint64_t prefix = 0;
  };
  static std::uint32_t tag_of(std::string_view key, std::size_t hash) {
    return static_cast<std::uint32_t>((hash >> 40) << 8) | static_cast<std::uint32_t>(std::min<std::size_t>(key.size(), 255));
  }
  static std::uint64_t prefix_of(std::string_view key) {
    std::uint64_t prefix = 0;
    // An empty key's data() may be null, which memcpy must not be given even for no bytes.
    if (!key.empty()) std::memcpy(&prefix, key.data(), std::min<std::size_t>(key.size(), 8));
    return prefix;
  }
  std::size_t find_slot(std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tag_of(key, hash);
    const std::uint64_t prefix = prefix_of(key);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const slot& candidate = slots_[at];
      if (candidate.head == kEnd) return at;
      if (candidate.tag == tag && candidate.prefix == prefix && (key.size() <= 8 || key_of_(candidate.head) == key)) {
        return at;
      }
    }
  }

  KeyOf key_of_;
  std::vector<slot> slots_;
  std::vector<std::uint32_t> tails_;  // per slot, the last position of its bucket
  std::vector<std::uint32_t> next_;
};

// Appends the projection of some bindings: per binding in order, its value once for every head argument it
// names.
void append_projection(const prepared_symbol& head, std::span<const binding> bindings, std::vector<text_ref>& values) {
  for (const binding& entry : bindings) {
    if (entry.var == kNoVariable) continue;
    for (const std::uint32_t argument : head.valtozok) {
      if (entry.var == argument) values.push_back(entry.value);
    }
  }
}

// Takes each partial result as it is made, as the bindings `first` followed by `then`, standing `times` times
// in a row, into the current partial results.
struct keep_partial_results {
  partial_results& current;
  void operator()(std::span<const binding> first, std::span<const binding> then, std::size_t times) {
    current.entries.insert(current.entries.end(), first.begin(), first.end());
    current.entries.insert(current.entries.end(), then.begin(), then.end());
    current.order.insert(current.order.end(), times, current.close_record());
  }
};

// Projects each partial result made at the last relation atom straight onto the head, instead of keeping
// it: `tail` is what the equality comparisons after that atom append to each entry. A record that stands k
// times receives the tail k times, and each of its entries is projected.
struct project_partial_results {
  fact_base& facts;
  const prepared_symbol& head;
  bool named;  // a head with the empty name derives nothing, though the join still runs
  std::vector<binding> tail;
  std::vector<text_ref> values;
  void operator()(std::span<const binding> first, std::span<const binding> then, std::size_t times) {
    if (!named) return;
    values.clear();
    append_projection(head, first, values);
    append_projection(head, then, values);
    for (std::size_t k = 0; k < times; ++k) append_projection(head, tail, values);
    if (values.empty()) return;
    for (std::size_t k = 0; k < times; ++k) facts.add(head.nev, values);
  }
};

// Seeding: every fact rewritten into bindings of the atom's arguments. A fact that stands k times in a row is
// one record rewritten k times, so its first n entries read argument "=" repeated k times before the value.
template <typename Emit>
status seed(const rule_context& context, const Predikatumszimbolum_tipus& atom, const prepared_symbol& prepared,
            std::span<const std::uint32_t> entries, Emit& emit) {
  fact_base& facts = context.facts;
  const std::size_t n = prepared.valtozok.size();
  std::vector<bool> plain(n);  // arguments without "=" bind their value as it stands
  for (std::size_t i = 0; i < n; ++i) plain[i] = atom.valtozok[i].find('=') == std::string::npos;

  std::vector<binding> record;
  for (std::size_t at = 0; at < entries.size();) {
    const std::uint32_t fact = entries[at];
    std::size_t times = 1;
    while (at + times < entries.size() && entries[at + times] == fact) ++times;
    at += times;

    const auto values = facts.valtozok(fact);
    if (values.size() < n) return short_fact(context, fact, values.size(), atom);
    record.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (times == 1 && plain[i]) {
        record.push_back({prepared.valtozok[i], values[i]});
      } else {
        std::string prefix;
        for (std::size_t k = 0; k < times; ++k) (prefix += atom.valtozok[i]) += '=';
        record.push_back(split_entry(facts, prefix, values[i]));
      }
    }
    for (std::size_t i = n; i < values.size(); ++i) record.push_back(raw_entry(facts, values[i]));
    emit(record, {}, times);
  }
  return status::ok();
}

// Extension: each fact matched with every previous partial result that holds its value of the shared
// variable; one new partial result per match, by fact first, then by previous partial result.
template <typename Emit>
status extend(const rule_context& context, const Predikatumszimbolum_tipus& atom, const prepared_symbol& prepared,
              std::span<const std::uint32_t> entries, const partial_results& previous, Emit& emit) {
  const std::size_t n = prepared.valtozok.size();
  // The shared variable: the first binding, scanning the previous partial results in order, whose variable is
  // an argument of the atom; b is its position, a the atom's first argument position holding that variable.
  std::size_t b = 0, a = 0;
  bool shared = false;
  for (std::size_t p = 0; p < previous.order.size() && !shared; ++p) {
    const auto record = previous.record(previous.order[p]);
    for (std::size_t position = 0; position < record.size() && !shared; ++position) {
      const std::uint32_t var = record[position].var;
      if (var == kNoVariable) continue;
      const auto found = std::find(prepared.valtozok.begin(), prepared.valtozok.end(), var);
      if (found != prepared.valtozok.end()) {
        shared = true;
        b = position;
        a = static_cast<std::size_t>(found - prepared.valtozok.begin());
      }
    }
  }
  if (!shared) return status::ok();  // no cross product

  // The partial results at list position p. Those of a seeding stand once each, in order, all of one
  // length: then p alone gives the place, without reading the list or the record starts.
  std::size_t width = previous.record_count() == previous.order.size() && previous.record_count() > 0
                          ? previous.starts[1]
                          : 0;
  for (std::size_t r = 0; width != 0 && r < previous.order.size(); ++r) {
    if (previous.order[r] != r || previous.starts[r + 1] != (r + 1) * width) width = 0;
  }
  const auto record_at = [&](std::size_t p) -> std::span<const binding> {
    if (width != 0) return {previous.entries.data() + p * width, width};
    return previous.record(previous.order[p]);
  };

  // Previous partial results by their value at b; one without a binding at b matches no fact. Hashes are
  // computed ahead so that the index's slots can be fetched a few steps before they are needed.
  constexpr std::size_t kAhead = 8;
  const auto key_of = [&](std::uint32_t p) { return context.facts.text(record_at(p)[b].value); };
  value_chains<decltype(key_of)> by_value(previous.order.size(), key_of);
  std::vector<std::uint32_t> keyed;
  std::vector<std::size_t> hashes;
  for (std::size_t p = 0; p < previous.order.size(); ++p) {
    const auto record = record_at(p);
    if (record.size() > b && record[b].var != kNoVariable) {
      keyed.push_back(static_cast<std::uint32_t>(p));
      hashes.push_back(by_value.hash(context.facts.text(record[b].value)));
    }
  }
  if (keyed.empty()) return status::ok();
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i + kAhead < keyed.size()) by_value.prefetch(hashes[i + kAhead]);
    by_value.add(key_of(keyed[i]), hashes[i], keyed[i]);
  }

  // Which arguments a match skips: those collating equal to the variable of P's binding at b.
  struct skip_plan {
    std::uint32_t var;
    std::vector<bool> skip;
    std::size_t needed;  // values a fact must have: one past the last argument taken
  };
  std::vector<skip_plan> plans;
  const auto plan_for = [&](std::uint32_t var) -> const skip_plan& {
    for (const skip_plan& plan : plans) {
      if (plan.var == var) return plan;
    }
    skip_plan plan{var, std::vector<bool>(n), 0};
    const std::string_view var_text = context.facts.names().text(var);
    for (std::size_t j = 0; j < n; ++j) {
      plan.skip[j] = prepared.valtozok[j] == var ||
                     (!context.collation.is_byte_order() && context.collation.compare(atom.valtozok[j], var_text) == 0);
      if (!plan.skip[j]) plan.needed = j + 1;
    }
    plans.push_back(std::move(plan));
    return plans.back();
  };

  std::vector<bool> plain(n);
  for (std::size_t j = 0; j < n; ++j) plain[j] = atom.valtozok[j].find('=') == std::string::npos;

  // The facts up to the first one too short to hold a value at a, with the hashes of those values.
  std::size_t usable = 0;
  hashes.clear();
  for (; usable < entries.size(); ++usable) {
    const auto values = context.facts.valtozok(entries[usable]);
    if (values.size() <= a) break;
    hashes.push_back(by_value.hash(context.facts.text(values[a])));
  }
  std::vector<binding> added;
  std::vector<text_ref> values;
  // First the head of every fact's bucket, then the matches; each pass fetches ahead what it will read.
  std::vector<std::uint32_t> firsts(usable);
  for (std::size_t i = 0; i < usable; ++i) {
    if (i + kAhead < usable) by_value.prefetch(hashes[i + kAhead]);
    firsts[i] = by_value.first(context.facts.text(context.facts.valtozok(entries[i])[a]), hashes[i]);
  }
  for (std::size_t i = 0; i < usable; ++i) {
    if (i + kAhead < usable && firsts[i + kAhead] != by_value.kEnd) {
      __builtin_prefetch(record_at(firsts[i + kAhead]).data());
    }
    if (firsts[i] == by_value.kEnd) continue;
    const std::uint32_t fact = entries[i];
    // A copy: emitting may add derived facts, which moves the fact base's values.
    const auto fact_values = context.facts.valtozok(fact);
    values.assign(fact_values.begin(), fact_values.end());
    for (std::uint32_t p = firsts[i]; p != by_value.kEnd; p = by_value.next(p)) {
      const auto record = record_at(p);
      const skip_plan& plan = plan_for(record[b].var);
      if (values.size() < plan.needed) {
        std::size_t missing = values.size();
        while (plan.skip[missing]) ++missing;
        return short_fact(context, fact, missing, atom);
      }
      added.clear();
      for (std::size_t j = 0; j < n; ++j) {
        if (plan.skip[j]) continue;
        added.push_back(plain[j] ? binding{prepared.valtozok[j], values[j]}
                                 : split_entry(context.facts, atom.valtozok[j] + "=", values[j]));
      }
      emit(record, added, 1);
    }
  }
  if (usable < entries.size()) return short_fact(context, entries[usable], a, atom);
  return status::ok();
}

// An equality comparison whose left side is a head argument: its text becomes a binding of every entry of
// the current partial results, once per matching head argument; a record that stands k times gets it k times.
void bind_equality(const rule_context& context, const Predikatumszimbolum_tipus& comparison,
                   partial_results& current) {
  const std::string& text = comparison.nev;
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || current.order.empty()) return;
  const std::string_view var = std::string_view(text).substr(0, equals);
  const Predikatumszimbolum_tipus& head = context.symbols[context.rule.mit];
  const auto matching = static_cast<std::size_t>(std::count(head.valtozok.begin(), head.valtozok.end(), var));
  if (matching == 0) return;

  const binding added{context.facts.names().intern(var),
                      context.facts.values().keep(std::string_view(text).substr(equals + 1))};
  std::vector<std::uint32_t> times(current.record_count(), 0);
  for (const std::uint32_t record : current.order) ++times[record];
  partial_results rebuilt;
  rebuilt.order = std::move(current.order);
  for (std::uint32_t r = 0; r < current.record_count(); ++r) {
    const auto record = current.record(r);
    rebuilt.entries.insert(rebuilt.entries.end(), record.begin(), record.end());
    rebuilt.entries.insert(rebuilt.entries.end(), times[r] * matching, added);
    rebuilt.close_record();
  }
  current = std::move(rebuilt);
}

// What the equality comparisons from body position `from` on append to every entry of the partial results:
// per comparison in body order, its text as a binding once for every head argument naming its variable.
std::vector<binding> equality_tail(const rule_context& context, std::size_t from) {
  const auto& body = context.rule.mibol;
  const prepared_symbol& head = context.prepared[static_cast<std::size_t>(context.rule.mit)];
  std::vector<binding> tail;
  for (std::size_t i = from; i < body.size(); ++i) {
    const Predikatumszimbolum_tipus& comparison = context.symbols[body[i]];
    if (!comparison.valtozok.empty()) continue;
    const std::size_t equals = comparison.nev.find('=');
    if (equals == std::string::npos) continue;
    const std::uint32_t var = context.facts.names().intern(std::string_view(comparison.nev).substr(0, equals));
    const auto matching = std::count(head.valtozok.begin(), head.valtozok.end(), var);
    if (matching == 0) continue;
    const binding added{var, context.facts.values().keep(std::string_view(comparison.nev).substr(equals + 1))};
    tail.insert(tail.end(), static_cast<std::size_t>(matching), added);
  }
  return tail;
}

}  // namespace

status derive_through_one_atom(const rule_context& context, candidate_list& candidates) {
  const auto& body = context.rule.mibol;
  const auto atom_at = static_cast<std::size_t>(
      std::find_if(body.begin(), body.end(),
                   [&](std::int32_t index) { return !context.prepared[static_cast<std::size_t>(index)].is_comparison; }) -
      body.begin());
  const Predikatumszimbolum_tipus& atom = context.symbols[body[atom_at]];
  const prepared_symbol& prepared = context.prepared[static_cast<std::size_t>(body[atom_at])];
  const prepared_symbol& head = context.prepared[static_cast<std::size_t>(context.rule.mit)];
  const std::size_t n = prepared.valtozok.size();
  fact_base& facts = context.facts;

  // The atom's facts, each once: no other body symbol bears a relation atom's name.
  std::vector<std::uint32_t> entries;
  for (const std::uint32_t fact : candidates) {
    if (facts.nev(fact) == prepared.nev) entries.push_back(fact);
  }
  candidates.clear();
  for (const std::uint32_t fact : entries) {
    if (facts.valtozok(fact).size() < n) return short_fact(context, fact, facts.valtozok(fact).size(), atom);
  }
  if (context.symbols[context.rule.mit].nev.empty()) return status::ok();  // a derived fact needs a name

  // What every partial result gets after its seeding (those before it meet no partial result).
  const std::vector<binding> tail = equality_tail(context, atom_at + 1);

  // A fact with exactly n values seeds a partial result of one layout whenever no argument holds "=":
  // the derived values then come from fixed positions of the fact, or from the tail.
  bool plain = true;
  for (const std::string& argument : atom.valtozok) plain = plain && argument.find('=') == std::string::npos;
  std::vector<std::ptrdiff_t> sources;  // >= 0: the fact's value there; < 0: tail entry -1 - source
  if (plain) {
    for (std::size_t i = 0; i < n; ++i) {
      for (const std::uint32_t argument : head.valtozok) {
        if (prepared.valtozok[i] == argument) sources.push_back(static_cast<std::ptrdiff_t>(i));
      }
    }
    for (std::size_t t = 0; t < tail.size(); ++t) {
      for (const std::uint32_t argument : head.valtozok) {
        if (tail[t].var == argument) sources.push_back(-1 - static_cast<std::ptrdiff_t>(t));
      }
    }
  }

  std::vector<text_ref> values;
  std::vector<binding> record;
  for (const std::uint32_t fact : entries) {
    const auto fact_values = facts.valtozok(fact);
    if (plain && fact_values.size() == n) {
      if (sources.empty()) continue;
      values.clear();
      for (const std::ptrdiff_t source : sources) {
        values.push_back(source >= 0 ? fact_values[static_cast<std::size_t>(source)]
                                     : tail[static_cast<std::size_t>(-1 - source)].value);
      }
      facts.add(head.nev, values);
      continue;
    }
    record.clear();
    for (std::size_t i = 0; i < n; ++i) {
      record.push_back(atom.valtozok[i].find('=') == std::string::npos
                           ? binding{prepared.valtozok[i], fact_values[i]}
                           : split_entry(facts, atom.valtozok[i] + "=", fact_values[i]));
    }
    for (std::size_t i = n; i < fact_values.size(); ++i) record.push_back(raw_entry(facts, facts.valtozok(fact)[i]));
    record.insert(record.end(), tail.begin(), tail.end());
    values.clear();
    append_projection(head, record, values);
    if (!values.empty()) facts.add(head.nev, values);
  }
  return status::ok();
}

std::vector<prepared_symbol> prepare_symbols(const symbol_table& symbols, text_pool& texts) {
  // Every variable, name and comparison text is interned once, before any binding refers to it.
  std::vector<prepared_symbol> prepared(static_cast<std::size_t>(symbols.size()));
  for (std::int32_t i = 0; i < symbols.size(); ++i) {
    const Predikatumszimbolum_tipus& symbol = symbols[i];
    prepared_symbol& p = prepared[static_cast<std::size_t>(i)];
    p.nev = texts.intern(symbol.nev);
    p.is_comparison = symbol.valtozok.empty();
    for (const std::string& argument : symbol.valtozok) p.valtozok.push_back(texts.intern(argument));
  }
  return prepared;
}

candidate_list collect_candidates(const rule_context& context) {
  // Each distinct body name with the number of body symbols that bear it.
  std::vector<std::pair<std::uint32_t, std::size_t>> names;
  for (const std::int32_t index : context.rule.mibol) {
    const std::uint32_t nev = context.prepared[static_cast<std::size_t>(index)].nev;
    auto found = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == nev; });
    if (found == names.end()) {
      names.emplace_back(nev, 1);
    } else {
      ++found->second;
    }
  }
  // Runs of facts of the body's names, each with the number of body symbols bearing its name; runs of
  // different names never overlap, so ordering them by their first fact gives fact-base order.
  std::vector<std::pair<fact_base::run, std::size_t>> runs;
  std::size_t total = 0;
  for (const auto& [nev, times] : names) {
    for (const fact_base::run run : context.facts.facts_named(nev)) {
      runs.emplace_back(run, times);
      total += (run.end - run.begin) * times;
    }
  }
  std::sort(runs.begin(), runs.end(), [](const auto& x, const auto& y) { return x.first.begin < y.first.begin; });
  candidate_list candidates;
  candidates.reserve(total);
  for (const auto& [run, times] : runs) {
    for (std::uint32_t fact = run.begin; fact < run.end; ++fact) {
      for (std::size_t k = 0; k < times; ++k) candidates.push_back(fact);
    }
  }
  return candidates;
}

status apply_comparison_filters(const rule_context& context, candidate_list& candidates) {
  for (const std::int32_t index : context.rule.mibol) {
    const Predikatumszimbolum_tipus& comparison = context.symbols[index];
    if (!comparison.valtozok.empty()) continue;
    const std::string_view text = comparison.nev;
    std::size_t at = text.find('<');
    int operator_value = 1;
    if (at == std::string_view::npos) {
      at = text.find('>');
      operator_value = -1;
    }
    if (at == std::string_view::npos) {
      at = text.find('=');
      operator_value = 0;
    }
    if (at == std::string_view::npos) {
      return status::bad_input(input_problem::comparison_without_operator, context.line, text);
    }
    const std::string_view left = text.substr(0, at);
    const std::string_view right = text.substr(at + 1);
    for (const std::int32_t body_index : context.rule.mibol) {
      const Predikatumszimbolum_tipus& atom = context.symbols[body_index];
      const auto found = std::find(atom.valtozok.begin(), atom.valtozok.end(), left);
      if (found == atom.valtozok.end()) continue;
      collation_memo right_with(context, right);
      const status s = filter_pass(context, candidates, atom, context.prepared[static_cast<std::size_t>(body_index)].nev,
                                   static_cast<std::size_t>(found - atom.valtozok.begin()),
                                   [&](text_ref value) { return right_with(value) == operator_value; });
      if (!s.is_ok()) return s;
    }
  }
  return status::ok();
}

status apply_constant_filters(const rule_context& context, candidate_list& candidates) {
  for (const std::int32_t index : context.rule.mibol) {
    const Predikatumszimbolum_tipus& atom = context.symbols[index];
    const prepared_symbol& prepared = context.prepared[static_cast<std::size_t>(index)];
    for (std::size_t position = 0; position < atom.valtozok.size(); ++position) {
      const std::string& argument = atom.valtozok[position];
      if (argument.empty()) {
        return status::bad_input(input_problem::empty_argument, context.line, describe_symbol(atom));
      }
      if (starts_with_upper_case(argument)) continue;  // a variable
      status s = status::ok();
      if (context.collation.is_byte_order()) {
        s = filter_pass(context, candidates, atom, prepared.nev, position,
                        [&](text_ref value) { return context.facts.text(value) == argument; });
      } else {
        collation_memo constant_with(context, argument);
        s = filter_pass(context, candidates, atom, prepared.nev, position,
                        [&](text_ref value) { return constant_with(value) == 0; });
      }
      if (!s.is_ok()) return s;
    }
  }
  return status::ok();
}

namespace {

// The join, up to the last relation atom when `project_last` is set: that atom's partial results are then
// projected as they are made, with the equality bindings that the comparisons after it would append.
status join(const rule_context& context, candidate_list& candidates, partial_results& results, bool project_last) {
  // Every candidate waits for the first relation atom of its name, which consumes it; split them by name once.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_name;
  for (const std::uint32_t fact : candidates) by_name[context.facts.nev(fact)].push_back(fact);
  candidates.clear();

  const auto& body = context.rule.mibol;
  std::size_t last_atom = body.size();
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (!context.prepared[static_cast<std::size_t>(body[i])].is_comparison) last_atom = i;
  }
  if (!project_last) last_atom = body.size();

  partial_results current, previous;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const Predikatumszimbolum_tipus& atom = context.symbols[body[i]];
    const prepared_symbol& prepared = context.prepared[static_cast<std::size_t>(body[i])];
    if (prepared.is_comparison) {
      bind_equality(context, atom, current);
      continue;
    }
    std::swap(previous, current);
    current = partial_results();
    const auto found = by_name.find(prepared.nev);
    std::vector<std::uint32_t> entries;
    if (found != by_name.end()) {
      entries = std::move(found->second);
      by_name.erase(found);
    }
    // Seeding where no partial result is left, extension otherwise.
    const auto make = [&](auto& emit) {
      return previous.order.empty() ? seed(context, atom, prepared, entries, emit)
                                    : extend(context, atom, prepared, entries, previous, emit);
    };
    if (i == last_atom) {
      project_partial_results emit{context.facts, context.prepared[static_cast<std::size_t>(context.rule.mit)],
                                   !context.symbols[context.rule.mit].nev.empty(), equality_tail(context, i + 1),
                                   {}};
      return make(emit);
    }
    keep_partial_results emit{current};
    if (status s = make(emit); !s.is_ok()) return s;
  }
  results = std::move(current);
  return status::ok();
}

}  // namespace

status join_body(const rule_context& context, candidate_list& candidates, partial_results& results) {
  return join(context, candidates, results, false);
}

status join_and_project(const rule_context& context, candidate_list& candidates) {
  partial_results results;
  if (status s = join(context, candidates, results, true); !s.is_ok()) return s;
  project_onto_head(context, results);  // only when the body has no relation atom: then nothing is left
  return status::ok();
}

void project_onto_head(const rule_context& context, const partial_results& results) {
  const prepared_symbol& head = context.prepared[static_cast<std::size_t>(context.rule.mit)];
  if (context.symbols[context.rule.mit].nev.empty()) return;  // a derived fact needs a name
  std::vector<text_ref> values;
  for (const std::uint32_t r : results.order) {
    values.clear();
    append_projection(head, results.record(r), values);
    if (!values.empty()) context.facts.add(head.nev, values);
  }
}

}  // namespace engine_internal

status evaluate_rules(const symbol_table& symbols, rule_list& rules, fact_base& facts, const collator& collation,
                      fact_snapshot& snapshot, evaluation_trace* trace) {
  using namespace engine_internal;
  const std::vector<prepared_symbol> prepared = prepare_symbols(symbols, facts.names());

  // A rule is ready when none of its body indices is the head index of a pending rule. Count pending heads
  // per symbol and, per rule, the body entries still waiting; the ready rule first in list order goes next,
  // which is the rule a scan from position 0 would find.
  const auto symbol_count = static_cast<std::size_t>(symbols.size());
  std::vector<std::uint32_t> pending_heads(symbol_count, 0);
  for (const Relacio_tipus& rule : rules) ++pending_heads[static_cast<std::size_t>(rule.mit)];
  std::vector<std::vector<std::uint32_t>> waiting_on(symbol_count);
  std::vector<std::size_t> blocked(rules.size(), 0);
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    for (const std::int32_t index : rules[r].mibol) {
      const auto symbol = static_cast<std::size_t>(index);
      if (pending_heads[symbol] > 0) {
        ++blocked[r];
        waiting_on[symbol].push_back(static_cast<std::uint32_t>(r));
      }
    }
    if (blocked[r] == 0) ready.push(r);
  }

  std::vector<bool> evaluated(rules.size(), false);
  std::size_t remaining = rules.size();
  while (!ready.empty()) {
    const std::size_t r = ready.top();
    ready.pop();
    const Relacio_tipus& rule = rules[r];
    // Rule lines are the input's first lines, one rule each.
    const rule_context context{symbols, prepared, facts, collation, rule, r + 1};

    candidate_list candidates = collect_candidates(context);
    if (status s = apply_comparison_filters(context, candidates); !s.is_ok()) return s;
    if (status s = apply_constant_filters(context, candidates); !s.is_ok()) return s;
    std::int32_t fact_count = 0;
    if (status s = snapshot.write(facts, fact_count); !s.is_ok()) return s;
    // The join changes no fact, so the fact base already equals what the snapshot holds: nothing to read back.
    const auto relation_atoms = std::count_if(rule.mibol.begin(), rule.mibol.end(), [&](std::int32_t index) {
      return !prepared[static_cast<std::size_t>(index)].is_comparison;
    });
    if (relation_atoms == 1) {
      if (status s = derive_through_one_atom(context, candidates); !s.is_ok()) return s;
    } else if (status s = join_and_project(context, candidates); !s.is_ok()) {
      return s;
    }

    evaluated[r] = true;
    if (trace != nullptr) trace->evaluated.push_back(r);
    --remaining;
    const auto head = static_cast<std::size_t>(rule.mit);
    if (--pending_heads[head] == 0) {
      for (const std::uint32_t waiter : waiting_on[head]) {
        if (--blocked[waiter] == 0) ready.push(waiter);
      }
    }
  }

  if (remaining > 0) {
    std::vector<std::size_t> waiting;
    std::vector<std::uint64_t> lines;  // rule lines are the input's first lines, one rule each
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (evaluated[r]) continue;
      waiting.push_back(r);
      lines.push_back(r + 1);
    }
    if (trace != nullptr) trace->waiting = waiting;
    return status::rules_wait(std::move(lines));
  }
  rules.clear();
  return status::ok();
}
