// The --report page in a real browser: headless Chromium loads the page of the presses example
// and of a failing scenario, and the DOM it leaves says what it drew: every lane, the failure
// marked and opened on, as many LED changes as the trace has. A screenshot of each is kept in
// the build folder. Skips when Chromium is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "sim/board/image_timing.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

namespace fs = std::filesystem;

std::string chromium() {
  for (const char *name : {"chromium", "chromium-browser"}) {
    if (std::string path = find_in_path(name); !path.empty()) return path;
  }
  return "";
}

// Runs headless Chromium on `page` with `what` ("--dump-dom" or "--screenshot=PATH") in a fresh
// profile, with nothing fetched beyond the page; its standard output.
std::string run_chromium(const std::string &page, const std::string &what) {
  const fs::path profile = fs::temp_directory_path() / ("potlamp_chromium_" + std::to_string(getpid()));
  fs::remove_all(profile);
  fs::create_directories(profile);
  std::vector<std::string> args{"--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--user-data-dir=" + profile.string(),
                                "--window-size=1400,900",
                                "--hide-scrollbars",
                                what,
                                "file://" + page};
  // Chromium's sandbox refuses to start as root.
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  const ProgramResult result = run_program(chromium(), args, 120);
  fs::remove_all(profile);
  EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);
  return result.out;
}

// The attributes of every element of the DOM's text that has class `cls` (first of its classes).
std::vector<std::map<std::string, std::string>> elements(const std::string &dom, const std::string &tag,
                                                         const std::string &cls) {
  std::vector<std::map<std::string, std::string>> found;
  const std::regex element("<" + tag + " class=\"(" + cls + "[^\"]*)\"([^>]*)>");
  const std::regex attribute("([a-z-]+)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), element); it != std::sregex_iterator(); ++it) {
    std::map<std::string, std::string> attributes{{"class", (*it)[1]}};
    const std::string rest = (*it)[2];
    for (auto a = std::sregex_iterator(rest.begin(), rest.end(), attribute); a != std::sregex_iterator();
         ++a) {
      attributes[(*a)[1]] = (*a)[2];
    }
    found.push_back(attributes);
  }
  return found;
}

std::string body_attribute(const std::string &dom, const std::string &name) {
  std::smatch m;
  const std::string body =
      dom.substr(dom.find("<body"), dom.find('>', dom.find("<body")) - dom.find("<body"));
  if (std::regex_search(body, m, std::regex(name + "=\"([^\"]*)\""))) return m[1];
  return "";
}

// The times of the trace's LED changes, by LED, and of SysTick's entries and returns.
std::map<std::string, std::vector<double>> changes_of(const std::string &trace) {
  std::map<std::string, std::vector<double>> times;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto event = nlohmann::json::parse(line);
    if (event["event"] == "led")
      times[event["led"].get<std::string>()].push_back(event["t_ns"].get<double>());
    if (event["event"] == "irq" && event["vector"] == 15)
      times["SysTick"].push_back(event["t_ns"].get<double>());
  }
  return times;
}

std::size_t count_in(const std::vector<double> &times, double from, double to) {
  return static_cast<std::size_t>(
      std::count_if(times.begin(), times.end(), [&](double t) { return t > from && t <= to; }));
}

std::map<std::string, std::map<std::string, std::string>> lanes_of(const std::string &dom) {
  std::map<std::string, std::map<std::string, std::string>> lanes;
  for (auto &lane : elements(dom, "div", "lane")) lanes[lane["data-lane"]] = lane;
  return lanes;
}

struct Page {
  std::string dom;
  std::string html;
  std::map<std::string, std::vector<double>> traced;                // changes_of() the run's trace
  std::map<std::string, std::map<std::string, std::string>> lanes;  // by name
  std::vector<std::map<std::string, std::string>> expectations;
};

// Runs potlamp on `scenario` with a report and a trace, loads the page, and keeps a screenshot
// as `name`.png under the build folder.
Page load(const std::string &scenario, const std::string &name, int exit_code) {
  Page page;
  const fs::path dir = POTLAMP_REPORT_SCREENSHOTS;
  fs::create_directories(dir);
  const std::string html = page.html = (dir / (name + ".html")).string();
  TempFile trace;
  const auto run =
      run_program(POTLAMP_BIN, {"--scenario", scenario, "--report", html, "--trace", trace.path()});
  EXPECT_EQ(run.exit_code, exit_code) << run.err;
  page.traced = changes_of(trace.contents());
  page.dom = run_chromium(html, "--dump-dom");
  page.lanes = lanes_of(page.dom);
  page.expectations = elements(page.dom, "li", "expectation");
  const std::string png = (dir / (name + ".png")).string();
  fs::remove(png);
  run_chromium(html, "--screenshot=" + png);
  std::ifstream shot(png, std::ios::binary);
  char magic[8] = {};
  shot.read(magic, sizeof magic);
  EXPECT_EQ(std::string(magic, 8), "\x89PNG\r\n\x1a\n") << png;
  std::cout << "screenshot of the report: " << png << "\n";
  return page;
}

class ReportInBrowser : public testing::Test {
 protected:
  void SetUp() override {
    if (chromium().empty())
      GTEST_SKIP() << "Chromium is not installed (scripts/test.sh installs the Debian package chromium)";
  }
};

