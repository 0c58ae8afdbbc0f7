// Join and projection: turns a rule's candidates into partial results and the partial results into derived
// facts, one relation atom after another.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "engine/engine_internal.h"
#include "engine/value_chains.h"

namespace engine_internal {
namespace {

// The entry that a text made of `prefix` and then the value `value` makes: split at its first "=".
binding split_entry(fact_base& facts, std::string_view prefix, text_ref value) {
  std::string text(prefix);
  text += facts.text(value);
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return {kNoVariable, facts.values().keep(text)};
  return {facts.interned().intern(std::string_view(text).substr(0, equals)),
          facts.values().keep(std::string_view(text).substr(equals + 1))};
}

// The entry that a fact's value makes where it stays as it is.
binding raw_entry(fact_base& facts, text_ref value) {
  const std::size_t equals = facts.text(value).find('=');
  if (equals == std::string_view::npos) return {kNoVariable, value};
  return {facts.interned().intern(facts.text(value).substr(0, equals)),
          facts.values().suffix(value, equals + 1)};
}

// Appends the projection of some bindings: per binding in order, its value once for every head argument it
// names.
void append_projection(const prepared_symbol& head, std::span<const binding> bindings,
                       std::vector<text_ref>& values) {
  for (const binding& entry : bindings) {
    if (entry.var == kNoVariable) continue;
    for (const std::uint32_t argument : head.valtozok) {
      if (entry.var == argument) values.push_back(entry.value);
    }
  }
}

// A relation atom of the body as the join reads it, prepared once per rule.
struct atom_plan {
  const Predikatumszimbolum_tipus& atom;
  const prepared_symbol& prepared;
  std::vector<bool> plain;  // per argument: holds no "=", so it binds a value as it stands
  bool all_plain;

  atom_plan(const Predikatumszimbolum_tipus& a, const prepared_symbol& p) : atom(a), prepared(p) {
    for (const std::string& argument : atom.valtozok) plain.push_back(argument.find('=') == std::string::npos);
    all_plain = std::find(plain.begin(), plain.end(), false) == plain.end();
  }
  std::size_t arity() const { return prepared.valtozok.size(); }
};

// Takes each partial result as it is made, as the bindings `first` followed by `then`, standing `times` times
// in a row, into the current partial results: as values while each has the first one's variables and
// stands once, else as records.
struct keep_partial_results {
  static constexpr std::size_t kWidestKeptAsValues = 32;
  static constexpr bool keeps = true;
  static constexpr bool projects = false;
  const fact_base& facts;
  partial_results& current;
  std::size_t expected;  // how many partial results to make room for: as many as the atom has facts
  void operator()(std::span<const binding> first, std::span<const binding> then, std::size_t times) {
    if (current.uniform) {
      if (times == 1 && keep_values(first, then)) return;
      current.make_general(facts);
    }
    current.entries.insert(current.entries.end(), first.begin(), first.end());
    current.entries.insert(current.entries.end(), then.begin(), then.end());
    current.close_record(times);
  }
  // Takes record `record` of the previous partial results, `size` bindings long, as the next partial result
  // as it stands, where it is wider than kept as values and not taken so before (a record taken twice would
  // be one record standing twice); false where it must be copied. The current partial results then adopt
  // the previous ones' records (adopt_previous) once made.
  bool keep_previous(std::uint32_t record, std::size_t size) {
    if (record == kNoRecord || size <= kWidestKeptAsValues) return false;
    if (record >= kept_previous.size()) kept_previous.resize(record + std::size_t{1}, false);
    if (kept_previous[record]) return false;
    kept_previous[record] = true;
    current.make_general(facts);
    current.order.push_back({record | kPreviousRecord, 1});
    ++current.order_count;
    return true;
  }
  std::vector<bool> kept_previous;  // per record of the previous partial results: taken as it stands

 private:
  bool keep_values(std::span<const binding> first, std::span<const binding> then) {
    std::vector<std::uint32_t>& layout = current.layout;
    if (current.uniform_count == 0) {
      // Wide partial results gain little from the values alone and cost a copy of their variables for
      // every atom: records copy them whole.
      if (first.size() + then.size() > kWidestKeptAsValues) return false;
      layout.resize(first.size() + then.size());
      for (std::size_t r = 0; r < first.size(); ++r) layout[r] = first[r].var;
      for (std::size_t r = 0; r < then.size(); ++r) layout[first.size() + r] = then[r].var;
      // Room that stays untouched costs no memory; growing would copy every value made so far.
      current.values.reserve(expected * layout.size());
    } else {
      if (layout.size() != first.size() + then.size()) return false;
      for (std::size_t r = 0; r < first.size(); ++r) {
        if (layout[r] != first[r].var) return false;
      }
      for (std::size_t r = 0; r < then.size(); ++r) {
        if (layout[first.size() + r] != then[r].var) return false;
      }
    }
    std::vector<text_ref>& values = current.values;
    const std::size_t at = values.size();
    values.resize(at + layout.size());
    for (std::size_t r = 0; r < first.size(); ++r) values[at + r] = first[r].value;
    for (std::size_t r = 0; r < then.size(); ++r) values[at + first.size() + r] = then[r].value;
    ++current.uniform_count;
    return true;
  }
};

// Projects each partial result made at the last relation atom straight onto the head, instead of keeping
// it: `tail` is what the equality comparisons after that atom append to each entry. A record that stands k
// times receives the tail k times, and each of its entries is projected.
class project_partial_results {
 public:
  static constexpr bool keeps = true;
  static constexpr bool projects = true;

