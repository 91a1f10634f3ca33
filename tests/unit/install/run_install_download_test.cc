// Installations whose downloads fail: nothing is unpacked or replaced, the other downloads stop
// at once, and a later run succeeds.
#include "unit/install/run_install_fixture.h"

namespace tessel::install::run_install_tests {
namespace {

TEST_F(RunInstall, AComponentThatCannotBeDownloadedFailsBeforeAnythingIsExtracted) {
  TestServer server;
  // The server does not have the second component.
  server.serve(
      "/app/latest-mac.yml",
      testing::feed_text("1.0.0", {.url = app_.name, .bytes = app_.bytes},
                         {{.role = "engine",
                           .version = "1",
                           .archive = {.url = "engine.7z", .bytes = engine_.bytes}},
                          {.role = "codecs",
                           .version = "1",
                           .archive = {.url = "missing.7z", .digest = kSomeMd5, .size = 1}}}));
  server.serve("/app/engine.7z", Reply{.body = engine_.bytes});
  server.serve("/app/" + app_.name, Reply{.body = app_.bytes});
  server.serve("/app/missing.7z", Reply{.status = 404});

  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(), "Download failed");
  EXPECT_FALSE(fs::exists(components() / "engine"));
  EXPECT_FALSE(fs::exists(app()));
}

TEST_F(RunInstall, AFailingDownloadStopsTheOthersAtOnceAndARetrySucceeds) {
  using Clock = std::chrono::steady_clock;
  TestServer server;
  std::atomic<bool> repaired{false};
  // The server's handler thread writes it, the test reads it.
  struct Refusal {
    util::Mutex mutex;
    Clock::time_point at GUARDED_BY(mutex);
  } refusal;
  auto feed = [&](const std::string& engine, const std::string& codecs) {
    return testing::feed_text(
        "1.0.0", {.url = app_.name, .bytes = app_.bytes},
        {{.role = "engine", .version = "1", .archive = {.url = engine, .bytes = engine_.bytes}},
         {.role = "codecs", .version = "1", .archive = {.url = codecs, .bytes = codecs_.bytes}}});
  };
  const std::string broken = feed("stalled.7z", "missing.zip");
  const std::string good = feed(engine_.name, codecs_.name);
  server.on_get("/app/latest-mac.yml", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(repaired ? good : broken, "text/plain");
  });
  server.serve("/app/stalled.7z", Reply{.body = engine_.bytes, .stall_after = 10});
  server.on_get("/app/missing.zip", [&](const httplib::Request&, httplib::Response& response) {
    // Refused only once the stalled download is under way: its first request.
    while (server.count("/app/stalled.7z") < 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    util::MutexLock lock(refusal.mutex);
    refusal.at = Clock::now();
    response.status = 404;
  });
  server.serve("/app/" + engine_.name, Reply{.body = engine_.bytes});
  server.serve("/app/" + codecs_.name, Reply{.body = codecs_.bytes});
  server.serve("/app/" + app_.name, Reply{.body = app_.bytes});
  auto install_context = context();
  // The installer's own timeouts (90 s for a component): only the stop can end the stall soon.
  install_context.make_client = testing::clients_trusting({}, testing::test_ca_pem());
  testing::LogCapture log;

  auto installed =
      run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), install_context);
  auto ended = Clock::now();

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(), "Download failed");
  EXPECT_EQ(server.count("/app/missing.zip"), 3u);
  {
    util::MutexLock lock(refusal.mutex);
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(ended - refusal.at);
    EXPECT_LT(delay, std::chrono::seconds(5)) << "the failure waited for the stalled download";
    std::cout << "failure reported " << delay.count() << " ms after its cause\n";
  }
  auto lines = log.lines();
  EXPECT_THAT(lines,
              ::testing::Contains(
                  "[INFO][tessel] stopping the other downloads: codecs could not be downloaded"));
  for (const char* role : {"engine", "codecs", "installer"}) {
    EXPECT_THAT(lines,
                ::testing::Contains("[INFO][tessel] end download component " + std::string(role)))
        << "every download task has ended before the run";
  }

  repaired = true;
  auto retried =
      run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), install_context);
  ASSERT_TRUE(retried) << retried.message();
  EXPECT_TRUE(fs::exists(components() / "engine/bin/engine.txt"));
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo"));
}

}  // namespace
}  // namespace tessel::install::run_install_tests
