/*
 * Turns raw benchmark timings into the figures a results row reports, builds the slash-separated
 * names rows are selected by, and plans the order and number of repetitions. Summaries all rest on
 * one percentile lookup over sorted values, so callers sort first. The repetition count is derived
 * from the run orders, so that each order is used equally often.
 */
#include "bench/table.hpp"

#include <algorithm>
#include <numeric>
#include <span>

namespace norvane::bench {

double percentile(std::span<const double> sorted, double p) {
  if (sorted.empty()) {
    return 0;
  }
  // The cast drops the fraction: for four values and p = 50, 1.5 becomes index 1, the second
  // smallest. On an empty span, size() - 1 would wrap around.
  const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
  return sorted[rank];
}

Summary summarize(std::vector<double> values) {
  std::ranges::sort(values);
  return {.median = percentile(values, 50),
          .p99 = percentile(values, 99),
          .min = values.empty() ? 0 : values.front(),
          .max = values.empty() ? 0 : values.back()};
}

const SectionInfo& info(Section section) { return kSections.at(static_cast<std::size_t>(section)); }

std::string_view waiting_key(Waiting waiting) {
  return waiting == Waiting::Spin ? "spin" : "yield";
}

std::string_view regime_key(Regime regime) {
  switch (regime) {
    case Regime::Bare: return "bare";
    case Regime::SlowConsumer: return "consumer slower";
    case Regime::SlowProducer: return "producer slower";
  }
  return "?";
}

std::string_view element_key(Element element) {
  return element == Element::Word ? "8-byte" : "InputEvent";
}

std::string Name::text() const { return text_for(what); }

std::string Name::text_for(std::string_view other) const {
  std::string out{info(section).key};
  // Unset parts leave no empty segment, so names differ in depth.
  for (const std::string_view part : {waiting, batch, regime, element, other}) {
    if (!part.empty()) {
      out += '/';
      out += part;
    }
  }
  return out;
}

Sample sample_of(std::vector<double> trips) {
  // Sorts a copy, so the trips kept in the sample stay in the order they were passed in.
  std::vector<double> sorted = trips;
  std::ranges::sort(sorted);
  return {.value = percentile(sorted, 50),
          .p99 = percentile(sorted, 99),
          .p999 = percentile(sorted, 99.9),
          .trips = std::move(trips)};
}

Summary pooled(const Row& row) {
  std::vector<double> trips;
  std::vector<double> values;
  std::vector<double> p99s;
  for (const Rep& rep : row.reps) {
    trips.insert(trips.end(), rep.queue.trips.begin(), rep.queue.trips.end());
    values.push_back(rep.queue.value);
    p99s.push_back(rep.queue.p99);
  }
  if (!trips.empty()) {
    return summarize(std::move(trips));
  }
  Summary s = summarize(std::move(values));
  // Without trips, the tail figure is the median of the repetitions' own p99s, not the p99 of
  // their medians.
  s.p99 = summarize(std::move(p99s)).median;
  return s;
}

std::vector<std::vector<std::size_t>> balanced_orders(std::size_t n) {
  // The first row runs 0, 1, n - 1, 2, n - 2, ...; every other row adds its
  // number to each entry, modulo n.
  std::vector<std::size_t> first;
  // For n = 4 this gives 0, 3, 1, 2, whose successive steps modulo 4 (3, 2, 1) all differ; that is
  // what balances who follows whom.
  for (std::size_t low = 0, high = n; first.size() < n;) {
    first.push_back(first.size() % 2 == 0 ? low++ : --high);
  }
  std::vector<std::vector<std::size_t>> orders;
  for (std::size_t r = 0; r < n; ++r) {
    std::vector<std::size_t> row;
    row.reserve(n);
    for (const std::size_t c : first) {
      row.push_back((c + r) % n);
    }
    orders.push_back(std::move(row));
  }
  if (n % 2 == 1 && n > 1) {
    // Bounded by n, since orders grows inside the loop.
    for (std::size_t r = 0; r < n; ++r) {
      orders.emplace_back(orders[r].rbegin(), orders[r].rend());
    }
  }
  return orders;
}

bool Plan::selects(const Name& name, bool variant) const {
  // The name is built only when a filter is set.
  return (variants || !variant) && (!filter || filter(name.text()));
}

int repetitions_for(const Plan& plan, std::size_t n) {
  // With no orders the unit would be 0, and the rounding below would divide by it.
  if (n == 0) {
    return 0;
  }
  const auto unit = static_cast<int>(std::lcm(balanced_orders(n).size(), std::size_t{2}));
  // For n = 3 there are 6 orders, so 7 repetitions become 12.
  return (std::max(plan.repetitions, 1) + unit - 1) / unit * unit;
}

}  // namespace norvane::bench