  project_partial_results(const rule_context& context, const atom_plan& atom, std::vector<binding> tail)
      : facts_(context.facts),
        head_(context.prepared[static_cast<std::size_t>(context.rule.mit)]),
        named_(!context.symbols[context.rule.mit].nev.empty()),
        tail_(std::move(tail)) {
    // A fact that seeds once with exactly the atom's values gives a partial result of one layout when every
    // argument is plain: its derived values then come from fixed positions of the fact, or of the tail.
    if (!atom.all_plain) return;
    plain_seeding_ = true;
    for (std::size_t i = 0; i < atom.arity(); ++i) {
      for (const std::uint32_t argument : head_.valtozok) {
        if (atom.prepared.valtozok[i] == argument) sources_.push_back(static_cast<std::ptrdiff_t>(i));
      }
    }
    for (std::size_t t = 0; t < tail_.size(); ++t) {
      for (const std::uint32_t argument : head_.valtozok) {
        if (tail_[t].var == argument) sources_.push_back(-1 - static_cast<std::ptrdiff_t>(t));
      }
    }
  }

  // The facts of entries `from` to `to` - 1 of the seeding atom, which stand once each in the value run `run`,
  // projected without building their partial results: their values read in place, and where they are copied
  // whole and follow one another, shared. False when they need the general way.
  bool project_seeded_facts(const fact_base::value_run& run, candidate_span entries, std::size_t from,
                            std::size_t to, std::size_t atom_arity) {
    if (!plain_seeding_ || run.arity != atom_arity) return false;
    if (!named_ || sources_.empty()) return true;
    const std::size_t count = to - from;
    const std::uint32_t first = entries[from].fact;
    // Entries stand in fact order, each fact once: they follow one another when the last is count - 1 on.
    if (copies_facts(run.arity) && entries[to - 1].fact - first == count - 1) {
      facts_.add_copies(head_.nev, first, count);
      return true;
    }
    facts_.add_many(head_.nev, sources_.size(), count, [&](std::size_t f, text_ref* derived) {
      const text_ref* fact_values = run.values + (entries[from + f].fact - run.begin) * run.arity;
      for (const std::ptrdiff_t source : sources_) {
        *derived++ = source >= 0 ? fact_values[source] : tail_[static_cast<std::size_t>(-1 - source)].value;
      }
    });
    return true;
  }

  // A match at extension of an atom whose arguments are all plain: what operator() derives from `record`
  // followed by a binding of each argument not in `skip` to the fact's value there, once. The places the
  // derived values come from are kept while the partial results' variables stay the same.
  void project_match(std::span<const binding> record, std::span<const text_ref> fact_values,
                     const prepared_symbol& atom, const std::vector<bool>& skip) {
    if (!named_) return;
    // The variables decide the skip list too: it follows from the one at the shared position.
    bool same = match_layout_.size() == record.size();
    for (std::size_t r = 0; same && r < record.size(); ++r) same = match_layout_[r] == record[r].var;
    if (!same) {
      match_layout_.clear();
      match_sources_.clear();
      for (std::size_t r = 0; r < record.size(); ++r) {
        match_layout_.push_back(record[r].var);
        if (record[r].var == kNoVariable) continue;
        for (const std::uint32_t argument : head_.valtozok) {
          if (record[r].var == argument) match_sources_.push_back(static_cast<std::ptrdiff_t>(r));
        }
      }
      for (std::size_t j = 0; j < skip.size(); ++j) {
        if (skip[j]) continue;
        for (const std::uint32_t argument : head_.valtozok) {
          if (atom.valtozok[j] == argument) match_sources_.push_back(-1 - static_cast<std::ptrdiff_t>(j));
        }
      }
      match_tail_.clear();
      append_projection(head_, tail_, match_tail_);
    }
    if (match_sources_.empty() && match_tail_.empty()) return;
    values_.clear();
    for (const std::ptrdiff_t source : match_sources_) {
      values_.push_back(source >= 0 ? record[static_cast<std::size_t>(source)].value
                                    : fact_values[static_cast<std::size_t>(-1 - source)]);
    }
    values_.insert(values_.end(), match_tail_.begin(), match_tail_.end());
    facts_.add(head_.nev, values_);
  }

