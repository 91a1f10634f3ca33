/*
 * Tests the two steps of a bug report against a local TLS server. get_bug_report_config asks for
 * the upload address and leaves it in a ReportAddressCell; report_error_to_server then posts the
 * product's details and its gzipped log to the address it is given. The fixture points the
 * settings at its server and at a temporary home folder, where the log file is looked for. The
 * first step is judged by the cell, the requests and the captured log lines, the second also by
 * the result it returns.
 */
#include "report/bug_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "platform/log_path.h"
#include "support/gunzip.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"
#include "support/test_server.h"

namespace tessel::report {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::read_file;
using testing::TestServer;
using testing::Tls;
using testing::write_file;

// The address a cell holds, read under its lock as the failure path reads it.
std::string address_of(ReportAddressCell& cell) {
  // The returned copy is made before the lock is released, so the caller never reads the cell's
  // own string unlocked.
  util::MutexLock lock(cell.mutex);
  return cell.address;
}

// googletest builds the fixture anew for each test, so requests, files and log lines do not carry
// over from one test to the next.
class BugReport : public ::testing::Test {
 protected:
  ReportSettings settings() const { return settings_for(server_); }
  // The port is read from the running server and made part of the host. HOME is the only variable
  // set, so the environment of the machine that runs the test does not decide where the log file
  // is sought.
  ReportSettings settings_for(const TestServer& server) const {
    return {.report_host = "127.0.0.1:" + std::to_string(server.port()),
            .email = "reports@example.com",
            .env = platform::Env({{"HOME", home_.path().string()}}),
            .make_client = testing::test_client_factory()};
  }

  // Asks a fresh server that gives this reply.
  std::string fetch_config(const std::string& reply, int status = 200) {
    // Each call has its own server and an empty cell, so an address stored for an earlier reply
    // cannot pass for this one's. An empty result means that nothing was stored.
    TestServer server(Tls::test_ca);
    server.on_get("/bugreport/BugReport.php",
                  [reply, status](const httplib::Request&, httplib::Response& response) {
                    response.status = status;
                    response.set_content(reply, "application/json");
                  });
    ReportAddressCell cell;
    get_bug_report_config("com.example.demo", "1.1.3", cell, settings_for(server));
    return address_of(cell);
  }

  // Where the platform keeps the log file of the product "Demo", in the test's home.
  std::filesystem::path demo_log_file() const {
    // The folder differs between platforms, so the path is asked for rather than spelled out.
    return *platform::log_file_path(platform::Env({{"HOME", home_.path().string()}}),
                                    "com.example.demo", "Demo");
  }

