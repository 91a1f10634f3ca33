// The installer as shipped (real page, real pipeline), except that its clients also trust the
// test CA named by TESSEL_TEST_CA_FILE and its reports go to TESSEL_TEST_REPORT_HOST, so a test
// can stand in for the report service over TLS, and TESSEL_TEST_PROMPT stands in for the program
// that asks for administrator rights. With TESSEL_TEST_IDLE_PAGE set, the window shows a page
// that never asks to install.
#include <fstream>
#include <iterator>

#include "app/startup.h"
#include "platform/standard_streams.h"
#include "shell/page_assets.h"
#include "support/test_clients.h"

namespace {

constexpr tessel::shell::Asset kIdlePage[] = {
    {"/index.html", "text/html", "<!doctype html><title>idle</title><p>idle</p>"}};

}  // namespace

int main(int argc, char** argv) {
  tessel::platform::open_missing_standard_streams();
  tessel::app::InstallerParts parts{.assets = page_assets()};
  if (std::getenv("TESSEL_TEST_IDLE_PAGE")) parts.assets = kIdlePage;
  if (const char* file = std::getenv("TESSEL_TEST_CA_FILE")) {
    std::ifstream in(file);
    std::string ca(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    auto env = tessel::platform::Env::from_process();
    parts.make_client = tessel::testing::clients_trusting(env, ca);
    parts.make_report_client = tessel::testing::default_clients_trusting(env, ca);
  }
  if (const char* host = std::getenv("TESSEL_TEST_REPORT_HOST")) parts.report_host = host;
  if (const char* prompt = std::getenv("TESSEL_TEST_PROMPT")) parts.privileged_prompt = prompt;
  return tessel::app::run_installer(argc, argv, std::move(parts));
}