  void operator()(std::span<const binding> first, std::span<const binding> then, std::size_t times) {
    if (!named_) return;  // a head with the empty name derives nothing, though the join still runs
    values_.clear();
    append_projection(head_, first, values_);
    append_projection(head_, then, values_);
    for (std::size_t k = 0; k < times; ++k) append_projection(head_, tail_, values_);
    if (values_.empty()) return;
    for (std::size_t k = 0; k < times; ++k) facts_.add(head_.nev, values_);
  }

 private:
  // Whether a fact of `arity` values derives a fact with exactly its values, in their order.
  bool copies_facts(std::size_t arity) const {
    if (sources_.size() != arity) return false;
    for (std::size_t i = 0; i < arity; ++i) {
      if (sources_[i] != static_cast<std::ptrdiff_t>(i)) return false;
    }
    return true;
  }

  fact_base& facts_;
  const prepared_symbol& head_;
  bool named_;
  std::vector<binding> tail_;
  bool plain_seeding_ = false;
  std::vector<std::ptrdiff_t> sources_;  // >= 0: the fact's value there; < 0: tail entry -1 - source
  std::vector<text_ref> values_;
  // For project_match: the variables of the partial results last met; per derived value, >= 0: the partial
  // result's binding there, < 0: the fact's value at -1 - source; then the tail's values.
  std::vector<std::uint32_t> match_layout_;
  std::vector<std::ptrdiff_t> match_sources_;
  std::vector<text_ref> match_tail_;
};

// Takes the partial results of a relation atom that the next relation atom drops unread, because no fact is
// left for it: the atom still reads its facts, so a fact too short still fails, but nothing is built.
struct discard_partial_results {
  static constexpr bool keeps = false;
  static constexpr bool projects = false;
  void operator()(std::span<const binding>, std::span<const binding>, std::size_t) {}
};

// The first k from `from` below `limit` for which `holds(k)` fails, or `limit`, where `holds` holds up to some
// k and fails from there on: steps that double, then a binary search between the last two, so that few
// reads find a near end and few a far one.
template <typename Holds>
std::size_t first_failing(std::size_t from, std::size_t limit, Holds holds) {
  std::size_t end = from, past = limit;
  for (std::size_t step = 1; end < limit; step *= 2) {
    const std::size_t probe = std::min(limit, end + step) - 1;
    if (!holds(probe)) {
      past = probe;
      break;
    }
    end = probe + 1;
  }
  while (end < past) {
    const std::size_t middle = end + (past - end) / 2;
    if (holds(middle)) {
      end = middle + 1;
    } else {
      past = middle;
    }
  }
  return end;
}

// The values of every candidate of a rule, as far as seeding a fact that stands more than once needs them
// (see seed): which lengths they have, and a text longer than any of them. Read once, when first asked.
class candidate_value_lengths {
 public:
  candidate_value_lengths(fact_base& facts, const std::vector<std::pair<std::uint32_t, candidate_span>>& runs)
      : facts_(facts), runs_(runs) {}
  bool some_value_has(std::size_t length) {
    read();
    return std::binary_search(lengths_.begin(), lengths_.end(), length);
  }
  text_ref longer_than_every_value() {
    read();
    return longer_;
  }

 private:
  void read() {
    if (read_) return;
    read_ = true;
    value_reader values_of(facts_);
    for (const auto& [nev, run] : runs_) {
      for (std::size_t e = 0; e < run.size(); ++e) {
        for (const text_ref value : values_of(run[e].fact)) lengths_.push_back(facts_.text(value).size());
      }
    }
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
    longer_ = facts_.values().keep(std::string((lengths_.empty() ? 0 : lengths_.back()) + 1, '='));
  }