TEST_F(ReportInBrowser, ThePressesExampleDrawsEveryLaneAndEveryLedChange) {
  const Page page = load(std::string(POTLAMP_EXAMPLES) + "/presses.scenario", "presses", 0);
  EXPECT_EQ(body_attribute(page.dom, "data-ready"), "1");
  EXPECT_EQ(body_attribute(page.dom, "data-opened"), "run");
  for (const char *lane : {"time", "expectations", "green", "orange", "red", "blue", "button PTC6",
                           "potentiometer", "UART1 TX", "task", "SysTick", "PORTC"}) {
    EXPECT_TRUE(page.lanes.count(lane)) << lane;
  }
  // The whole run is in view: every change is drawn, as many as the trace has.
  std::size_t drawn = 0, traced = 0;
  for (const char *led : {"green", "orange", "red", "blue"}) {
    ASSERT_TRUE(page.lanes.count(led));
    EXPECT_EQ(std::stoul(page.lanes.at(led).at("data-drawn")), page.traced.at(led).size()) << led;
    drawn += std::stoul(page.lanes.at(led).at("data-drawn"));
    traced += page.traced.at(led).size();
  }
  EXPECT_EQ(drawn, traced);
  EXPECT_GT(traced, 40u);
  // Opened at a time, 10 ms around it: every SysTick entry and return in view is drawn, as in the
  // whole run, where a pixel holds several.
  const std::string at = run_chromium(page.html + "#t=2000000000", "--dump-dom");
  const double from = std::stod(body_attribute(at, "data-view-from"));
  const double to = std::stod(body_attribute(at, "data-view-to"));
  EXPECT_DOUBLE_EQ(to - from, 10e6);
  const auto zoomed = lanes_of(at);
  ASSERT_TRUE(zoomed.count("SysTick"));
  EXPECT_EQ(std::stoul(zoomed.at("SysTick").at("data-drawn")), count_in(page.traced.at("SysTick"), from, to));
  EXPECT_EQ(std::stoul(page.lanes.at("SysTick").at("data-drawn")), page.traced.at("SysTick").size());
  // Down to microseconds: 2 us around a tick (they come every 5 ms from the kernel's start), its
  // handler's entry and return at one instant.
  const std::string tick = run_chromium(
      page.html + "#t=" + std::to_string(2'000'000'000 + potlamp::sim::kStartupHandOverNs - 500) +
          "&span=2000",
      "--dump-dom");
  const double tick_from = std::stod(body_attribute(tick, "data-view-from"));
  EXPECT_DOUBLE_EQ(std::stod(body_attribute(tick, "data-view-to")) - tick_from, 2000);
  const auto ticked = lanes_of(tick);
  EXPECT_EQ(count_in(page.traced.at("SysTick"), tick_from, tick_from + 2000), 2u);
  EXPECT_EQ(std::stoul(ticked.at("SysTick").at("data-drawn")), 2u);
  // The presses and the bounce reach the button's lane and the handler's.
  EXPECT_GT(std::stoul(page.lanes.at("button PTC6").at("data-drawn")), 30u);
  EXPECT_GT(std::stoul(page.lanes.at("PORTC").at("data-drawn")), 0u);
  ASSERT_EQ(page.expectations.size(), 3u);
  for (const auto &e : page.expectations)
    EXPECT_TRUE(e.at("class").find("held") != std::string::npos) << e.at("class");
}

TEST_F(ReportInBrowser, AFailedRunOpensOnItsFirstFailure) {
  TempFile scenario(
      "1s     press 500ms\n"
      "1s     expect line \"\\tIn Push button \" within 1s\n"
      "2s     expect line \"no such line\" within 300ms\n"
      "2.5s   expect led green lit\n"
      "3s     end\n");
  const Page page = load(scenario.path(), "failed", 1);
  EXPECT_EQ(body_attribute(page.dom, "data-opened"), "failure");
  ASSERT_TRUE(page.lanes.count("expectations"));
  EXPECT_EQ(page.lanes.at("expectations").at("data-failed"), "2");
  EXPECT_EQ(page.lanes.at("expectations").at("data-held"), "1");
  ASSERT_EQ(page.expectations.size(), 3u);
  EXPECT_EQ(page.expectations[0].at("class"), "expectation held");
  EXPECT_EQ(page.expectations[1].at("class"), "expectation failed current");
  EXPECT_EQ(page.expectations[2].at("class"), "expectation failed");
  // The view holds the first failure's window, 2 s to 2.3 s, and little more.
  const double from = std::stod(body_attribute(page.dom, "data-view-from"));
  const double to = std::stod(body_attribute(page.dom, "data-view-to"));
  EXPECT_LE(from, 2e9);
  EXPECT_GE(to, 2.3e9);
  EXPECT_LT(to - from, 1e9);
  // Every LED change is in the page, as many as the trace has, and those in view are drawn.
  for (const char *led : {"green", "orange", "red", "blue"}) {
    const auto &times = page.traced.at(led);
    EXPECT_EQ(std::stoul(page.lanes.at(led).at("data-changes")), times.size()) << led;
    EXPECT_EQ(std::stoul(page.lanes.at(led).at("data-drawn")), count_in(times, from, to)) << led;
  }
}

}  // namespace
}  // namespace potlamp::test