  // Members are built in this order and destroyed in reverse, so the capture is in place before
  // the server starts and stays until the server is gone.
  testing::LogCapture log_;
  testing::TempDir home_;
  TestServer server_{Tls::test_ca};
};

TEST_F(BugReport, ConfigurationQueryCarriesTheThreeKeys) {
  ReportAddressCell cell;
  get_bug_report_config("com.example.demo", "1.1.3", cell, settings());
  get_bug_report_config("com.example.demo", "", cell, settings());
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The target is compared as a whole, which fixes the names of the keys, their order and the
  // ".installer" added to the identifier.
  EXPECT_EQ(requests[0].target,
            "/bugreport/BugReport.php?appIdentifier=com.example.demo.installer&versionNubmer=1.1.3"
            "&reqType=getconfig");
  // An empty version keeps its key with an empty value instead of being left out.
  EXPECT_THAT(requests[1].target, ::testing::HasSubstr("&versionNubmer=&"));
}

TEST_F(BugReport, OnlyAVersionTwoReplyWithAnAddressIsStored) {
  struct Case {
    std::string reply;
    int status;
    std::string stored;
    bool logs_failure;
  };
  // Unknown keys such as "extra" do no harm, and a good body counts for nothing under status 500.
  // The reply that is not JSON stores nothing either, but it does not write the failure line
  // checked here.
  const Case cases[] = {
      {R"({"version":2,"server_url":"https://r.example/upload","extra":1})", 200,
       "https://r.example/upload", false},
      {R"({"version":2,"server_url":""})", 200, "", true},
      {R"({"version":1,"server_url":"https://r.example/upload"})", 200, "", true},
      {"<html>maintenance</html>", 200, "", false},
      {R"({"version":2,"server_url":"https://r.example/upload"})", 500, "", true},
  };
  for (const auto& c : cases) {
    // The capture keeps growing over the loop, so only the lines added after this count belong to
    // the current case.
    auto before = log_.lines().size();
    EXPECT_EQ(fetch_config(c.reply, c.status), c.stored) << c.reply;
    auto lines = log_.lines();
    bool failure_logged = false;
    for (auto i = before; i < lines.size(); ++i) {
      failure_logged |= lines[i] == "[INFO][tessel::report] Failed to get bug report config";
    }
    EXPECT_EQ(failure_logged, c.logs_failure) << c.reply;
  }
  EXPECT_THAT(log_.lines(), Contains("[INFO][tessel] get report url: https://r.example/upload"));
  EXPECT_THAT(log_.lines(), Contains("[INFO][tessel] success get bug report config"));
}

TEST_F(BugReport, UploadSendsTheFieldsInOrderAndTheGzippedLog) {
  auto log_file = write_file(demo_log_file(),
                             "[2024-07-31][08:15:02][ERROR][tessel] failed to install app: x\n");
  std::vector<std::vector<testing::FormPart>> uploads;
  // httplib runs handlers on its own threads, so the list is guarded while they fill it. The test
  // reads it only after both uploads have returned.
  std::mutex mutex;
  server_.on_post("/upload",
                  [&](const httplib::Request&, const std::vector<testing::FormPart>& parts,
                      httplib::Response& response) {
                    std::lock_guard lock(mutex);
                    uploads.push_back(parts);
                    response.set_content("ok", "text/plain");
                  });
  // Two reports are sent so that their guids can be compared.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(report_error_to_server(server_.url("/upload"), "com.example.demo", "Demo", "1.1.3",
                                       settings()));
  }