  fact_base& facts_;
  const std::vector<std::pair<std::uint32_t, candidate_span>>& runs_;
  bool read_ = false;
  std::vector<std::size_t> lengths_;
  text_ref longer_{};
};

// Seeding: every fact rewritten into bindings of the atom's arguments. A fact that stands k times in a row is
// one record rewritten k times, so its first n entries read argument "=" repeated k times before the value.
// Such a fact's relation is named by k relation atoms, and the later ones find none of its facts left: the
// partial results seeded here are dropped there, before any projection, and their values are only ever
// compared with the values of candidates. A plain argument's repeated text, which grows with k, is therefore
// built only where some candidate value has its length; else a text longer than every candidate value,
// which equals none of them either, stands in for it.
template <typename Emit>
status seed(const rule_context& context, const atom_plan& plan, candidate_span entries, Emit& emit,
            candidate_value_lengths& lengths) {
  fact_base& facts = context.facts;
  const std::size_t n = plan.arity();
  value_reader values_of(facts);
  if constexpr (!Emit::keeps) {
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const std::uint32_t fact = entries[e].fact;
      const std::size_t size = values_of(fact).size();
      if (size < n) return short_fact(context, fact, size, plan.atom);
    }
    return status::ok();
  }
  if constexpr (std::is_same_v<Emit, keep_partial_results>) {
    // Facts that each stand once with exactly the atom's values, all plain, are the partial results as they
    // stand: kept as the facts themselves.
    bool as_facts = plan.all_plain;
    for (std::size_t e = 0; as_facts && e < entries.size(); ++e) {
      as_facts = entries[e].times == 1 && values_of(entries[e].fact).size() == n;
    }
    if (as_facts) {
      emit.current.layout = plan.prepared.valtozok;
      emit.current.seeded = entries;
      emit.current.uniform_count = entries.size();
      return status::ok();
    }
  }
  std::vector<binding> record;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const candidate entry = entries[e];
    const std::uint32_t fact = entry.fact, times = entry.times;
    if constexpr (Emit::projects) {
      // The entries from here on whose facts stand once in the value run of this one. Candidates keep
      // fact-base order, each fact once, and the facts of one name stand equally often: they are the entries
      // before the first one past the run's end.
      if (times == 1) {
        const fact_base::value_run run = facts.value_run_of(fact);
        const std::size_t end =
            first_failing(e + 1, std::min<std::size_t>(entries.size(), e + (run.end - fact)),
                          [&](std::size_t k) { return entries[k].fact < run.end; });
        if (run.arity < n) return short_fact(context, fact, run.arity, plan.atom);
        if (emit.project_seeded_facts(run, entries, e, end, n)) {
          e = end - 1;
          continue;
        }
      }
    }
    const auto values = values_of(fact);
    if (values.size() < n) return short_fact(context, fact, values.size(), plan.atom);
    record.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (times == 1 && plan.plain[i]) {
        record.push_back({plan.prepared.valtozok[i], values[i]});
      } else if (std::is_same_v<Emit, keep_partial_results> && plan.plain[i] &&
                 !lengths.some_value_has((times - 1) * (plan.atom.valtozok[i].size() + 1) +
                                         facts.text(values[i]).size())) {
        record.push_back({plan.prepared.valtozok[i], lengths.longer_than_every_value()});
      } else {
        std::string prefix;
        for (std::size_t k = 0; k < times; ++k) (prefix += plan.atom.valtozok[i]) += '=';
        record.push_back(split_entry(facts, prefix, values[i]));
      }
    }
    for (std::size_t i = n; i < values.size(); ++i) record.push_back(raw_entry(facts, values[i]));
    emit(record, {}, times);
  }
  return status::ok();
}

// Which arguments of an atom a match skips: those collating equal to the variable of the partial result's
// binding at the shared position.
struct skip_plan {
  std::uint32_t var;
  std::vector<bool> skip;
  std::size_t needed;  // values a fact must have: one past the last argument taken
};

