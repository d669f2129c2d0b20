// The benchmark's table: the order the pairs run in, and the results file
// that carries every figure out.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <format>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/report.hpp"
#include "bench/table.hpp"

namespace norvane::bench {
namespace {

using nlohmann::json;

// Balanced: in the rows of the orders, each contender takes each position
// equally often and directly follows each other contender equally often.
TEST(BalancedOrdersTest, EachPositionAndEachSuccessionEquallyOften) {
  EXPECT_EQ(repetitions_for(Plan{}, 0), 0) << "a cell the filter emptied runs nothing";
  for (std::size_t n = 2; n <= 7; ++n) {
    SCOPED_TRACE(std::format("{} contenders", n));
    const auto orders = balanced_orders(n);
    EXPECT_EQ(orders.size(), n % 2 == 0 ? n : 2 * n);
    std::map<std::pair<std::size_t, std::size_t>, int> at;       // (contender, position)
    std::map<std::pair<std::size_t, std::size_t>, int> follows;  // (before, after)
    for (const auto& order : orders) {
      ASSERT_EQ(order.size(), n);
      EXPECT_EQ(std::set(order.begin(), order.end()).size(), n) << "not a permutation";
      for (std::size_t p = 0; p < n; ++p) {
        ++at[{order[p], p}];
        if (p > 0) {
          ++follows[{order[p - 1], order[p]}];
        }
      }
    }
    const int each = static_cast<int>(orders.size() / n);
    EXPECT_EQ(at.size(), n * n);
    for (const auto& [key, count] : at) {
      EXPECT_EQ(count, each) << "contender " << key.first << " at " << key.second;
    }
    EXPECT_EQ(follows.size(), n * (n - 1));
    for (const auto& [key, count] : follows) {
      EXPECT_EQ(count, each) << key.second << " after " << key.first;
    }
    // A cell's repetitions complete its orders and put the ring first in half.
    for (const int asked : {1, 6, 7}) {
      const int r = repetitions_for(Plan{.repetitions = asked}, n);
      EXPECT_GE(r, asked);
      EXPECT_EQ(r % static_cast<int>(orders.size()), 0);
      EXPECT_EQ(r % 2, 0);
    }
  }
}

// What the results file must be, whoever wrote it: JSON whose rows have
// unique names that begin with their section, each with its repetitions, and
// a paired row with the ring's figures and the floors beside each.
void expect_well_formed(const json& doc) {
  ASSERT_TRUE(doc.contains("rows"));
  // A peer runs beside the ring and beside the queue under one name: a row is
  // its name and, for a pair, its leader.
  std::set<std::pair<std::string, std::string>> names;
  for (const json& row : doc.at("rows")) {
    const std::string name = row.at("name");
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert({name, row.value("leader", "")}).second) << "name twice";
    EXPECT_TRUE(name.starts_with(row.at("section").get<std::string>() + "/"));
    EXPECT_FALSE(row.at("repetitions").empty());
    for (const json& rep : row.at("repetitions")) {
      EXPECT_GE(rep.at("queue").at("value").get<double>(), 0.0);
      if (row.at("paired")) {
        EXPECT_GT(rep.at("queue").at("value").get<double>(), 0.0);
        EXPECT_GT(rep.at("ring").at("value").get<double>(), 0.0);
        EXPECT_GT(rep.at("floor_before_ns").get<double>(), 0.0);
        EXPECT_GT(rep.at("floor_after_ns").get<double>(), 0.0);
      }
    }
  }
}

json read(const std::filesystem::path& file) {
  std::ifstream in{file};
  return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

TEST(ResultsFileTest, HoldsEveryFigureOfEveryRow) {
  const Name pair{.section = Section::RoundTrip, .what = "boost spsc_queue"};
  Table table = {
      {.name = pair,
       .paired = true,
       .capacity = 1024,
       .leader = "SpscRing",
       .reps = {{.ring = {.value = 300, .p99 = 900},
                 .queue = {.value = 600, .p99 = 1200},
                 .ring_first = true,
                 .floor_before_ns = 100,
                 .floor_after_ns = 120},
                {.ring = {.value = 200},
                 .queue = {.value = 800},
                 .floor_before_ns = 120,
                 .floor_after_ns = 130,
                 .floor_before_shared = true}}},
      {.name = {.section = Section::Logger, .what = "hot/line"}, .reps = {{.queue = {.value = 7}}}},
      {.name = {.section = Section::Throughput,
                .waiting = "spin",
                .batch = "bulk16",
                .element = "8-byte",
                .what = "boost spsc_queue"},
       .paired = true,
       .leader = "SpscQueue",
       .reps = {{.ring = {.value = 3},
                 .queue = {.value = 2},
                 .floor_before_ns = 90,
                 .floor_after_ns = 95}}},
  };
  const std::filesystem::path dir = ::testing::TempDir() + "norvane_results_test";
  std::filesystem::create_directories(dir);
  write_results(dir,
                {.mode = "quick",
                 .cpus = {},
                 .repetitions = 2,
                 .commit = "abc1234",
                 .machine = "a processor, 2 CPUs",
                 .time = "2026-01-02T03:04:05Z",
                 .ended = "2026-01-02T03:05:06Z",
                 .sitting = "2026-01-02T03:00:00Z",
                 .build = {.compiler = "a compiler 1.2",
                           .flags = "-O2",
                           .library = "a library 3.4",
                           .kernel = "5.6-generic",
                           .commit = "def5678-dirty",
                           .peers = {{"SpscRing", "not a package", "this project"},
                                     {"boost spsc_queue", "libboost-dev", "1.74.0.3"}}}},
                table);
  const json doc = read(dir / "results.json");
  ASSERT_FALSE(doc.is_discarded());
  // Kept whole beside the earlier runs, with what the run was.
  EXPECT_EQ(read(dir / "runs" / "2026-01-02T03:04:05Z.json"), doc);
  EXPECT_EQ(doc.at("commit"), "abc1234");
  EXPECT_EQ(doc.at("machine"), "a processor, 2 CPUs");
  EXPECT_EQ(doc.at("format"), kRunFormat);
  EXPECT_EQ(doc.at("ended"), "2026-01-02T03:05:06Z");
  EXPECT_EQ(doc.at("sitting"), "2026-01-02T03:00:00Z");
  EXPECT_EQ(doc.at("build"), json::parse(R"({
    "compiler": "a compiler 1.2", "flags": "-O2", "library": "a library 3.4",
    "kernel": "5.6-generic", "commit": "def5678-dirty",
    "peers": {"SpscRing": {"package": "not a package", "version": "this project"},
              "boost spsc_queue": {"package": "libboost-dev", "version": "1.74.0.3"}}})"));
  expect_well_formed(doc);
  ASSERT_EQ(doc.at("rows").size(), 3U);
  const json& row = doc.at("rows").at(0);
  EXPECT_EQ(row.at("name"), "round trip/boost spsc_queue");
  EXPECT_EQ(row.at("capacity"), 1024);
  EXPECT_EQ(row.at("repetitions").at(0).at("ring").at("p99"), 900.0);
  EXPECT_EQ(row.at("repetitions").at(1).at("queue").at("value"), 800.0);
  EXPECT_EQ(row.at("repetitions").at(1).at("floor_after_ns"), 130.0);
  EXPECT_EQ(row.at("repetitions").at(0).at("ring_first"), true);
  EXPECT_EQ(row.at("repetitions").at(0).at("floor_before_shared"), false);
  EXPECT_EQ(row.at("repetitions").at(1).at("floor_before_shared"), true);
  EXPECT_EQ(row.at("variant"), false);
  EXPECT_EQ(row.at("leader"), "SpscRing");
  EXPECT_EQ(doc.at("rows").at(1).at("name"), "logger/hot/line");
  EXPECT_FALSE(doc.at("rows").at(1).contains("variant"));
  // A range calls' row: its batch stands where a regime does, and it names its leader.
  const json& batch = doc.at("rows").at(2);
  EXPECT_EQ(batch.at("name"), "throughput/spin/bulk16/8-byte/boost spsc_queue");
  EXPECT_EQ(batch.at("batch"), "bulk16");
  EXPECT_FALSE(batch.contains("regime"));
  EXPECT_EQ(batch.at("leader"), "SpscQueue");
}

// This program's build: what it was compiled with, and each contender's
// package with the version the build asked for, or this project; a package
// the build did not ask about is an error, not a version left out.
TEST(ResultsFileTest, BuildNamesEachContendersPackage) {
  using Packages = std::vector<std::pair<std::string_view, std::string_view>>;
  const Build build = compiled_with(
      Packages{{"SpscRing", "not a package"}, {"atomic_queue", "libatomic-queue-dev"}});
  EXPECT_NE(build.compiler, "");
  EXPECT_TRUE(build.library.starts_with("libc++ ")) << build.library;
  EXPECT_NE(build.kernel, "");
  EXPECT_NE(build.commit, "");
  ASSERT_EQ(build.peers.size(), 2U);
  EXPECT_EQ(build.peers[0].name, "SpscRing");
  EXPECT_EQ(build.peers[0].package, "not a package");
  EXPECT_EQ(build.peers[0].version, "this project");
  EXPECT_EQ(build.peers[1].name, "atomic_queue");
  EXPECT_EQ(build.peers[1].package, "libatomic-queue-dev");
  EXPECT_NE(build.peers[1].version, "");
  EXPECT_NE(build.peers[1].version, "this project");
  for (const std::string_view package : {"libunheard-of-dev", ""}) {
    EXPECT_THROW((void)compiled_with(Packages{{"a queue", package}}), std::logic_error) << package;
  }
}

// The quick run's own file, when ctest hands it over (bench_quick_results).
TEST(QuickRunTest, ResultsFileIsWellFormed) {
  const char* file = std::getenv("NORVANE_BENCH_RESULTS");
  ASSERT_NE(file, nullptr) << "run by the bench_quick_results test, which names the file";
  const json doc = read(file);
  ASSERT_FALSE(doc.is_discarded()) << file << " does not parse";
  EXPECT_EQ(doc.at("mode"), "quick");
  EXPECT_EQ(doc.at("format"), kRunFormat);
  // A run that follows none begins its own sitting, and ends after it began.
  EXPECT_EQ(doc.at("sitting"), doc.at("time"));
  EXPECT_GE(doc.at("ended").get<std::string>(), doc.at("time").get<std::string>());
  expect_well_formed(doc);
  std::set<std::string> sections;
  for (const json& row : doc.at("rows")) {
    sections.insert(row.at("section"));
  }
  EXPECT_EQ(sections.size(), kSections.size()) << "a section did not run";
  // What it was built with, every contender that ran among the peers with a
  // package and its version, or this project.
  const json& build = doc.at("build");
  EXPECT_NE(build.at("compiler").get<std::string>(), "");
  for (const json& row : doc.at("rows")) {
    if (row.at("paired")) {
      for (const std::string who : {row.at("what"), row.at("leader")}) {
        SCOPED_TRACE(who);
        ASSERT_TRUE(build.at("peers").contains(who));
        const json& peer = build.at("peers").at(who);
        const std::string package = peer.at("package");
        EXPECT_TRUE(package == "not a package" || package.ends_with("-dev")) << package;
        EXPECT_NE(peer.at("version").get<std::string>(), "");
      }
    }
  }
  // In each repetition of a cell the pairs ran one after another: only the
  // first one's floor before was measured on its own, and every other pair's
  // is the floor after another pair of that repetition, marked so.
  std::map<std::pair<std::string, std::size_t>, std::vector<const json*>> runs;
  for (const json& row : doc.at("rows")) {
    if (row.at("paired")) {
      const std::string name = row.at("name");
      for (std::size_t r = 0; r < row.at("repetitions").size(); ++r) {
        runs[{name.substr(0, name.rfind('/')), r}].push_back(&row.at("repetitions").at(r));
      }
    }
  }
  ASSERT_FALSE(runs.empty());
  for (const auto& [where, pairs] : runs) {
    SCOPED_TRACE(std::format("{}, repetition {}", where.first, where.second + 1));
    std::multiset<double> afters;
    int own = 0;
    for (const json* pair : pairs) {
      afters.insert(pair->at("floor_after_ns").get<double>());
      own += pair->at("floor_before_shared") ? 0 : 1;
    }
    EXPECT_EQ(own, 1);
    for (const json* pair : pairs) {
      if (pair->at("floor_before_shared")) {
        EXPECT_TRUE(afters.contains(pair->at("floor_before_ns").get<double>()));
      }
    }
  }
}

}  // namespace
}  // namespace norvane::bench