  ASSERT_EQ(uploads.size(), 2u) << ::testing::PrintToString(log_.lines());
  std::vector<std::string> names;
  for (const auto& part : uploads[0]) names.push_back(part.name);
  EXPECT_THAT(names, ElementsAre("app_id", "app_detail_name", "app_version", "email", "error_code",
                                 "os_type", "guid", "uid", "upload1"));
  const auto& parts = uploads[0];
  EXPECT_EQ(parts[0].content, "com.example.demo.installer");
  EXPECT_EQ(parts[1].content, "Demo");
  EXPECT_EQ(parts[2].content, "1.1.3");
  EXPECT_EQ(parts[3].content, "reports@example.com");
  EXPECT_EQ(parts[4].content, "9999");
  EXPECT_EQ(parts[5].content, "mac");
  // This is the form of a random UUID: the third group starts with 4 for the version, and the
  // fourth with 8, 9, a or b for the variant. regex_match needs the whole text to fit, so nothing
  // may stand before or after it.
  EXPECT_TRUE(std::regex_match(
      parts[6].content,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << parts[6].content;
  EXPECT_NE(parts[6].content, uploads[1][6].content) << "a fresh guid per report";
  EXPECT_EQ(parts[7].content, "00:00:00:00:00:00");
  EXPECT_EQ(parts[8].filename, "com.example.demo.installer-mac.zip");
  EXPECT_EQ(parts[8].content_type, "") << "the file part carries no content type";
  // The log is compared after unpacking, since the compressed bytes may vary with the zlib build
  // and its settings.
  EXPECT_EQ(testing::gunzip_single_member(parts[8].content), read_file(log_file));
  EXPECT_THAT(log_.lines(), Contains("[INFO][tessel::report] report data sent successfully!"));
}

TEST_F(BugReport, ARefusedUploadIsLoggedWithItsStatus) {
  // Without a log file the call would end before it reached the server, and the refusal would not
  // be tested.
  write_file(demo_log_file(), "log\n");
  server_.on_post("/upload", [](const httplib::Request&, const std::vector<testing::FormPart>&,
                                httplib::Response& response) { response.status = 500; });
  auto sent = report_error_to_server(server_.url("/upload"), "com.example.demo", "Demo", "1.1.3",
                                     settings());
  EXPECT_THAT(log_.lines(), Contains("[INFO][tessel::report] Failed to send form data: 500"));
  ASSERT_FALSE(sent);
  // The caller gets the status with its reason phrase, while the log line has the number alone.
  EXPECT_EQ(sent.message(), "the report service answered 500 Internal Server Error");
}

// The failure may come from a malformed proxy variable: the report must still go out, direct.
TEST_F(BugReport, AMalformedProxyVariableDoesNotStopTheReport) {
  write_file(home_ / ".local/state/com.example.demo.installer/Demo Installer.log", "log\n");
  server_.on_get(
      "/bugreport/BugReport.php", [this](const httplib::Request&, httplib::Response& response) {
        // The first raw string ends just after the quote that opens the address, and the last
        // piece closes that quote and the object. The reply names this same server, so the second
        // step can use what the first one stored.
        response.set_content(R"({"version":2,"server_url":")" + server_.url("/upload") + "\"}",
                             "application/json");
      });
  int uploads = 0;
  server_.on_post("/upload", [&](const httplib::Request&, const std::vector<testing::FormPart>&,
                                 httplib::Response& response) {
    ++uploads;
    response.set_content("ok", "text/plain");
  });
  // The first value is no address at all, and the second has a user and password but no host. The
  // expected log line shows the second with its credentials replaced by ***.
  auto env = platform::Env({{"HOME", home_.path().string()},
                            {"HTTP_PROXY", "::not a proxy"},
                            {"HTTPS_PROXY", "http://user:secret@:1"}});
  auto report = settings();
  // The fixture's own client factory is replaced so that the proxy variables take part. They reach
  // only the clients: report.env still holds nothing but HOME.
  report.make_client = testing::default_clients_trusting(env, testing::test_ca_pem());

  ReportAddressCell cell;
  get_bug_report_config("com.example.demo", "1.1.3", cell, report);
  // The upload below uses whatever the cell holds, so the test stops here if the address is
  // missing.
  ASSERT_EQ(address_of(cell), server_.url("/upload"));
  EXPECT_TRUE(
      report_error_to_server(address_of(cell), "com.example.demo", "Demo", "1.1.3", report));
  EXPECT_EQ(uploads, 1);
  EXPECT_THAT(log_.lines(), Contains("[INFO][tessel] https requests go direct: invalid proxy "
                                     "address `http://***@:1`"));
  EXPECT_THAT(log_.lines(), Contains("[INFO][tessel::report] report data sent successfully!"));
  // Neither the query nor the upload may carry a User-Agent value.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.header("User-Agent"), "");
}

TEST_F(BugReport, AUsableProxyVariableCarriesTheReport) {
  TestServer proxy;  // records the tunnel request; opens no tunnel
  auto env = platform::Env({{"HOME", home_.path().string()},
                            {"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port())}});
  auto report = settings();
  report.make_client = testing::default_clients_trusting(env, testing::test_ca_pem());
  ReportAddressCell cell;
  get_bug_report_config("com.example.demo", "1.1.3", cell, report);
  // The proxy opens no tunnel, so the query fails and the cell stays empty.
  EXPECT_EQ(address_of(cell), "");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  // A proxy address that could be parsed is not bypassed when the proxy fails; going direct is for
  // malformed ones, as in the test above.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(BugReport, NoLogFileMeansNoReport) {
  auto sent = report_error_to_server(server_.url("/upload"), "com.example.demo", "Demo", "1.1.3",
                                     settings());
  // The missing file is noticed before any connection is made, so the server sees no request.
  EXPECT_TRUE(server_.requests().empty());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.message(), "no log file to send");
}

}  // namespace
}  // namespace tessel::report