// Each fact of `entries` probes `by_value` with its value at `a`; `matched(k)` gives the partial result of
// the index's entry k as bindings, whose binding at `b` is the shared one, and `standing_of(k)` its record in
// the previous list (kNoRecord where it has none) and how many times it stands there in a row. One new
// partial result per match, by fact first, then by previous partial result: a partial result that stands k
// times gives k of them, each a record of its own.
// `fetch_match(k)` asks for the partial result of entry k ahead of `matched(k)`, where the index does not
// keep it beside the entry.
template <typename Index, typename Matched, typename StandingOf, typename FetchMatch, typename Emit>
status probe_facts(const rule_context& context, const atom_plan& atom_plan,
                   candidate_span entries, const Index& by_value, std::size_t a, std::size_t b,
                   Matched matched, StandingOf standing_of, FetchMatch fetch_match, Emit& emit) {
  const Predikatumszimbolum_tipus& atom = atom_plan.atom;
  const prepared_symbol& prepared = atom_plan.prepared;
  const std::size_t n = atom_plan.arity();
  // The plans by variable; the one used last answers first, since partial results of one layout follow
  // one another.
  std::unordered_map<std::uint32_t, skip_plan> plans;
  const skip_plan* last_plan = nullptr;
  const auto plan_for = [&](std::uint32_t var) -> const skip_plan& {
    if (last_plan != nullptr && last_plan->var == var) return *last_plan;
    if (const auto found = plans.find(var); found != plans.end()) return *(last_plan = &found->second);
    skip_plan plan{var, std::vector<bool>(n), 0};
    const std::string_view var_text = context.facts.interned().text(var);
    for (std::size_t j = 0; j < n; ++j) {
      plan.skip[j] =
          prepared.valtozok[j] == var ||
          (!context.collation.is_byte_order() && context.collation.compare(atom.valtozok[j], var_text) == 0);
      if (!plan.skip[j]) plan.needed = j + 1;
    }
    return *(last_plan = &plans.emplace(var, std::move(plan)).first->second);
  };

  // Each fact goes through stages a few facts apart, so that what a stage reads was fetched by the one
  // before: its value's hash and where its bucket begins, then the bucket's run, then its first match and
  // that match's partial result, then the matches themselves. The facts end before the first one too short
  // to hold a value at a, which the first stage finds.
  struct found {
    std::uint32_t hash;
    typename Index::probe key;
    std::size_t first;  // the first match, or `end` for none
    std::size_t end;    // the bucket's end
  };
  constexpr std::size_t kStep = 8, kRing = 32;
  static_assert(kRing > 3 * kStep);
  std::array<found, kRing> ring;
  std::size_t usable = entries.size();
  // Two readers: the stages read the facts at two places, 3 * kStep apart.
  value_reader ahead(context.facts), values_of(context.facts);
  const auto hash_value = [&](std::size_t i) {
    if (i >= usable) return;
    const auto values = ahead(entries[i].fact);
    if (values.size() <= a) {
      usable = i;
      return;
    }
    found& f = ring[i % kRing];
    const std::string_view key = context.facts.text(values[a]);
    f.hash = Index::hash(key);
    f.key = Index::probe_of(key, f.hash);
    __builtin_prefetch(by_value.bounds_address(f.hash));
  };
  const auto find_first = [&](std::size_t i) {
    if (i >= usable) return;
    found& f = ring[i % kRing];
    std::tie(f.first, f.end) = by_value.find(f.hash, f.key);
    if (f.first != f.end) fetch_match(f.first);
  };
  for (std::size_t i = 0; i < 3 * kStep; ++i) hash_value(i);
  for (std::size_t i = 0; i < kStep; ++i) find_first(i);
  std::vector<binding> added;
  for (std::size_t i = 0; i < usable; ++i) {
    hash_value(i + 3 * kStep);
    if (i + 2 * kStep < usable) {
      // The run's first two entries, which may stand on two cache lines; testing for an empty run first
      // costs more than it saves. Prefetched here, not in a function of their own, which a compiler may
      // find to do nothing and drop.
      const std::uint32_t hash = ring[(i + 2 * kStep) % kRing].hash;
      __builtin_prefetch(by_value.run_address(hash, 0));
      __builtin_prefetch(by_value.run_address(hash, 2) - 1);
    }
    find_first(i + kStep);
    const found& f = ring[i % kRing];
    if (f.first == f.end) continue;
    const std::uint32_t fact = entries[i].fact;
    // Emitting may add derived facts, which leaves the values of facts where they stand.
    const std::span<const text_ref> values = values_of(fact);
    // A fact that stands k times meets the same partial results k times; where nothing is kept, once
    // shows whether it is too short.
    const std::size_t times = Emit::keeps ? entries[i].times : 1;
    for (std::size_t k = 0; k < times; ++k) {
      for (std::size_t match = f.first; match != f.end; ++match) {
        if (match != f.first && !by_value.matches(match, f.key)) continue;
        const auto record = matched(match);
        const skip_plan& plan = plan_for(record[b].var);
        if (values.size() < plan.needed) {
          std::size_t missing = values.size();
          while (plan.skip[missing]) ++missing;
          return short_fact(context, fact, missing, atom);
        }
        if constexpr (Emit::projects) {
          if (atom_plan.all_plain) {
            for (std::size_t c = standing_of(match).times; c-- > 0;) {
              emit.project_match(record, values, prepared, plan.skip);
            }
            continue;
          }
        }
        if constexpr (Emit::keeps) {
          added.clear();
          for (std::size_t j = 0; j < n; ++j) {
            if (plan.skip[j]) continue;
            added.push_back(atom_plan.plain[j]
                                ? binding{prepared.valtozok[j], values[j]}
                                : split_entry(context.facts, atom.valtozok[j] + "=", values[j]));
          }
          const standing previous = standing_of(match);
          if constexpr (std::is_same_v<Emit, keep_partial_results>) {
            // A match that adds nothing makes a partial result equal to the previous one: the first such
            // match of a wide record keeps that record instead of a copy.
            if (added.empty() && previous.times == 1 && emit.keep_previous(previous.record, record.size())) {
              continue;
            }
          }
          for (std::size_t c = previous.times; c-- > 0;) emit(record, added, 1);
        }
      }
    }
  }
  if (usable < entries.size()) return short_fact(context, entries[usable].fact, a, atom);
  return status::ok();
}

