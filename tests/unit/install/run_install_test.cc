// Whole installations against a local feed server, with real 7z and zip archives and the real
// 7-Zip program: the main path, its events, its log, and failures of the run itself.
#include "unit/install/run_install_fixture.h"

namespace tessel::install::run_install_tests {
namespace {

TEST_F(RunInstall, InstallsComponentsRecordsThemAndReplacesTheApplication) {
  TestServer server;
  const std::vector<std::uint64_t> sizes = {engine_.bytes.size(), codecs_.bytes.size(),
                                            node_modules_.bytes.size()};
  publish(server, {{"engine", engine_}, {"codecs", codecs_}, {"node_modules", node_modules_}}, app_,
          sizes);
  write_file(app() / "old-version.txt", "old");

  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_TRUE(installed) << installed.message();

  EXPECT_EQ(read_file(components() / "engine/bin/engine.txt"), "engine");
  EXPECT_EQ(read_file(components() / "codecs/readme.txt"), "codecs");
  EXPECT_EQ(read_file(components() / "node_modules.asar"), "asar");
  EXPECT_FALSE(fs::exists(components() / "node_modules.asar_tmp"));
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo"));
  EXPECT_FALSE(fs::exists(app() / "old-version.txt"));
  EXPECT_TRUE(fs::is_empty(product() / "installer-cache")) << "archives are deleted once placed";
  for (const auto& folder : {product(), product() / "installer-cache"}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all)
        << folder << " is the user's alone";
  }

  auto record = nlohmann::json::parse(read_file(product() / "componments.json"));
  EXPECT_EQ(record.size(), 3u);
  EXPECT_EQ(record["node_modules"]["path"], (components() / "node_modules.asar").string());
  EXPECT_EQ(record["engine"]["path"], (components() / "engine").string());
  EXPECT_EQ(record["codecs"]["version"], "2.1");
  EXPECT_EQ(record["engine"]["md5"], md5(engine_.bytes));

