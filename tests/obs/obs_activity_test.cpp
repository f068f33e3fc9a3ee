/*
 * Checks the log of OBS requests and the summary drawn from it. Some cases write entries straight
 * into the shared readings with made-up durations, and one sends real requests to the fake OBS.
 * Both ways end in the same shared record, which the diagnostics call then reads back. The
 * expectations fix how much is kept, how much is shown, and where a request starts to count as
 * slow or worth a warning.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "peers/obs/state.h"
#include "support/obs_fixture.h"

namespace {

using namespace std::chrono_literals;
using core::json::Json;
using testing_support::run;

class ObsActivity : public testing_support::ObsTest {
 protected:
  void record(std::uint64_t ms, std::string type = "GetSceneList") {
    run(obs::record_obs_activity(core.record<obs::SharedState>().readings, std::move(type), ms));
  }
  obs::OBSDiagnostics diagnostics() { return run(obs::get_obs_diagnostics(core.record<obs::SharedState>())); }
};

TEST_F(ObsActivity, AnEmptyLogSummarisesToZeros) {
  auto reply = command("get_obs_diagnostics");
  EXPECT_EQ(reply.json, R"({"recent_activity":[],"total_requests":0,"slow_requests":0,"avg_request_ms":0.0})");
}

TEST_F(ObsActivity, KeepsTheLast200AndShowsTheLast50) {
  // One entry more than the log keeps, so R1 falls out and its 1 ms leaves the average too: (2 +
  // 201) / 2 = 101.5. The list shown holds the newest 50, oldest first, hence 201 - 50 + 1 = 152
  // at the front.
  for (int i = 1; i <= 201; ++i) record(static_cast<std::uint64_t>(i), fmt::format("R{}", i));
  auto d = diagnostics();
  EXPECT_EQ(d.total_requests, 200u);
  ASSERT_EQ(d.recent_activity.size(), 50u);
  EXPECT_EQ(d.recent_activity.front().request_type, "R152");
  EXPECT_EQ(d.recent_activity.back().request_type, "R201");
  // R2..R201 remain: above 200 ms only R201.
  EXPECT_EQ(d.slow_requests, 1u);
  EXPECT_DOUBLE_EQ(d.avg_request_ms, (2.0 + 201.0) / 2.0);

  const auto& entry = d.recent_activity.back();
  EXPECT_EQ(entry.elapsed_ms, 201u);
  EXPECT_EQ(entry.duration_ms, 201u);
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")
                  .match(QString::fromStdString(entry.timestamp))
                  .hasMatch())
      << entry.timestamp;
  // The expected order is not alphabetical, so this holds only while the JSON type keeps keys in
  // the order they were written.
  auto json = core::json::write(entry);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "elapsed_ms", "request_type", "duration_ms"}));
}

TEST_F(ObsActivity, SlowAndWarningThresholds) {
  testing_support::LogCapture logs;
  // Both limits are exclusive, so each is tried at its value and one above: 200 is not slow but
  // 201 is, 500 gives no warning but 501 does. That makes three slow requests and one warning.
  for (std::uint64_t ms : {200u, 201u, 500u, 501u}) record(ms, fmt::format("T{}", ms));
  EXPECT_EQ(diagnostics().slow_requests, 3u);
  std::vector<std::string> warnings;
  for (const auto& line : logs.lines())
    if (line.find("SLOW request") != std::string::npos) warnings.push_back(line);
  EXPECT_EQ(warnings, (std::vector<std::string>{"⚠️ [OBS Diag] SLOW request: T501 took 501ms"}));
}

TEST_F(ObsActivity, RecordsAnsweredAndTimedOutRequests) {
  connected();
  core.record<obs::SharedState>().with([](auto& s) { s.limits.request = 250ms; });
  // Returning nullopt leaves the request to the fake's own answer. A dropped one gets no answer,
  // so "Lost" ends through the 250 ms limit and must still be logged.
  fake.handler = [](const std::string& type, const Json&) -> std::optional<fakes::ObsReply> {
    if (type != "Lost") return std::nullopt;
    return fakes::ObsReply{.drop = true};
  };
  ASSERT_TRUE(run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "GetSceneList")));
  ASSERT_FALSE(run(obs::send_obs_request_with_response(*core.record<obs::SharedState>().session, "Lost")));
  auto d = diagnostics();
  ASSERT_EQ(d.total_requests, 2u);
  EXPECT_EQ(d.recent_activity[0].request_type, "GetSceneList");
  EXPECT_EQ(d.recent_activity[1].request_type, "Lost");
}

}  // namespace