// Extension: each fact matched with every previous partial result that holds its value of the shared
// variable; one new partial result per match, by fact first, then by previous partial result.
template <typename Emit>
status extend(const rule_context& context, const atom_plan& atom_plan, candidate_span entries,
              const partial_results& previous, Emit& emit) {
  if (entries.empty()) return status::ok();  // no index for an atom without facts
  const prepared_symbol& prepared = atom_plan.prepared;
  const fact_base& facts = context.facts;
  // The shared variable: the first binding, scanning the previous partial results in order, whose variable is
  // an argument of the atom; b is its position, a the atom's first argument position holding that variable.
  std::size_t b = 0, a = 0;
  bool shared = false;
  // `var_at(position)` gives the variable of a partial result's binding at each of its `size` positions.
  const auto find_shared = [&](std::size_t size, auto var_at) {
    for (std::size_t position = 0; position < size && !shared; ++position) {
      const std::uint32_t var = var_at(position);
      if (var == kNoVariable) continue;
      const auto found = std::find(prepared.valtozok.begin(), prepared.valtozok.end(), var);
      if (found != prepared.valtozok.end()) {
        shared = true;
        b = position;
        a = static_cast<std::size_t>(found - prepared.valtozok.begin());
      }
    }
  };

  if (previous.uniform) {
    // Every partial result has the same variables: the first decides, and each has a binding at b. The index
    // keeps a copy of each one's values beside its entry.
    find_shared(previous.layout.size(), [&](std::size_t position) { return previous.layout[position]; });
    if (!shared) return status::ok();  // no cross product
    value_reader read_seeded(facts);
    const auto values_of = [&](std::uint32_t p) {
      return previous.seeded.empty() ? previous.values_of(facts, p) : read_seeded(previous.seeded[p].fact);
    };
    const auto key_of = [&](std::uint32_t p) { return facts.text(values_of(p)[b]); };
    using index = value_chains<decltype(key_of), text_ref>;
    const std::size_t count = previous.size();
    std::vector<std::uint32_t> hashes(count);
    for (std::size_t p = 0; p < count; ++p) hashes[p] = index::hash(key_of(static_cast<std::uint32_t>(p)));
    const index by_value(
        count, [](std::size_t i) { return static_cast<std::uint32_t>(i); }, hashes, key_of, values_of,
        previous.layout.size());
    hashes = std::vector<std::uint32_t>();
    std::vector<binding> record(previous.layout.size());
    for (std::size_t j = 0; j < record.size(); ++j) record[j].var = previous.layout[j];
    const auto matched = [&](std::size_t k) -> std::span<const binding> {
      const auto items = by_value.items_at(k);
      for (std::size_t j = 0; j < record.size(); ++j) record[j].value = items[j];
      return record;
    };
    return probe_facts(
        context, atom_plan, entries, by_value, a, b, matched,
        [](std::size_t) { return standing{kNoRecord, 1}; }, [](std::size_t) {}, emit);
  }

  for (std::size_t p = 0; p < previous.order.size() && !shared; ++p) {
    const auto record = previous.record(previous.order[p].record);
    find_shared(record.size(), [&](std::size_t position) { return record[position].var; });
  }
  if (!shared) return status::ok();  // no cross product

  // The partial results at list position p. Those of a seeding stand once each, in order, all of one
  // length: then p alone gives the place, without reading the list or the record starts. Records wider
  // than kWidestCopied are not copied into the index: a match may take them as they stand.
  constexpr std::size_t kWidestCopied = 64;
  std::size_t width = previous.record_count() == previous.order.size() && previous.record_count() > 0 &&
                              previous.starts[1] <= kWidestCopied
                          ? previous.starts[1]
                          : 0;
  for (std::size_t r = 0; width != 0 && r < previous.order.size(); ++r) {
    if (previous.order[r].record != r || previous.order[r].times != 1 ||
        previous.starts[r + 1] != (r + 1) * width) {
      width = 0;
    }
  }
  // Here p counts the list's entries a record at a time, however often it stands there in a row.
  const auto record_at = [&](std::size_t p) -> std::span<const binding> {
    if (width != 0) return {previous.entries.data() + p * width, width};
    return previous.record(previous.order[p].record);
  };

  // Previous partial results by their value at b; one without a binding at b matches no fact. Where they
  // are all of one width, the index keeps a copy of each beside its entry.
  const auto key_of = [&](std::uint32_t p) { return facts.text(record_at(p)[b].value); };
  using index = value_chains<decltype(key_of), binding>;
  std::vector<std::uint32_t> keyed;
  std::vector<std::uint32_t> hashes;
  for (std::size_t p = 0; p < previous.order.size(); ++p) {
    const auto record = record_at(p);
    if (record.size() > b && record[b].var != kNoVariable) {
      keyed.push_back(static_cast<std::uint32_t>(p));
      hashes.push_back(index::hash(facts.text(record[b].value)));
    }
  }
  if (keyed.empty()) return status::ok();
  const index by_value(
      keyed.size(), [&](std::size_t i) { return keyed[i]; }, hashes, key_of, record_at, width);
  keyed = std::vector<std::uint32_t>();
  hashes = std::vector<std::uint32_t>();
  const auto matched = [&](std::size_t k) {
    return width != 0 ? by_value.items_at(k) : record_at(by_value.entry_at(k).position);
  };
  const auto standing_of = [&](std::size_t k) -> standing {
    const std::uint32_t p = by_value.entry_at(k).position;
    return width != 0 ? standing{p, 1} : previous.order[p];
  };
  const auto fetch_match = [&](std::size_t k) {
    if (width == 0) __builtin_prefetch(matched(k).data());
  };
  return probe_facts(context, atom_plan, entries, by_value, a, b, matched, standing_of, fetch_match, emit);
}

