// The installer as shipped (real page, real pipeline), except that its clients also trust the
// test CA named by TESSEL_TEST_CA_FILE and its reports go to TESSEL_TEST_REPORT_HOST, so a test
// can stand in for the report service over TLS.
#include <fstream>
#include <iterator>

#include "app/startup.h"
#include "shell/page_assets.h"

namespace {

tessel::net::ClientFactory clients_trusting(std::string ca) {
  auto env = tessel::platform::Env::from_process();
  return [env, ca](std::optional<std::uint64_t> timeout)
             -> tessel::Result<std::shared_ptr<tessel::net::HttpClient>> {
    auto settings = tessel::net::client_settings_from_env(env, timeout);
    if (!settings) return settings.error();
    settings->test_root_certificates = ca;
    return tessel::net::HttpClient::create(*settings);
  };
}

}  // namespace

int main(int argc, char** argv) {
  tessel::app::InstallerParts parts{.assets = page_assets()};
  if (const char* file = std::getenv("TESSEL_TEST_CA_FILE")) {
    std::ifstream in(file);
    parts.make_client = clients_trusting(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  if (const char* host = std::getenv("TESSEL_TEST_REPORT_HOST")) parts.report_host = host;
  return tessel::app::run_installer(argc, argv, std::move(parts));
}
