// One whole installation in a process of its own, as the installer runs it, so that a test can
// kill it midway: install_once <home> <feed url> <7-Zip program> [<commit point> [<prompt>]].
// With a commit point (see install/commit.h) it kills itself there with SIGKILL, and with
// "rename <n>" just before the commit's n-th rename or exchange; with a prompt, that program asks
// for administrator rights. Exits with 0 once installed, else with 1 and the
// error on standard error.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "install/run_install.h"
#include "support/test_clients.h"

int main(int argc, char** argv) {
  using namespace tessel;
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr,
                 "usage: install_once <home> <feed url> <7-Zip program> [<commit point> "
                 "[<prompt>]]\n");
    return 2;
  }
  platform::ChildProcesses children;
  parser::FeedCache cache;
  install::InstallContext context{.env = platform::Env({{"HOME", argv[1]}}),
                                  .make_client = testing::test_client_factory(),
                                  .config_host = "127.0.0.1:1",
                                  .seven_zip = {.program = argv[3], .children = children},
                                  .children = children,
                                  .cache = cache};
  if (argc > 4 && std::string_view(argv[4]).starts_with("rename ")) {
    auto kill_before = std::stoul(std::string(argv[4]).substr(7));
    auto count = std::make_shared<unsigned long>(0);
    auto counted = [count, kill_before](install::EntryMoves::Move move) {
      return [count, kill_before, move](const auto& from, const auto& to) {
        if (++*count == kill_before) std::raise(SIGKILL);
        return move(from, to);
      };
    };
    auto system = install::EntryMoves::of_system();
    context.moves = {.rename = counted(system.rename), .exchange = counted(system.exchange)};
  } else if (argc > 4) {
    context.at_commit_point = [kill_at = std::string(argv[4])](std::string_view point) {
      if (point == kill_at) std::raise(SIGKILL);
    };
  }
  if (argc > 5) context.privileged.prompt = argv[5];
  install::AppInfo info{.business = "tools",
                        .product = "demo",
                        .name = "Demo",
                        .app_id = "com.example.demo",
                        .brand = "tessel",
                        .feed_url = argv[2]};
  auto installed = install::run_install(
      info, [](const install::InstallStatePayload&) {}, context);
  if (installed) return 0;
  std::fprintf(stderr, "%s\n", installed.message().c_str());
  return 1;
}