// An equality comparison whose left side is a head argument: its text becomes a binding of every entry of
// the current partial results, once per matching head argument; a record that stands k times gets it k times.
// The binding waits in `pending` until append_pending adds all that wait at once, so that many comparisons in
// a row move the partial results once.
struct pending_binding {
  binding added;
  std::size_t matching;  // head arguments that name its variable
};

void bind_equality(const rule_context& context, const Predikatumszimbolum_tipus& comparison,
                   const partial_results& current, std::vector<pending_binding>& pending) {
  const std::string& text = comparison.nev;
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || current.empty()) return;
  const std::string_view var = std::string_view(text).substr(0, equals);
  const Predikatumszimbolum_tipus& head = context.symbols[context.rule.mit];
  const auto matching = static_cast<std::size_t>(std::count(head.valtozok.begin(), head.valtozok.end(), var));
  if (matching == 0) return;
  pending.push_back({{context.facts.interned().intern(var),
                      context.facts.values().keep(std::string_view(text).substr(equals + 1))},
                     matching});
}

// Appends the pending bindings to every record, in place: records move towards the end, the last first.
void append_pending(const fact_base& facts, partial_results& current, std::vector<pending_binding>& pending) {
  if (pending.empty()) return;
  current.make_general(facts);
  std::size_t per_entry = 0;
  for (const pending_binding& p : pending) per_entry += p.matching;
  const std::size_t count = current.record_count();
  std::vector<std::size_t> times(count, 0);
  for (const standing& s : current.order) times[s.record] += s.times;
  std::vector<std::size_t> starts(count + 1, 0);
  for (std::size_t r = 0; r < count; ++r) {
    starts[r + 1] = starts[r] + (current.starts[r + 1] - current.starts[r]) + times[r] * per_entry;
  }
  auto& entries = current.entries;
  entries.resize(starts[count]);
  for (std::size_t r = count; r-- > 0;) {
    const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(current.starts[r]);
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(current.starts[r + 1]);
    auto at = std::copy_backward(begin, end,
                                 entries.begin() + static_cast<std::ptrdiff_t>(starts[r]) + (end - begin));
    at += end - begin;
    for (const pending_binding& p : pending) at = std::fill_n(at, times[r] * p.matching, p.added);
  }
  current.starts = std::move(starts);
  pending.clear();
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
    const std::uint32_t var =
        context.facts.interned().intern(std::string_view(comparison.nev).substr(0, equals));
    const auto matching = std::count(head.valtozok.begin(), head.valtozok.end(), var);
    if (matching == 0) continue;
    const binding added{var,
                        context.facts.values().keep(std::string_view(comparison.nev).substr(equals + 1))};
    tail.insert(tail.end(), static_cast<std::size_t>(matching), added);
  }
  return tail;
}

}  // namespace

void partial_results::make_general(const fact_base& facts) {
  if (!uniform) return;
  uniform = false;
  entries.reserve(uniform_count * layout.size());
  for (std::size_t p = 0; p < uniform_count; ++p) {
    const auto record = values_of(facts, p);
    for (std::size_t j = 0; j < layout.size(); ++j) entries.push_back({layout[j], record[j]});
    close_record(1);
  }
  layout.clear();
  values = std::vector<text_ref>();
  seeded = {};
  uniform_count = 0;
}

void partial_results::adopt_previous(partial_results& previous) {
  const std::size_t base_entries = previous.entries.size(), base_records = previous.record_count();
  std::vector<binding> all = std::move(previous.entries);
  all.insert(all.end(), entries.begin(), entries.end());
  std::vector<std::size_t> all_starts = std::move(previous.starts);
  if (all_starts.empty()) all_starts.push_back(0);
  for (std::size_t r = 1; r < starts.size(); ++r) all_starts.push_back(base_entries + starts[r]);
  for (standing& s : order) {
    s.record = (s.record & kPreviousRecord) != 0 ? s.record & ~kPreviousRecord
                                                   : static_cast<std::uint32_t>(base_records + s.record);
  }
  entries = std::move(all);
  starts = std::move(all_starts);
  previous = partial_results();
}

