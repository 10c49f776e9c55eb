#include "cli/json_line.h"

#include <nlohmann/json.hpp>

#include "cli/utf8_text.h"

namespace quenby::cli {

std::string JsonLine(const std::string& input, const std::vector<std::string>& outputs,
                     const char* result, const Failure* reason) {
  // Ordered: the keys come in the order a person reads them, not sorted.
  nlohmann::ordered_json line;
  line["input"] = PathTextToUtf8(input);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& output : outputs) list.push_back(PathTextToUtf8(output));
  line["outputs"] = std::move(list);
  line["result"] = result;
  if (reason) {
    line["reason"] = {{"kind", FailureKindName(reason->kind)},
                      {"message", PathTextToUtf8(reason->Describe())}};
  } else {
    line["reason"] = nullptr;
  }
  // The default handler throws on bytes that are no UTF-8; a file name may hold any.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quenby::cli
