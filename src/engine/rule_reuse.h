// Rules that repeat an earlier rule's work: a rule whose body and head arguments are those of a rule
// evaluated before it, with no fact added since to a relation that the body names, derives what that rule
// derived. The engine's own header: nothing outside the engine includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytes/keyed_hash.h"
#include "engine/rule_context.h"

namespace engine_internal {

// What a rule's evaluation depends on is its body (the texts of the symbols of `mibol`, in order), the facts
// of the relations that the body names, and, for the projection, its head's arguments and whether its head
// has a name; never the head's name otherwise. Facts are never changed or removed once added, so a relation's
// facts are the same exactly when its last fact is: where the last fact of each name stands tells the state.
// The derived facts of the earlier rule still stand where they were added, and the repeating rule appends
// them again under its own head's name, sharing their values.
//
// A rule whose filters kept every fact of its body's names repeats, beyond that, a rule that joins the same:
// its join then depends on its relation atoms, the number of body items that bear each one's name, and the
// comparisons that may add a binding (those holding "="), in body order; the other comparisons only filter.
class rule_reuse {
 public:
  // Whether `context`'s rule repeats the rule remembered for its whole shape, with every relation of its body
  // as it was then.
  bool repeats(const rule_context& context) { return find(context, whole_shape_of, by_shape_); }
  // Whether `context`'s rule, whose candidates are every fact of its body's names, repeats a rule remembered
  // for the same join with every relation of its body as it was then.
  bool repeats_join(const rule_context& context) { return find(context, join_shape_of, by_join_); }

  // After repeats() or repeats_join() said so: appends to the fact base what the remembered rule derived,
  // named by this rule's head, sharing the values.
  void derive_again(const rule_context& context) {
    const std::uint32_t head_nev = context.prepared[static_cast<std::size_t>(context.rule.mit)].nev;
    context.facts.for_each_stretch(repeated_->derived_from, repeated_->derived_to,
                                   [&](const fact_base::value_run&, std::size_t first, std::size_t count) {
                                     context.facts.add_copies(head_nev, first, count);
                                   });
  }

  // After repeats() or repeats_join() said so: where the remembered rule's derived facts stand, and its
  // place among the evaluated rules as remember() was told it.
  std::size_t repeated_from() const { return repeated_->derived_from; }
  std::size_t repeated_to() const { return repeated_->derived_to; }
  std::size_t repeated_rule() const { return repeated_->evaluated_as; }

  // Remembers that `context`'s rule, evaluated just now as the `evaluated_as`-th rule (counted from 0; kept
  // for those who trace), derived the facts `derived_from` to `derived_to` - 1 from the relations of its body
  // as they stood before it; `every_fact` where its candidates were every fact of its body's names.
  void remember(const rule_context& context, bool every_fact, std::size_t derived_from,
                std::size_t derived_to, std::size_t evaluated_as = 0) {
    remember_in(context, whole_shape_of, by_shape_, derived_from, derived_to, evaluated_as);
    if (every_fact) remember_in(context, join_shape_of, by_join_, derived_from, derived_to, evaluated_as);
  }

 private:
  struct remembered {
    std::vector<std::uint32_t> states;  // per body symbol, in body order: where its name's last fact stands
    std::size_t derived_from = 0, derived_to = 0;
    std::size_t evaluated_as = 0;
  };
  using table = std::unordered_map<std::string, remembered, keyed_text_hash, std::equal_to<>>;
  using shape_function = void (*)(const rule_context&, std::string&);

  bool find(const rule_context& context, shape_function shape_of, const table& in) {
    shape_of(context, shape_);
    const auto found = in.find(shape_);
    if (found == in.end()) return false;
    states_of(context, states_);
    if (states_ != found->second.states) return false;
    repeated_ = &found->second;
    return true;
  }
  void remember_in(const rule_context& context, shape_function shape_of, table& in, std::size_t derived_from,
                   std::size_t derived_to, std::size_t evaluated_as) {
    shape_of(context, shape_);
    remembered& entry = in[shape_];
    entry.derived_from = derived_from;
    entry.derived_to = derived_to;
    entry.evaluated_as = evaluated_as;
    // The body's relations before the rule's own facts were added, as find() will compare them.
    states_of(context, entry.states, derived_from);
  }

  static void put(std::string& shape, std::uint32_t value) {
    shape.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  static void put_symbol(std::string& shape, const prepared_symbol& symbol) {
    put(shape, symbol.nev);
    put(shape, static_cast<std::uint32_t>(symbol.valtozok.size()));
    for (const std::uint32_t argument : symbol.valtozok) put(shape, argument);
  }
  // Whether the head is named, then its arguments.
  static void put_head(const rule_context& context, std::string& shape) {
    put(shape, context.symbols[context.rule.mit].nev.empty() ? 0 : 1);
    for (const std::uint32_t argument :
         context.prepared[static_cast<std::size_t>(context.rule.mit)].valtozok) {
      put(shape, argument);
    }
  }

  // The rule's body symbols as texts (each its name and arguments as interned ids: the engine reads a
  // symbol's texts, never its index, and a comparison is a new symbol wherever it stands), then its head,
  // as bytes: a key for a table keyed by the run's hash.
  static void whole_shape_of(const rule_context& context, std::string& shape) {
    shape.clear();
    put(shape, static_cast<std::uint32_t>(context.rule.mibol.size()));
    for (const std::int32_t index : context.rule.mibol) {
      put_symbol(shape, context.prepared[static_cast<std::size_t>(index)]);
    }
    put_head(context, shape);
  }

  // The rule's join as bytes: per relation atom, its texts and the number of body items that bear its name;
  // per comparison holding "=", its text; in body order; then its head.
  static void join_shape_of(const rule_context& context, std::string& shape) {
    shape.clear();
    std::unordered_map<std::uint32_t, std::uint32_t> times_named;
    for (const std::int32_t index : context.rule.mibol) {
      ++times_named[context.prepared[static_cast<std::size_t>(index)].nev];
    }
    for (const std::int32_t index : context.rule.mibol) {
      const prepared_symbol& item = context.prepared[static_cast<std::size_t>(index)];
      if (item.is_comparison) {
        if (context.symbols[index].nev.find('=') == std::string::npos) continue;
        put(shape, 2);
        put(shape, item.nev);
        continue;
      }
      put(shape, 1);
      put(shape, times_named[item.nev]);
      put_symbol(shape, item);
    }
    put(shape, 0);
    put_head(context, shape);
  }

  // Per body symbol, one past the position of the last fact of its name below `limit` (0 for none).
  static void states_of(const rule_context& context, std::vector<std::uint32_t>& states,
                        std::size_t limit = ~std::size_t{0}) {
    states.clear();
    for (const std::int32_t index : context.rule.mibol) {
      const auto runs = context.facts.facts_named(context.prepared[static_cast<std::size_t>(index)].nev);
      std::uint32_t end = 0;
      // The rule's own facts may bear a name of its body; they stand after `limit` in the runs' last ones.
      for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->begin >= limit) continue;
        end = static_cast<std::uint32_t>(std::min<std::size_t>(run->end, limit));
        break;
      }
      states.push_back(end);
    }
  }

  table by_shape_, by_join_;
  std::string shape_;
  std::vector<std::uint32_t> states_;
  const remembered* repeated_ = nullptr;  // what find() found
};

}  // namespace engine_internal