status join_and_project(const rule_context& context, candidate_set& candidates) {
  // Every candidate waits for the first relation atom of its name, which consumes it; split them by name
  // once, a run of one name at a time: candidates keep fact-base order, where facts of one name stand
  // together.
  // A name whose candidates stand in one run is given that part of the list, or that run of the fact base,
  // without a copy; only the candidates of a name in several runs are copied together. Partial results of a
  // seeding may refer to these lists: they live until the end.
  const candidate_set all = std::move(candidates);
  candidates = candidate_set();
  struct group {
    candidate_span entries;
    std::vector<candidate> copied;
    std::size_t runs = 0;
    bool consumed = false;
  };
  std::unordered_map<std::uint32_t, group> by_name;
  std::vector<std::pair<std::uint32_t, candidate_span>> runs;  // per run of one name: the name, its candidates
  if (all.by_runs) {
    for (const candidate_run& run : all.whole_runs) runs.emplace_back(context.facts.nev(run.begin), candidate_span(run));
  } else {
    std::vector<std::pair<std::uint32_t, std::size_t>> starts;  // per run of one name: the name, its first one
    const candidate_list& listed = all.listed;
    for (std::size_t c = 0; c < listed.size();) {
      const std::uint32_t fact = listed[c].fact;
      const std::uint32_t nev = context.facts.nev(fact);
      if (starts.empty() || starts.back().first != nev) starts.emplace_back(nev, c);
      // Every fact up to the end of the fact base's run of this name that holds `fact` bears the name: the
      // candidates before that end are skipped without reading their names.
      const auto named = context.facts.facts_named(nev);
      const auto holding =
          std::upper_bound(named.begin(), named.end(), fact,
                           [](std::uint32_t f, const fact_base::run& r) { return f < r.begin; });
      const std::uint32_t end =
          holding == named.begin() ? fact + 1 : std::max(fact + 1, std::prev(holding)->end);
      c = static_cast<std::size_t>(
          std::lower_bound(listed.begin() + static_cast<std::ptrdiff_t>(c), listed.end(), end,
                           [](const candidate& entry, std::uint32_t f) { return entry.fact < f; }) -
          listed.begin());
    }
    for (std::size_t r = 0; r < starts.size(); ++r) {
      const std::size_t end = r + 1 < starts.size() ? starts[r + 1].second : listed.size();
      runs.emplace_back(starts[r].first,
                        std::span<const candidate>(listed).subspan(starts[r].second, end - starts[r].second));
    }
  }
  for (const auto& [nev, run] : runs) ++by_name[nev].runs;
  for (const auto& [nev, run] : runs) {
    group& g = by_name[nev];
    if (g.runs == 1) {
      g.entries = run;
    } else {
      for (std::size_t e = 0; e < run.size(); ++e) g.copied.push_back(run[e]);
    }
  }
  for (auto& [nev, g] : by_name) {
    if (g.runs > 1) g.entries = std::span<const candidate>(g.copied);
  }
  const auto has_facts = [&](std::uint32_t nev) {
    const auto found = by_name.find(nev);
    return found != by_name.end() && !found->second.consumed;
  };

  const auto& body = context.rule.mibol;
  const auto is_comparison = [&](std::size_t i) {
    return context.prepared[static_cast<std::size_t>(body[i])].is_comparison;
  };
  // Per body item, the next relation atom after it (body.size() for none).
  std::vector<std::size_t> next_atom(body.size(), body.size());
  for (std::size_t i = body.size(); i-- > 1;) next_atom[i - 1] = is_comparison(i) ? next_atom[i] : i;
  std::size_t last_atom = body.size();
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (!is_comparison(i)) last_atom = i;
  }
  // A body without relation atoms makes no partial result, so it derives nothing.
  if (last_atom == body.size()) return status::ok();

  partial_results current, previous;
  std::vector<pending_binding> pending;
  candidate_value_lengths lengths(context.facts, runs);
  for (std::size_t i = 0;; ++i) {
    const Predikatumszimbolum_tipus& item = context.symbols[body[i]];
    const prepared_symbol& prepared = context.prepared[static_cast<std::size_t>(body[i])];
    if (prepared.is_comparison) {
      bind_equality(context, item, current, pending);
      continue;
    }
    const atom_plan plan(item, prepared);
    append_pending(context.facts, current, pending);
    std::swap(previous, current);
    current.reset();
    candidate_span entries;
    if (const auto found = by_name.find(prepared.nev); found != by_name.end() && !found->second.consumed) {
      entries = found->second.entries;
      found->second.consumed = true;
    }
    // Seeding where no partial result is left, extension otherwise.
    const auto make = [&](auto& emit) {
      return previous.empty() ? seed(context, plan, entries, emit, lengths)
                              : extend(context, plan, entries, previous, emit);
    };
    if (i == last_atom) {
      project_partial_results emit(context, plan, equality_tail(context, i + 1));
      return make(emit);
    }
    // When no fact is left for the next relation atom, it drops these partial results unread.
    const std::size_t next = next_atom[i];
    if (!has_facts(context.prepared[static_cast<std::size_t>(body[next])].nev)) {
      discard_partial_results emit;
      if (status s = make(emit); !s.is_ok()) return s;
      continue;
    }
    keep_partial_results emit{context.facts, current, entries.size(), {}};
    if (status s = make(emit); !s.is_ok()) return s;
    if (!emit.kept_previous.empty()) current.adopt_previous(previous);
  }
}

}  // namespace engine_internal
