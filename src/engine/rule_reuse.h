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
class rule_reuse {
 public:
  // Whether `context`'s rule repeats the rule remembered for its shape, with every relation of its body as
  // it was then.
  bool repeats(const rule_context& context) {
    shape_of(context, shape_);
    const auto found = by_shape_.find(shape_);
    if (found == by_shape_.end()) return false;
    states_of(context, states_);
    if (states_ != found->second.states) return false;
    repeated_ = &found->second;
    return true;
  }
  // After repeats() said so: appends to the fact base what the remembered rule derived, named by this
  // rule's head, sharing the values.
  void derive_again(const rule_context& context) {
    const std::uint32_t head_nev = context.prepared[static_cast<std::size_t>(context.rule.mit)].nev;
    context.facts.for_each_stretch(repeated_->derived_from, repeated_->derived_to,
                                   [&](const fact_base::value_run&, std::size_t first, std::size_t count) {
                                     context.facts.add_copies(head_nev, first, count);
                                   });
  }

  // Remembers that `context`'s rule, evaluated just now, derived the facts `derived_from` to `derived_to` - 1
  // from the relations of its body as they stood before it.
  void remember(const rule_context& context, std::size_t derived_from, std::size_t derived_to) {
    shape_of(context, shape_);
    remembered& entry = by_shape_[shape_];
    entry.derived_from = derived_from;
    entry.derived_to = derived_to;
    // The body's relations before the rule's own facts were added, as derive_again will compare them.
    states_of(context, entry.states, derived_from);
  }

 private:
  struct remembered {
    std::vector<std::uint32_t> states;  // per body symbol, in body order: where its name's last fact stands
    std::size_t derived_from = 0, derived_to = 0;
  };

  // The rule's body symbols as texts (each its name and arguments as interned ids: the engine reads a
  // symbol's texts, never its index, and a comparison is a new symbol wherever it stands), then whether its
  // head is named, then its head's arguments, as bytes: a key for a table keyed by the run's hash.
  static void shape_of(const rule_context& context, std::string& shape) {
    shape.clear();
    const auto put = [&](std::uint32_t value) {
      shape.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const auto put_symbol = [&](const prepared_symbol& symbol) {
      put(symbol.nev);
      put(static_cast<std::uint32_t>(symbol.valtozok.size()));
      for (const std::uint32_t argument : symbol.valtozok) put(argument);
    };
    put(static_cast<std::uint32_t>(context.rule.mibol.size()));
    for (const std::int32_t index : context.rule.mibol)
      put_symbol(context.prepared[static_cast<std::size_t>(index)]);
    put(context.symbols[context.rule.mit].nev.empty() ? 0 : 1);
    const prepared_symbol& head = context.prepared[static_cast<std::size_t>(context.rule.mit)];
    for (const std::uint32_t argument : head.valtozok) put(argument);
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

  std::unordered_map<std::string, remembered, keyed_text_hash, std::equal_to<>> by_shape_;
  std::string shape_;
  std::vector<std::uint32_t> states_;
  const remembered* repeated_ = nullptr;  // what repeats() found
};

}  // namespace engine_internal