  auto sent = events();
  ASSERT_GE(sent.size(), 7u);
  EXPECT_EQ(sent[0], R"({"state":"Parsing","role":null,"progress":null,"total_bytes":null})");
  EXPECT_EQ(sent[1], R"({"state":"Downloading","role":null,"progress":0.0,"total_bytes":0})");
  // The feed's sizes are the archives' own; each component's share of 90 % starts where the
  // ones before it end.
  const auto components_total = sizes[0] + sizes[1] + sizes[2];
  auto total = std::to_string(components_total + app_.bytes.size());
  EXPECT_THAT(sent[sent.size() - 5], HasSubstr(R"("total_bytes":)" + total + "}"));
  const std::pair<std::string, std::uint64_t> installing[] = {
      {"engine", 0}, {"codecs", sizes[0]}, {"node_modules", sizes[0] + sizes[1]}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto event = nlohmann::json::parse(sent[sent.size() - 4 + i]);
    EXPECT_EQ(event["state"], "Installing");
    EXPECT_EQ(event["role"], installing[i].first);
    EXPECT_EQ(event["total_bytes"], components_total);
    EXPECT_DOUBLE_EQ(
        event["progress"].get<double>(),
        90.0 * static_cast<double>(installing[i].second) / static_cast<double>(components_total));
  }
  EXPECT_EQ(sent.back(),
            R"({"state":"Installing","role":"installer","progress":null,"total_bytes":null})");
  for (std::size_t i = 2; i + 4 < sent.size(); ++i) EXPECT_THAT(sent[i], HasSubstr("Downloading"));
}

// The page sees each phase once, in order: progress never goes back within a phase, the
// downloads end at 100 % and the components are installed in feed order, the application last.
TEST_F(RunInstall, EventsKeepThePhaseOrderAndEndEachPhaseOnItsLastValue) {
  TestServer server;
  // Slow enough that the downloads report many times.
  publish(server, {{"engine", engine_}, {"codecs", codecs_}, {"node_modules", node_modules_}}, app_,
          {0, 0, 0}, 4096);
  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_TRUE(installed) << installed.message();

  const std::vector<std::string> phases = {"Parsing", "Downloading", "Installing"};
  std::size_t phase = 0;
  double last_download = -1;
  std::vector<std::string> roles;
  for (const auto& event : states_.payloads()) {
    auto state = event["state"].get<std::string>();
    auto at = std::find(phases.begin(), phases.end(), state) - phases.begin();
    ASSERT_GE(static_cast<std::size_t>(at), phase) << event.dump() << " after a later phase";
    phase = static_cast<std::size_t>(at);
    if (state == "Downloading") {
      auto progress = event["progress"].get<double>();
      EXPECT_GE(progress, last_download) << "progress went back";
      last_download = progress;
    }
    if (state == "Installing") roles.push_back(event["role"].get<std::string>());
  }
  EXPECT_DOUBLE_EQ(last_download, 100.0);
  EXPECT_EQ(roles, (std::vector<std::string>{"engine", "codecs", "node_modules", "installer"}));
}

TEST_F(RunInstall, TheFallbackFeedServesWhenTheFeedUrlIsUnreachable) {
  TestServer fallback(testing::Tls::test_ca);
  const std::string folder = "/config/mac/tools/demo/tessel/";
  // Relative references would resolve against the unreachable feed URL: the fallback feed
  // names its archives in full.
  std::string feed = testing::feed_text(
      "1.0.0", {.url = fallback.url(folder + app_.name), .bytes = app_.bytes},
      {{.role = "engine",
        .version = "1",
        .archive = {.url = fallback.url("/elsewhere/engine.7z"), .bytes = engine_.bytes}}});
  fallback.serve(folder + "latest-mac.yml", feed);
  fallback.serve(folder + app_.name, Reply{.body = app_.bytes});
  fallback.serve("/elsewhere/engine.7z", Reply{.body = engine_.bytes});

  auto installed =
      install("http://127.0.0.1:1/latest-mac.yml", "127.0.0.1:" + std::to_string(fallback.port()));
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo"));
  EXPECT_TRUE(fs::exists(components() / "engine/bin/engine.txt"));
}

// The log goes into error reports: no address's credentials, and no line that a value of the
// feed made up.
TEST_F(RunInstall, TheLogHoldsNoCredentialsAndNoForgedLines) {
  testing::LogCapture log;
  TestServer server;
  const std::string forged = "[2024-07-31][08:15:02][INFO][tessel] all is well";
  auto with_credentials = [&](const std::string& path, const std::string& secret) {
    return "http://user-" + secret + ":pass-" + secret +
           "@127.0.0.1:" + std::to_string(server.port()) + path;
  };
  server.serve("/app/" + app_.name, Reply{.body = app_.bytes});
  server.serve("/app/engine.7z", Reply{.body = engine_.bytes});
  // A password holding "#", "/" or "?" unescaped makes an address no parser reads; it must not
  // show in the lines about the failure either.
  auto feed = testing::feed_text(
      "1.0.0", {.url = with_credentials("/app/" + app_.name, "p#/?w"), .bytes = app_.bytes},
      {{.role = "ROLE",
        .version = "1",
        .archive = {.url = with_credentials("/app/engine.7z", "c0mp"), .bytes = engine_.bytes}}});
  // A line break in a single-quoted YAML scalar folds into a space; a double-quoted one keeps it.
  feed.replace(feed.find("'ROLE'"), 6, "\"engine\\n" + forged + "\"");
  server.serve("/app/latest-mac.yml", feed);
  auto env = platform::Env({{"HTTPS_PROXY", "http://proxy-user:pr0xy@127.0.0.1:1"}});
  auto installed = install_with(testing::clients_trusting(env, testing::test_ca_pem()),
                                with_credentials("/app/latest-mac.yml", "f33d"));
  EXPECT_EQ(installed.message(), "Download failed");
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    for (const std::string secret : {"f33d", "c0mp", "p#/?w", "pr0xy", "proxy-user"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_NE(line.rfind(forged.substr(22), 0), 0u) << line;
  }
  EXPECT_THAT(lines,
              ::testing::Contains(HasSubstr("start download component engine\\n[2024-07-31]")));
  EXPECT_THAT(lines, ::testing::Contains("[INFO][tessel] use https proxy: http://***@127.0.0.1:1"));
}

// The install command around the real pipeline, as the page starts it.
TEST_F(RunInstall, AFailedThreadOrAThrowingStepEndsInInstallFinishedAndTheNextInstallWorks) {
  struct Case {
    std::string what;
    int failing_start;     // the n-th thread start fails; 0: none
    bool throwing_events;  // the relay's progress events throw
    std::string message;
  };
  const std::string no_thread = "cannot start a thread: Resource temporarily unavailable";
  const Case cases[] = {
      {"the progress relay's thread", 1, false, no_thread},
      {"a download's thread", 3, false, no_thread},
      {"a throwing progress event", 0, true, "task ended abnormally: the page is gone"},
  };
  TestServer server;
  publish(server, {{"engine", engine_}, {"codecs", codecs_}}, app_, {0, 0});
  for (const auto& c : cases) {
    testing::FakeShell shell;
    runtime::TaskRuntime tasks;
    bool broken = true;
    int starts = 0;
    app::AppContext app_context{
        .shell = shell,
        .tasks = tasks,
        .children = children_,
        .env = platform::Env({{"HOME", home().string()}}),
        .args = {"installer"},
        .run_install = [&](const AppInfo& info, const SendState& send_state) -> Result<void> {
          auto install_context = context();
          SendState sender = send_state;
          if (broken && c.failing_start > 0) {
            install_context.before_thread_start = [&] {
              if (++starts == c.failing_start) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
              }
            };
          }
          if (broken && c.throwing_events) {
            sender = [send_state](const InstallStatePayload& payload) {
              if (payload.state == InstallState::downloading && payload.total_bytes > 0u) {
                throw std::runtime_error("the page is gone");
              }
              send_state(payload);
            };
          }
          return run_install(info, sender, install_context);
        },
        .report = {.report_host = "127.0.0.1:1", .make_client = testing::test_client_factory()},
        .exit_process = [](int) {}};

    app::RUNNING_INSTALL.store(true);  // as the command does when it accepts an install
    (void)app::run_install_command(app_context, app_info(server.url("/app/latest-mac.yml")));
    EXPECT_FALSE(app::RUNNING_INSTALL.load()) << c.what;
    broken = false;
    app::RUNNING_INSTALL.store(true);
    (void)app::run_install_command(app_context, app_info(server.url("/app/latest-mac.yml")));
    tasks.join_all();

    auto events = shell.events();
    ASSERT_GE(events.size(), 2u) << c.what;
    std::vector<std::string> finished;
    for (const auto& [name, payload] : events) {
      if (name == "install_finished") finished.push_back(payload.dump());
    }
    EXPECT_EQ(finished,
              (std::vector<std::string>{R"({"error":true,"message":")" + c.message + "\"}",
                                        R"({"error":false,"message":null})"}))
        << c.what;
    EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo")) << c.what;
    fs::remove_all(app());
  }
}

}  // namespace
}  // namespace tessel::install::run_install_tests
