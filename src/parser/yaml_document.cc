#include "parser/yaml_document.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

std::string where(const YAML::Mark& mark) {
  return fmt::format("line {}, column {}", mark.line + 1, mark.column + 1);
}

struct LimitExceeded {
  std::string message;
};

// Follows the events of one document and measures it as if every alias were replaced by the
// node it names; throws LimitExceeded as soon as a limit is passed. Every size it adds is at most
// a limit (an anchor's size was measured under them), so the sums cannot overflow.
class DocumentMeter : public YAML::EventHandler {
 public:
  explicit DocumentMeter(const DocumentLimits& limits) : limits_(limits) {}

  void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    enter(mark, false, 0);
    add(mark, {.bytes = 1, .nodes = 1});
    remember(anchor, {.bytes = 1, .nodes = 1});
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const Size& named = anchor < named_.size() ? named_[anchor] : Size{};
    enter(mark, false, named.items);
    add(mark, named);
  }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                const std::string& value) override {
    enter(mark, is_counted_key(value), 0);
    Size size{.bytes = value.size() + 1, .nodes = 1};
    add(mark, size);
    remember(anchor, size);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, false, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, true, anchor);
  }
  void OnMapEnd() override { close(); }

  std::optional<YAML::Mark> start;

 private:
  // A part of the document, expanded; `items` are the entries of a list.
  struct Size {
    std::uint64_t bytes = 0;
    std::uint64_t nodes = 0;
    std::size_t items = 0;
  };
  struct Frame {
    bool map = false;
    YAML::anchor_t anchor = 0;
    Size start;
    std::size_t children = 0;
    bool counted = false;        // the counted list itself
    bool value_counted = false;  // a map whose next value is the counted list
  };

  bool is_counted_key(const std::string& value) const {
    return frames_.size() == 1 && frames_.back().map && frames_.back().children % 2 == 0 &&
           !limits_.counted_list.empty() && value == limits_.counted_list;
  }

  // A new node in its parent: counts it, and tells whether it is the counted list. `items` is
  // the number of entries an alias stands for.
  bool enter(const YAML::Mark& mark, bool counted_key, std::size_t items) {
    if (frames_.empty()) return false;
    Frame& parent = frames_.back();
    bool is_value = parent.map && parent.children % 2 == 1;
    bool counted_value = is_value && parent.value_counted;
    if (parent.map) parent.value_counted = counted_key;
    ++parent.children;
    if (parent.counted) check_items(mark, parent.children);
    if (counted_value && items > 0) check_items(mark, items);
    return counted_value;
  }

  void check_items(const YAML::Mark& mark, std::size_t items) const {
    if (items <= limits_.max_list_items) return;
    throw LimitExceeded{fmt::format("`{}` at {}: more than {} entries", limits_.counted_list,
                                    where(mark), limits_.max_list_items)};
  }

  void add(const YAML::Mark& mark, const Size& size) {
    total_.bytes += size.bytes;
    total_.nodes += size.nodes;
    if (total_.bytes > limits_.max_expanded_bytes) {
      throw LimitExceeded{
          fmt::format("error at {}: with its aliases expanded the document is larger than {} bytes",
                      where(mark), limits_.max_expanded_bytes)};
    }
    if (total_.nodes > limits_.max_nodes) {
      throw LimitExceeded{
          fmt::format("error at {}: with its aliases expanded the document has more than {} nodes",
                      where(mark), limits_.max_nodes)};
    }
  }

  void remember(YAML::anchor_t anchor, const Size& size) {
    if (anchor == 0) return;
    if (named_.size() <= anchor) named_.resize(anchor + 1);
    named_[anchor] = size;
  }

  void open(const YAML::Mark& mark, bool map, YAML::anchor_t anchor) {
    bool counted = enter(mark, false, 0) && !map;
    Frame frame{.map = map, .anchor = anchor, .start = total_, .counted = counted};
    add(mark, {.bytes = 1, .nodes = 1});
    frames_.push_back(frame);
  }

  void close() {
    Frame frame = frames_.back();
    frames_.pop_back();
    remember(frame.anchor, {.bytes = total_.bytes - frame.start.bytes,
                            .nodes = total_.nodes - frame.start.nodes,
                            .items = frame.map ? 0 : frame.children});
  }

  const DocumentLimits& limits_;
  Size total_;
  std::vector<Frame> frames_;
  std::vector<Size> named_;  // by anchor number
};

// The parser leaves some stray tokens (a leading "," for one) unconsumed and then reports an
// endless run of empty documents; so documents are counted here, never more than two, before
// the first one is loaded.
Result<void> check_single_document(const std::string& text, const DocumentLimits& limits) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentMeter first(limits);
  try {
    if (!parser.HandleNextDocument(first)) return {};
  } catch (const LimitExceeded& exceeded) {
    return make_error(exceeded.message);
  }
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

Result<YAML::Node> load_single_document(std::string_view text, const DocumentLimits& limits) {
  std::string copy(text);
  try {
    if (auto single = check_single_document(copy, limits); !single) return single.error();
    return YAML::Load(copy);
  } catch (const YAML::Exception& e) {
    return make_error(without_library_prefix(e.what()));
  }
}

}  // namespace tessel::parser
