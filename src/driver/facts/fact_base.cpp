#include "driver/facts/fact_base.h"

#include <algorithm>
#include <cassert>
#include <iterator>

const fact_base::shape_run& fact_base::find_run(std::size_t fact) const {
  const auto after = std::upper_bound(shapes_.begin(), shapes_.end(), fact,
                                      [](std::size_t position, const shape_run& r) { return position < r.begin; });
  found_ = static_cast<std::size_t>(std::prev(after) - shapes_.begin());
  return *std::prev(after);
}

void fact_base::set_fact_limit_for_tests(std::size_t limit) {
  fact_limit_ = limit == 0 ? kMostFacts : std::min(limit, kMostFacts);
  fact_limit_reached_ = false;
}

status fact_base::refusal() const {
  switch (refused_) {
    case refusal_kind::none:
      break;
    case refusal_kind::lowered_fact_limit:
      return status::of(failure::out_of_memory);
    case refusal_kind::values:
      return status::too_many(count_limit::values);
  }
  if (texts_.refused()) return status::too_many(count_limit::texts);
  return status::ok();
}

bool fact_base::refuse(refusal_kind why) {
  // A text refused before (text_store::refused) is the first refusal: it keeps no record here.
  if (refused_ == refusal_kind::none && !texts_.refused()) refused_ = why;
  return false;
}

bool fact_base::refuse_past_fact_limit() {
  if (fact_limit_ < kMostFacts) {
    fact_limit_reached_ = true;
    return refuse(refusal_kind::lowered_fact_limit);
  }
  // More facts than 32-bit positions can count: a limit of the program, not of memory, told as the values'.
  return refuse(refusal_kind::values);
}

bool fact_base::add_shape(std::uint32_t nev, std::span<const text_ref> valtozok, std::uint8_t kind) {
  if (size_ >= fact_limit_) return refuse_past_fact_limit();
  // A run's values stand together in one block: a fact that does not fit in the current block begins a run
  // in the next one. Values appended past the limit belong to no fact, and no fact reads them.
  const std::size_t at = values_.append_together(valtozok);
  if (values_.size() > 0xFFFFFFFFu) return refuse(refusal_kind::values);
  begin_shape(nev, valtozok.size(), at, kind);
  ++size_;
  last_run_->end = static_cast<std::uint32_t>(size_);
  return true;
}

bool fact_base::add_copies(std::uint32_t nev, std::size_t from, std::size_t count) {
  if (count == 0) return true;
  if (size_ >= fact_limit_ || count > fact_limit_ - size_) return refuse_past_fact_limit();
  const shape_run source = run_of(from);
  assert(from + count <= value_run_of(from).end);
  begin_shape(nev, source.arity, source.values + (from - source.begin) * source.arity,
              static_cast<std::uint8_t>(kShared | (source.kind & kSplitLine)));
  size_ += count;
  last_run_->end = static_cast<std::uint32_t>(size_);
  return true;
}

void fact_base::begin_shape(std::uint32_t nev, std::size_t arity, std::size_t values, std::uint8_t kind) {
  const auto position = static_cast<std::uint32_t>(size_);
  const bool same_name = !shapes_.empty() && shapes_.back().nev == nev;
  shapes_.push_back({position, nev, arity, values, kind});
  if (!same_name) {
    std::vector<run>& runs = by_name_[nev];
    runs.push_back({position, position});
    last_run_ = &runs.back();
  }
}

std::span<const fact_base::run> fact_base::facts_named(std::uint32_t nev) const {
  const auto found = by_name_.find(nev);
  if (found == by_name_.end()) return {};
  return found->second;
}

bool fact_base::add_line_apart(std::uint32_t nev, std::string_view line,
                               std::span<const std::size_t> commas) {
  std::vector<text_ref>& values = line_values_;
  values.clear();
  const std::string& adopted = texts_.adopted();
  // Addresses compared as integers: `line` may lie in another object, where pointer order is unspecified.
  const auto begin = reinterpret_cast<std::uintptr_t>(adopted.data());
  const auto at = reinterpret_cast<std::uintptr_t>(line.data());
  const bool in_adopted = !line.empty() && at >= begin && at - begin <= adopted.size() &&
                          line.size() <= adopted.size() - (at - begin);
  if (in_adopted && texts_.refers_to_every_offset()) {
    fact_line::split(line, commas, [&](std::size_t start, std::size_t) {
      values.push_back(texts_.at_offset(at - begin + start));
    });
    return add_of_kind(nev, values, kSplitLine);
  }
  if (!in_adopted) {
    fact_line::split(line, commas, [&](std::size_t start, std::size_t end) {
      values.push_back(texts_.keep(line.substr(start, end - start)));
    });
    return add(nev, values) && !texts_.refused();
  }
  // In an adopted text too long for every offset to be a reference: values kept where they stand as far as
  // offsets reach, the others listed.
  bool all_adopted = true;
  fact_line::split(line, commas, [&](std::size_t start, std::size_t end) {
    const text_ref kept = texts_.keep_value(line.substr(start, end - start));
    all_adopted = all_adopted && texts_.is_adopted(kept);
    values.push_back(kept);
  });
  return add_of_kind(nev, values, all_adopted ? kSplitLine : 0) && !texts_.refused();
}

bool fact_base::add_line_out_of_line(std::uint32_t nev, std::string_view line,
                                     std::span<const std::size_t> commas) {
  return add_line(nev, line, commas);
}
