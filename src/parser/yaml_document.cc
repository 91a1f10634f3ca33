#include "parser/yaml_document.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>

#include <optional>
#include <sstream>
#include <string>

namespace tessel::parser {
namespace {

// Sees the events of one document without building it; remembers where the document starts.
class DocumentProbe : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}

  std::optional<YAML::Mark> start;
};

// The parser leaves some stray tokens (a leading "," for one) unconsumed and then reports an
// endless run of empty documents; so documents are counted here, never more than two, before
// the first one is loaded.
Result<void> check_single_document(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentProbe first;
  if (!parser.HandleNextDocument(first)) return {};
  DocumentProbe second;
  if (!parser.HandleNextDocument(second)) return {};
  YAML::Mark mark = second.start.value_or(YAML::Mark());
  return make_error(fmt::format("error at line {}, column {}: the feed must be one YAML document",
                                mark.line + 1, mark.column + 1));
}

std::string without_library_prefix(std::string message) {
  constexpr std::string_view kPrefix = "yaml-cpp: ";
  if (message.starts_with(kPrefix)) message.erase(0, kPrefix.size());
  return message;
}

}  // namespace

Result<YAML::Node> load_single_document(std::string_view text) {
  std::string copy(text);
  try {
    if (auto single = check_single_document(copy); !single) return single.error();
    return YAML::Load(copy);
  } catch (const YAML::Exception& e) {
    return make_error(without_library_prefix(e.what()));
  }
}

}  // namespace tessel::parser
